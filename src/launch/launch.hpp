// PLAY from end to end: the restriction and beta gate, the game files, Java,
// the command line, the stored session, the game with its crash agent, and
// telemetry. Blocking: the application core runs it on a thread of its own.
//
// Index:
//   requests       LaunchRequest, LaunchEnvironment, run_launch_job, run_quick_join_job
//   the sequence   launch_game
//   the gate       RestrictionCheck, check_restrictions, launch_gate
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "config/settings.hpp"
#include "engine/files.hpp"
#include "engine/game_files.hpp"
#include "engine/java_runtime.hpp"
#include "launch/game_command.hpp"
#include "net/endpoints.hpp"
#include "records/auth_result.hpp"

namespace kestrune {

// What a launch job owns, copied from the application state when PLAY was pressed.
struct LaunchRequest {
    AuthResult session;
    LauncherSettings settings;
    // Quick join only: the address as the user gave it.
    std::string server;
    bool is_beta = false;
};

// The game's process id, or the one text the user is shown.
using LaunchResult = Result<std::uint32_t>;

// Everything a launch reaches outside the machine, and where it finds its
// companions. Production values by default; tests point them at fakes.
struct LaunchEnvironment {
    net::Endpoints endpoints = net::endpoints();
    GameFilePins pins = net::game_file_pins();
    JavaSearch java_search;
    CompanionLocation companions = default_companion_location();
};

inline constexpr std::chrono::seconds BAN_CHECK_TIMEOUT{5};
inline constexpr const char* DEFAULT_BAN_REASON = "Access restricted by staff";
inline constexpr const char* BETA_MOD_JAR = "KestruneMixinBeta.jar";

// The backend's answer for this launch.
struct RestrictionCheck {
    bool answered = false;
    bool is_beta_tester = false;
    bool banned = false;
    bool block_game_launch = false;
    bool block_beta_versions = false;
    bool block_multiplayer = false;
    bool block_friends = false;
    bool block_chat = false;
    std::string reason = DEFAULT_BAN_REASON;
};

// Reads an answer body; nothing when it is not JSON. Flags count only when
// "banned" is true, and each only as the JSON value true.
std::optional<RestrictionCheck> parse_restriction_answer(const std::string& body);

// GET <site>/api/bans?uuid=<uuid without dashes, percent-encoded>, 5 s. Any
// failure gives an unanswered check.
RestrictionCheck check_restrictions(const std::string& session_uuid, const net::Endpoints& endpoints);

// The gate's refusal text, or nothing when the launch may go on. A refused
// beta launch removes the beta client jar.
std::optional<std::string> launch_gate(const RestrictionCheck& check,
                                       bool is_beta,
                                       bool quick_join,
                                       const std::filesystem::path& data_folder);

// The whole launch; a failure returns at once and leaves what was done on disk.
// `session_saved`, when given, learns how the save of the session with the
// accounts went once the launch got that far (a failed one does not stop it).
LaunchResult launch_game(const AuthResult& session,
                         bool is_beta,
                         const LauncherSettings& settings,
                         const ProgressCallback& progress,
                         const std::optional<std::string>& server,
                         const LaunchEnvironment& environment = LaunchEnvironment{},
                         std::optional<Status>* session_saved = nullptr);

// The two blocking jobs: PLAY, and a quick join of the request's server.
LaunchResult run_launch_job(LaunchRequest request, const LaunchEnvironment& environment = LaunchEnvironment{});
LaunchResult run_quick_join_job(LaunchRequest request, const LaunchEnvironment& environment = LaunchEnvironment{});

}  // namespace kestrune
