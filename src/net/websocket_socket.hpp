// The WebSocket client's socket over Boost.Beast, shared by the few files
// that instantiate it. Beast's templates are costly to compile: the read and
// write machinery, the open chain and the upgrade are instantiated in files
// of their own, one per transport (websocket_{io,open,upgrade}_{plain,tls}.cpp),
// so that no file needs more than about 800 MB of compiler memory. Nothing outside
// src/net includes this.
#pragma once

#include "net/websocket.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <list>
#include <optional>
#include <type_traits>

#include <fmt/format.h>

namespace kestrune::net::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// The networking thread's context (websocket.cpp).
asio::io_context& network();

// ---------------------------------------------------------------------------
// TLS: the token travels in the URL, so the peer is always verified.

struct TlsContext {
    ssl::context context{ssl::context::tls_client};
    std::string error;  // set when the context cannot be used
};

std::shared_ptr<TlsContext> make_tls_context(const WebSocketOptions& options);
std::string describe_close(const websocket::close_reason& reason);

// ---------------------------------------------------------------------------
// Socket

template <bool Tls>
class Socket final : public WebSocket, public std::enable_shared_from_this<Socket<Tls>> {
    using Next = std::conditional_t<Tls, ssl::stream<tcp::socket>, tcp::socket>;
    using Stream = websocket::stream<Next>;

  public:
    Socket(WebSocketTarget target, WebSocketOptions options)
        : target_(std::move(target)),
          options_(std::move(options)),
          strand_(asio::make_strand(network())),
          resolver_(strand_),
          deadline_(strand_),
          tls_(Tls ? make_tls_context(options_) : nullptr),
          stream_(make_stream()) {}

    void open(Done done) override {
        asio::post(strand_, [self = this->shared_from_this(), done = std::move(done)]() mutable {
            self->start_open(std::move(done));
        });
    }

    // Each in websocket_io.hpp: the read and write machinery over a TLS
    // stream is most of what this client costs to compile.
    void read(std::function<void(WebSocketFrame)> done) override;
    void write_text(std::string text, Done done) override;
    void ping(Done done) override;

    void on_control(std::function<void(bool pong)> handler) override {
        asio::post(strand_, [self = this->shared_from_this(), handler = std::move(handler)]() mutable {
            if (!handler) {
                self->stream_.control_callback();
                return;
            }
            self->stream_.control_callback(
                [handler = std::move(handler)](websocket::frame_type kind, beast::string_view) {
                    if (kind != websocket::frame_type::close)
                        handler(kind == websocket::frame_type::pong);
                });
        });
    }

    void post(std::function<void()> work) override { asio::post(strand_, std::move(work)); }

    void post_after(std::chrono::milliseconds delay, std::function<void()> work) override {
        asio::post(strand_, [self = this->shared_from_this(), delay, work = std::move(work)]() mutable {
            if (self->closed_)
                return;
            auto timer = self->timers_.emplace(self->timers_.end(), self->strand_);
            timer->expires_after(delay);
            timer->async_wait([self, timer, work = std::move(work)](beast::error_code ec) {
                self->timers_.erase(timer);
                if (!ec && !self->closed_)
                    work();
            });
        });
    }

    void close() override {
        asio::post(strand_, [self = this->shared_from_this()] { self->close_now(); });
    }

  private:
    Stream make_stream() {
        if constexpr (Tls)
            return Stream(strand_, tls_->context);
        else
            return Stream(strand_);
    }

    static Status status_of(const beast::error_code& ec) {
        if (ec)
            return make_error(ec.message());
        return {};
    }

    void close_now() {
        if (closed_)
            return;
        closed_ = true;
        resolver_.cancel();
        deadline_.cancel();
        for (auto& timer : timers_)
            timer.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).close(ignored);
    }

    // Every step of the open reports here once; the first failure ends it.
    void finish_open(beast::error_code ec, const std::string& detail = {}) {
        deadline_.cancel();
        Done done = std::move(open_done_);
        open_done_ = nullptr;
        if (!done)
            return;
        if (timed_out_ || ec == beast::error::timeout) {
            close_now();
            done(make_error(
                fmt::format("Connection timed out: no answer within {} ms", options_.handshake_timeout.count())));
        } else if (ec) {
            close_now();
            done(make_error(detail.empty() ? ec.message() : detail));
        } else {
            done({});
        }
    }

    // The open chain: resolve, connect and TLS (websocket_open.hpp), then the
    // upgrade (websocket_upgrade.hpp).
    void start_open(Done done);
    void on_resolved(const tcp::resolver::results_type& found);
    void start_tls();
    void start_handshake();

    WebSocketTarget target_;
    WebSocketOptions options_;
    asio::strand<asio::io_context::executor_type> strand_;
    tcp::resolver resolver_;
    asio::steady_timer deadline_;
    std::shared_ptr<TlsContext> tls_;
    Stream stream_;
    websocket::response_type response_;
    std::list<asio::steady_timer> timers_;
    Done open_done_;
    bool timed_out_ = false;
    bool closed_ = false;
};

// Made in websocket_open_{plain,tls}.cpp, where the class's virtual table is.
std::shared_ptr<WebSocket> make_plain_socket(WebSocketTarget target, WebSocketOptions options);
std::shared_ptr<WebSocket> make_tls_socket(WebSocketTarget target, WebSocketOptions options);

}  // namespace kestrune::net::ws
