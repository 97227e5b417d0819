// Session<Tls> once open: its reads and queued writes; included by
// fake_websocket_io_{plain,tls}.cpp only.
#pragma once

#include "fakes/fake_websocket_session.hpp"

#include <boost/beast/core/buffers_to_string.hpp>

namespace kestrune::fakes::fake_ws {

template <bool Tls>
void Session<Tls>::on_open() {
    // The record index comes from the server's registration, filed under the handshake's target.
    index_ = server_->register_session(this->shared_from_this(), std::string(request_.target()));
    // Until open_ is set, write_next sends nothing, so frames queued earlier wait here in outbox_.
    open_ = true;
    // Only pings are counted; pongs and close frames reach this callback but change no record.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping)
            server_->record(index_, [](auto& r) { ++r.pings; });
    });
    read_next();
    if (!outbox_.empty())
        write_next();
}

template <bool Tls>
void Session<Tls>::queue(Frame frame) {
    outbox_.push_back(std::move(frame));
    // Only one write may be in flight: when one is, its done handler picks up the new frame.
    if (!writing_)
        write_next();
}

template <bool Tls>
void Session<Tls>::read_next() {
    // The handler holds a shared_ptr, keeping the session alive across reads; any error, a peer's
    // close included, marks the record closed and ends the loop.
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) {
            self->server_->record(self->index_, [](auto& r) { r.closed = true; });
            return;
        }
        std::string data = beast::buffers_to_string(self->buffer_.data());
        // Emptying the buffer keeps the next message from being appended to this one.
        self->buffer_.consume(self->buffer_.size());
        if (self->ws_.got_text())
            self->server_->record(self->index_, [&](auto& r) { r.texts.push_back(data); });
        else
            self->server_->record(self->index_, [](auto& r) { ++r.binaries; });
        self->read_next();
    });
}

template <bool Tls>
void Session<Tls>::write_next() {
    if (!open_ || outbox_.empty())
        return;
    Frame frame = std::move(outbox_.front());
    outbox_.pop_front();
    writing_ = true;
    auto self = this->shared_from_this();
    // The error is ignored: the chain moves on to the next frame either way.
    auto done = [self](beast::error_code, auto&&...) {
        self->writing_ = false;
        self->write_next();
    };
    switch (frame.kind) {
        case Frame::Kind::Cut:
            // No write is started, so no done handler will clear writing_; it is cleared here
            // instead.
            stop();
            writing_ = false;
            return;
        case Frame::Kind::Close:
            ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(frame.code), frame.data), done);
            return;
        case Frame::Kind::Text:
        case Frame::Kind::Binary: {
            // The shared payload is captured by the handler so the buffer outlives the
            // asynchronous write.
            auto payload = std::make_shared<std::string>(std::move(frame.data));
            // The text flag is set for each message, so text and binary frames can alternate.
            ws_.text(frame.kind == Frame::Kind::Text);
            ws_.async_write(asio::buffer(*payload),
                            [done, payload](beast::error_code ec, std::size_t n) { done(ec, n); });
            return;
        }
    }
}

}  // namespace kestrune::fakes::fake_ws
