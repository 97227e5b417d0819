// Socket<Tls>'s open chain; included by websocket_open_{plain,tls}.cpp only.
#pragma once

#include <openssl/ssl.h>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>

#include <fmt/format.h>

#include "net/websocket_socket.hpp"

namespace kestrune::net::ws {

// Begins the open chain on the strand: `done` waits in open_done_, which finish_open takes exactly
// once, so a close() that already ran yields operation_aborted and a TLS context with a
// trust-store error fails before any lookup.
template <bool Tls>
void Socket<Tls>::start_open(Done done) {
    open_done_ = std::move(done);
    if (closed_)
        return finish_open(asio::error::operation_aborted);
    if (tls_ && !tls_->error.empty())
        return finish_open(asio::error::invalid_argument, tls_->error);
    // One deadline over every step: a server that accepts and then stays
    // silent must not leave the caller waiting for ever.
    deadline_.expires_after(options_.handshake_timeout);
    // A cancelled wait (finish_open cancels it) or an open that has already reported does nothing;
    // otherwise the pending step is aborted, and timed_out_ makes finish_open report the time-out
    // rather than that step's own error.
    deadline_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
        if (ec || !self->open_done_)
            return;
        self->timed_out_ = true;
        self->resolver_.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(self->stream_).close(ignored);
    });
    resolver_.async_resolve(target_.host, target_.port,
                            [self = this->shared_from_this()](beast::error_code ec, tcp::resolver::results_type found) {
                                if (ec)
                                    return self->finish_open(ec);
                                self->on_resolved(found);
                            });
}

template <bool Tls>
void Socket<Tls>::on_resolved(const tcp::resolver::results_type& found) {
    // async_connect tries each resolved endpoint in turn and fails only when every one of them
    // refuses.
    asio::async_connect(beast::get_lowest_layer(stream_), found,
                        [self = this->shared_from_this()](beast::error_code ec, const tcp::endpoint&) {
                            if (ec)
                                return self->finish_open(ec);
                            if constexpr (Tls)
                                self->start_tls();
                            else
                                self->start_handshake();
                        });
}

template <bool Tls>
void Socket<Tls>::start_tls() {
    // Empty for Socket<false>: the plain chain goes from on_resolved straight to start_handshake.
    if constexpr (Tls) {
        SSL* handle = stream_.next_layer().native_handle();
        beast::error_code parse_ec;
        asio::ip::make_address(target_.host, parse_ec);
        // SNI carries names only; an address literal is checked against the certificate's IP entries.
        if (parse_ec && !SSL_set_tlsext_host_name(handle, target_.host.c_str()))
            return finish_open(asio::error::invalid_argument, "Cannot set the TLS server name");
        // Checks the certificate's names against target_.host on top of the context's verify_peer.
        stream_.next_layer().set_verify_callback(ssl::host_name_verification(target_.host));
        stream_.next_layer().async_handshake(
            ssl::stream_base::client, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec)
                    return self->finish_open(ec, fmt::format("TLS handshake failed: {}", ec.message()));
                self->start_handshake();
            });
    }
}

}  // namespace kestrune::net::ws
