// The fake WebSocket server's state, shared by the server (fake_websocket.cpp)
// and its sessions. Beast stays out of this header: the sessions' Beast
// machinery is instantiated in small files of its own, one per transport and
// step (fake_websocket_{accept,request,upgrade,io}_{plain,tls}.cpp), as the launcher's client
// does in src/net, so that no file needs more than about 800 MB of compiler
// memory. Nothing outside the fake includes this.
#pragma once

#include "fakes/fake_websocket.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::fakes {

namespace fake_ws {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

struct Frame {
    enum class Kind { Text, Binary, Close, Cut } kind;
    std::string data;
    std::uint16_t code = 0;
};

class SessionBase {
  public:
    virtual ~SessionBase() = default;
    virtual void start() = 0;
    virtual void queue(Frame frame) = 0;  // on the io thread
    virtual void stop() = 0;              // on the io thread
};

}  // namespace fake_ws

struct FakeWebSocket::Impl {
    // Declared first so that it outlives the sessions the io_context still holds.
    std::optional<fake_ws::ssl::context> tls;
    fake_ws::asio::io_context io;
    fake_ws::tcp::acceptor acceptor{io};
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stall = false;
    std::size_t stalled = 0;
    std::vector<Received> records;
    // Touched on the io thread only.
    std::vector<std::shared_ptr<fake_ws::SessionBase>> sessions;  // by connection number
    std::vector<std::shared_ptr<fake_ws::SessionBase>> accepted;  // every one, also before its handshake
    std::vector<fake_ws::tcp::socket> stalled_sockets;

    template <class F>
    void record(std::size_t index, F change) {
        {
            std::lock_guard lock(mutex);
            change(records.at(index));
        }
        changed.notify_all();
    }

    // Called by a session once its handshake is done; gives its number.
    std::size_t register_session(std::shared_ptr<fake_ws::SessionBase> session, std::string target) {
        std::size_t index;
        {
            std::lock_guard lock(mutex);
            index = records.size();
            records.push_back(Received{std::move(target)});
        }
        sessions.push_back(std::move(session));
        changed.notify_all();
        return index;
    }

    void accept_next();
};

namespace fake_ws {

// Made in fake_websocket_accept_{plain,tls}.cpp, where each session's
// virtual table is.
std::shared_ptr<SessionBase> make_plain_session(FakeWebSocket::Impl* server, tcp::socket socket);
std::shared_ptr<SessionBase> make_tls_session(FakeWebSocket::Impl* server, tcp::socket socket);

}  // namespace fake_ws

}  // namespace kestrune::fakes
