// Socket<Tls>'s reads and writes; included by websocket_io_{plain,tls}.cpp only.
#pragma once

#include "net/websocket_socket.hpp"

namespace kestrune::net::ws {

inline constexpr std::size_t KEPT_READ_BUFFER_BYTES = 64 * 1024;

template <bool Tls>
void Socket<Tls>::read(std::function<void(WebSocketFrame)> done) {
    auto self = this->shared_from_this();
    stream_.async_read(buffer_, [self, done = std::move(done)](beast::error_code ec, std::size_t) {
        WebSocketFrame frame;
        if (ec == websocket::error::closed) {
            frame.kind = WebSocketFrame::Kind::Close;
            frame.data = describe_close(self->stream_.reason());
        } else if (ec) {
            frame.kind = WebSocketFrame::Kind::Error;
            frame.data = ec.message();
        } else {
            frame.kind = self->stream_.got_text() ? WebSocketFrame::Kind::Text : WebSocketFrame::Kind::Binary;
            frame.data = beast::buffers_to_string(self->buffer_.data());
        }
        self->buffer_.consume(self->buffer_.size());
        // A message of megabytes would otherwise keep its room for as long as
        // the connection lives.
        if (self->buffer_.capacity() > KEPT_READ_BUFFER_BYTES)
            self->buffer_.shrink_to_fit();
        done(std::move(frame));
    });
}

template <bool Tls>
void Socket<Tls>::write_text(std::string text, Done done) {
    auto payload = std::make_shared<std::string>(std::move(text));
    stream_.text(true);
    stream_.async_write(asio::buffer(*payload), [self = this->shared_from_this(), payload, done = std::move(done)](
                                                    beast::error_code ec, std::size_t) { done(status_of(ec)); });
}

template <bool Tls>
void Socket<Tls>::ping(Done done) {
    stream_.async_ping(
        {}, [self = this->shared_from_this(), done = std::move(done)](beast::error_code ec) { done(status_of(ec)); });
}

}  // namespace kestrune::net::ws
