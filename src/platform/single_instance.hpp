// One launcher per data folder: an flock'ed file in that folder, and a Unix
// socket named after that folder through which a later start asks the
// running launcher to show its window.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>

#include "common/result.hpp"

namespace kestrune {

inline constexpr std::string_view SINGLE_INSTANCE_LOCK_NAME = "KestruneLauncherSingleInstance.lock";

// Where the show socket lives: $XDG_RUNTIME_DIR when it names an existing
// absolute folder (private to the user, cleared at log-out, and able to hold
// a socket whatever the data folder's file system), else the data folder.
// The lock is never there: a desktop session and an ssh, cron or sudo start
// may see different runtime folders, yet share one data folder.
std::filesystem::path show_socket_dir();

// The show socket's file name for one data folder: "KestruneLauncher-<hash>.sock",
// the hash taken over the folder's canonical path. Launchers on different data
// folders share one runtime folder, so each needs a socket of its own (a fixed
// name would let a later start unlink another folder's socket and show the
// wrong window); a hash keeps the name short whatever the path (a socket
// path holds at most 107 bytes).
std::string show_socket_name(const std::filesystem::path& data_folder);

enum class InstanceLock { Acquired, HeldByAnother };

class SingleInstance {
  public:
    // The lock in `lock_dir` (the data folder), the socket in `socket_dir`.
    SingleInstance(std::filesystem::path lock_dir, std::filesystem::path socket_dir);
    explicit SingleInstance(const std::filesystem::path& dir) : SingleInstance(dir, dir) {}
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
    // the listening thread. Call at most once, after try_lock answered Acquired.
    void serve_show_requests(std::function<void()> on_show);

    // For a later start: asks the holder to show its window. True when the
    // holder confirmed within `timeout`.
    bool request_show(std::chrono::milliseconds timeout = std::chrono::seconds(3)) const;

    std::filesystem::path lock_path() const { return lock_dir_ / SINGLE_INSTANCE_LOCK_NAME; }
    std::filesystem::path socket_path() const { return socket_dir_ / show_socket_name(lock_dir_); }

  private:
    void serve(std::function<void()> on_show);

    std::filesystem::path lock_dir_;
    std::filesystem::path socket_dir_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::thread listener_;
};

}  // namespace kestrune
