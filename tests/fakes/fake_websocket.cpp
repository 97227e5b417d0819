// The fake WebSocket server: its acceptor, its records and the public calls.
// Beast stays out of this file: the sessions are made and run in the small
// files that instantiate them (fake_websocket_server.hpp says which).
//
// Index:
//   server         acceptor, records, the public calls
#include "fakes/fake_websocket.hpp"
#include "fakes/certificates.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/fake_websocket_server.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kestrune::fakes {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using fake_ws::Frame;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// ---------------------------------------------------------------------------
// Server

void FakeWebSocket::Impl::accept_next() {
    // Each accepted socket re-arms the accept at the end, so the loop runs until an accept fails,
    // as it does once the destructor closes the acceptor.
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (ec)
            return;
        bool stall_now;
        {
            std::lock_guard lock(mutex);
            // The flag is read under the lock when a socket arrives, so set_stall_handshake
            // decides only for sockets accepted after it.
            stall_now = stall;
            if (stall_now)
                ++stalled;
        }
        // Wakes wait_until so a test waiting on stalled() sees the new count without sitting out
        // its 20 ms poll.
        changed.notify_all();
        if (stall_now) {
            // A stalled socket is kept open with no TLS or WebSocket handshake until the
            // destructor closes it.
            stalled_sockets.push_back(std::move(socket));
        } else {
            std::shared_ptr<fake_ws::SessionBase> session = tls ? fake_ws::make_tls_session(this, std::move(socket))
                                                                : fake_ws::make_plain_session(this, std::move(socket));
            // accepted keeps each session alive so the destructor can stop it; a session joins the
            // numbered records only later, from on_open, once its handshake is done.
            accepted.push_back(session);
            session->start();
        }
        accept_next();
    });
}

FakeWebSocket::FakeWebSocket(Mode mode) : impl_(std::make_shared<Impl>()) {
    if (mode == Mode::Tls) {
        Certificates certs = make_certificates();
        // mkdtemp rewrites the XXXXXX in place, so pattern then names the folder it made.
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
    // These asio calls throw on failure, so a fixed port already in use ends the constructor with
    // an exception.
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen(64);
    // With port 0 the system picks a free port; the real one is read back here.
    port_ = impl_->acceptor.local_endpoint().port();
    // The first accept is queued before the thread starts, so io.run has work and does not return
    // at once.
    impl_->accept_next();
    // The raw pointer stays valid because the destructor joins this thread before impl_ goes.
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

FakeWebSocket::~FakeWebSocket() {
    // Shutdown runs as a posted handler, so the acceptor, sessions and stalled sockets are touched
    // only on the thread that runs them.
    asio::post(impl_->io, [impl = impl_.get()] {
        error_code ignored;
        impl->acceptor.close(ignored);
        for (auto& session : impl->accepted)
            session->stop();
        for (auto& socket : impl->stalled_sockets)
            socket.close(ignored);
    });
    // Posted after the cleanup, this stop runs after it on the single io thread; run then returns
    // and join can finish.
    asio::post(impl_->io, [impl = impl_.get()] { impl->io.stop(); });
    impl_->thread.join();
    // ca_file_ is empty in Plain mode; in Tls mode the whole temporary folder goes, with errors
    // ignored.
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

// Returns a copy made under the lock; at throws std::out_of_range for a number that has not yet
// registered.
FakeWebSocket::Received FakeWebSocket::received(std::size_t connection) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->records.at(connection);
}

namespace {
// The frame is handed to the io thread, where the session's outbox is used, instead of being
// queued from the caller's thread.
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

// Cut travels through the same outbox, so frames queued before it are written first.
void FakeWebSocket::cut(std::size_t connection) {
    post_frame(*impl_, connection, Frame{Frame::Kind::Cut, {}});
}

bool FakeWebSocket::wait_until(const std::function<bool()>& condition) const {
    // The condition may call back into this object, so it runs unlocked; a
    // change between the check and the wait costs one short wait at most.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The wait is capped at 20 ms, so a condition that changes without a notify is still seen on
    // the next pass.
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
    // The count is checked first so received(connection) is called only for a connection that
    // exists.
    return wait_until([&] { return connections() > connection && condition(received(connection)); });
}

}  // namespace kestrune::fakes
