// One launcher per data folder: the data folder itself is flock'ed, and a
// later start asks the running launcher, over a socket, to show its window.
//
// The lock is held on the folder's own descriptor, which nothing can replace
// under it: a lock file may be deleted while its launcher runs, and a later
// start would then lock a new one. The lock file is still created and
// locked beside it, since older versions lock only that file.
//
// The socket is a Linux abstract one, named "KestruneLauncher-<uid>-<32 hex
// digits>" with digits drawn anew by each launcher that takes the lock and
// kept in a file only the user can read in the (0700) data folder. Abstract
// names are listed to every user in /proc/net/unix and anyone may bind one,
// so a name known ahead could be taken before the launcher binds it; a
// random one cannot. Every start for a data folder reads that one file,
// whatever path leads to it (a link, a bind mount) and whatever its
// environment says (a desktop session, ssh, cron, sudo with another or no
// XDG_RUNTIME_DIR); an abstract name needs no writable folder and always fits
// a socket address. Both ends check that the other runs as the same user.
// An older launcher, which locks only the lock file, listens on a name made
// from that file's device and inode: a later start still asks it there.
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
// Holds the running launcher's show socket name, without the leading NUL byte.
inline constexpr std::string_view SHOW_SOCKET_NAME_FILE = "KestruneLauncherShowSocket.name";

// Which file a lock file is, whatever the path that reached it.
struct LockIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The show socket's abstract name of an older launcher holding the lock file
// `lock` as user `uid`, without the leading NUL byte: at most 62 bytes.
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
    // Fine when the holder confirmed within `timeout`; otherwise why not: no
    // answer on the socket, the socket's name held by another user, or no
    // name to ask.
    Status request_show(std::chrono::milliseconds timeout = std::chrono::seconds(3));

    std::filesystem::path lock_path() const { return data_folder_ / SINGLE_INSTANCE_LOCK_NAME; }
    std::filesystem::path name_path() const { return data_folder_ / SHOW_SOCKET_NAME_FILE; }
    // The socket's name as messages show it ("@KestruneLauncher-…"): the one
    // the holder listens on, or the one a later start asks; empty while
    // there is none.
    std::string socket_name() const;

  private:
    void serve(std::function<void()> on_show);
    Result<std::string> holder_socket_name() const;

    std::filesystem::path data_folder_;
    std::optional<LockIdentity> identity_;
    // The holder is an older launcher: it locked only the lock file.
    bool older_holder_ = false;
    std::string name_;
    int folder_fd_ = -1;
    std::string folder_unlocked_;  // why the folder could not be locked, when it could not
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::thread listener_;
};

}  // namespace kestrune
