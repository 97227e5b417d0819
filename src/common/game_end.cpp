#include "common/game_end.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "common/fs.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view EXIT_PREFIX = ".game-exit-";
constexpr std::string_view STOP_PREFIX = ".game-stop-";
constexpr std::string_view START_KEY = "start ";
// An end file is a line or two; anything larger is not one of ours.
constexpr std::size_t MAX_RECORD = 4096;

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The game's start as a record names it: the value of its "start " line.
std::optional<std::uint64_t> record_game_start(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.starts_with(START_KEY))
            return parse_unsigned(line.substr(START_KEY.size()));
        at = end + 1;
    }
    return std::nullopt;
}

// The id in ".game-exit-<pid>" or ".game-stop-<pid>"; nothing for any other name.
std::optional<std::uint32_t> end_file_pid(std::string_view name) {
    for (std::string_view prefix : {EXIT_PREFIX, STOP_PREFIX}) {
        if (!name.starts_with(prefix))
            continue;
        auto pid = parse_unsigned(name.substr(prefix.size()));
        if (pid && *pid > 0 && *pid <= UINT32_MAX)
            return static_cast<std::uint32_t>(*pid);
    }
    return std::nullopt;
}

}  // namespace

fs::path game_exit_status_path(const fs::path& game_dir, std::uint32_t pid) {
    return game_dir / fmt::format("{}{}", EXIT_PREFIX, pid);
}

fs::path game_stop_request_path(const fs::path& game_dir, std::uint32_t pid) {
    return game_dir / fmt::format("{}{}", STOP_PREFIX, pid);
}

std::optional<std::uint64_t> process_start_ticks(std::uint32_t pid) {
    auto stat = read_file(fmt::format("/proc/{}/stat", pid));
    if (!stat)
        return std::nullopt;
    // The name in parentheses may hold anything: the fields resume after the
    // last ')', with the state (field 3) first and the start (field 22) 19 later.
    const std::string& line = *stat;
    size_t at = line.rfind(')');
    if (at == std::string::npos)
        return std::nullopt;
    ++at;
    for (int field = 3; field <= 22; ++field) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        if (field == 22)
            return parse_unsigned(std::string_view(line).substr(at, end - at));
        at = end;
    }
    return std::nullopt;
}

std::string game_end_record(std::string_view end, std::optional<std::uint64_t> game_start) {
    if (!game_start)
        return fmt::format("{}\n", end);
    return fmt::format("{}\n{}{}\n", end, START_KEY, *game_start);
}

bool record_speaks_for(std::string_view text, std::optional<std::uint64_t> game_start) {
    return !game_start || record_game_start(text) == game_start;
}

Result<std::string> read_game_end_record(const fs::path& path) {
    return read_small_file(path, MAX_RECORD);
}

namespace {

// A name of the data folder's own in the user's runtime folder: its device
// and inode, the same whatever path leads to it.
std::optional<fs::path> runtime_file(const fs::path& data_dir, std::string_view kind, std::string_view suffix) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return std::nullopt;
    // Another user's folder, or one others may write, could hand the window
    // a report, or the agent an end, of anyone's making.
    struct stat folder {};
    if (::lstat(runtime, &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid() ||
        (folder.st_mode & 077) != 0)
        return std::nullopt;
    struct stat data {};
    if (::stat(data_dir.c_str(), &data) != 0)
        return std::nullopt;
    return fs::path(runtime) / fmt::format("kestrune-{}-{}-{}{}", kind, static_cast<std::uint64_t>(data.st_dev),
                                           static_cast<std::uint64_t>(data.st_ino), suffix);
}

}  // namespace

std::optional<fs::path> pending_crash_fallback_path(const fs::path& data_dir) {
    return runtime_file(data_dir, "crash", ".json");
}

std::optional<fs::path> game_exit_status_fallback_path(const fs::path& game_dir, std::uint32_t pid) {
    return runtime_file(game_dir, "game-exit", fmt::format("-{}", pid));
}

Status note_stop_request(const fs::path& game_dir, std::uint32_t pid, std::optional<std::uint64_t> game_start) {
    return write_file_atomic_over_folder(game_stop_request_path(game_dir, pid), game_end_record("stop", game_start));
}

bool stop_requested(const fs::path& game_dir, std::uint32_t pid, std::optional<std::uint64_t> game_start) {
    auto text = read_game_end_record(game_stop_request_path(game_dir, pid));
    return text && record_speaks_for(*text, game_start);
}

namespace {

// A folder that holds something is not removed: moved aside, it keeps what
// it holds and no longer stands in the way of the game's end.
void clear_end_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::remove(path, ec) && ec && fs::is_directory(fs::symlink_status(path, ec)))
        (void)move_aside(path);
}

}  // namespace

void forget_stop_request(const fs::path& game_dir, std::uint32_t pid) {
    clear_end_file(game_stop_request_path(game_dir, pid));
}

void forget_earlier_game_end(const fs::path& game_dir, std::uint32_t pid) {
    forget_stop_request(game_dir, pid);
    clear_end_file(game_exit_status_path(game_dir, pid));
    if (auto fallback = game_exit_status_fallback_path(game_dir, pid))
        clear_end_file(*fallback);
}

int sweep_game_end_files(const fs::path& game_dir, const std::function<bool(std::uint32_t pid)>& in_play) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(game_dir, ec), end; !ec && it != end; it.increment(ec)) {
        auto pid = end_file_pid(it->path().filename().string());
        if (!pid || in_play(*pid))
            continue;
        // unlink: a link of that name goes, never what it points to.
        if (::unlink(it->path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace kestrune
