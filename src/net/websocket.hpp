// The WebSocket client (Boost.Beast, kept inside websocket.cpp). A socket lives
// on the networking thread: every operation runs on the socket's strand and
// every handler is called there, one at a time. `wss` verifies the peer
// against the system trust store (and the host name, with SNI); plain `ws` is
// accepted only for loopback hosts.
//
// Index:
//   networking thread   post_to_network
//   URLs                WebSocketTarget, parse_websocket_url
//   socket              WebSocketOptions, WebSocketFrame, WebSocket
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kestrune::net {

// Runs `work` on the networking thread (one Asio io_context, started on first
// use, named "kestrune-net"). Returns at once.
void post_to_network(std::function<void()> work);

struct WebSocketTarget {
    bool tls = false;
    std::string host;
    std::string port;    // "443" / "80" when the URL gives none
    std::string target;  // path and query, "/" at least
};

// "ws[s]://host[:port][/path][?query]". An error for another scheme, a missing
// host or a bad port, and for `ws` to a host that is not loopback.
Result<WebSocketTarget> parse_websocket_url(std::string_view url);

struct WebSocketOptions {
    // Limit on everything before the socket is open: name lookup, TCP, TLS
    // and the WebSocket handshake together.
    std::chrono::milliseconds handshake_timeout{15000};
    // Tests only: a PEM file trusted besides the system store.
    std::filesystem::path extra_ca_file;
};

// What one read delivers. Pings and pongs never complete a read (see
// WebSocket::on_control).
struct WebSocketFrame {
    enum class Kind { Text, Binary, Close, Error };
    Kind kind = Kind::Error;
    // Text: the text. Binary: the bytes. Close: a description of the close
    // frame ("code 1000, reason \"bye\"" or "none"). Error: the error text.
    std::string data;
};

class WebSocket {
  public:
    using Done = std::function<void(Status)>;

    virtual ~WebSocket() = default;

    // A socket for the target, not yet connected.
    static std::shared_ptr<WebSocket> create(WebSocketTarget target, WebSocketOptions options);

    // Name lookup, TCP, TLS and the handshake, all within the handshake
    // time-out. Call once.
    virtual void open(Done done) = 0;
    // One read at a time; the handler gets the next whole message, a close
    // frame or an error.
    virtual void read(std::function<void(WebSocketFrame)> done) = 0;
    // One write or ping at a time: the caller waits for `done` before the next.
    virtual void write_text(std::string text, Done done) = 0;
    virtual void ping(Done done) = 0;
    // Called on the strand for every ping or pong that arrives while a read
    // is pending (true for a pong).
    virtual void on_control(std::function<void(bool pong)> handler) = 0;
    // Runs `work` on the socket's strand, now or after `delay`. Delayed work
    // is dropped when the socket is closed.
    virtual void post(std::function<void()> work) = 0;
    virtual void post_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // Drops the connection without a closing handshake; whatever is pending
    // completes with an error. Callable from any thread.
    virtual void close() = 0;
};

}  // namespace kestrune::net
