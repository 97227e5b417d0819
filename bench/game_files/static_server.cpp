/*
 * Serves fixed bodies from memory over HTTP/1.1 on loopback, with keep-alive. Each thread runs its
 * own epoll loop, and every loop watches the shared listening socket and the stop eventfd. The
 * thread that accepts a client hands it round-robin to one of the threads' epoll sets. The owning
 * thread creates the Connection on its first event, parses complete request heads and queues
 * Answers that point into files_ rather than copying bodies. With an answer delay set, answers
 * wait in a per-thread deque and move to their connection when due.
 */
#include "static_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

namespace kestrune::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Gives 404 answers a real, empty body to point at, so flush never has to test for a null body.
const std::string kEmpty;

// The body pointer refers into files_ or to kEmpty and is never owned. `sent` runs across head and
// body: with an 80-byte head and a 1000-byte body, sent = 100 means the head is out and 20 body
// bytes are too.
struct Answer {
    std::string head;
    const std::string* body = &kEmpty;
    std::size_t sent = 0;  // over head and body together
};

// `serial` tells apart connections that reuse one fd number. `want_write` mirrors whether EPOLLOUT
// is registered, so watch can skip epoll_ctl calls that change nothing.
struct Connection {
    int fd = -1;
    std::uint64_t serial = 0;
    std::string in;
    std::deque<Answer> out;
    bool want_write = false;
};

// A request whose answer waits for the answer delay.
struct Delayed {
    Clock::time_point due;
    int fd;
    std::uint64_t serial;
    Answer answer;
};

// Changes the epoll registration only when the wanted write interest differs from what is already
// set.
void watch(int epoll_fd, Connection& c, bool write) {
    if (c.want_write == write)
        return;
    c.want_write = write;
    epoll_event ev{};
    ev.events = EPOLLIN | (write ? EPOLLOUT : 0u);
    ev.data.fd = c.fd;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c.fd, &ev);
}

// Sends what the socket takes; false when the connection broke.
bool flush(int epoll_fd, Connection& c) {
    while (!c.out.empty()) {
        Answer& a = c.out.front();
        iovec parts[2];
        int count = 0;
        std::size_t total = a.head.size() + a.body->size();
        if (a.sent < a.head.size())
            parts[count++] = {a.head.data() + a.sent, a.head.size() - a.sent};
        // A non-zero value means the head is fully sent and this many body bytes followed it.
        std::size_t body_sent = a.sent > a.head.size() ? a.sent - a.head.size() : 0;
        if (body_sent < a.body->size())
            parts[count++] = {const_cast<char*>(a.body->data()) + body_sent, a.body->size() - body_sent};
        // Sends the rest of the head and the rest of the body in one call, so small answers need a
        // single syscall.
        ssize_t n = ::writev(c.fd, parts, count);
        if (n < 0 && errno == EINTR)
            continue;
        // The socket is full, so the rest stays queued and EPOLLOUT wakes this thread once the
        // socket drains.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch(epoll_fd, c, true);
            return true;
        }
        // A zero-byte write or any other error counts as a broken connection.
        if (n <= 0)
            return false;
        a.sent += static_cast<std::size_t>(n);
        // Partial writes leave the answer at the front, and the next flush resumes from `sent`.
        if (a.sent == total)
            c.out.pop_front();
    }
    // Once the queue is empty, write interest is dropped, or level-triggered EPOLLOUT would wake
    // the loop without end.
    watch(epoll_fd, c, false);
    return true;
}

}  // namespace

// The port in addr is left at zero, so the kernel picks a free one, and getsockname reads it back
// into port_.
StaticServer::StaticServer(const std::map<std::string, std::string>& files, int threads) : files_(files) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 512) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("the bench server cannot listen on 127.0.0.1");
    port_ = ntohs(addr.sin_port);
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    for (int t = 0; t < threads; ++t) {
        int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        // EPOLLEXCLUSIVE keeps one incoming connection from waking every thread at once.
        ev.events = EPOLLIN | EPOLLEXCLUSIVE;
        ev.data.fd = listen_fd_;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd_, &ev);
        ev.events = EPOLLIN;
        ev.data.fd = stop_fd_;
        ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, stop_fd_, &ev);
        epoll_fds_.push_back(epoll_fd);
    }
    // The threads start only after every epoll set exists, because any accepting thread may add
    // clients to any set.
    for (int epoll_fd : epoll_fds_)
        threads_.emplace_back([this, epoll_fd] { serve(epoll_fd); });
}

// A single eventfd write leaves stop_fd_ readable in every epoll set, since no thread reads it.
// All threads therefore return before their epoll fds are closed.
StaticServer::~StaticServer() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_fd_, &one, sizeof one);
    for (auto& t : threads_)
        t.join();
    for (int fd : epoll_fds_)
        ::close(fd);
    ::close(stop_fd_);
    ::close(listen_fd_);
}

std::string StaticServer::origin() const {
    return fmt::format("http://127.0.0.1:{}", port_);
}

void StaticServer::serve(int epoll_fd) {
    std::unordered_map<int, Connection> connections;
    std::deque<Delayed> delayed;  // one delay for all, so due times only grow
    std::uint64_t next_serial = 1;
    auto close_connection = [&](int fd) {
        ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        connections.erase(fd);
    };
    // The 404 carries Content-Length: 0 so the client can keep using the connection.
    auto answer_for = [&](std::string_view path) {
        Answer a;
        auto it = files_.find(std::string(path));
        if (it == files_.end()) {
            a.head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        } else {
            a.head =
                fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: {}\r\n\r\n",
                            it->second.size());
            a.body = &it->second;
        }
        return a;
    };

    epoll_event events[64];
    for (;;) {
        // The wait is rounded up to the next millisecond so the loop never wakes early: due in 2.3
        // ms gives 3. An overdue answer gives 0.
        int timeout = -1;
        if (!delayed.empty()) {
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(delayed.front().due - Clock::now()).count();
            timeout = static_cast<int>(std::max<long long>(0, wait));
        }
        int ready = ::epoll_wait(epoll_fd, events, 64, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < ready; ++i) {
            int fd = events[i].data.fd;
            // Closes only this thread's connections. Queued and delayed answers are dropped.
            if (fd == stop_fd_) {
                for (auto& [open_fd, c] : connections)
                    ::close(open_fd);
                return;
            }
            if (fd == listen_fd_) {
                // The listening socket is non-blocking, so the loop accepts until accept4 fails,
                // which takes every pending client.
                for (int client;
                     (client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                    int one = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    // Clients open their connections all at once: handing them
                    // round the threads keeps one from taking every one.
                    epoll_event ev{};
                    ev.events = EPOLLIN;
                    ev.data.fd = client;
                    ::epoll_ctl(epoll_fds_[next_thread_++ % epoll_fds_.size()], EPOLL_CTL_ADD, client, &ev);
                }
                continue;
            }
            auto found = connections.find(fd);
            // The first event on an fd from another thread's accept creates its state here.
            if (found == connections.end()) {
                // A connection handed over by the accepting thread.
                found = connections.emplace(fd, Connection{}).first;
                found->second.fd = fd;
                found->second.serial = next_serial++;
            }
            Connection& c = found->second;
            bool broken = (events[i].events & (EPOLLERR | EPOLLHUP)) != 0;
            if (!broken && (events[i].events & EPOLLIN)) {
                char buffer[16 * 1024];
                // Reads until EAGAIN. A read of 0 means the peer closed, and any other error marks
                // the connection broken.
                for (;;) {
                    ssize_t n = ::read(fd, buffer, sizeof buffer);
                    if (n > 0) {
                        c.in.append(buffer, static_cast<std::size_t>(n));
                        continue;
                    }
                    if (n < 0 && errno == EINTR)
                        continue;
                    broken = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                    break;
                }
                // Requests of the benchmark's clients carry no body.
                for (std::size_t end; !broken && (end = c.in.find("\r\n\r\n")) != std::string::npos;) {
                    // The path is taken from between the first two spaces: "GET /ab/abcd?x
                    // HTTP/1.1" gives "/ab/abcd" once the query is cut off. A request line without
                    // two spaces gives an empty path and so a 404.
                    std::string_view line(c.in.data(), c.in.find("\r\n"));
                    std::size_t first = line.find(' ');
                    std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
                    std::string_view target =
                        second == std::string_view::npos ? "" : line.substr(first + 1, second - first - 1);
                    target = target.substr(0, target.find('?'));
                    Answer a = answer_for(target);
                    // Removes the head and its 4-byte blank line, so pipelined requests are
                    // answered in the order they arrived.
                    c.in.erase(0, end + 4);
                    int delay = delay_ms_.load();
                    if (delay > 0)
                        delayed.push_back(
                            {Clock::now() + std::chrono::milliseconds(delay), fd, c.serial, std::move(a)});
                    else
                        c.out.push_back(std::move(a));
                }
            }
            // Flushes when new answers are queued or the socket has become writable again.
            if (!broken && (!c.out.empty() || (events[i].events & EPOLLOUT)))
                broken = !flush(epoll_fd, c);
            if (broken)
                close_connection(fd);
        }
        // Moves every answer that is due. One whose connection has closed, or whose fd now belongs
        // to a newer connection with another serial, is discarded.
        for (auto now = Clock::now(); !delayed.empty() && delayed.front().due <= now; delayed.pop_front()) {
            auto found = connections.find(delayed.front().fd);
            if (found == connections.end() || found->second.serial != delayed.front().serial)
                continue;
            found->second.out.push_back(std::move(delayed.front().answer));
            if (!flush(epoll_fd, found->second))
                close_connection(delayed.front().fd);
        }
    }
}

}  // namespace kestrune::bench
