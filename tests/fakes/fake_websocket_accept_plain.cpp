/*
 * Explicitly instantiates the plain session's first step and gives the server its factory for
 * connections without TLS.
 */
#include "fakes/fake_websocket_accept.hpp"

namespace kestrune::fakes::fake_ws {

template void Session<false>::start();

std::shared_ptr<SessionBase> make_plain_session(FakeWebSocket::Impl* server, tcp::socket socket) {
    return std::make_shared<Session<false>>(server, std::move(socket));
}

}  // namespace kestrune::fakes::fake_ws
