/*
 * Explicitly instantiates the plain-TCP session's open, queue, read and write steps from
 * fakes/fake_websocket_io.hpp in this file.
 */
#include "fakes/fake_websocket_io.hpp"

namespace kestrune::fakes::fake_ws {

template void Session<false>::on_open();
template void Session<false>::queue(Frame frame);
template void Session<false>::read_next();
template void Session<false>::write_next();

}  // namespace kestrune::fakes::fake_ws
