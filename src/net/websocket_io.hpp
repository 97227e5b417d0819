// Socket<Tls>'s reads and writes; included by websocket_io_{plain,tls}.cpp only.
#pragma once

#include "net/websocket_socket.hpp"

namespace kestrune::net::ws {

// One message on its way in. Beast writes it straight into the string the
// frame hands over: reading into a buffer and copying out of it held a
// message of megabytes twice at once. The string gets the whole frame's room
// as soon as its header tells the length, so it grows once, not by doubling.
struct Incoming {
    std::string text;
    asio::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>> buffer{text};
};

template <bool Tls>
void Socket<Tls>::read(std::function<void(WebSocketFrame)> done) {
    auto self = this->shared_from_this();
    auto incoming = std::make_shared<Incoming>();
    stream_.async_read(incoming->buffer, [self, incoming, done = std::move(done)](beast::error_code ec, std::size_t) {
        WebSocketFrame frame;
        if (ec == websocket::error::closed) {
            frame.kind = WebSocketFrame::Kind::Close;
            frame.data = describe_close(self->stream_.reason());
        } else if (ec) {
            frame.kind = WebSocketFrame::Kind::Error;
            frame.data = ec.message();
        } else {
            frame.kind = self->stream_.got_text() ? WebSocketFrame::Kind::Text : WebSocketFrame::Kind::Binary;
            incoming->text.resize(incoming->buffer.size());
            frame.data = std::move(incoming->text);
        }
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
