// Beast is confined to this file among the fakes, as websocket.cpp is in the
// launcher: each translation unit that includes it costs a long compile.
//
// Index:
//   sessions       one accepted connection: handshake, reads, queued writes
//   server         acceptor, records, the public calls
#include "fakes/fake_websocket.hpp"
#include "fakes/certificates.hpp"
#include "fakes/fake_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <variant>

namespace kestrune::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// ---------------------------------------------------------------------------
// Sessions

struct Frame {
    enum class Kind { Text, Binary, Close, Cut } kind;
    std::string data;
    std::uint16_t code = 0;
};

class SessionBase {
  public:
    virtual ~SessionBase() = default;
    virtual void start() = 0;
    virtual void queue(Frame frame) = 0;  // on the io thread
    virtual void stop() = 0;              // on the io thread
};

}  // namespace

struct FakeWebSocket::Impl {
    // Declared first so that it outlives the sessions the io_context still holds.
    std::optional<ssl::context> tls;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stall = false;
    std::size_t stalled = 0;
    std::vector<Received> records;
    // Touched on the io thread only.
    std::vector<std::shared_ptr<SessionBase>> sessions;  // by connection number
    std::vector<std::shared_ptr<SessionBase>> accepted;  // every one, also before its handshake
    std::vector<tcp::socket> stalled_sockets;

    template <class F>
    void record(std::size_t index, F change) {
        {
            std::lock_guard lock(mutex);
            change(records.at(index));
        }
        changed.notify_all();
    }

    // Called by a session once its handshake is done; gives its number.
    std::size_t register_session(std::shared_ptr<SessionBase> session, std::string target) {
        std::size_t index;
        {
            std::lock_guard lock(mutex);
            index = records.size();
            records.push_back(Received{std::move(target)});
        }
        sessions.push_back(std::move(session));
        changed.notify_all();
        return index;
    }

    void accept_next();
};

namespace {

template <bool Tls>
class Session final : public SessionBase, public std::enable_shared_from_this<Session<Tls>> {
    using Next = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

  public:
    Session(FakeWebSocket::Impl* server, tcp::socket socket)
        : server_(server), ws_(make_stream(server, std::move(socket))) {}

    void start() override {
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

    void queue(Frame frame) override {
        outbox_.push_back(std::move(frame));
        if (!writing_)
            write_next();
    }

    void stop() override {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

  private:
    static websocket::stream<Next> make_stream(FakeWebSocket::Impl* server, tcp::socket socket) {
        if constexpr (Tls)
            return websocket::stream<Next>(std::move(socket), *server->tls);
        else
            return websocket::stream<Next>(std::move(socket));
    }

    void read_request() {
        http::async_read(ws_.next_layer(), buffer_, request_,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec)
                                 return;
                             self->ws_.async_accept(self->request_, [self](beast::error_code accept_ec) {
                                 if (!accept_ec)
                                     self->on_open();
                             });
                         });
    }

    void on_open() {
        index_ = server_->register_session(this->shared_from_this(), std::string(request_.target()));
        open_ = true;
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::ping)
                server_->record(index_, [](auto& r) { ++r.pings; });
        });
        read_next();
        if (!outbox_.empty())
            write_next();
    }

    void read_next() {
        ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->server_->record(self->index_, [](auto& r) { r.closed = true; });
                return;
            }
            std::string data = beast::buffers_to_string(self->buffer_.data());
            self->buffer_.consume(self->buffer_.size());
            if (self->ws_.got_text())
                self->server_->record(self->index_, [&](auto& r) { r.texts.push_back(data); });
            else
                self->server_->record(self->index_, [](auto& r) { ++r.binaries; });
            self->read_next();
        });
    }

    void write_next() {
        if (!open_ || outbox_.empty())
            return;
        Frame frame = std::move(outbox_.front());
        outbox_.pop_front();
        writing_ = true;
        auto self = this->shared_from_this();
        auto done = [self](beast::error_code, auto&&...) {
            self->writing_ = false;
            self->write_next();
        };
        switch (frame.kind) {
            case Frame::Kind::Cut:
                stop();
                writing_ = false;
                return;
            case Frame::Kind::Close:
                ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(frame.code), frame.data),
                                done);
                return;
            case Frame::Kind::Text:
            case Frame::Kind::Binary: {
                auto payload = std::make_shared<std::string>(std::move(frame.data));
                ws_.text(frame.kind == Frame::Kind::Text);
                ws_.async_write(asio::buffer(*payload),
                                [done, payload](beast::error_code ec, std::size_t n) { done(ec, n); });
                return;
            }
        }
    }

    FakeWebSocket::Impl* server_;
    websocket::stream<Next> ws_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    std::deque<Frame> outbox_;
    std::size_t index_ = 0;
    bool open_ = false;
    bool writing_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// Server

void FakeWebSocket::Impl::accept_next() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec)
            return;
        bool stall_now;
        {
            std::lock_guard lock(mutex);
            stall_now = stall;
            if (stall_now)
                ++stalled;
        }
        changed.notify_all();
        if (stall_now) {
            stalled_sockets.push_back(std::move(socket));
        } else {
            std::shared_ptr<SessionBase> session;
            if (tls)
                session = std::make_shared<Session<true>>(this, std::move(socket));
            else
                session = std::make_shared<Session<false>>(this, std::move(socket));
            accepted.push_back(session);
            session->start();
        }
        accept_next();
    });
}

FakeWebSocket::FakeWebSocket(Mode mode) : impl_(std::make_shared<Impl>()) {
    if (mode == Mode::Tls) {
        Certificates certs = make_certificates();
        char pattern[] = "/tmp/kestrune-fakews-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("cannot make a folder for the test authority");
        ca_file_ = std::filesystem::path(pattern) / "ca.pem";
        std::ofstream(ca_file_) << certs.ca_pem;
        impl_->tls.emplace(ssl::context::tls_server);
        impl_->tls->use_certificate_chain(asio::buffer(certs.server_pem));
        impl_->tls->use_private_key(asio::buffer(certs.server_key_pem), ssl::context::pem);
    }
    // A fixed port when a whole fake world is being set up (fake-world).
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(claim_fixed_port()));
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen(64);
    port_ = impl_->acceptor.local_endpoint().port();
    impl_->accept_next();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

FakeWebSocket::~FakeWebSocket() {
    asio::post(impl_->io, [impl = impl_.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        for (auto& session : impl->accepted)
            session->stop();
        for (auto& socket : impl->stalled_sockets)
            socket.close(ignored);
    });
    asio::post(impl_->io, [impl = impl_.get()] { impl->io.stop(); });
    impl_->thread.join();
    if (!ca_file_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(ca_file_.parent_path(), ignored);
    }
}

std::string FakeWebSocket::origin() const {
    return std::string(impl_->tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_);
}

void FakeWebSocket::set_stall_handshake(bool stall) {
    std::lock_guard lock(impl_->mutex);
    impl_->stall = stall;
}

std::size_t FakeWebSocket::stalled() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->stalled;
}

std::size_t FakeWebSocket::connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->records.size();
}

FakeWebSocket::Received FakeWebSocket::received(std::size_t connection) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->records.at(connection);
}

namespace {
void post_frame(FakeWebSocket::Impl& impl, std::size_t connection, Frame frame) {
    asio::post(impl.io, [&impl, connection, frame = std::move(frame)]() mutable {
        impl.sessions.at(connection)->queue(std::move(frame));
    });
}
}  // namespace

void FakeWebSocket::send_text(std::size_t connection, std::string text) {
    post_frame(*impl_, connection, Frame{Frame::Kind::Text, std::move(text)});
}

void FakeWebSocket::send_binary(std::size_t connection, std::string bytes) {
    post_frame(*impl_, connection, Frame{Frame::Kind::Binary, std::move(bytes)});
}

void FakeWebSocket::send_close(std::size_t connection, std::uint16_t code, std::string reason) {
    post_frame(*impl_, connection, Frame{Frame::Kind::Close, std::move(reason), code});
}

void FakeWebSocket::cut(std::size_t connection) {
    post_frame(*impl_, connection, Frame{Frame::Kind::Cut, {}});
}

bool FakeWebSocket::wait_until(const std::function<bool()>& condition) const {
    // The condition may call back into this object, so it runs unlocked; a
    // change between the check and the wait costs one short wait at most.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::unique_lock lock(impl_->mutex);
        impl_->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

bool FakeWebSocket::wait_connections(std::size_t count) const {
    return wait_until([&] { return connections() >= count; });
}

bool FakeWebSocket::wait_for(std::size_t connection, const std::function<bool(const Received&)>& condition) const {
    return wait_until([&] { return connections() > connection && condition(received(connection)); });
}

}  // namespace kestrune::fakes
