#include "common/fs.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "common/console.hpp"
#include "common/owned_write.hpp"
#include "common/window_thread_watch.hpp"

namespace kestrune {

namespace fs = std::filesystem;

fs::path home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return fs::path(pw->pw_dir);
    return {};
}

fs::path app_data_dir(std::string_view name) {
    std::string folder = "." + std::string(name);
    if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata)
        return fs::path(appdata) / folder;
    fs::path home = home_dir();
    if (!home.empty())
        return home / folder;
    return fs::path(folder);
}

Status create_dirs(const fs::path& path) {
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec)
        return {};
    // Walk down from the first missing parent so that every folder we create
    // is private to the user; existing parents keep their modes.
    fs::path built;
    for (const auto& part : path) {
        built /= part;
        if (built.empty() || built == built.root_path())
            continue;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
            return make_error(fmt::format("Failed to create directory {}: {}", path.string(), std::strerror(errno)));
    }
    return {};
}

void ensure_dir(const fs::path& path) {
    if (Status created = create_dirs(path); !created)
        console_error_line(created.error());
}

Status writable_dir(const fs::path& path) {
    if (Status created = create_dirs(path); !created)
        return created;
    std::error_code ec;
    if (!fs::is_directory(path, ec))
        return make_error(fmt::format("{} is not a folder", path.string()));
    if (::access(path.c_str(), W_OK | X_OK) != 0)
        return make_error(fmt::format("cannot write in {}: {}", path.string(), std::strerror(errno)));
    return {};
}

namespace {

// What stands at a path instead of a regular file, for an error text.
std::string_view kind_of_file(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "something else";
}

Result<std::string> refuse(FileRefusal& why, FileRefusal refusal, std::string text) {
    why = refusal;
    return make_error(std::move(text));
}

// Reads the open file to its end, or to one byte past `limit`: an error then.
// The file's own size is only a hint (/proc files say 0, a file may grow).
Result<std::string> read_open_file(int fd, const fs::path& path, std::size_t limit, off_t hint, FileRefusal& why) {
    std::string data;
    data.reserve(std::min<std::size_t>(static_cast<std::size_t>(std::max<off_t>(hint, 0)), limit));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            return refuse(why, FileRefusal::Failed,
                          fmt::format("cannot read {}: {}", path.string(), std::strerror(err)));
        }
        if (data.size() + static_cast<std::size_t>(n) > limit) {
            ::close(fd);
            return refuse(why, FileRefusal::TooLarge,
                          fmt::format("cannot read {}: larger than {} bytes", path.string(), limit));
        }
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

// The one reader of whole files. A FIFO, a device, a folder is never opened
// for reading: looked at first (opening a device can act: a terminal, a
// tape), then looked at again once open, since the name can be pointed
// elsewhere in between. O_NONBLOCK covers what is swapped in between the two.
// Links are followed: a user may keep a file of ours elsewhere.
Result<std::string> read_regular_file(const fs::path& path, std::size_t limit, FileRefusal& why) {
    why = FileRefusal::None;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        return refuse(why, err == ENOENT || err == ENOTDIR ? FileRefusal::Missing : FileRefusal::Failed,
                      fmt::format("cannot open {}: {}", path.string(), std::strerror(err)));
    }
    auto not_regular = [&](mode_t mode) {
        return refuse(why, FileRefusal::NotRegular,
                      fmt::format("cannot read {}: {}, not a regular file", path.string(), kind_of_file(mode)));
    };
    if (!S_ISREG(st.st_mode))
        return not_regular(st.st_mode);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        return refuse(why, err == ENOENT ? FileRefusal::Missing : FileRefusal::Failed,
                      fmt::format("cannot open {}: {}", path.string(), std::strerror(err)));
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return not_regular(st.st_mode);
    }
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        ::close(fd);
        return refuse(why, FileRefusal::TooLarge,
                      fmt::format("cannot read {}: larger than {} bytes", path.string(), limit));
    }
    return read_open_file(fd, path, limit, st.st_size, why);
}

}  // namespace

Result<std::string> read_file(const fs::path& path) {
    watch_window_thread("read_file", path.native());
    FileRefusal why;
    return read_regular_file(path, std::string().max_size(), why);
}

Result<std::string> read_small_file(const fs::path& path, std::size_t max_bytes) {
    FileRefusal why;
    return read_small_file(path, max_bytes, why);
}

Result<std::string> read_small_file(const fs::path& path, std::size_t max_bytes, FileRefusal& why) {
    watch_window_thread("read_small_file", path.native());
    return read_regular_file(path, max_bytes, why);
}

Result<fs::path> move_aside(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path aside = path;
        aside += fmt::format(".unreadable-{}-{}", ::getpid(), counter.fetch_add(1));
        // RENAME_NOREPLACE: what already has that name (another process's,
        // or one planted there) is never replaced.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        const int err = errno;
        if (err == EEXIST)
            continue;
        if (err != EINVAL)  // EINVAL: a file system without the flag
            return make_error(fmt::format("cannot move {} aside: {}", path.string(), std::strerror(err)));
        std::error_code ec;
        if (fs::exists(fs::symlink_status(aside, ec)))
            continue;
        if (::rename(path.c_str(), aside.c_str()) == 0)
            return aside;
        return make_error(fmt::format("cannot move {} aside: {}", path.string(), std::strerror(errno)));
    }
    return make_error(fmt::format("cannot move {} aside: no free name beside it", path.string()));
}

UnreadableFile keep_unreadable_file(const fs::path& path, std::string reason) {
    UnreadableFile file{path, std::move(reason), std::nullopt, {}};
    if (auto aside = move_aside(path))
        file.kept = std::move(*aside);
    else
        file.not_kept = aside.error();
    return file;
}

Status write_file_atomic_over_folder(const fs::path& path, std::string_view contents) {
    Status written = write_file_atomic(path, contents);
    std::error_code ec;
    if (written || !fs::is_directory(fs::symlink_status(path, ec)))
        return written;
    Result<fs::path> aside = path;
    if (!fs::remove(path, ec))
        aside = move_aside(path);
    // Another process may have cleared the name meanwhile: the write is tried anyway.
    written = write_file_atomic(path, contents);
    if (!written && !aside)
        return make_error(fmt::format("{}; {}", written.error(), aside.error()));
    return written;
}

bool first_notice(std::string_view key) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> seen;
    // Past the bound every refusal is logged again: better than a set that grows for good.
    constexpr std::size_t MAX_KEYS = 4096;
    std::lock_guard lock(mutex);
    if (seen.find(key) != seen.end())
        return false;
    if (seen.size() < MAX_KEYS)
        seen.emplace(key);
    return true;
}

fs::path temp_path_beside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    return target.parent_path() /
           fmt::format(".{}.tmp-{}-{}", target.filename().string(), ::getpid(), counter.fetch_add(1));
}

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A process we may not signal still runs; only "no such process" means gone.
bool process_runs(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

std::optional<long> temporary_file_owner(std::string_view name) {
    constexpr std::string_view kMarker = ".tmp-";
    size_t dash = name.rfind('-');
    if (name.size() < 2 || name.front() != '.' || dash == std::string_view::npos || !all_digits(name.substr(dash + 1)))
        return std::nullopt;
    size_t marker = name.rfind(kMarker, dash);
    if (marker == std::string_view::npos || marker < 2 || marker + kMarker.size() > dash)
        return std::nullopt;
    std::string_view pid = name.substr(marker + kMarker.size(), dash - marker - kMarker.size());
    if (!all_digits(pid))
        return std::nullopt;
    return std::stol(std::string(pid));
}

int remove_stale_temporaries(const fs::path& folder) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        auto owner = temporary_file_owner(it->path().filename().string());
        std::error_code type_ec;
        if (!owner || process_runs(*owner) || !it->is_regular_file(type_ec) || it->is_symlink(type_ec))
            continue;
        if (::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

int remove_stale_temporaries_below(const fs::path& folder, std::vector<fs::path>* linked) {
    int removed = remove_stale_temporaries(folder);
    std::error_code ec;
    // skip_permission_denied: one closed folder must not end the sweep.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_directory(type_ec))
            continue;
        if (!it->is_symlink(type_ec))
            removed += remove_stale_temporaries(it->path());
        else if (linked)
            linked->push_back(it->path());
    }
    return removed;
}

Status make_private_dir(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return make_error(fmt::format("cannot inspect {}: {}", path.string(), std::strerror(errno)));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0)
        return {};
    if (::chmod(path.c_str(), st.st_mode & 07700) != 0)
        return make_error(fmt::format("cannot make {} private: {}", path.string(), std::strerror(errno)));
    return {};
}

std::vector<fs::path> atomic_write_folders(const fs::path& data_folder) {
    return {data_folder,
            data_folder / "mods",
            data_folder / "saved_skins",
            data_folder / "avatars",
            data_folder / "cache" / "server_icons",
            data_folder / "runtime",
            data_folder / "natives"};
}

namespace {

// True when `root`, or a folder between `base` and it, is a link: a sweep
// that followed it would remove matching files wherever it leads, and the
// first link met goes into `linked`. A missing folder is no link. `base`
// itself is the user's to place.
bool linked_root(const fs::path& base, const fs::path& root, std::vector<fs::path>* linked) {
    fs::path at = base;
    for (const auto& part : root.lexically_relative(base)) {
        at /= part;
        std::error_code ec;
        if (fs::symlink_status(at, ec).type() == fs::file_type::symlink) {
            if (linked)
                linked->push_back(at);
            return true;
        }
    }
    return false;
}

}  // namespace

int remove_stale_temporaries_in_data_folder(const fs::path& data_folder, std::vector<fs::path>* linked) {
    int removed = 0;
    for (const auto& folder : atomic_write_folders(data_folder))
        if (!linked_root(data_folder, folder, linked))
            removed += remove_stale_temporaries(folder);
    return removed;
}

int remove_stale_temporary_folders(const fs::path& folder) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        auto owner = temporary_file_owner(it->path().filename().string());
        std::error_code type_ec;
        if (!owner || process_runs(*owner) || it->is_symlink(type_ec) || !it->is_directory(type_ec))
            continue;
        std::error_code remove_ec;
        if (fs::remove_all(it->path(), remove_ec) != static_cast<std::uintmax_t>(-1) && !remove_ec)
            ++removed;
    }
    return removed;
}

std::vector<fs::path> download_trees(const fs::path& data_folder, const fs::path& game_folder) {
    return {data_folder / "libraries", game_folder / "assets"};
}

int remove_stale_download_temporaries(const fs::path& data_folder,
                                      const fs::path& game_folder,
                                      std::vector<fs::path>* linked) {
    int removed = 0;
    for (const auto& tree : download_trees(data_folder, game_folder)) {
        // The game's folder is often a link to another disk, or shared with
        // other launchers and machines, whose writers' pids mean nothing
        // here: no folder of ours, so the game's folder itself counts too.
        const fs::path base = tree.parent_path() == data_folder ? data_folder : game_folder.parent_path();
        if (!linked_root(base, tree, linked))
            removed += remove_stale_temporaries_below(tree, linked);
    }
    if (!linked_root(data_folder, data_folder / "runtime", linked))
        removed += remove_stale_temporary_folders(data_folder / "runtime");
    return removed;
}

namespace {

Status write_all(int fd, const char* data, std::size_t left, const fs::path& tmp) {
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return make_error(fmt::format("cannot write {}: {}", tmp.string(), std::strerror(errno)));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

// The temporary beside `path` gets what `fill` writes, then its mode, is
// flushed and renamed into place; a failure anywhere removes it again. The
// end of the process waits for it, and once the end has begun it does not
// start: no temporary is left half-written.
template <class Fill>
Status write_through_temporary(const fs::path& path, unsigned mode, Fill fill) {
    const OwnedWrite write;
    if (!write)
        return make_error(fmt::format("cannot write {}: the launcher is ending", path.string()));
    fs::path tmp = temp_path_beside(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return make_error(fmt::format("cannot create {}: {}", tmp.string(), std::strerror(errno)));
    if (Status filled = fill(fd, tmp); !filled) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return filled;
    }
    ::fchmod(fd, mode);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return make_error(fmt::format("cannot flush {}: {}", tmp.string(), std::strerror(err)));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return make_error(fmt::format("cannot replace {}: {}", path.string(), std::strerror(err)));
    }
    return {};
}

}  // namespace

Status write_file_atomic(const fs::path& path, std::string_view contents, unsigned mode) {
    return write_through_temporary(
        path, mode, [&](int fd, const fs::path& tmp) { return write_all(fd, contents.data(), contents.size(), tmp); });
}

Status write_file_atomic_from(const fs::path& path, std::FILE* source, unsigned mode) {
    return write_through_temporary(path, mode, [&](int fd, const fs::path& tmp) -> Status {
        std::vector<char> buffer(1 << 16);
        while (true) {
            const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), source);
            if (Status written = write_all(fd, buffer.data(), n, tmp); !written)
                return written;
            if (n < buffer.size())
                break;
        }
        if (std::ferror(source))
            return make_error(fmt::format("cannot read what goes into {}", path.string()));
        return {};
    });
}

Status write_file_atomic_by(const fs::path& path, const std::function<bool(const PieceWriter&)>& fill, unsigned mode) {
    return write_through_temporary(path, mode, [&](int fd, const fs::path& tmp) -> Status {
        Status written;
        const PieceWriter write = [&](std::string_view piece) {
            if (written)
                written = write_all(fd, piece.data(), piece.size(), tmp);
            return written.ok();
        };
        const bool filled = fill(write);
        if (!written)
            return written;
        if (!filled)
            return make_error(fmt::format("cannot make what goes into {}", path.string()));
        return {};
    });
}

}  // namespace kestrune
