// A WebSocket server on 127.0.0.1 for tests (Boost.Beast), plain or TLS with
// a certificate made when the server starts. It records what each
// connection sends, can send any frame or cut a connection, and can stall
// new connections before the handshake.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::fakes {

class FakeWebSocket {
  public:
    enum class Mode { Plain, Tls };

    // What one connection has done so far.
    struct Received {
        std::string target;  // path and query of the handshake request
        std::vector<std::string> texts;
        std::size_t pings = 0;
        std::size_t binaries = 0;
        bool closed = false;  // the client went away (or the server cut it)
    };

    explicit FakeWebSocket(Mode mode = Mode::Plain);
    ~FakeWebSocket();
    FakeWebSocket(const FakeWebSocket&) = delete;
    FakeWebSocket& operator=(const FakeWebSocket&) = delete;

    int port() const { return port_; }
    // "ws://127.0.0.1:<port>" or "wss://127.0.0.1:<port>"
    std::string origin() const;
    // PEM of the authority that signed the TLS certificate (Tls mode only).
    const std::filesystem::path& ca_file() const { return ca_file_; }

    // Later connections are accepted and then left without an answer: no TLS,
    // no handshake. Their count is stalled().
    void set_stall_handshake(bool stall);
    std::size_t stalled() const;

    // Connections whose handshake completed, numbered from 0 in arrival order.
    std::size_t connections() const;
    Received received(std::size_t connection) const;

    // Frames to connection `connection` (queued in order).
    void send_text(std::size_t connection, std::string text);
    void send_binary(std::size_t connection, std::string bytes);
    void send_close(std::size_t connection, std::uint16_t code, std::string reason);
    // Drops the TCP connection without a close frame.
    void cut(std::size_t connection);

    // Waits (up to 20 s) until the condition holds; false on time-out.
    bool wait_until(const std::function<bool()>& condition) const;
    bool wait_connections(std::size_t count) const;
    bool wait_for(std::size_t connection, const std::function<bool(const Received&)>& condition) const;

    struct Impl;  // the sessions' view of the server

  private:
    std::shared_ptr<Impl> impl_;
    int port_ = 0;
    std::filesystem::path ca_file_;
};

}  // namespace kestrune::fakes
