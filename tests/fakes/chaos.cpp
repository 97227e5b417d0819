/*
 * Parses a --chaos text into a ChaosPlan and applies it to a running FakeWorld for as long as a
 * Chaos object lives. Refuse and tls leave the world's servers alone and only rewrite the
 * addresses that endpoints() returns, either to a port that is bound but not listening or to a
 * loopback TLS server whose certificate nothing trusts. The other modes find the HTTP fakes whose
 * ports match the covered services and switch them to a Misbehaviour. They treat the social socket
 * through a separate FakeServer that answers 500, a stalled handshake, or a watcher thread that
 * abuses each new connection. The destructor stops the watcher first, then resets every server it
 * touched.
 */
#include "fakes/chaos.hpp"

#include <openssl/pem.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "fakes/certificates.hpp"

namespace kestrune::fakes {

// ---------------------------------------------------------------------------
// plans

namespace {

struct ModeName {
    ChaosMode mode;
    std::string_view name;
};

// The one place that fixes mode order and spelling. chaos_modes, chaos_mode_name and parse_chaos
// all walk it, so this order is also the order the parse error lists.
constexpr ModeName MODE_NAMES[] = {
    {ChaosMode::Refuse, "refuse"},   {ChaosMode::Error500, "500"}, {ChaosMode::Stall, "stall"},
    {ChaosMode::Garbage, "garbage"}, {ChaosMode::Cut, "cut"},      {ChaosMode::Slow, "slow"},
    {ChaosMode::Huge, "huge"},       {ChaosMode::Tls, "tls"},
};

constexpr const char* SOCIAL = "kestrune_websocket";
constexpr const char* MIRRORS = "library_mirrors";

// Keeps empty pieces: "a,,b" gives three parts, a trailing comma gives an empty last part, and an
// empty text gives one empty string. In parse_chaos, each empty name then fails the known-service
// check.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

}  // namespace

const std::vector<ChaosMode>& chaos_modes() {
    // Built once from the table on first use; C++ static initialisation makes this safe across
    // threads.
    static const std::vector<ChaosMode> modes = [] {
        std::vector<ChaosMode> all;
        for (const auto& m : MODE_NAMES)
            all.push_back(m.mode);
        return all;
    }();
    return modes;
}

std::string_view chaos_mode_name(ChaosMode mode) {
    for (const auto& m : MODE_NAMES)
        if (m.mode == mode)
            return m.name;
    // Reached only for a value outside the table, such as one cast from an integer.
    return "?";
}

std::vector<std::string> chaos_service_names() {
    std::vector<std::string> names;
    for (const auto& field : endpoint_fields())
        names.emplace_back(field.name);
    // library_mirrors is a list, not a single string field, so endpoint_fields() does not give it
    // and it is added by hand.
    names.emplace_back(MIRRORS);
    return names;
}

bool ChaosPlan::covers(std::string_view service) const {
    // An empty list means every service, so a plan parsed from a bare "MODE" covers them all.
    return services.empty() || std::find(services.begin(), services.end(), service) != services.end();
}

Result<ChaosPlan> parse_chaos(std::string_view text) {
    // The mode is everything before the first colon, or the whole text when there is none. After
    // the colon, every name must be in chaos_service_names(), and the first unknown name fails the
    // whole parse. For example, "stall:skins,library_mirrors" gives Stall with two services, while
    // "500:" fails on the empty name.
    const std::size_t colon = text.find(':');
    const std::string_view mode_text = text.substr(0, colon);
    ChaosPlan plan;
    bool known = false;
    std::vector<std::string_view> mode_names;
    // The loop runs on after a match so that mode_names holds every name for the error message.
    for (const auto& m : MODE_NAMES) {
        mode_names.push_back(m.name);
        if (m.name == mode_text) {
            plan.mode = m.mode;
            known = true;
        }
    }
    if (!known)
        return make_error(fmt::format("unknown chaos mode \"{}\" (one of {})", mode_text, fmt::join(mode_names, ", ")));
    if (colon == std::string_view::npos)
        return plan;
    const std::vector<std::string> known_services = chaos_service_names();
    for (std::string& service : split(text.substr(colon + 1), ',')) {
        if (std::find(known_services.begin(), known_services.end(), service) == known_services.end())
            return make_error(
                fmt::format("unknown service \"{}\" (one of {})", service, fmt::join(known_services, ", ")));
        plan.services.push_back(std::move(service));
    }
    return plan;
}

// ---------------------------------------------------------------------------
// Chaos

namespace {

// "scheme://host:port" of an address; the address itself when it has no path.
std::string origin_of(const std::string& url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos)
        return url;
    return url.substr(0, url.find('/', scheme_end + 3));
}

// The port an address names (every fake is on a loopback host, named
// 127.0.0.1 or localhost), 0 when none.
int port_of(const std::string& url) {
    const std::string origin = origin_of(url);
    const std::size_t colon = origin.rfind(':');
    if (colon == std::string::npos || colon < origin.find("://") + 3)
        return 0;
    return std::atoi(origin.c_str() + colon + 1);
}

// The address with its scheme and authority replaced, its path kept; the
// scheme stays of its kind (ws for a socket, http otherwise).
std::string move_address(const std::string& url, const std::string& authority, bool tls) {
    const bool socket = url.rfind("ws", 0) == 0;
    const std::string scheme = socket ? (tls ? "wss" : "ws") : (tls ? "https" : "http");
    return scheme + "://" + authority + url.substr(origin_of(url).size());
}

// A loopback HTTPS server whose certificate is signed by an authority made
// on the spot and handed to nobody: every client that checks fails.
class UntrustedTls {
  public:
    // The PEM text is read back into OpenSSL objects for httplib's SSLServer constructor. The port
    // is claimed the same way FakeServer claims one, so a FixedPorts run keeps this port
    // predictable too, and a taken port throws. Every GET path answers "{}".
    UntrustedTls() {
        const Certificates certs = make_certificates();
        BIO* cert_bio = BIO_new_mem_buf(certs.server_pem.data(), static_cast<int>(certs.server_pem.size()));
        BIO* key_bio = BIO_new_mem_buf(certs.server_key_pem.data(), static_cast<int>(certs.server_key_pem.size()));
        X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
        BIO_free(cert_bio);
        BIO_free(key_bio);
        if (!cert || !key)
            throw std::runtime_error("cannot read the untrusted certificate back");
        server_ = std::make_unique<httplib::SSLServer>(cert, key);
        // The server's context holds its own references.
        X509_free(cert);
        EVP_PKEY_free(key);
        server_->Get(".*",
                     [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "text/plain"); });
        const int fixed = claim_fixed_port();
        if (fixed != 0) {
            if (!server_->bind_to_port("127.0.0.1", fixed))
                throw std::runtime_error(fmt::format("port {} on 127.0.0.1 is in use", fixed));
            port_ = fixed;
        } else {
            port_ = server_->bind_to_any_port("127.0.0.1");
        }
        // Binding happened above, so authority() is valid as soon as the constructor returns; only
        // the accept loop runs on the thread.
        thread_ = std::thread([this] { server_->listen_after_bind(); });
    }
    // The library's stop has no effect until the accept loop runs, so the destructor waits for
    // is_running; stopping earlier would leave join waiting on a loop that never ends.
    ~UntrustedTls() {
        while (!server_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        server_->stop();
        thread_.join();
    }
    UntrustedTls(const UntrustedTls&) = delete;
    UntrustedTls& operator=(const UntrustedTls&) = delete;

    std::string authority() const { return fmt::format("127.0.0.1:{}", port_); }

  private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

// Printable noise, for text frames (a text frame must be UTF-8).
std::string printable_noise(std::size_t count) {
    // Maps each byte into the printable range 32..126. For example, byte 200 gives 200 % 95 = 10,
    // and 32 + 10 is '*'.
    std::string bytes = random_bytes(count);
    for (auto& b : bytes)
        b = static_cast<char>(' ' + static_cast<unsigned char>(b) % 95);
    return bytes;
}

}  // namespace

// State shared by the constructor, the destructor and the watcher thread. lock, woken and stopping
// end the watcher; misbehaving lists the servers to reset; refused_authority is used by moved()
// under refuse.
struct Chaos::Impl {
    ChaosPlan plan;
    std::string refused_authority;
    std::unique_ptr<UntrustedTls> tls;
    std::unique_ptr<FakeServer> refusing_upgrade;  // the social socket's upgrade answered 500
    std::vector<std::pair<std::string, FakeServer*>> misbehaving;

    std::mutex lock;
    std::condition_variable woken;
    bool stopping = false;
    std::thread social_watch;

    // Only these two modes work purely by rewriting addresses; the constructor returns early for
    // them, touching no server.
    bool moves_addresses() const { return plan.mode == ChaosMode::Refuse || plan.mode == ChaosMode::Tls; }

    std::string moved(const std::string& url) const {
        if (plan.mode == ChaosMode::Tls)
            return move_address(url, tls->authority(), true);
        return move_address(url, refused_authority, false);
    }

    // What each new social connection meets, until the chaos ends.
    void watch_social(FakeWebSocket& social) {
        // Polls every 50 ms until the destructor sets stopping. seen marks the connection indexes
        // already handled, so each index below connections() gets the mode's treatment once.
        // Garbage sends a truncated JSON message, then printable noise as text and raw bytes as a
        // binary frame. Huge sends at most two frames in all, across every connection. The lock is
        // held while sending and released only while waiting.
        std::size_t seen = 0;
        std::size_t huge_frames = 0;
        auto next_trickle = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> guard(lock);
        while (!woken.wait_for(guard, std::chrono::milliseconds(50), [&] { return stopping; })) {
            for (const std::size_t count = social.connections(); seen < count; ++seen) {
                switch (plan.mode) {
                    case ChaosMode::Garbage:
                        social.send_text(seen, R"({"type":"MESSAGE","data":{"id":)");
                        social.send_text(seen, printable_noise(512));
                        social.send_binary(seen, random_bytes(512));
                        break;
                    case ChaosMode::Cut:
                        social.cut(seen);
                        break;
                    case ChaosMode::Huge:
                        // Two are enough to show the launcher refuses it; each costs this process 100 MiB.
                        if (huge_frames < 2) {
                            ++huge_frames;
                            social.send_text(seen, std::string(HUGE_SOCIAL_FRAME, 'a'));
                        }
                        break;
                    default:
                        break;
                }
            }
            // Once a second, each connection that is not closed gets a one-byte "{" frame.
            // next_trickle moves forward by exactly one second each time, so after a late poll the
            // missed frames follow on the next polls.
            if (plan.mode == ChaosMode::Slow && std::chrono::steady_clock::now() >= next_trickle) {
                next_trickle += std::chrono::seconds(1);
                for (std::size_t c = 0; c < seen; ++c)
                    if (!social.received(c).closed)
                        social.send_text(c, "{");
            }
        }
    }
};

Chaos::Chaos(FakeWorld& world, ChaosPlan plan) : world_(world), impl_(std::make_unique<Impl>()) {
    impl_->plan = std::move(plan);
    // The plan is moved in before anything reads it through p. Refuse and tls then return before
    // touching the world, which leaves the destructor nothing to undo for them.
    const ChaosPlan& p = impl_->plan;
    impl_->refused_authority = fmt::format("127.0.0.1:{}", refused_port());
    if (p.mode == ChaosMode::Tls)
        impl_->tls = std::make_unique<UntrustedTls>();
    if (impl_->moves_addresses())
        return;

    // The HTTP fakes behind the planned addresses misbehave; one fake may
    // stand behind several addresses (the mirrors, the two repositories).
    const Misbehaviour how = p.mode == ChaosMode::Error500  ? Misbehaviour::Error500
                             : p.mode == ChaosMode::Stall   ? Misbehaviour::Stall
                             : p.mode == ChaosMode::Garbage ? Misbehaviour::Garbage
                             : p.mode == ChaosMode::Cut     ? Misbehaviour::Cut
                             : p.mode == ChaosMode::Slow    ? Misbehaviour::Slow
                                                            : Misbehaviour::Huge;
    // Collects the ports of the covered services. The social field is skipped because its server
    // is handled below. A server is picked when its port matches any collected port, so a fake
    // behind several addresses (one port shared by all mirrors, say) is switched once.
    const net::Endpoints addresses = world.endpoints();
    std::vector<int> ports;
    for (const auto& field : endpoint_fields())
        if (field.name != std::string_view(SOCIAL) && p.covers(field.name))
            ports.push_back(port_of(addresses.*(field.member)));
    if (p.covers(MIRRORS))
        for (const auto& mirror : addresses.library_mirrors)
            ports.push_back(port_of(mirror));
    for (auto& [name, server] : world.http_servers()) {
        if (std::find(ports.begin(), ports.end(), server->port()) == ports.end())
            continue;
        // The pace is set before the mode, because a huge answer reads the rate when it starts; in
        // the other order, a request arriving in between would use the old rate.
        server->pace_huge(p.huge_bytes_per_second);
        server->misbehave(how, p.spared_paths);
        impl_->misbehaving.emplace_back(name, server);
    }

    if (!p.covers(SOCIAL))
        return;
    // Error500 points the social address at a separate FakeServer that answers everything, the
    // upgrade included, with 500, and endpoints() does the rewrite. Stall asks the socket fake to
    // stall handshakes. Garbage, Cut, Slow and Huge need the watcher thread, which holds the Impl
    // pointer; that pointer outlives the thread because the destructor joins it.
    if (p.mode == ChaosMode::Error500) {
        impl_->refusing_upgrade = std::make_unique<FakeServer>();
        impl_->refusing_upgrade->misbehave(Misbehaviour::Error500);
    } else if (p.mode == ChaosMode::Stall) {
        world.social.set_stall_handshake(true);
    } else {
        impl_->social_watch = std::thread([impl = impl_.get(), &social = world.social] { impl->watch_social(social); });
    }
}

// stopping is set under the lock so the watcher's wait predicate cannot miss it. The join comes
// before the reset, so no frame is sent after it. Servers go back to None and the default pace,
// not to what they had before. The stalled handshake is cleared only in the case where the
// constructor set it.
Chaos::~Chaos() {
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        impl_->stopping = true;
    }
    impl_->woken.notify_all();
    if (impl_->social_watch.joinable())
        impl_->social_watch.join();
    for (auto& [name, server] : impl_->misbehaving) {
        server->misbehave(Misbehaviour::None);
        server->pace_huge(HUGE_BYTES_PER_SECOND);
    }
    if (impl_->plan.mode == ChaosMode::Stall && impl_->plan.covers(SOCIAL))
        world_.social.set_stall_handshake(false);
}

const ChaosPlan& Chaos::plan() const {
    return impl_->plan;
}

// For refuse and tls, every covered field and mirror is moved, the social field included. With the
// 500 server, only the socket address changes. Otherwise the world's own addresses come back
// unchanged. For example, refuse with services ["skins"] moves only the skins URL to the refused
// port, keeping its path.
net::Endpoints Chaos::endpoints() const {
    net::Endpoints e = world_.endpoints();
    const ChaosPlan& p = impl_->plan;
    if (impl_->moves_addresses()) {
        for (const auto& field : endpoint_fields())
            if (p.covers(field.name))
                e.*(field.member) = impl_->moved(e.*(field.member));
        if (p.covers(MIRRORS))
            for (auto& mirror : e.library_mirrors)
                mirror = impl_->moved(mirror);
    } else if (impl_->refusing_upgrade) {
        e.kestrune_websocket =
            move_address(e.kestrune_websocket, fmt::format("127.0.0.1:{}", impl_->refusing_upgrade->port()), false);
    }
    return e;
}

std::vector<std::string> Chaos::misbehaving_servers() const {
    std::vector<std::string> names;
    // Names come in the order of world.http_servers(), as collected in the constructor.
    for (const auto& [name, server] : impl_->misbehaving)
        names.push_back(name);
    return names;
}

}  // namespace kestrune::fakes
