/*
 * Explicitly instantiates the TLS session's open, queue, read and write steps from
 * fakes/fake_websocket_io.hpp in this file.
 */
#include "fakes/fake_websocket_io.hpp"

namespace kestrune::fakes::fake_ws {

template void Session<true>::on_open();
template void Session<true>::queue(Frame frame);
template void Session<true>::read_next();
template void Session<true>::write_next();

}  // namespace kestrune::fakes::fake_ws
