/*
 * Explicitly instantiates the TLS session's WebSocket upgrade step in a file of its own.
 */
#include "fakes/fake_websocket_upgrade.hpp"

namespace kestrune::fakes::fake_ws {

template void Session<true>::upgrade();

}  // namespace kestrune::fakes::fake_ws
