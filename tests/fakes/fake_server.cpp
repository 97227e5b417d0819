/*
 * A loopback HTTP fake built on cpp-httplib. Every method and path reaches Impl::handle, which
 * records the request, then either misbehaves as set by misbehave() or finds a route from on,
 * on_prefix or otherwise and turns its Reply into a response: plain, delayed, dropped, cut,
 * chunked or filled. A process-wide counter set by FixedPorts makes successive servers bind
 * consecutive ports; otherwise the kernel picks. Connections run on an OnDemandPool that starts
 * threads only when needed. stop() works around the library's accept loop and shuts lingering
 * client sockets, so the destructor's join returns promptly.
 */
#include "fakes/fake_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

namespace kestrune::fakes {

std::string RecordedRequest::param(const std::string& name) const {
    // A missing parameter reads as an empty string, the same as one that is present with no value.
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

std::string RecordedRequest::header(const std::string& name) const {
    // handle stores header names in lower case, so lowering the lookup name makes it
    // case-insensitive: "Content-Type" finds "content-type".
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = headers.find(lower);
    return it == headers.end() ? std::string() : it->second;
}

// The other factories build on this one and override only content_type, so json answers with
// Reply's default content type.
Reply Reply::json(std::string body, int status) {
    Reply r;
    r.body = std::move(body);
    r.status = status;
    return r;
}

Reply Reply::text(std::string body, int status) {
    Reply r = json(std::move(body), status);
    r.content_type = "text/plain";
    return r;
}

Reply Reply::bytes(std::string body, int status) {
    Reply r = json(std::move(body), status);
    r.content_type = "application/octet-stream";
    return r;
}

// No body is set; the target goes in a Location header, and the status is the caller's.
Reply Reply::redirect(const std::string& location, int status) {
    Reply r;
    r.status = status;
    r.content_type = "text/plain";
    r.headers.emplace_back("Location", location);
    return r;
}

Reply Reply::not_found() {
    return text("", 404);
}

namespace {
// The next fixed port to hand out; 0 while no FixedPorts exists.
std::atomic<int> g_next_fixed_port{0};

// Serves each connection on a thread of its own, up to `most` at once, as
// the library's pool does; but a thread starts only when a connection finds
// none idle. The tests start hundreds of fakes that serve a client or two:
// a pool of 32 threads each was 12,000 threads for one test program, and a
// thread's start and end cost the sanitizer build dearly.
class OnDemandPool : public httplib::TaskQueue {
  public:
    explicit OnDemandPool(std::size_t most) : most_(most) {}
    ~OnDemandPool() override { shutdown(); }

    // Jobs run first in, first out. For example, with three workers all busy (idle_ 0), one new
    // job starts a fourth thread. Once most_ threads exist, jobs wait in the deque for a worker to
    // finish.
    void enqueue(std::function<void()> job) override {
        std::lock_guard guard(lock_);
        jobs_.push_back(std::move(job));
        // A worker woken for an earlier job counts as idle until it takes
        // it: more jobs waiting than idle workers means one more is needed.
        if (jobs_.size() > idle_ && threads_.size() < most_)
            threads_.emplace_back([this] { work(); });
        else
            ready_.notify_one();
    }

    // Runs what was queued, then ends every worker.
    void shutdown() override {
        {
            std::lock_guard guard(lock_);
            // ending_ is set under the lock so no worker can miss it between testing its predicate
            // and waiting. Because a worker leaves only on an empty queue, the jobs already queued
            // still run before the joins return.
            ending_ = true;
        }
        ready_.notify_all();
        for (auto& thread : threads_)
            if (thread.joinable())
                thread.join();
    }

  private:
    // idle_ goes up before the wait and down after it, so a worker that is woken but not yet
    // running still counts as idle to enqueue. The lock is released while a job runs, so enqueue
    // and other workers carry on.
    void work() {
        std::unique_lock guard(lock_);
        for (;;) {
            ++idle_;
            ready_.wait(guard, [&] { return !jobs_.empty() || ending_; });
            --idle_;
            if (jobs_.empty())
                return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            guard.unlock();
            job();
            guard.lock();
        }
    }

    const std::size_t most_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool ending_ = false;
};
}  // namespace

std::string random_bytes(std::size_t count) {
    // Each thread seeds its own generator once from random_device, so the server threads need no
    // lock; each byte uses the low eight bits of a 64-bit draw.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::string bytes(count, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(generator() & 0xff);
    return bytes;
}

FixedPorts::FixedPorts(int first) {
    // Servers made from now on take first, first + 1, and so on; the destructor's 0 sends later
    // servers back to kernel-chosen ports.
    g_next_fixed_port.store(first);
}

FixedPorts::~FixedPorts() {
    g_next_fixed_port.store(0);
}

int claim_fixed_port() {
    // compare_exchange_weak reloads fixed when it fails, so concurrent callers each get a distinct
    // port and the counter moves on by one for each. A 0 seen at any point ends the loop and means
    // no fixed port. Example: FixedPorts(30000), then two servers get 30000 and 30001. A claimed
    // port is used up even if binding it fails.
    int fixed = g_next_fixed_port.load();
    while (fixed != 0 && !g_next_fixed_port.compare_exchange_weak(fixed, fixed + 1)) {
    }
    return fixed;
}

// lock guards routes, fallback, recorded, misbehaviour, spared_paths and stopped, and woken waits
// on that same lock. listen_fd and loop_done are atomics because the socket-option hook and the
// listen thread write them without the lock.
struct FakeServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex lock;
    struct Route {
        std::string method;
        std::string path;
        bool prefix;
        Handler handler;
    };
    std::vector<Route> routes;
    Handler fallback;
    std::vector<RecordedRequest> recorded;
    std::atomic<int> listen_fd{-1};
    std::atomic<bool> loop_done{false};
    bool stopped = false;
    Misbehaviour misbehaviour = Misbehaviour::None;
    std::atomic<std::size_t> huge_bytes_per_second{HUGE_BYTES_PER_SECOND};
    std::vector<std::string> spared_paths;
    // Wakes the requests that misbehave slowly when the server stops or
    // its misbehaviour changes.
    std::condition_variable woken;

    Misbehaviour misbehaviour_for(const std::string& path) {
        std::lock_guard<std::mutex> guard(lock);
        // Spared paths must match req.path exactly; a prefix does not count.
        if (std::find(spared_paths.begin(), spared_paths.end(), path) != spared_paths.end())
            return Misbehaviour::None;
        return misbehaviour;
    }

    // Waits up to `period` while the server runs; false once it stops.
    bool running_after(std::chrono::microseconds period) {
        // Serves as the pacing sleep of the slow and huge answers, so a stop ends an endless body
        // within one wait. A misbehave() notify wakes it too, but the predicate checks only
        // stopped, so bodies already streaming go on until stop or until a write to the client
        // fails.
        std::unique_lock<std::mutex> guard(lock);
        return !woken.wait_for(guard, period, [&] { return stopped; });
    }

    void stall() {
        std::unique_lock<std::mutex> guard(lock);
        // Ends on stop, or once the mode changes away from Stall (Chaos resetting to None, say);
        // handle then closes the request unanswered.
        woken.wait(guard, [&] { return stopped || misbehaviour != Misbehaviour::Stall; });
    }

    static void close_unanswered(httplib::Response& res) {
        // An empty chunked provider that fails at once closes the socket unanswered.
        res.set_content_provider("text/plain", [](size_t, httplib::DataSink&) { return false; });
        res.status = 200;
    }

    void misbehave(Misbehaviour how, const Reply& route_reply, httplib::Response& res) {
        // An empty route body becomes 1 KiB of random bytes, so garbage, cut and slow still have
        // something to send. Each answer keeps the route's content type and reports 200.
        auto body =
            std::make_shared<const std::string>(route_reply.body.empty() ? random_bytes(1024) : route_reply.body);
        const std::string& type = route_reply.content_type;
        res.status = 200;
        switch (how) {
            case Misbehaviour::Garbage:
                res.set_content(random_bytes(body->size()), type);
                return;
            case Misbehaviour::Cut: {
                // The full length is declared but the provider stops at half. A 1000-byte body
                // sends 500 bytes, then returns false, which closes the connection mid-body.
                const std::size_t half = body->size() / 2;
                res.set_content_provider(body->size(), type,
                                         [body, half](size_t offset, size_t length, httplib::DataSink& sink) {
                                             if (offset >= half)
                                                 return false;
                                             sink.write(body->data() + offset, std::min(length, half - offset));
                                             return true;
                                         });
                return;
            }
            case Misbehaviour::Slow:
                // One byte per call, then a one-second wait, so a 1024-byte route body takes about
                // 17 minutes.
                res.set_content_provider(
                    body->size(), type, [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                        return sink.write(body->data() + offset, 1) && running_after(std::chrono::seconds(1));
                    });
                return;
            case Misbehaviour::Huge: {
                constexpr std::size_t CHUNK = 64 * 1024;
                auto chunk = std::make_shared<const std::string>(random_bytes(CHUNK));
                // Pause per 64 KiB chunk, in microseconds. At 1 MiB/s that is 65536 × 1,000,000 /
                // 1,048,576 = 62,500 µs. pace_huge keeps the rate at least 1. No done() is ever
                // sent, so the body never ends.
                const auto pause = std::chrono::microseconds(CHUNK * 1'000'000 / huge_bytes_per_second);
                res.set_chunked_content_provider(type, [this, chunk, pause](size_t, httplib::DataSink& sink) {
                    return sink.write(chunk->data(), chunk->size()) && running_after(pause);
                });
                return;
            }
            case Misbehaviour::None:
            case Misbehaviour::Error500:
            case Misbehaviour::Stall:
                return;
        }
    }

    // Exact routes come first, and the last one registered wins. Then prefix routes are tried,
    // where the longest prefix wins and a later route wins a tie (>=). A method of "*" matches any
    // method. Example: with prefixes "/a" and "/a/b", the path "/a/b/c" goes to "/a/b". When
    // nothing matches, the fallback is returned; if it is empty, handle answers 404.
    Handler find(const std::string& method, const std::string& path) {
        std::lock_guard<std::mutex> guard(lock);
        const Route* best = nullptr;
        for (const auto& r : routes) {
            if (r.method != "*" && r.method != method)
                continue;
            if (!r.prefix && r.path == path)
                best = &r;  // later exact routes replace earlier ones
        }
        if (best)
            return best->handler;
        for (const auto& r : routes) {
            if (r.method != "*" && r.method != method)
                continue;
            if (r.prefix && path.rfind(r.path, 0) == 0 && (!best || r.path.size() >= best->path.size()))
                best = &r;
        }
        if (best)
            return best->handler;
        return fallback;
    }

    // Every request is recorded before misbehaviour is considered, so tests can count even those
    // answered 500 or stalled. Error500 and Stall skip the route lookup. Other modes still run the
    // handler, so its body and content type can feed misbehave. A normal Reply is then applied in
    // this order: delay, drop, filler, cut or chunked, plain.
    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        rec.target = req.target;
        for (const auto& [k, v] : req.params)
            rec.params.emplace(k, v);
        for (const auto& [k, v] : req.headers) {
            std::string lower = k;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            rec.headers.emplace(lower, v);
        }
        rec.body = req.body;
        for (const auto& [name, file] : req.files)
            rec.parts.push_back(RecordedPart{file.name, file.filename, file.content_type, file.content});
        {
            std::lock_guard<std::mutex> guard(lock);
            recorded.push_back(rec);
        }
        const Misbehaviour how = misbehaviour_for(req.path);
        if (how == Misbehaviour::Error500) {
            res.status = 500;
            res.set_content("Internal Server Error", "text/plain");
            return;
        }
        if (how == Misbehaviour::Stall) {
            stall();
            close_unanswered(res);
            return;
        }
        Handler handler = find(req.method, req.path);
        Reply reply = handler ? handler(rec) : Reply::not_found();
        if (how != Misbehaviour::None) {
            // The library would compress a chunked answer for a client that
            // accepts it, and its compressor holds random bytes back: an
            // endless body would arrive as a trickle. A hostile server sends
            // them as they are. (The request is the library's own, not const.)
            const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
            misbehave(how, reply, res);
            return;
        }
        if (reply.delay.count() > 0)
            std::this_thread::sleep_for(reply.delay);
        if (reply.drop) {
            close_unanswered(res);
            return;
        }
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers)
            res.set_header(k, v);
        if (reply.filler_bytes) {
            // A single read-only block shared by every server and thread. Example: 100,000 filler
            // bytes go out as 65,536 then 34,464, then done().
            static const std::string block(64 * 1024, 'x');
            res.set_chunked_content_provider(
                reply.content_type, [total = reply.filler_bytes](size_t offset, httplib::DataSink& sink) {
                    if (offset >= total) {
                        sink.done();
                        return true;
                    }
                    return sink.write(block.data(), std::min<std::uint64_t>(total - offset, block.size()));
                });
            return;
        }
        // cut_after trims the body to that many bytes and then closes without finishing. In
        // chunked form it returns false instead of calling done(). In fixed-length form the full
        // size is declared but sending stops at the limit: a 10-byte body with cut_after 4
        // declares 10 and sends 4. Without cut_after, chunked sends the whole body in chunks of up
        // to 64 KiB.
        if (reply.cut_after || reply.chunked) {
            auto body = std::make_shared<std::string>(std::move(reply.body));
            std::size_t limit = reply.cut_after.value_or(body->size());
            bool cut = reply.cut_after.has_value();
            if (reply.chunked) {
                res.set_chunked_content_provider(reply.content_type,
                                                 [body, limit, cut](size_t offset, httplib::DataSink& sink) {
                                                     if (offset >= limit) {
                                                         if (cut)
                                                             return false;
                                                         sink.done();
                                                         return true;
                                                     }
                                                     size_t n = std::min<size_t>(limit - offset, 64 * 1024);
                                                     sink.write(body->data() + offset, n);
                                                     return true;
                                                 });
            } else {
                res.set_content_provider(body->size(), reply.content_type,
                                         [body, limit](size_t offset, size_t length, httplib::DataSink& sink) {
                                             if (offset >= limit)
                                                 return false;
                                             size_t n = std::min({length, limit - offset, size_t(64 * 1024)});
                                             sink.write(body->data() + offset, n);
                                             return true;
                                         });
            }
            return;
        }
        res.set_content(reply.body, reply.content_type);
    }
};

FakeServer::FakeServer() : impl_(std::make_unique<Impl>()) {
    auto& server = impl_->server;
    // Routes are registered as ".*" for each method, so every path reaches handle. A keep-alive
    // count of 1000 lets one client connection carry many requests. Binding happens here, before
    // any thread starts, so port() is valid at once and a taken fixed port throws from the
    // constructor.
    server.set_tcp_nodelay(true);
    server.new_task_queue = [] { return new OnDemandPool(32); };
    server.set_keep_alive_max_count(1000);
    Impl* impl = impl_.get();
    server.set_socket_options([impl](int fd) {
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        impl->listen_fd.store(fd);
    });
    auto handler = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    server.Options(".*", handler);
    const int fixed = claim_fixed_port();
    if (fixed != 0) {
        if (!server.bind_to_port("127.0.0.1", fixed))
            throw std::runtime_error(
                fmt::format("port {} on 127.0.0.1 is in use (another fake-world? a later first port helps)", fixed));
        port_ = fixed;
    } else {
        port_ = server.bind_to_any_port("127.0.0.1");
    }
    // The library listens with a backlog of 5, which stalls parallel clients;
    // listening again on the bound socket raises it.
    if (int fd = impl->listen_fd.load(); fd >= 0)
        ::listen(fd, 1024);
    // loop_done records that listen_after_bind has returned; stop() polls it.
    impl_->thread = std::thread([impl] {
        impl->server.listen_after_bind();
        impl->loop_done.store(true);
    });
}

FakeServer::~FakeServer() {
    stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

std::string FakeServer::origin() const {
    return fmt::format("http://127.0.0.1:{}", port_);
}

void FakeServer::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // Routes are only appended, never replaced; find's order rules decide which one answers.
    impl_->routes.push_back(Impl::Route{method, path, false, std::move(handler)});
}

void FakeServer::on(const std::string& method, const std::string& path, Reply reply) {
    // The Reply is copied into the closure and returned by value, so every request gets the same
    // reply.
    on(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeServer::on_prefix(const std::string& method, const std::string& prefix, Handler handler) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->routes.push_back(Impl::Route{method, prefix, true, std::move(handler)});
}

void FakeServer::otherwise(Handler handler) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->fallback = std::move(handler);
}

std::vector<RecordedRequest> FakeServer::requests() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // A copy is taken under the lock, so callers can read it while requests keep arriving.
    return impl_->recorded;
}

// Compares path, not target, so a query string does not stop a match.
std::vector<RecordedRequest> FakeServer::requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : requests())
        if (r.path == path)
            out.push_back(r);
    return out;
}

std::size_t FakeServer::count(const std::string& path) const {
    return requests_to(path).size();
}

void FakeServer::clear_requests() {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->recorded.clear();
}

void FakeServer::misbehave(Misbehaviour how, std::vector<std::string> spared_paths) {
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        // Mode and spared paths are replaced together under the lock. The notify lets stalled
        // requests recheck whether they are still stalled.
        impl_->misbehaviour = how;
        impl_->spared_paths = std::move(spared_paths);
    }
    impl_->woken.notify_all();
}

void FakeServer::pace_huge(std::size_t bytes_per_second) {
    // Clamped to at least 1 so the pause in misbehave never divides by zero.
    impl_->huge_bytes_per_second = std::max<std::size_t>(bytes_per_second, 1);
}

void FakeServer::stop() {
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        // stopped makes a second call return at once. The notify releases stalled and paced
        // requests.
        if (impl_->stopped)
            return;
        impl_->stopped = true;
    }
    impl_->woken.notify_all();
    // The library's stop() does nothing until its accept loop runs (and must
    // not be called twice), so on a loaded machine a server stopped right
    // after it was made waits for the loop to start first. Its workers also
    // wait out their keep-alive time-out on idle client connections; shutting
    // those sockets down ends the wait at once.
    bool stop_sent = false;
    // stop is sent once, when the loop is seen running. Until the loop ends, client sockets are
    // shut down every 2 ms, so keep-alive waits end promptly.
    while (!impl_->loop_done.load()) {
        if (!stop_sent && impl_->server.is_running()) {
            impl_->server.stop();
            stop_sent = true;
        }
        if (stop_sent)
            shutdown_client_sockets();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void FakeServer::shutdown_client_sockets() {
    // They are found as this process's sockets bound to our port.
    std::error_code ec;
    // Walks /proc/self/fd, skipping names that are not numbers. getsockname fails on anything that
    // is not a socket, so those are skipped too. A local IPv4 port equal to ours marks the server
    // end of an accepted connection, except for the listening socket. If the directory cannot be
    // opened, ec is set and the loop does nothing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET)
            continue;
        if (ntohs(addr.sin_port) == port_ && fd != impl_->listen_fd.load())
            ::shutdown(fd, SHUT_RDWR);
    }
}

int refused_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    // Bound but not listening: the kernel refuses connections to it while we hold it.
    static std::vector<int> held;
    // The descriptors are kept in a static vector for the life of the process, so the port stays
    // reserved and no later server can take it.
    static std::mutex held_lock;
    std::lock_guard<std::mutex> guard(held_lock);
    held.push_back(fd);
    return port;
}

}  // namespace kestrune::fakes
