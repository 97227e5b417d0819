#include "launch/launch.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "account_manager/account_manager.hpp"
#include "common/fs.hpp"
#include "logger/logger.hpp"
#include "moderation/moderation.hpp"
#include "net/http.hpp"
#include "records/outside_json.hpp"
#include "servers/server_address.hpp"
#include "strings/translate.hpp"
#include "telemetry/telemetry.hpp"

namespace kestrune {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The gate

namespace {

bool is_true(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The beta client jar, at the data folder's root where older launchers left
// it and in mods/ where it is installed now.
void remove_beta_jar(const fs::path& data_folder) {
    std::error_code ec;
    fs::remove(data_folder / BETA_MOD_JAR, ec);
    fs::remove(data_folder / "mods" / BETA_MOD_JAR, ec);
}

}  // namespace

std::optional<RestrictionCheck> parse_restriction_answer(const std::string& body) {
    nlohmann::json json = records::parse_outside_json(body);
    if (json.is_discarded())
        return std::nullopt;
    RestrictionCheck check;
    check.answered = true;
    if (!json.is_object())
        return check;
    check.is_beta_tester = is_true(json, "isBetaTester");
    check.banned = is_true(json, "banned");
    if (auto reason = json.find("reason"); reason != json.end() && reason->is_string())
        check.reason = reason->get<std::string>();
    auto restrictions = json.find("restrictions");
    if (check.banned && restrictions != json.end() && restrictions->is_object()) {
        check.block_game_launch = is_true(*restrictions, "blockGameLaunch");
        check.block_beta_versions = is_true(*restrictions, "blockBetaVersions");
        check.block_multiplayer = is_true(*restrictions, "blockMultiplayer");
        check.block_friends = is_true(*restrictions, "blockFriends");
        check.block_chat = is_true(*restrictions, "blockChat");
    }
    return check;
}

RestrictionCheck check_restrictions(const std::string& session_uuid, const net::Endpoints& endpoints) {
    net::HttpRequest request;
    request.url = ban_status_url(session_uuid, endpoints);
    request.timeout = BAN_CHECK_TIMEOUT;
    request.connect_timeout = BAN_CHECK_TIMEOUT;
    auto response = net::send(request);
    if (!response || !response->is_success())
        return RestrictionCheck{};
    return parse_restriction_answer(response->body).value_or(RestrictionCheck{});
}

std::optional<std::string> launch_gate(const RestrictionCheck& check,
                                       bool is_beta,
                                       bool quick_join,
                                       const fs::path& data_folder) {
    if (check.banned && check.block_game_launch)
        return fmt::format("Game launch blocked by staff: {}", check.reason);
    if (check.banned && is_beta && check.block_beta_versions) {
        remove_beta_jar(data_folder);
        return fmt::format("Beta version access blocked by staff: {}", check.reason);
    }
    if (quick_join && check.block_multiplayer)
        return std::string("Multiplayer access has been disabled for your account by staff.");
    if (is_beta && !check.answered)
        return std::string(
            "Unable to securely verify Beta Tester authorization with Kestrune servers. Please check your internet "
            "connection.");
    if (is_beta && !check.is_beta_tester) {
        remove_beta_jar(data_folder);
        return std::string("Access Denied: Your account is not authorized to access Kestrune Beta builds.");
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The sequence

LaunchResult launch_game(const AuthResult& session,
                         bool is_beta,
                         const LauncherSettings& settings,
                         const ProgressCallback& progress,
                         const std::optional<std::string>& server,
                         const LaunchEnvironment& environment,
                         std::optional<Status>* session_saved) {
    const fs::path data_folder = app_data_dir(APP_DIR_NAME);
    ensure_dir(data_folder);
    // One bar for the whole launch: the game files, then Java and the start
    // (which may install a runtime, and reports no fraction of its own).
    const StagedProgress bar(progress);
    const ProgressCallback files_progress = bar.stage(0.0, 0.95);
    const ProgressCallback start_progress = bar.stage(0.95, 1.0);

    // An address the game would read as one of its own options never gets that far.
    if (server) {
        auto address = checked_server_address(*server);
        if (!address)
            return make_error(address.error());
    }

    RestrictionCheck check = check_restrictions(session.uuid, environment.endpoints);
    if (auto refused = launch_gate(check, is_beta, server.has_value(), data_folder))
        return make_error(*refused);

    auto class_path =
        prepare_game_files(data_folder, is_beta, settings, files_progress, environment.endpoints, environment.pins);
    if (!class_path)
        return make_error(class_path.error());

    if (start_progress)
        start_progress(translate("launching", settings.language), 0.0);
    std::string java = find_or_install_java25(data_folder, settings, environment.endpoints, environment.java_search);
    log("DEBUG", fmt::format("[Engine] Detected Java 25 executable: {}", java));

    GameCommand command;
    command.java = java;
    command.session = session;
    command.settings = settings;
    // Without a ReplayMod source the game starts without it, and is told so.
    command.settings.enableReplayMod = settings.enableReplayMod && replaymod_source_configured(environment.pins);
    command.is_beta = is_beta;
    command.block_multiplayer = check.block_multiplayer;
    command.block_friends = check.block_friends;
    command.block_chat = check.block_chat;
    if (check.banned)
        command.block_reason = check.reason;
    command.class_path = *class_path;
    command.data_folder = data_folder;
    command.natives_folder = data_folder / "natives";
    command.assets_folder = app_data_dir("minecraft") / "assets";
    command.server = server;
    const std::vector<std::string> arguments = build_game_arguments(command);
    log_launch_command(arguments);

    auto stdout_file = open_game_output_file(data_folder, GAME_STDOUT_FILE, GAME_STDOUT_FALLBACK);
    auto stderr_file = open_game_output_file(data_folder, GAME_STDERR_FILE, GAME_STDERR_FALLBACK);

    // The session is kept even when the start fails: it was valid a moment ago.
    Status saved = store_session_access_token(session.uuid, session.access_token);
    if (session_saved)
        *session_saved = std::move(saved);
    // A crash report waiting here now is one the window has not taken yet
    // (it leaves the file alone while a launch runs): it is the earlier
    // game's, names that game, and goes only once the window has shown it.

    auto pid = start_game_process(arguments, data_folder, stdout_file, stderr_file, environment.companions,
                                  session.access_token);
    if (!pid)
        return pid;
    spawn_telemetry_send(session.uuid, session.access_token, settings, environment.endpoints);
    return pid;
}

LaunchResult run_launch_job(LaunchRequest request, const LaunchEnvironment& environment) {
    return launch_game(request.session, request.is_beta, request.settings, {}, std::nullopt, environment);
}

LaunchResult run_quick_join_job(LaunchRequest request, const LaunchEnvironment& environment) {
    return launch_game(request.session, request.is_beta, request.settings, {}, request.server, environment);
}

}  // namespace kestrune
