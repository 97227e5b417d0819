// Socket<Tls>'s WebSocket upgrade, the last step of the open chain; included
// by websocket_upgrade_{plain,tls}.cpp only.
#pragma once

#include <fmt/format.h>

#include "net/websocket_socket.hpp"

namespace kestrune::net::ws {

template <bool Tls>
void Socket<Tls>::start_handshake() {
    // The deadline above bounds the handshake; no idle limit and no
    // automatic pings afterwards: the caller keeps its own heartbeat.
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = options_.handshake_timeout;
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    stream_.set_option(limits);
    std::string host = target_.host.find(':') != std::string::npos ? "[" + target_.host + "]" : target_.host;
    if (target_.port != (Tls ? "443" : "80"))
        host += ":" + target_.port;
    stream_.async_handshake(response_, host, target_.target, [self = this->shared_from_this()](beast::error_code ec) {
        if (ec == websocket::error::upgrade_declined)
            return self->finish_open(ec, fmt::format("Handshake declined: HTTP {} {}", self->response_.result_int(),
                                                     std::string(self->response_.reason())));
        self->finish_open(ec);
    });
}

}  // namespace kestrune::net::ws
