/*
 * Explicitly instantiates the TLS session's HTTP request read in a file of its own.
 */
#include "fakes/fake_websocket_request.hpp"

namespace kestrune::fakes::fake_ws {

template void Session<true>::read_request();

}  // namespace kestrune::fakes::fake_ws
