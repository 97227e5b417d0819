// Session<Tls>'s first step: the TLS handshake, where there is one;
// included by fake_websocket_accept_{plain,tls}.cpp only.
#pragma once

#include "fakes/fake_websocket_session.hpp"

namespace kestrune::fakes::fake_ws {

template <bool Tls>
void Session<Tls>::start() {
    if constexpr (Tls) {
        ws_.next_layer().async_handshake(ssl::stream_base::server,
                                         [self = this->shared_from_this()](beast::error_code ec) {
                                             if (!ec)
                                                 self->read_request();
                                         });
    } else {
        read_request();
    }
}

}  // namespace kestrune::fakes::fake_ws
