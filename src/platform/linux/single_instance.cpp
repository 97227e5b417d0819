#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "common/thread.hpp"
#include "logger/logger.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kShowAnswer = "ok\n";
constexpr auto kPeerTimeout = std::chrono::seconds(2);
// A launcher of this folder that is ending may hold the name a moment after
// it let go of the lock.
constexpr int kBindAttempts = 20;
constexpr auto kBindRetry = std::chrono::milliseconds(50);

// An abstract address: a NUL byte, then the name; its length is the
// address's, with no NUL at the end.
struct AbstractAddress {
    sockaddr_un addr{};
    socklen_t length = 0;
};

AbstractAddress abstract_address(std::string_view name) {
    AbstractAddress a;
    a.addr.sun_family = AF_UNIX;
    static_assert(sizeof a.addr.sun_path > 64, "the name is at most 62 bytes");
    std::memcpy(a.addr.sun_path + 1, name.data(), name.size());
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

void set_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Only processes of our own user may talk to the launcher (and be talked to):
// anyone may take an abstract name.
bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads one short line (the protocol's messages are a word each).
std::string read_line(int fd) {
    std::string line;
    char c = 0;
    while (line.size() < 64) {
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.push_back(c);
        if (c == '\n')
            break;
    }
    return line;
}

}  // namespace

std::string show_socket_name(LockIdentity lock, std::uint32_t uid) {
    return fmt::format("KestruneLauncher-{}-{:x}-{:x}", uid, lock.device, lock.inode);
}

SingleInstance::SingleInstance(fs::path data_folder) : data_folder_(std::move(data_folder)) {}

SingleInstance::~SingleInstance() {
    if (listen_fd_ >= 0) {
        // Wakes the accept() of the listening thread, which then ends.
        ::shutdown(listen_fd_, SHUT_RDWR);
        if (listener_.joinable())
            listener_.join();
        ::close(listen_fd_);
    }
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
}

std::string SingleInstance::socket_name() const {
    if (!identity_)
        return {};
    return "@" + show_socket_name(*identity_, ::geteuid());
}

Result<InstanceLock> SingleInstance::try_lock() {
    if (Status dir = create_dirs(data_folder_); !dir)
        return make_error(dir.error());
    // O_CLOEXEC: a child (the game, the sign-in window) must not inherit the
    // lock and keep a later launcher out after this one has ended.
    int fd = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return make_error(fmt::format("cannot open the lock file {}: {}", lock_path().string(), std::strerror(errno)));
    // The holder and a later start name the socket after the file they both
    // opened, whichever way each reached it.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return make_error(fmt::format("cannot inspect the lock file {}: {}", lock_path().string(), std::strerror(err)));
    }
    identity_ = LockIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return InstanceLock::HeldByAnother;
        return make_error(fmt::format("cannot lock {}: {}", lock_path().string(), std::strerror(err)));
    }
    lock_fd_ = fd;
    return InstanceLock::Acquired;
}

bool SingleInstance::serve_show_requests(std::function<void()> on_show) {
    if (!identity_ || lock_fd_ < 0)
        return false;
    const AbstractAddress address = abstract_address(show_socket_name(*identity_, ::geteuid()));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log("WARN", fmt::format("[Instance] No socket for show requests: {}", std::strerror(errno)));
        return false;
    }
    int bound = -1;
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.length);
        if (bound == 0 || errno != EADDRINUSE)
            break;
        std::this_thread::sleep_for(kBindRetry);
    }
    if (bound != 0 || ::listen(fd, 8) != 0) {
        // Later starts will say they could not reach this window.
        log("WARN", fmt::format("[Instance] Cannot listen on {}: {}", socket_name(), std::strerror(errno)));
        ::close(fd);
        return false;
    }
    log("DEBUG", fmt::format("[Instance] Listening on {}", socket_name()));
    listen_fd_ = fd;
    listener_ = start_thread("instance", [this, on_show = std::move(on_show)] { serve(on_show); });
    return true;
}

void SingleInstance::serve(std::function<void()> on_show) {
    while (true) {
        int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;  // shut down
        }
        if (peer_is_same_user(client)) {
            set_timeouts(client, kPeerTimeout);
            if (read_line(client) == kShowRequest) {
                log("DEBUG", "[Instance] Another start asked to show the window");
                if (on_show)
                    on_show();
                send_all(client, kShowAnswer);
            }
        }
        ::close(client);
    }
}

bool SingleInstance::request_show(std::chrono::milliseconds timeout) const {
    if (!identity_)
        return false;
    const AbstractAddress address = abstract_address(show_socket_name(*identity_, ::geteuid()));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    set_timeouts(fd, timeout);
    bool shown = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.length) == 0 &&
                 peer_is_same_user(fd) && send_all(fd, kShowRequest) && read_line(fd) == kShowAnswer;
    ::close(fd);
    return shown;
}

}  // namespace kestrune
