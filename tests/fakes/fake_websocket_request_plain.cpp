/*
 * Explicitly instantiates the plain-TCP session's HTTP request read in a file of its own.
 */
#include "fakes/fake_websocket_request.hpp"

namespace kestrune::fakes::fake_ws {

template void Session<false>::read_request();

}  // namespace kestrune::fakes::fake_ws
