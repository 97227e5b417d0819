// The game's command line, its output files, its process and the crash agent
// started beside it.
//
// Index:
//   command line   GameCommand, build_game_arguments, log_launch_command
//   argument file  quote_java_argument, java_argument_file
//   output files   OutputFile, open_game_output_file
//   processes      start_game_process, spawn_crash_agent, CompanionLocation
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/game_end.hpp"
#include "common/result.hpp"
#include "config/settings.hpp"
#include "records/auth_result.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// Command line

inline constexpr std::string_view GAME_MAIN_CLASS = "net.fabricmc.loader.impl.launch.knot.KnotClient";
inline constexpr std::string_view ACCESS_TOKEN_FLAG = "--accessToken";
inline constexpr std::string_view REDACTED = "[REDACTED]";

// What the launch hands the command line.
struct GameCommand {
    std::string java;
    AuthResult session;
    LauncherSettings settings;
    bool is_beta = false;
    bool block_multiplayer = false;
    bool block_friends = false;
    bool block_chat = false;
    std::optional<std::string> block_reason;
    std::string class_path;
    std::filesystem::path data_folder;
    std::filesystem::path natives_folder;
    std::filesystem::path assets_folder;
    // A quick join's server text as the user gave it.
    std::optional<std::string> server;
};

// A uuid with every '-' removed.
std::string bare_uuid(std::string_view uuid);

// Element 0 is the program, each further element one argument. Never fails.
std::vector<std::string> build_game_arguments(const GameCommand& command);

// The list as one line with the access token replaced by "[REDACTED]".
std::string masked_launch_command(const std::vector<std::string>& arguments);

// Logs "[Engine] Launch Command: ..." at DEBUG, token masked.
void log_launch_command(const std::vector<std::string>& arguments);

// ---------------------------------------------------------------------------
// Argument file
//
// The game's arguments hold the session token, and every local user can read
// a process's command line. The game gets them through a Java argument file
// instead ("java @file"): a pipe on its standard input that holds the file, so
// the process table shows only "java @/proc/self/fd/0" and the disk holds
// nothing.

inline constexpr std::string_view JAVA_ARGUMENT_FILE_REFERENCE = "@/proc/self/fd/0";

// One argument as the Java launcher's argument-file reader gives it back:
// bare when it holds nothing that reader treats specially (white space,
// quotes, "#"); otherwise in double quotes, with backslash, double quote,
// line feed and carriage return escaped by a backslash. A backslash outside
// quotes is an ordinary character, so a Windows-style path stays bare.
std::string quote_java_argument(std::string_view argument);

// Every argument quoted, one a line.
std::string java_argument_file(const std::vector<std::string>& arguments);

// ---------------------------------------------------------------------------
// Output files

// An open file descriptor, closed with its owner.
class OutputFile {
  public:
    explicit OutputFile(int fd) : fd_(fd) {}
    OutputFile(OutputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

inline constexpr const char* GAME_STDOUT_FILE = "kestrune_log.txt";
inline constexpr const char* GAME_STDOUT_FALLBACK = "kestrune_log_alt.txt";
inline constexpr const char* GAME_STDERR_FILE = "kestrune_err.txt";
inline constexpr const char* GAME_STDERR_FALLBACK = "kestrune_err_alt.txt";

// The main file (created or truncated), else the fallback; nothing when both
// fail, and the game's stream then stays the launcher's.
std::optional<OutputFile> open_game_output_file(const std::filesystem::path& data_folder,
                                                const std::string& name,
                                                const std::string& fallback);

// ---------------------------------------------------------------------------
// Processes

// Where companion programs come from: only the launcher executable's own
// folder, never the working folder or a build folder.
struct CompanionLocation {
    std::filesystem::path folder;
    // Handed to the crash agent as "--launcher" when known.
    std::optional<std::filesystem::path> launcher_executable;
};
CompanionLocation default_companion_location();

// Starts the game (argv only, own session, working folder the data folder,
// the launcher's rendering switches removed) and the crash agent. Element 0
// is the program; the others reach it through the argument file on its
// standard input. The crash agent is handed `session_token` so that its
// report masks it wherever the game printed it. The pid, or "Failed to
// launch game: <reason>".
Result<std::uint32_t> start_game_process(const std::vector<std::string>& arguments,
                                         const std::filesystem::path& data_folder,
                                         const std::optional<OutputFile>& stdout_file,
                                         const std::optional<OutputFile>& stderr_file,
                                         const CompanionLocation& companions = default_companion_location(),
                                         std::string_view session_token = {});

// Starts the crash agent for `pid` when it is present beside the launcher;
// a session token goes to it on its standard input ("--secrets stdin"), the
// game's start (process_start_ticks) as "--game-start". Never fails; true
// when an agent was started.
bool spawn_crash_agent(std::uint32_t pid,
                       const std::filesystem::path& game_dir,
                       const CompanionLocation& companions = default_companion_location(),
                       std::string_view session_token = {},
                       std::optional<std::uint64_t> game_start = std::nullopt);

}  // namespace kestrune
