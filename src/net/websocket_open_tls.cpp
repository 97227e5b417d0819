/*
 * Instantiates the TLS socket's open chain and builds the TLS sockets that WebSocket::create
 * returns for wss targets.
 */
#include "net/websocket_open.hpp"

namespace kestrune::net::ws {

template void Socket<true>::start_open(Done done);

std::shared_ptr<WebSocket> make_tls_socket(WebSocketTarget target, WebSocketOptions options) {
    return std::make_shared<Socket<true>>(std::move(target), std::move(options));
}

}  // namespace kestrune::net::ws
