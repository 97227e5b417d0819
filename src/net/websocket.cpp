// Boost.Beast lives in this file only: one instantiation costs about 45 s and
// 1.3 GB to compile, so nothing else includes it.
//
// Index:
//   networking thread   the io_context and its thread
//   URLs                parse_websocket_url
//   TLS                 the client context: system store, test CA, peer checks
//   socket              Socket<Tls>: open, read, write, ping, timers, close
#include "net/websocket.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

#include <list>
#include <optional>
#include <type_traits>

#include <fmt/format.h>

#include "common/thread.hpp"
#include "net/http.hpp"

namespace kestrune::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// ---------------------------------------------------------------------------
// Networking thread. Never destroyed: the launcher ends with _Exit, and a
// test process may still have sockets on it when statics are torn down.

asio::io_context& network() {
    static asio::io_context* context = [] {
        auto* io = new asio::io_context();
        auto guard = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(io->get_executor());
        spawn_detached("kestrune-net", [io, guard] {
            for (;;) {
                try {
                    io->run();
                    return;
                } catch (...) {
                    // One failing handler must not take every connection down with it.
                    report_panic(current_exception_message());
                }
            }
        });
        return io;
    }();
    return *context;
}

bool is_host_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == ':';
}

bool is_target_char(char c) {
    return c > 0x20 && c < 0x7f;
}

// ---------------------------------------------------------------------------
// TLS: the token travels in the URL, so the peer is always verified.

struct TlsContext {
    ssl::context context{ssl::context::tls_client};
    std::string error;  // set when the context cannot be used
};

std::shared_ptr<TlsContext> make_tls_context(const WebSocketOptions& options) {
    auto tls = std::make_shared<TlsContext>();
    beast::error_code ec;
    tls->context.set_default_verify_paths(ec);
    if (ec)
        tls->error = fmt::format("Cannot read the system trust store: {}", ec.message());
    if (!options.extra_ca_file.empty()) {
        tls->context.load_verify_file(options.extra_ca_file.string(), ec);
        if (ec)
            tls->error = fmt::format("Cannot read {}: {}", options.extra_ca_file.string(), ec.message());
    }
    tls->context.set_verify_mode(ssl::verify_peer);
    return tls;
}

std::string describe_close(const websocket::close_reason& reason) {
    if (reason.code == websocket::close_code::none)
        return "none";
    return fmt::format("code {}, reason \"{}\"", static_cast<unsigned>(reason.code),
                       std::string_view(reason.reason.data(), reason.reason.size()));
}

// ---------------------------------------------------------------------------
// Socket

template <bool Tls>
class Socket final : public WebSocket, public std::enable_shared_from_this<Socket<Tls>> {
    using Next = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;
    using Stream = websocket::stream<Next>;

  public:
    Socket(WebSocketTarget target, WebSocketOptions options)
        : target_(std::move(target)),
          options_(std::move(options)),
          strand_(asio::make_strand(network())),
          resolver_(strand_),
          deadline_(strand_),
          tls_(Tls ? make_tls_context(options_) : nullptr),
          stream_(make_stream()) {}

    void open(Done done) override {
        asio::post(strand_, [self = this->shared_from_this(), done = std::move(done)]() mutable {
            self->start_open(std::move(done));
        });
    }

    void read(std::function<void(WebSocketFrame)> done) override {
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
            done(std::move(frame));
        });
    }

    void write_text(std::string text, Done done) override {
        auto payload = std::make_shared<std::string>(std::move(text));
        stream_.text(true);
        stream_.async_write(asio::buffer(*payload), [self = this->shared_from_this(), payload, done = std::move(done)](
                                                        beast::error_code ec, std::size_t) { done(status_of(ec)); });
    }

    void ping(Done done) override {
        stream_.async_ping({}, [self = this->shared_from_this(), done = std::move(done)](beast::error_code ec) {
            done(status_of(ec));
        });
    }

    void on_control(std::function<void(bool pong)> handler) override {
        asio::post(strand_, [self = this->shared_from_this(), handler = std::move(handler)]() mutable {
            if (!handler) {
                self->stream_.control_callback();
                return;
            }
            self->stream_.control_callback(
                [handler = std::move(handler)](websocket::frame_type kind, beast::string_view) {
                    if (kind != websocket::frame_type::close)
                        handler(kind == websocket::frame_type::pong);
                });
        });
    }

    void post(std::function<void()> work) override { asio::post(strand_, std::move(work)); }

    void post_after(std::chrono::milliseconds delay, std::function<void()> work) override {
        asio::post(strand_, [self = this->shared_from_this(), delay, work = std::move(work)]() mutable {
            if (self->closed_)
                return;
            auto timer = self->timers_.emplace(self->timers_.end(), self->strand_);
            timer->expires_after(delay);
            timer->async_wait([self, timer, work = std::move(work)](beast::error_code ec) {
                self->timers_.erase(timer);
                if (!ec && !self->closed_)
                    work();
            });
        });
    }

    void close() override {
        asio::post(strand_, [self = this->shared_from_this()] { self->close_now(); });
    }

  private:
    Stream make_stream() {
        if constexpr (Tls)
            return Stream(strand_, tls_->context);
        else
            return Stream(strand_);
    }

    static Status status_of(const beast::error_code& ec) {
        if (ec)
            return make_error(ec.message());
        return {};
    }

    void close_now() {
        if (closed_)
            return;
        closed_ = true;
        resolver_.cancel();
        deadline_.cancel();
        for (auto& timer : timers_)
            timer.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().close(ignored);
    }

    // Every step of the open reports here once; the first failure ends it.
    void finish_open(beast::error_code ec, const std::string& detail = {}) {
        deadline_.cancel();
        Done done = std::move(open_done_);
        open_done_ = nullptr;
        if (!done)
            return;
        if (timed_out_ || ec == beast::error::timeout) {
            close_now();
            done(make_error(
                fmt::format("Connection timed out: no answer within {} ms", options_.handshake_timeout.count())));
        } else if (ec) {
            close_now();
            done(make_error(detail.empty() ? ec.message() : detail));
        } else {
            done({});
        }
    }

    void start_open(Done done) {
        open_done_ = std::move(done);
        if (closed_)
            return finish_open(asio::error::operation_aborted);
        if (tls_ && !tls_->error.empty())
            return finish_open(asio::error::invalid_argument, tls_->error);
        // One deadline over every step: a server that accepts and then stays
        // silent must not leave the caller waiting for ever.
        deadline_.expires_after(options_.handshake_timeout);
        deadline_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            if (ec || !self->open_done_)
                return;
            self->timed_out_ = true;
            self->resolver_.cancel();
            beast::error_code ignored;
            beast::get_lowest_layer(self->stream_).socket().close(ignored);
        });
        resolver_.async_resolve(
            target_.host, target_.port,
            [self = this->shared_from_this()](beast::error_code ec, tcp::resolver::results_type found) {
                if (ec)
                    return self->finish_open(ec);
                self->on_resolved(found);
            });
    }

    void on_resolved(const tcp::resolver::results_type& found) {
        beast::get_lowest_layer(stream_).async_connect(
            found, [self = this->shared_from_this()](beast::error_code ec, const tcp::endpoint&) {
                if (ec)
                    return self->finish_open(ec);
                if constexpr (Tls)
                    self->start_tls();
                else
                    self->start_handshake();
            });
    }

    void start_tls() {
        if constexpr (Tls) {
            SSL* handle = stream_.next_layer().native_handle();
            beast::error_code parse_ec;
            asio::ip::make_address(target_.host, parse_ec);
            // SNI carries names only; an address literal is checked against the certificate's IP entries.
            if (parse_ec && !SSL_set_tlsext_host_name(handle, target_.host.c_str()))
                return finish_open(asio::error::invalid_argument, "Cannot set the TLS server name");
            stream_.next_layer().set_verify_callback(ssl::host_name_verification(target_.host));
            stream_.next_layer().async_handshake(
                ssl::stream_base::client, [self = this->shared_from_this()](beast::error_code ec) {
                    if (ec)
                        return self->finish_open(ec, fmt::format("TLS handshake failed: {}", ec.message()));
                    self->start_handshake();
                });
        }
    }

    void start_handshake() {
        // The deadline above bounds the handshake; no idle limit and no
        // automatic pings afterwards: the caller keeps its own heartbeat.
        websocket::stream_base::timeout limits{};
        limits.handshake_timeout = options_.handshake_timeout;
        limits.idle_timeout = websocket::stream_base::none();
        limits.keep_alive_pings = false;
        stream_.set_option(limits);
        std::string host = target_.host.find(':') != std::string::npos ? "[" + target_.host + "]" : target_.host;
        if (target_.port != (Tls ? "443" : "80"))
            host += ":" + target_.port;
        stream_.async_handshake(
            response_, host, target_.target, [self = this->shared_from_this()](beast::error_code ec) {
                if (ec == websocket::error::upgrade_declined)
                    return self->finish_open(ec,
                                             fmt::format("Handshake declined: HTTP {} {}", self->response_.result_int(),
                                                         std::string(self->response_.reason())));
                self->finish_open(ec);
            });
    }

    WebSocketTarget target_;
    WebSocketOptions options_;
    asio::strand<asio::io_context::executor_type> strand_;
    tcp::resolver resolver_;
    asio::steady_timer deadline_;
    std::shared_ptr<TlsContext> tls_;
    Stream stream_;
    beast::flat_buffer buffer_;
    websocket::response_type response_;
    std::list<asio::steady_timer> timers_;
    Done open_done_;
    bool timed_out_ = false;
    bool closed_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// Public entry points

void post_to_network(std::function<void()> work) {
    asio::post(network(), std::move(work));
}

Result<WebSocketTarget> parse_websocket_url(std::string_view url) {
    auto parts = parse_url(url);
    if (!parts)
        return make_error("malformed URL");
    WebSocketTarget target;
    if (parts->scheme == "wss")
        target.tls = true;
    else if (parts->scheme != "ws")
        return make_error(fmt::format("unsupported URL scheme \"{}\"", parts->scheme));
    if (!target.tls && !is_loopback_host(parts->host))
        return make_error("plain ws is only allowed for loopback hosts");
    for (char c : parts->host)
        if (!is_host_char(c))
            return make_error("invalid character in the host name");
    if (parts->port < 0 || parts->port > 65535)
        return make_error("invalid port");
    target.host = parts->host;
    target.port = parts->port == 0 ? (target.tls ? "443" : "80") : std::to_string(parts->port);
    target.target = parts->path;
    if (!parts->query.empty())
        target.target += "?" + parts->query;
    for (char c : target.target)
        if (!is_target_char(c))
            return make_error("invalid character in the URL path or query");
    return target;
}

std::shared_ptr<WebSocket> WebSocket::create(WebSocketTarget target, WebSocketOptions options) {
    if (target.tls)
        return std::make_shared<Socket<true>>(std::move(target), std::move(options));
    return std::make_shared<Socket<false>>(std::move(target), std::move(options));
}

}  // namespace kestrune::net
