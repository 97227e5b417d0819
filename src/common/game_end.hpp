// How the end of a game travels from the launcher to the crash agent: small
// files in the game folder, named after the game's process id. The agent
// cannot collect the status of a process that is not its child, and cannot
// tell a kill the user asked for from any other.
//   .game-exit-<pid>  written by the launcher that started the game, once its
//                     wait has collected the status: "exit N", "signal N", or
//                     "stopped" when the user had asked for it to be stopped
//   .game-stop-<pid>  written by whichever launcher stops the game (Force
//                     Close), just before the signal, and read by the watch
//                     and by the agent: a stop the user asked for is no crash
// Process ids come round again, and a file can outlive its reader (an agent
// killed before it read it): each file also names its game by the game's
// start ("start <ticks>" on its second line), and is taken only by that game.
// A launcher clears both files when it starts a game, and sweeps those of
// games that have ended when it starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kestrune {

inline constexpr const char* CRASH_AGENT_PROGRAM = "KestruneCrashAgent";

std::filesystem::path game_exit_status_path(const std::filesystem::path& game_dir, std::uint32_t pid);
std::filesystem::path game_stop_request_path(const std::filesystem::path& game_dir, std::uint32_t pid);

// When the process started, in clock ticks since boot (/proc/<pid>/stat):
// with its id it names one process for as long as the system runs, and no
// change of the wall clock moves it. Nothing once the process has been reaped.
std::optional<std::uint64_t> process_start_ticks(std::uint32_t pid);

// An end file's text: `end` ("exit 0", "stopped", ...) on the first line,
// then the game's start when it is known.
std::string game_end_record(std::string_view end, std::optional<std::uint64_t> game_start);
// Whether a file's text was written for the game that started at
// `game_start`; a game whose start is unknown takes any.
bool record_speaks_for(std::string_view text, std::optional<std::uint64_t> game_start);
// An end file's text. Anyone who can write the game folder can put anything
// at these names: a FIFO, a device or a huge file is an error at once, never
// a wait or a read of more than a record.
Result<std::string> read_game_end_record(const std::filesystem::path& path);

// Where a crash report goes when the data folder cannot take it (a full
// disk, itself a common cause of a crash; a folder made read-only): the
// user's runtime folder ($XDG_RUNTIME_DIR, kept in memory and the user's
// alone), under a name of this data folder's own (its device and inode, the
// same whatever path leads to it). Nothing without such a folder, or when
// the data folder is gone. The report then says why it is not on disk.
std::optional<std::filesystem::path> pending_crash_fallback_path(const std::filesystem::path& data_dir);
// The same for .game-exit-<pid>: without it the agent would wait for the
// status in vain and judge the end by output the full disk may have cut.
std::optional<std::filesystem::path> game_exit_status_fallback_path(const std::filesystem::path& game_dir,
                                                                    std::uint32_t pid);

// The largest crash report the window takes: the agent never waits for the
// window to take a larger one, or anything else than a regular file.
inline constexpr std::size_t PENDING_CRASH_MAX_BYTES = 4 * 1024 * 1024;

// Written before the stop signal is sent, so that the end it causes is never
// taken for a crash.
Status note_stop_request(const std::filesystem::path& game_dir,
                         std::uint32_t pid,
                         std::optional<std::uint64_t> game_start);
// A stop noted for this very game: a marker left by an earlier game with the
// same id does not count.
bool stop_requested(const std::filesystem::path& game_dir, std::uint32_t pid, std::optional<std::uint64_t> game_start);
// After a stop that did not happen.
void forget_stop_request(const std::filesystem::path& game_dir, std::uint32_t pid);
// Both end files of `pid`, when a new game has just got that id: whatever
// they say is about an earlier game. A folder at either name is moved aside.
void forget_earlier_game_end(const std::filesystem::path& game_dir, std::uint32_t pid);

// Removes the end files in `game_dir` of every id for which `in_play` says
// false: games that have ended and whose crash agent is gone. The number
// removed.
int sweep_game_end_files(const std::filesystem::path& game_dir, const std::function<bool(std::uint32_t pid)>& in_play);

}  // namespace kestrune
