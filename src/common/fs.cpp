#include "common/fs.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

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
        std::fprintf(stderr, "%s\n", created.error().c_str());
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

// Reads the open file to its end, or to one byte past `limit`: an error then.
Result<std::string> read_open_file(int fd, const fs::path& path, std::size_t limit) {
    std::string data;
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
            return make_error(fmt::format("cannot read {}: {}", path.string(), std::strerror(err)));
        }
        data.append(buffer, static_cast<size_t>(n));
        if (data.size() > limit) {
            ::close(fd);
            return make_error(fmt::format("cannot read {}: larger than {} bytes", path.string(), limit));
        }
    }
    ::close(fd);
    return data;
}

}  // namespace

Result<std::string> read_file(const fs::path& path) {
    watch_window_thread("read_file", path.native());
    // Plain read(2): a /proc file whose process ends mid-read fails with ESRCH,
    // which iostreams would turn into an exception.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return make_error(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return make_error(fmt::format("cannot read {}: Is a directory", path.string()));
    }
    return read_open_file(fd, path, std::string().max_size());
}

Result<std::string> read_small_file(const fs::path& path, std::size_t max_bytes) {
    watch_window_thread("read_small_file", path.native());
    // Non-blocking open: a FIFO without a writer must not hold the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return make_error(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return make_error(fmt::format("cannot read {}: not a regular file", path.string()));
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return make_error(fmt::format("cannot read {}: larger than {} bytes", path.string(), max_bytes));
    }
    return read_open_file(fd, path, max_bytes);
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
// flushed and renamed into place; a failure anywhere removes it again.
template <class Fill>
Status write_through_temporary(const fs::path& path, unsigned mode, Fill fill) {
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
