// The crash agent's pieces: its arguments, waiting for a process that is not
// its child, learning how that process ended, and the crash report.
//
// How the end is judged: the launcher that started the game collects its
// exit status and leaves it in <game dir>/.game-exit-<pid>; the agent waits
// for that file while the launcher that started it is still running. When
// the launcher is gone (it may close itself after a launch), nobody can read
// the status any more, and the game's own output decides: a run that ends
// without the client's shutdown line ("Stopping!") ended by a crash.
// Before any of that, a game that a launcher was asked to stop (Force Close
// leaves <game dir>/.game-stop-<pid> before its signal) did not crash.
// Both files count only when they name this game's start ("--game-start"):
// one left by an earlier game with the same id speaks for that game.
//
// What the report shows is the game's own: its output files are opened while
// it runs and read the moment it ends, before any wait, so the next game
// (which replaces those files, and may already run while the status is
// awaited) never stands in for it. The report never replaces one the window
// has not taken yet, while a window is there to take it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace kestrune::crash_agent {

struct AgentArgs {
    std::uint32_t pid = 0;
    std::filesystem::path game_dir;
    std::int64_t start_time = 0;
    // The game's start in clock ticks since boot (process_start_ticks).
    std::optional<std::uint64_t> game_start;
    std::optional<std::filesystem::path> launcher;
    // "--secrets stdin": the session token arrives on standard input, never
    // on the command line or in the environment, which other local users
    // and the game's crash reports can see.
    bool secrets_on_stdin = false;
    // How long the launcher's status file and the window's taking of an
    // earlier report are waited for (shortened by tests).
    std::chrono::milliseconds status_wait = std::chrono::seconds(10);
    std::chrono::milliseconds report_wait = std::chrono::seconds(60);
};

inline constexpr const char* PENDING_CRASH_FILE = "pending_crash.json";

// "--pid N --game-dir D --start-time S [--game-start T] [--launcher EXE] [--secrets stdin]"
// (argv[0] excluded).
Result<AgentArgs> parse_args(const std::vector<std::string>& args);

// How the game ended, as far as it can be known.
struct GameEnd {
    // Stopped: ended by a stop the user asked for.
    enum class Kind { Exit, Signal, Stopped, Unknown } kind = Kind::Unknown;
    int value = 0;
};

// The token from standard input: everything up to its end (at most a few
// KiB), without the line break that ends it.
std::string read_secret(int fd);

// Reads "exit N", "signal N" or "stopped" from the first line; what follows
// names the game (record_speaks_for).
std::optional<GameEnd> parse_exit_status(const std::string& text);

// Blocks until the process has ended: pidfd where the kernel has it, else
// polling /proc. A pid that now names another process (the game's id reused:
// another start than `game_start`, or without it one started after
// `start_time`) counts as ended.
void wait_for_process_end(std::uint32_t pid,
                          std::int64_t start_time,
                          std::optional<std::uint64_t> game_start = std::nullopt);

// The status file of the launcher, read and removed; waits up to `timeout`
// while the process `launcher_pid` is still this agent's parent. A file of
// another game with this id (its start is not `game_start`) is left alone
// and waited past: the launcher's own replaces it. Where the game folder
// could not take it, it is at game_exit_status_fallback_path.
std::optional<GameEnd> collect_exit_status(const std::filesystem::path& game_dir,
                                           std::uint32_t pid,
                                           std::optional<std::uint64_t> game_start,
                                           int launcher_pid,
                                           std::chrono::milliseconds timeout);

// A file opened for reading, closed with its owner; `name` is what the
// report calls it.
class ReadableFile {
  public:
    ReadableFile() = default;
    ReadableFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();
    explicit operator bool() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

  private:
    int fd_ = -1;
    std::string name_;
};

// A regular file opened without waiting (a FIFO put in its place has no
// writer to wait for); nothing for anything else.
ReadableFile open_regular_file(const std::filesystem::path& path, std::string name);

// The last `max_lines` lines of at most the last `max_bytes` of a file;
// empty when it is not a regular file or cannot be read.
std::string file_tail(const std::filesystem::path& path, std::size_t max_lines, std::size_t max_bytes);
std::string file_tail(const ReadableFile& file, std::size_t max_lines, std::size_t max_bytes);

// The newer of a main output file and its fallback.
std::optional<std::filesystem::path> newest_output(const std::filesystem::path& game_dir,
                                                   const std::string& name,
                                                   const std::string& fallback);

// The game's standard output and error, opened while it runs.
struct GameStreams {
    ReadableFile out, err;
};

// The newest of each pair of output files in `game_dir`, opened as they are
// now: a later launch puts new files at those names, and these stay.
GameStreams open_game_streams(const std::filesystem::path& game_dir);

// What the game left for its report, each part with its file's name.
struct OutputPart {
    std::string name;
    std::string text;
};
struct GameOutput {
    std::optional<OutputPart> crash_report;  // the newest crash-reports/*.txt since the start
    std::optional<OutputPart> out, err;      // tails of the streams
};

// Read when the game has ended: a crash report another game writes later
// is not this game's.
GameOutput read_game_output(const GameStreams& streams, const std::filesystem::path& game_dir, std::int64_t start_time);

// True when the game's standard output shows the client's clean shutdown.
bool output_shows_clean_shutdown(const std::string& output);

// Whether this end is a crash; `output` decides only when the status is unknown.
bool is_crash(const GameEnd& end, const std::string& output);

// The status as collected, unless a launcher noted a stop request for this
// game: then Stopped, whatever the status said (a launcher other than the one
// that started the game may have stopped it). The request is used up; one
// noted for an earlier game with this id does not count.
GameEnd judge_end(std::optional<GameEnd> collected,
                  const std::filesystem::path& game_dir,
                  std::uint32_t pid,
                  std::optional<std::uint64_t> game_start);

// {"title": ..., "log": ..., "pid": ..., "game_start": ..., "start_time": ...}
// for the launcher's crash card: the end in words, then the game's crash
// report and output tails, secrets masked as the crash upload masks them:
// the session token wherever it appears, and the usual forms of secrets. The
// game is named by its id, its start in clock ticks (with the id, one process
// for as long as the system runs) and its start in seconds since 1970 (to
// tell the player when it started); each only when known. `not_kept`: why the
// report could not be put in the game folder ("not_kept"), for the card to say.
std::string crash_report_json(const GameEnd& end,
                              const GameOutput& output,
                              const AgentArgs& game,
                              std::string_view session_token = {},
                              std::string_view not_kept = {});

// Puts the report at `path`. An earlier report still there has not been
// taken by the window yet: it is waited for while the process
// `launcher_pid` is this agent's parent, at most `wait`; after that (or with
// no launcher left to take it) the newer report replaces it. What no window
// can take (a folder, a FIFO, a device, a file larger than a report) is moved
// aside at once, never waited for; an error names the cause of the failing call.
Status place_report(const std::filesystem::path& path,
                    std::string_view report,
                    int launcher_pid,
                    std::chrono::milliseconds wait);

// The whole agent; the process exit code. A report the game folder cannot
// take (a full disk) goes to pending_crash_fallback_path, saying why.
int run_agent(const AgentArgs& args);

}  // namespace kestrune::crash_agent
