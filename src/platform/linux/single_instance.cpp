#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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
// A random name is taken only by someone who read it from the holder's
// file: a few fresh draws are plenty.
constexpr int kBindAttempts = 5;
constexpr int kFileLockRetries = 4;
constexpr auto kFileLockRetry = std::chrono::milliseconds(50);
// What fits an abstract address after its NUL byte.
constexpr std::size_t kMaxNameBytes = sizeof(sockaddr_un::sun_path) - 1;

// An abstract address: a NUL byte, then the name; its length is the
// address's, with no NUL at the end.
struct AbstractAddress {
    sockaddr_un addr{};
    socklen_t length = 0;
};

AbstractAddress abstract_address(std::string_view name) {
    AbstractAddress a;
    a.addr.sun_family = AF_UNIX;
    name = name.substr(0, kMaxNameBytes);
    std::memcpy(a.addr.sun_path + 1, name.data(), name.size());
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

// A name no one can know before this launcher writes it down: 128 random
// bits after the user's id.
Result<std::string> fresh_socket_name(std::uint32_t uid) {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return make_error(fmt::format("no random bytes for the socket's name: {}", std::strerror(errno)));
        got += static_cast<std::size_t>(n);
    }
    std::string name = fmt::format("KestruneLauncher-{}-", uid);
    for (unsigned char b : bytes)
        name += fmt::format("{:02x}", b);
    return name;
}

// Binds `fd` to a freshly drawn name; a name someone took is drawn again.
Result<std::string> bind_fresh_name(int fd) {
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        auto name = fresh_socket_name(::geteuid());
        if (!name)
            return name;
        const AbstractAddress address = abstract_address(*name);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.length) == 0)
            return name;
        if (errno != EADDRINUSE)
            return make_error(fmt::format("cannot bind @{}: {}", *name, std::strerror(errno)));
        log("WARN", fmt::format("[Instance] @{} is taken by another process: drawing another name", *name));
    }
    return make_error("every name drawn was taken by another process");
}

// flock without waiting: 0, or why not.
int lock_at_once(int fd) {
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked == 0 ? 0 : errno;
}

void set_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The user the process at the other end runs as; nothing when unknown.
std::optional<std::uint32_t> peer_uid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(cred.uid);
}

// Only processes of our own user may talk to the launcher (and be talked to):
// anyone may take an abstract name.
bool peer_is_same_user(int fd) {
    return peer_uid(fd) == static_cast<std::uint32_t>(::geteuid());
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
        // Still the lock's holder: nobody else writes the file now.
        ::unlink(name_path().c_str());
    }
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
    if (folder_fd_ >= 0)
        ::close(folder_fd_);
}

std::string SingleInstance::socket_name() const {
    return name_.empty() ? std::string() : "@" + name_;
}

Result<InstanceLock> SingleInstance::try_lock() {
    if (Status dir = create_dirs(data_folder_); !dir)
        return make_error(dir.error());
    // O_CLOEXEC here and below: a child (the game, the sign-in window) must
    // not inherit the lock and keep a later launcher out after this one has
    // ended.
    int folder = ::open(data_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return make_error(
            fmt::format("cannot open the data folder {}: {}", data_folder_.string(), std::strerror(errno)));
    if (int err = lock_at_once(folder); err == EWOULDBLOCK) {
        ::close(folder);
        name_ = holder_socket_name().value_or("");
        return InstanceLock::HeldByAnother;
    } else if (err != 0) {
        // NFS takes an exclusive lock only on what is open for writing, which
        // a folder never is: the lock file alone keeps other launchers out
        // there.
        folder_unlocked_ = std::strerror(err);
        ::close(folder);
        folder = -1;
    }
    const auto fail = [&](std::string reason) -> Result<InstanceLock> {
        if (folder >= 0)
            ::close(folder);
        return make_error(std::move(reason));
    };
    int fd = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(fmt::format("cannot open the lock file {}: {}", lock_path().string(), std::strerror(errno)));
    // An older holder's socket is named after this file, whichever way it
    // reached it.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return fail(fmt::format("cannot inspect the lock file {}: {}", lock_path().string(), std::strerror(err)));
    }
    identity_ = LockIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    int err = lock_at_once(fd);
    // A launcher that is ending lets go of the folder a moment before the
    // file: only one that keeps the file is an older version.
    for (int retry = 0; err == EWOULDBLOCK && folder >= 0 && retry < kFileLockRetries; ++retry) {
        std::this_thread::sleep_for(kFileLockRetry);
        err = lock_at_once(fd);
    }
    if (err != 0) {
        ::close(fd);
        if (err != EWOULDBLOCK)
            return fail(fmt::format("cannot lock {}: {}", lock_path().string(), std::strerror(err)));
        // The folder was free and the file is not: an older version runs.
        older_holder_ = folder >= 0;
        if (folder >= 0)
            ::close(folder);
        name_ = holder_socket_name().value_or("");
        return InstanceLock::HeldByAnother;
    }
    folder_fd_ = folder;
    lock_fd_ = fd;
    // The name of an earlier holder leads nowhere now, or to whoever took it
    // since: a later start finds no name until this one listens.
    ::unlink(name_path().c_str());
    return InstanceLock::Acquired;
}

Result<std::string> SingleInstance::holder_socket_name() const {
    if (older_holder_ && identity_)
        return show_socket_name(*identity_, ::geteuid());
    auto text = read_small_file(name_path(), kMaxNameBytes);
    if (!text)
        return make_error(text.error());
    const bool plain = std::all_of(text->begin(), text->end(), [](char c) { return c > ' ' && c < 0x7f; });
    if (text->empty() || !plain)
        return make_error(fmt::format("{} holds no socket name", name_path().string()));
    return *text;
}

bool SingleInstance::serve_show_requests(std::function<void()> on_show) {
    if (lock_fd_ < 0)
        return false;
    if (!folder_unlocked_.empty())
        log("WARN", fmt::format("[Instance] The data folder cannot be locked ({}): only {} keeps a second launcher out",
                                folder_unlocked_, lock_path().string()));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log("WARN", fmt::format("[Instance] No socket for show requests: {}", std::strerror(errno)));
        return false;
    }
    std::string failure;
    auto name = bind_fresh_name(fd);
    if (!name)
        failure = name.error();
    else if (::listen(fd, 8) != 0)
        failure = fmt::format("cannot listen on @{}: {}", *name, std::strerror(errno));
    // Later starts learn the name only from this file, once the socket listens.
    else if (Status written = write_file_atomic(name_path(), *name, 0600); !written)
        failure = "cannot record the socket's name: " + written.error();
    if (!failure.empty()) {
        // Later starts will say they could not reach this window.
        log("WARN", "[Instance] No show requests will be answered: " + failure);
        ::close(fd);
        return false;
    }
    name_ = std::move(*name);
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

Status SingleInstance::request_show(std::chrono::milliseconds timeout) {
    // Read again: the holder may have begun to listen since try_lock.
    auto name = holder_socket_name();
    if (!name)
        return make_error("its socket's name is unknown: " + name.error());
    name_ = *name;
    const AbstractAddress address = abstract_address(name_);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return make_error(fmt::format("no socket to ask with: {}", std::strerror(errno)));
    set_timeouts(fd, timeout);
    Status asked = make_error(fmt::format("no answer on {}", socket_name()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.length) == 0) {
        const auto uid = peer_uid(fd);
        if (uid && *uid != static_cast<std::uint32_t>(::geteuid()))
            asked = make_error(
                fmt::format("{} is held by another user (uid {}), not by the running launcher", socket_name(), *uid));
        else if (uid && send_all(fd, kShowRequest) && read_line(fd) == kShowAnswer)
            asked = {};
    }
    ::close(fd);
    return asked;
}

}  // namespace kestrune
