// One accepted connection of the fake WebSocket server over Boost.Beast.
// Its steps are instantiated in files of their own, one per transport: the
// TLS handshake (fake_websocket_accept.hpp), the HTTP request
// (fake_websocket_request.hpp), the upgrade (fake_websocket_upgrade.hpp),
// then the reads and queued writes (fake_websocket_io.hpp).
#pragma once

#include "fakes/fake_websocket_server.hpp"

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>
#include <type_traits>

namespace kestrune::fakes::fake_ws {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

template <bool Tls>
class Session final : public SessionBase, public std::enable_shared_from_this<Session<Tls>> {
    // Bare sockets, as the launcher's client has: Beast's own stream types
    // (timeouts, flattened TLS writes) double what each step costs to compile.
    using Next = std::conditional_t<Tls, ssl::stream<tcp::socket>, tcp::socket>;

  public:
    Session(FakeWebSocket::Impl* server, tcp::socket socket)
        : server_(server), ws_(make_stream(server, std::move(socket))) {}

    // In fake_websocket_accept.hpp.
    void start() override;
    // In fake_websocket_io.hpp.
    void queue(Frame frame) override;

    void stop() override {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).close(ignored);
    }

  private:
    static websocket::stream<Next> make_stream(FakeWebSocket::Impl* server, tcp::socket socket) {
        if constexpr (Tls)
            return websocket::stream<Next>(std::move(socket), *server->tls);
        else
            return websocket::stream<Next>(std::move(socket));
    }

    // The HTTP request (fake_websocket_request.hpp), then the upgrade
    // (fake_websocket_upgrade.hpp).
    void read_request();
    void upgrade();
    // Once open: the reads and writes (fake_websocket_io.hpp).
    void on_open();
    void read_next();
    void write_next();

    FakeWebSocket::Impl* server_;
    websocket::stream<Next> ws_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    std::deque<Frame> outbox_;
    std::size_t index_ = 0;
    bool open_ = false;
    bool writing_ = false;
};

}  // namespace kestrune::fakes::fake_ws
