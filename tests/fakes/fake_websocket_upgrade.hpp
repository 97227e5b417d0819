// Session<Tls>'s WebSocket upgrade of the request read before; included by
// fake_websocket_upgrade_{plain,tls}.cpp only.
#pragma once

#include "fakes/fake_websocket_session.hpp"

namespace kestrune::fakes::fake_ws {

template <bool Tls>
void Session<Tls>::upgrade() {
    ws_.async_accept(request_, [self = this->shared_from_this()](beast::error_code ec) {
        if (!ec)
            self->on_open();
    });
}

}  // namespace kestrune::fakes::fake_ws
