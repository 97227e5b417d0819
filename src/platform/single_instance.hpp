// One launcher per data folder: an flock'ed file in that folder, and a socket
// named after that file through which a later start asks the running
// launcher to show its window.
//
// The socket is a Linux abstract one, "KestruneLauncher-<uid>-<dev>-<inode>"
// after the lock file's device and inode. Every start for a data folder opens
// that one file, whatever path leads to it (a link, a bind mount) and
// whatever its environment says (a desktop session, ssh, cron, sudo with
// another or no XDG_RUNTIME_DIR), so every start computes the same name; an
// abstract name needs no writable folder and always fits a socket address.
// The user's id in the name keeps users apart, and both ends check that the
// other runs as the same user, since any process may take an abstract name.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/result.hpp"

namespace kestrune {

inline constexpr std::string_view SINGLE_INSTANCE_LOCK_NAME = "KestruneLauncherSingleInstance.lock";

// Which file a lock file is, whatever the path that reached it.
struct LockIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The show socket's abstract name for the lock file `lock` of user `uid`,
// without the leading NUL byte: at most 62 bytes.
std::string show_socket_name(LockIdentity lock, std::uint32_t uid);

enum class InstanceLock { Acquired, HeldByAnother };

class SingleInstance {
  public:
    // The lock in `data_folder`.
    explicit SingleInstance(std::filesystem::path data_folder);
    // Stops serving and releases the lock. The launcher never destroys its
    // instance: the lock lives until the process ends.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Acquired: this process now holds the lock and may run as the launcher.
    // HeldByAnother: a launcher runs. An error when no lock could be set up
    // at all: two launchers on one data folder would overwrite each other's
    // files, so the caller must not run unprotected.
    Result<InstanceLock> try_lock();

    // For the holder: answers show requests on the socket. `on_show` runs on
    // the listening thread. Call at most once, after try_lock answered
    // Acquired. False (and a warning logged) when the socket could not be had.
    bool serve_show_requests(std::function<void()> on_show);

    // For a later start, after try_lock: asks the holder to show its window.
    // True when the holder confirmed within `timeout`.
    bool request_show(std::chrono::milliseconds timeout = std::chrono::seconds(3)) const;

    std::filesystem::path lock_path() const { return data_folder_ / SINGLE_INSTANCE_LOCK_NAME; }
    // The socket's name as messages show it ("@KestruneLauncher-…"); empty
    // before try_lock opened the lock file.
    std::string socket_name() const;

  private:
    void serve(std::function<void()> on_show);

    std::filesystem::path data_folder_;
    std::optional<LockIdentity> identity_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::thread listener_;
};

}  // namespace kestrune
