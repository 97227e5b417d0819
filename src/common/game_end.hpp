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
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.hpp"

namespace kestrune {

std::filesystem::path game_exit_status_path(const std::filesystem::path& game_dir, std::uint32_t pid);
std::filesystem::path game_stop_request_path(const std::filesystem::path& game_dir, std::uint32_t pid);

// Written before the stop signal is sent, so that the end it causes is never
// taken for a crash.
Status note_stop_request(const std::filesystem::path& game_dir, std::uint32_t pid);
bool stop_requested(const std::filesystem::path& game_dir, std::uint32_t pid);
// After a stop that did not happen, and for a new game that got the id of an
// earlier stopped one.
void forget_stop_request(const std::filesystem::path& game_dir, std::uint32_t pid);

}  // namespace kestrune
