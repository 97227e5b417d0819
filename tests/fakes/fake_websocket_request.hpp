// Session<Tls>'s HTTP request, read before the upgrade so that its target is
// recorded; included by fake_websocket_request_{plain,tls}.cpp only.
#pragma once

#include "fakes/fake_websocket_session.hpp"

#include <boost/beast/http/read.hpp>

namespace kestrune::fakes::fake_ws {

template <bool Tls>
void Session<Tls>::read_request() {
    http::async_read(ws_.next_layer(), buffer_, request_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                         if (ec)
                             return;
                         self->upgrade();
                     });
}

}  // namespace kestrune::fakes::fake_ws
