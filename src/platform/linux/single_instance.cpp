#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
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

std::optional<sockaddr_un> unix_address(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof addr.sun_path)
        return std::nullopt;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return addr;
}

void set_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Only processes of our own user may talk to the launcher (and be talked to).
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

fs::path show_socket_dir() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        std::error_code ec;
        if (fs::is_directory(runtime, ec))
            return fs::path(runtime);
    }
    return app_data_dir(APP_DIR_NAME);
}

std::string show_socket_name(const fs::path& data_folder) {
    // The same folder by another spelling (a trailing slash, "..", a link)
    // must give the same name, or a start would miss its own launcher.
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::absolute(data_folder, ec), ec);
    if (ec)
        canonical = data_folder.lexically_normal();
    std::string text = canonical.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    // FNV-1a: stable across versions and builds, which std::hash is not.
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return fmt::format("KestruneLauncher-{:016x}.sock", hash);
}

SingleInstance::SingleInstance(fs::path lock_dir, fs::path socket_dir)
    : lock_dir_(std::move(lock_dir)), socket_dir_(std::move(socket_dir)) {}

SingleInstance::~SingleInstance() {
    if (listen_fd_ >= 0) {
        // Wakes the accept() of the listening thread, which then ends.
        ::shutdown(listen_fd_, SHUT_RDWR);
        if (listener_.joinable())
            listener_.join();
        ::close(listen_fd_);
        ::unlink(socket_path().c_str());
    }
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
}

Result<InstanceLock> SingleInstance::try_lock() {
    if (Status dir = create_dirs(lock_dir_); !dir)
        return make_error(dir.error());
    // O_CLOEXEC: a child (the game, the sign-in window) must not inherit the
    // lock and keep a later launcher out after this one has ended.
    int fd = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return make_error(fmt::format("cannot open the lock file {}: {}", lock_path().string(), std::strerror(errno)));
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

void SingleInstance::serve_show_requests(std::function<void()> on_show) {
    auto addr = unix_address(socket_path());
    if (!addr) {
        log("DEBUG", fmt::format("[Instance] Socket path too long: {}", socket_path().string()));
        return;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // We hold the lock and the name is our data folder's, so a socket file
    // left here belongs to a launcher of this folder that has ended.
    ::unlink(socket_path().c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 || ::listen(fd, 8) != 0) {
        log("DEBUG", fmt::format("[Instance] Cannot listen on {}: {}", socket_path().string(), std::strerror(errno)));
        ::close(fd);
        return;
    }
    ::chmod(socket_path().c_str(), 0600);
    log("DEBUG", fmt::format("[Instance] Listening on {}", socket_path().string()));
    listen_fd_ = fd;
    listener_ = start_thread("instance", [this, on_show = std::move(on_show)] { serve(on_show); });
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
    auto addr = unix_address(socket_path());
    if (!addr)
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    set_timeouts(fd, timeout);
    bool shown = ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0 && peer_is_same_user(fd) &&
                 send_all(fd, kShowRequest) && read_line(fd) == kShowAnswer;
    ::close(fd);
    return shown;
}

}  // namespace kestrune
