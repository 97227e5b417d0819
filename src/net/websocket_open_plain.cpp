/*
 * Instantiates the plain socket's open chain and builds the plain sockets that WebSocket::create
 * returns for ws targets.
 */
#include "net/websocket_open.hpp"

namespace kestrune::net::ws {

template void Socket<false>::start_open(Done done);

std::shared_ptr<WebSocket> make_plain_socket(WebSocketTarget target, WebSocketOptions options) {
    return std::make_shared<Socket<false>>(std::move(target), std::move(options));
}

}  // namespace kestrune::net::ws
