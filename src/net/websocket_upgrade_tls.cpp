/*
 * Instantiates the WebSocket upgrade step for the TLS socket, Socket<true>.
 */
#include "net/websocket_upgrade.hpp"

namespace kestrune::net::ws {

template void Socket<true>::start_handshake();

}  // namespace kestrune::net::ws
