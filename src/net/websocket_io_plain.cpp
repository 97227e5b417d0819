/*
 * Explicitly instantiates read, write_text and ping for the plain socket, Socket<false>, here
 * alone.
 */
#include "net/websocket_io.hpp"

namespace kestrune::net::ws {

template void Socket<false>::read(std::function<void(WebSocketFrame)> done);
template void Socket<false>::write_text(std::string text, Done done);
template void Socket<false>::ping(Done done);

}  // namespace kestrune::net::ws
