// The WebSocket client: its networking thread, URLs, TLS context and the
// choice of transport. The socket itself is in websocket_socket.hpp.
//
// Index:
//   networking thread   the io_context and its thread
//   TLS                 the client context: system store, test CA, peer checks
//   URLs                parse_websocket_url, WebSocket::create
#include <fmt/format.h>

#include "common/thread.hpp"
#include "net/http.hpp"
#include "net/websocket_socket.hpp"

namespace kestrune::net {

namespace ws {

// ---------------------------------------------------------------------------
// Networking thread. Never destroyed: the launcher ends with _Exit, and a
// test process may still have sockets on it when statics are torn down.

asio::io_context& network() {
    static asio::io_context* context = [] {
        auto* io = new asio::io_context();
        auto guard = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(io->get_executor());
        spawn_detached("kestrune-net", [io, guard] {
            for (;;) {
                try {
                    io->run();
                    return;
                } catch (...) {
                    // One failing handler must not take every connection down with it.
                    report_panic(current_exception_message());
                }
            }
        });
        return io;
    }();
    return *context;
}

// ---------------------------------------------------------------------------
// TLS

std::shared_ptr<TlsContext> make_tls_context(const WebSocketOptions& options) {
    auto tls = std::make_shared<TlsContext>();
    beast::error_code ec;
    tls->context.set_default_verify_paths(ec);
    if (ec)
        tls->error = fmt::format("Cannot read the system trust store: {}", ec.message());
    if (!options.extra_ca_file.empty()) {
        tls->context.load_verify_file(options.extra_ca_file.string(), ec);
        if (ec)
            tls->error = fmt::format("Cannot read {}: {}", options.extra_ca_file.string(), ec.message());
    }
    tls->context.set_verify_mode(ssl::verify_peer);
    return tls;
}

std::string describe_close(const websocket::close_reason& reason) {
    if (reason.code == websocket::close_code::none)
        return "none";
    return fmt::format("code {}, reason \"{}\"", static_cast<unsigned>(reason.code),
                       std::string_view(reason.reason.data(), reason.reason.size()));
}

}  // namespace ws

namespace {

bool is_host_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == ':';
}

bool is_target_char(char c) {
    return c > 0x20 && c < 0x7f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public entry points

void post_to_network(std::function<void()> work) {
    ws::asio::post(ws::network(), std::move(work));
}

Result<WebSocketTarget> parse_websocket_url(std::string_view url) {
    auto parts = parse_url(url);
    if (!parts)
        return make_error("malformed URL");
    WebSocketTarget target;
    if (parts->scheme == "wss")
        target.tls = true;
    else if (parts->scheme != "ws")
        return make_error(fmt::format("unsupported URL scheme \"{}\"", parts->scheme));
    if (!target.tls && !is_loopback_host(parts->host))
        return make_error("plain ws is only allowed for loopback hosts");
    for (char c : parts->host)
        if (!is_host_char(c))
            return make_error("invalid character in the host name");
    if (parts->port < 0 || parts->port > 65535)
        return make_error("invalid port");
    target.host = parts->host;
    target.port = parts->port == 0 ? (target.tls ? "443" : "80") : std::to_string(parts->port);
    target.target = parts->path;
    if (!parts->query.empty())
        target.target += "?" + parts->query;
    for (char c : target.target)
        if (!is_target_char(c))
            return make_error("invalid character in the URL path or query");
    return target;
}

std::shared_ptr<WebSocket> WebSocket::create(WebSocketTarget target, WebSocketOptions options) {
    options.handshake_timeout = scaled_timeout(options.handshake_timeout);
    if (target.tls)
        return ws::make_tls_socket(std::move(target), std::move(options));
    return ws::make_plain_socket(std::move(target), std::move(options));
}

}  // namespace kestrune::net
