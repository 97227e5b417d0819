/*
 * Explicitly instantiates read, write_text and ping for the TLS socket, Socket<true>, here alone.
 */
#include "net/websocket_io.hpp"

namespace kestrune::net::ws {

template void Socket<true>::read(std::function<void(WebSocketFrame)> done);
template void Socket<true>::write_text(std::string text, Done done);
template void Socket<true>::ping(Done done);

}  // namespace kestrune::net::ws
