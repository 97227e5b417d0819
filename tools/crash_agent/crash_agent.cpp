#include "crash_agent/crash_agent.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "common/game_end.hpp"
#include "crash_upload/crash_upload.hpp"
#include "logger/logger.hpp"

namespace kestrune::crash_agent {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Arguments

namespace {

template <class T>
bool parse_number(const std::string& text, T& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

Result<AgentArgs> parse_args(const std::vector<std::string>& args) {
    AgentArgs parsed;
    bool have_pid = false, have_dir = false, have_time = false;
    for (size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return make_error(fmt::format("{} needs a value", args[i]));
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "--pid") {
            if (!parse_number(value, parsed.pid) || parsed.pid == 0)
                return make_error(fmt::format("invalid process id: {}", value));
            have_pid = true;
        } else if (name == "--game-dir") {
            if (value.empty())
                return make_error("empty game folder");
            parsed.game_dir = value;
            have_dir = true;
        } else if (name == "--start-time") {
            if (!parse_number(value, parsed.start_time))
                return make_error(fmt::format("invalid start time: {}", value));
            have_time = true;
        } else if (name == "--game-start") {
            std::uint64_t ticks = 0;
            if (!parse_number(value, ticks))
                return make_error(fmt::format("invalid game start: {}", value));
            parsed.game_start = ticks;
        } else if (name == "--launcher") {
            parsed.launcher = fs::path(value);
        } else if (name == "--secrets") {
            if (value != "stdin")
                return make_error(fmt::format("secrets come only on stdin, not from {}", value));
            parsed.secrets_on_stdin = true;
        } else {
            return make_error(fmt::format("unknown argument: {}", name));
        }
    }
    if (!have_pid || !have_dir || !have_time)
        return make_error(
            "usage: KestruneCrashAgent --pid N --game-dir D --start-time S [--game-start T] [--launcher EXE] "
            "[--secrets stdin]");
    return parsed;
}

// ---------------------------------------------------------------------------
// Waiting for the game

namespace {

// State letter and start (in ticks since boot and in seconds since 1970) of a
// process; nothing when it is gone.
struct ProcStat {
    char state = 0;
    std::uint64_t start_ticks = 0;
    std::int64_t start_epoch = 0;
};

std::optional<std::int64_t> boot_time() {
    std::ifstream in("/proc/stat");
    std::string key;
    while (in >> key) {
        if (key == "btime") {
            std::int64_t value = 0;
            if (in >> value)
                return value;
            return std::nullopt;
        }
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return std::nullopt;
}

std::optional<ProcStat> proc_stat(std::uint32_t pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The name in parentheses may hold blanks: fields resume after the last ')'.
    size_t close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    ProcStat stat;
    fields >> stat.state;
    std::string skip;
    for (int field = 4; field <= 21; ++field)
        fields >> skip;
    unsigned long long start_ticks = 0;
    fields >> start_ticks;
    stat.start_ticks = start_ticks;
    long hz = ::sysconf(_SC_CLK_TCK);
    if (auto boot = boot_time(); boot && hz > 0)
        stat.start_epoch = *boot + static_cast<std::int64_t>(start_ticks / static_cast<unsigned long long>(hz));
    return stat;
}

bool process_gone(std::uint32_t pid, std::int64_t start_time, std::optional<std::uint64_t> game_start) {
    auto stat = proc_stat(pid);
    if (!stat || stat->state == 'Z' || stat->state == 'X')
        return true;
    if (game_start)
        return stat->start_ticks != *game_start;
    // The start time was taken just after the game started; a process that
    // began clearly later carries a reused id.
    return stat->start_epoch > start_time + 2;
}

}  // namespace

void wait_for_process_end(std::uint32_t pid, std::int64_t start_time, std::optional<std::uint64_t> game_start) {
    if (process_gone(pid, start_time, game_start))
        return;
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    // The game may have ended and handed its id on just before the descriptor
    // was opened: then it holds another process.
    if (fd >= 0 && process_gone(pid, start_time, game_start)) {
        ::close(fd);
        return;
    }
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(fd);
        return;
    }
    while (!process_gone(pid, start_time, game_start))
        std::this_thread::sleep_for(250ms);
}

std::optional<GameEnd> parse_exit_status(const std::string& text) {
    std::istringstream in(text.substr(0, text.find('\n')));
    std::string kind;
    int value = 0;
    if (!(in >> kind))
        return std::nullopt;
    if (kind == "stopped") {
        std::string rest;
        return in >> rest ? std::nullopt : std::optional<GameEnd>(GameEnd{GameEnd::Kind::Stopped, 0});
    }
    if (!(in >> value))
        return std::nullopt;
    if (kind == "exit")
        return GameEnd{GameEnd::Kind::Exit, value};
    if (kind == "signal")
        return GameEnd{GameEnd::Kind::Signal, value};
    return std::nullopt;
}

std::optional<GameEnd> collect_exit_status(const fs::path& game_dir,
                                           std::uint32_t pid,
                                           std::optional<std::uint64_t> game_start,
                                           int launcher_pid,
                                           std::chrono::milliseconds timeout) {
    const fs::path file = game_exit_status_path(game_dir, pid);
    const std::optional<fs::path> fallback = game_exit_status_fallback_path(game_dir, pid);
    auto take_from = [&](const fs::path& at) -> std::optional<GameEnd> {
        auto text = read_game_end_record(at);
        // Another game's file stays: removing it could remove this game's,
        // renamed over it in between.
        if (!text || !record_speaks_for(*text, game_start))
            return std::nullopt;
        std::error_code ec;
        fs::remove(at, ec);
        return parse_exit_status(*text);
    };
    // The runtime folder holds it when the game folder could not (a full disk).
    auto take = [&]() -> std::optional<GameEnd> {
        if (auto end = take_from(file))
            return end;
        return fallback ? take_from(*fallback) : std::nullopt;
    };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (auto end = take())
            return end;
        // A launcher that has ended writes nothing more.
        if (::getppid() != launcher_pid || std::chrono::steady_clock::now() >= deadline)
            return take();
        std::this_thread::sleep_for(25ms);
    }
}

// ---------------------------------------------------------------------------
// The game's output

ReadableFile::ReadableFile(ReadableFile&& other) noexcept : fd_(other.fd_), name_(std::move(other.name_)) {
    other.fd_ = -1;
}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        name_ = std::move(other.name_);
        other.fd_ = -1;
    }
    return *this;
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

ReadableFile open_regular_file(const fs::path& path, std::string name) {
    // O_NOCTTY: the agent leads a session of its own, and a terminal the game
    // writes to must not become the agent's.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    return ReadableFile(fd, std::move(name));
}

std::string file_tail(const ReadableFile& file, std::size_t max_lines, std::size_t max_bytes) {
    struct stat st {};
    if (!file || ::fstat(file.fd(), &st) != 0 || st.st_size <= 0)
        return {};
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t from = size > max_bytes ? size - max_bytes : 0;
    std::string text(static_cast<size_t>(size - from), '\0');
    size_t got = 0;
    // pread: the descriptor's position is nobody's concern, and a file that
    // shrinks meanwhile gives a short read, not an error.
    while (got < text.size()) {
        ssize_t n = ::pread(file.fd(), text.data() + got, text.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    // Keep the last max_lines lines; a trailing line break does not start a new one.
    size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n')
        --end;
    size_t start = end;
    std::size_t lines = 0;
    while (start > 0) {
        if (text[start - 1] == '\n' && ++lines == max_lines)
            break;
        --start;
    }
    return text.substr(start);
}

std::string file_tail(const fs::path& path, std::size_t max_lines, std::size_t max_bytes) {
    return file_tail(open_regular_file(path, path.filename().string()), max_lines, max_bytes);
}

std::optional<fs::path> newest_output(const fs::path& game_dir, const std::string& name, const std::string& fallback) {
    std::optional<fs::path> best;
    fs::file_time_type best_time{};
    for (const fs::path& candidate : {game_dir / name, game_dir / fallback}) {
        std::error_code ec;
        auto time = fs::last_write_time(candidate, ec);
        if (!ec && (!best || time > best_time)) {
            best = candidate;
            best_time = time;
        }
    }
    return best;
}

namespace {

ReadableFile open_output(const fs::path& game_dir, const char* name, const char* fallback) {
    auto path = newest_output(game_dir, name, fallback);
    return path ? open_regular_file(*path, path->filename().string()) : ReadableFile{};
}

}  // namespace

GameStreams open_game_streams(const fs::path& game_dir) {
    return GameStreams{open_output(game_dir, "kestrune_log.txt", "kestrune_log_alt.txt"),
                       open_output(game_dir, "kestrune_err.txt", "kestrune_err_alt.txt")};
}

bool output_shows_clean_shutdown(const std::string& output) {
    return output.find("Stopping!") != std::string::npos;
}

bool is_crash(const GameEnd& end, const std::string& output) {
    switch (end.kind) {
        case GameEnd::Kind::Exit:
            return end.value != 0;
        case GameEnd::Kind::Signal:
            return true;
        case GameEnd::Kind::Stopped:
            return false;
        case GameEnd::Kind::Unknown:
            return !output_shows_clean_shutdown(output);
    }
    return true;
}

GameEnd judge_end(std::optional<GameEnd> collected,
                  const fs::path& game_dir,
                  std::uint32_t pid,
                  std::optional<std::uint64_t> game_start) {
    if (stop_requested(game_dir, pid, game_start)) {
        forget_stop_request(game_dir, pid);
        return GameEnd{GameEnd::Kind::Stopped, 0};
    }
    return collected.value_or(GameEnd{});
}

namespace {

std::string end_title(const GameEnd& end) {
    switch (end.kind) {
        case GameEnd::Kind::Exit:
            return fmt::format("Minecraft crashed (exit code {})", end.value);
        case GameEnd::Kind::Signal: {
            const char* name = ::strsignal(end.value);
            return fmt::format("Minecraft crashed (signal {}: {})", end.value, name ? name : "unknown");
        }
        case GameEnd::Kind::Stopped:
            return "Minecraft was stopped";
        case GameEnd::Kind::Unknown:
            break;
    }
    return "Minecraft closed unexpectedly";
}

// The newest crash-reports/*.txt written since the game started.
std::optional<fs::path> newest_crash_report(const fs::path& game_dir, std::int64_t start_time) {
    std::optional<fs::path> best;
    fs::file_time_type best_time{};
    std::error_code ec;
    for (fs::directory_iterator it(game_dir / "crash-reports", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".txt" || !it->is_regular_file(ec))
            continue;
        auto time = it->last_write_time(ec);
        if (ec)
            continue;
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0)
            continue;
        std::int64_t epoch = st.st_mtime;
        if (epoch + 1 < start_time)
            continue;
        if (!best || time > best_time) {
            best = it->path();
            best_time = time;
        }
    }
    return best;
}

constexpr std::size_t TAIL_LINES = 200;
constexpr std::size_t TAIL_BYTES = 64 * 1024;
constexpr std::size_t REPORT_LINES = 400;
constexpr std::size_t REPORT_BYTES = 128 * 1024;

std::optional<OutputPart> tail_part(const ReadableFile& file) {
    if (!file)
        return std::nullopt;
    return OutputPart{file.name(), file_tail(file, TAIL_LINES, TAIL_BYTES)};
}

}  // namespace

GameOutput read_game_output(const GameStreams& streams, const fs::path& game_dir, std::int64_t start_time) {
    GameOutput output;
    if (auto report = newest_crash_report(game_dir, start_time))
        output.crash_report = OutputPart{report->filename().string(), file_tail(*report, REPORT_LINES, REPORT_BYTES)};
    output.out = tail_part(streams.out);
    output.err = tail_part(streams.err);
    return output;
}

std::string read_secret(int fd) {
    constexpr std::size_t kMaxSecret = 16 * 1024;
    std::string secret;
    char buffer[1024];
    while (secret.size() <= kMaxSecret) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        secret.append(buffer, static_cast<size_t>(n));
    }
    if (secret.size() > kMaxSecret)
        return {};
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
        secret.pop_back();
    return secret;
}

std::string crash_report_json(const GameEnd& end,
                              const GameOutput& output,
                              const AgentArgs& game,
                              std::string_view session_token,
                              std::string_view not_kept) {
    std::string title = end_title(end);
    std::string log = title + "\n";
    for (const auto* part : {&output.crash_report, &output.out, &output.err}) {
        if (*part)
            log += fmt::format("\n--- {} ---\n{}\n", (*part)->name, (*part)->text);
    }
    // Masked as the crash upload masks it: the card shows what would be uploaded.
    nlohmann::json json = {{"title", title}, {"log", mask_crash_log(log, session_token)}};
    // Which game crashed: the launcher never shows it over a newer game, and
    // tells the player when it started.
    if (game.pid != 0)
        json["pid"] = game.pid;
    if (game.game_start)
        json["game_start"] = *game.game_start;
    if (game.start_time > 0)
        json["start_time"] = game.start_time;
    if (!not_kept.empty())
        json["not_kept"] = not_kept;
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// What the window can take: a regular file (a link to one counts) no larger
// than it reads. Anything else it moves aside, or nobody ever takes.
bool window_can_take(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_size) <= PENDING_CRASH_MAX_BYTES;
}

// rename() over what stands at the name; a folder, which rename() never
// replaces, is moved aside first. The error names the failing call's cause.
Status replace_report(const fs::path& temporary, const fs::path& path) {
    if (::rename(temporary.c_str(), path.c_str()) == 0)
        return {};
    int err = errno;
    std::string also;
    if (err == EISDIR || err == ENOTEMPTY || err == EEXIST) {
        if (auto aside = move_aside(path); !aside) {
            also = "; " + aside.error();
        } else if (::rename(temporary.c_str(), path.c_str()) == 0) {
            return {};
        } else {
            err = errno;
        }
    }
    ::unlink(temporary.c_str());
    return make_error(fmt::format("cannot write {}: {}{}", path.string(), std::strerror(err), also));
}

}  // namespace

Status place_report(const fs::path& path, std::string_view report, int launcher_pid, std::chrono::milliseconds wait) {
    const fs::path temporary = temp_path_beside(path);
    if (Status written = write_file_atomic(temporary, report); !written)
        return written;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // link() puts the report in place only where there is none: the window
    // takes the earlier one within a second or two once no launch holds it up.
    while (::link(temporary.c_str(), path.c_str()) != 0) {
        const int link_error = errno;
        if (link_error == EEXIST && !window_can_take(path) && std::chrono::steady_clock::now() < deadline) {
            // No window takes what stands there (a folder, a FIFO, a huge
            // file): moved aside, it costs no report and loses nothing.
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(path, ec)))
                continue;  // gone meanwhile
            if (auto aside = move_aside(path)) {
                std::fprintf(stderr, "KestruneCrashAgent: moved %s aside to %s\n", path.c_str(), aside->c_str());
                continue;
            }
            return replace_report(temporary, path);
        }
        const bool window_may_take_it =
            link_error == EEXIST && ::getppid() == launcher_pid && std::chrono::steady_clock::now() < deadline;
        if (!window_may_take_it) {
            // Nobody left to take the earlier report (or a folder without
            // links): the newer one tells more about now.
            return replace_report(temporary, path);
        }
        std::this_thread::sleep_for(100ms);
    }
    std::error_code ec;
    fs::remove(temporary, ec);
    return {};
}

int run_agent(const AgentArgs& args) {
    const int launcher_pid = ::getppid();
    // Opened first, while the game runs: the files its launch made for it,
    // which no later launch can have replaced yet (none starts before this
    // game has been seen to end), and which stay this game's whatever a later
    // launch puts at their names.
    const GameStreams streams = open_game_streams(args.game_dir);
    // Read at once: the launcher writes it and closes the pipe before the wait.
    const std::string session_token = args.secrets_on_stdin ? read_secret(STDIN_FILENO) : std::string();
    wait_for_process_end(args.pid, args.start_time, args.game_start);
    const GameOutput output = read_game_output(streams, args.game_dir, args.start_time);
    // The status file comes first: the watch writes it after it has read the
    // stop request, which judge_end then removes.
    GameEnd end =
        judge_end(collect_exit_status(args.game_dir, args.pid, args.game_start, launcher_pid, args.status_wait),
                  args.game_dir, args.pid, args.game_start);
    if (!is_crash(end, output.out ? output.out->text : std::string()))
        return 0;
    Status written = place_report(args.game_dir / PENDING_CRASH_FILE,
                                  crash_report_json(end, output, args, session_token), launcher_pid, args.report_wait);
    if (written)
        return 0;
    std::fprintf(stderr, "KestruneCrashAgent: %s\n", written.error().c_str());
    // A full disk often is what ended the game: the crash must still reach
    // the window, from a folder kept in memory.
    const std::optional<fs::path> fallback = pending_crash_fallback_path(args.game_dir);
    if (!fallback)
        return 1;
    Status kept = place_report(*fallback, crash_report_json(end, output, args, session_token, written.error()),
                               launcher_pid, args.report_wait);
    if (!kept) {
        std::fprintf(stderr, "KestruneCrashAgent: %s\n", kept.error().c_str());
        return 1;
    }
    std::fprintf(stderr, "KestruneCrashAgent: the report went to %s\n", fallback->c_str());
    return 0;
}

}  // namespace kestrune::crash_agent
