// launch_game from PLAY to a running process, against local fakes and a fake
// `java` that records what it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "account_manager/account_manager.hpp"
#include "crash_upload/crash_upload.hpp"
#include "engine/libraries.hpp"
#include "launch_test_support.hpp"
#include "logger/logger.hpp"
#include "platform/process_control.hpp"
#include "security/token_cipher.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::FakeGame;
using testing::LaunchWorld;
using testing::SESSION_TOKEN;
using testing::SESSION_UUID;

void store_test_account() {
    save_accounts({Account{SESSION_UUID, "Steve", "refresh-token-SECRET", std::nullopt}}, SESSION_UUID);
}

std::string stored_access_token() {
    auto map = read_properties(accounts_file_path());
    if (!map)
        return {};
    auto it = map->find(std::string(SESSION_UUID) + ".accessToken");
    return it == map->end() ? std::string() : decrypt_string(it->second);
}

// Every file below `folder` that holds `needle`.
std::vector<fs::path> files_containing(const fs::path& folder, const std::string& needle) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && testing::read_text(entry.path()).find(needle) != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

std::string value_after(const std::vector<std::string>& args, const std::string& flag) {
    auto it = std::find(args.begin(), args.end(), flag);
    return it == args.end() || it + 1 == args.end() ? std::string() : *(it + 1);
}

// This test runs in the test program's own home, where the launcher log is
// started, so that the log and every other file of the data folder can be
// searched for the token.
TEST(LaunchEndToEnd, GameGetsTheGoldenListAndNoFileHoldsTheToken) {
    init_logger();
    testing::ScopedEnv software("LIBGL_ALWAYS_SOFTWARE", "1");
    testing::ScopedEnv backend("WGPU_BACKEND", "none");
    LaunchWorld world;
    store_test_account();
    // The report of an earlier game that the window has not taken yet.
    const std::string waiting = R"({"title":"old","log":"","pid":4711})";
    testing::write_text(world.data / "pending_crash.json", waiting);

    auto pid = world.launch();
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_TRUE(eventually([&] { return fs::exists(world.argv_file()); }));
    EXPECT_TRUE(testing::still_alive(*pid));

    // Every local user can read the process table: it shows only the
    // argument file's name, and no file holds the arguments.
    std::string command_line = testing::read_text(fmt::format("/proc/{}/cmdline", *pid));
    EXPECT_EQ(command_line.find(SESSION_TOKEN), std::string::npos);
    EXPECT_TRUE(command_line.ends_with(std::string(1, '\0') + std::string(JAVA_ARGUMENT_FILE_REFERENCE) + '\0'))
        << command_line;

    // The list the game received is the golden list for this launch.
    std::vector<std::string> received = world.game_argv();
    GameCommand command;
    command.java = world.java.string();
    command.session = testing::test_session();
    command.settings = world.settings;
    command.class_path = value_after(received, "-cp");
    command.data_folder = world.data;
    command.natives_folder = world.data / "natives";
    command.assets_folder = app_data_dir("minecraft") / "assets";
    std::vector<std::string> golden = build_game_arguments(command);
    EXPECT_EQ(received, std::vector<std::string>(golden.begin() + 1, golden.end()));
    EXPECT_EQ(value_after(received, "--accessToken"), SESSION_TOKEN);
    EXPECT_EQ(command.class_path.rfind((world.data / "client.jar").string(), 0), 0u);

    // The crash agent learns the token on its standard input: not from its
    // command line or its environment, which the process table shows.
    bool agent_seen = false;
    for (const auto& entry : SystemProcessTable().list()) {
        if (entry.name != "KestruneCrashAgent" ||
            entry.command_line.find(fmt::format("--pid {} ", *pid)) == std::string::npos)
            continue;
        agent_seen = true;
        EXPECT_NE(entry.command_line.find("--secrets stdin"), std::string::npos) << entry.command_line;
        EXPECT_EQ(entry.command_line.find(SESSION_TOKEN), std::string::npos);
        EXPECT_EQ(testing::read_text(fmt::format("/proc/{}/environ", entry.pid)).find(SESSION_TOKEN),
                  std::string::npos);
    }
    EXPECT_TRUE(agent_seen);

    // The launcher's rendering switches stay with the launcher.
    std::string env = testing::read_text(world.tools / "env.txt");
    EXPECT_EQ(env.find("LIBGL_ALWAYS_SOFTWARE"), std::string::npos);
    EXPECT_EQ(env.find("WGPU_BACKEND"), std::string::npos);

    EXPECT_TRUE(eventually([&] { return !world.kestrune.telemetry_requests().empty(); }));
    EXPECT_TRUE(eventually([&] { return fs::exists(world.data / "launcher.log"); }));
    EXPECT_EQ(world.kestrune.telemetry_requests()[0].body.find(SESSION_TOKEN) != std::string::npos, true);

    EXPECT_EQ(stored_access_token(), SESSION_TOKEN);
    EXPECT_EQ(testing::read_text(world.data / "pending_crash.json"), waiting);
    EXPECT_NE(testing::read_text(world.data / "kestrune_log.txt").find("Setting user: Steve"), std::string::npos);

    std::string log = testing::read_text(world.data / "logs/launcher-latest.log");
    EXPECT_NE(log.find("[Engine] Launch Command: " + world.java.string() + " -Xmx2G "), std::string::npos);
    EXPECT_NE(log.find("--accessToken [REDACTED] --userProperties"), std::string::npos);
    // The session is stored as a save of the stored accounts, before the start.
    const std::string saving = fmt::format("[AccountManager] Saving 1 account(s), active_uuid='{}' to {}", SESSION_UUID,
                                           accounts_file_path().string());
    size_t saved_at = log.find(saving, log.find("[Engine] Launch Command: "));
    EXPECT_NE(saved_at, std::string::npos) << log;
    EXPECT_LT(saved_at, log.find("[Engine] Spawning Minecraft process..."));
    EXPECT_NE(log.find("[Engine] Minecraft spawned successfully with PID: " + std::to_string(*pid)), std::string::npos);

    // The game ends cleanly: it is seen as ended, and the crash agent, told
    // the exit status, leaves no crash report.
    world.stop_game();
    EXPECT_TRUE(eventually([&] { return !testing::still_alive(*pid); }));
    EXPECT_TRUE(eventually([&] { return !LaunchWorld::crash_agent_running(*pid); }));
    EXPECT_EQ(testing::read_text(world.data / "pending_crash.json"), waiting);
    EXPECT_FALSE(fs::exists(game_exit_status_path(world.data, *pid)));

    EXPECT_EQ(files_containing(world.data, SESSION_TOKEN), std::vector<fs::path>{});
}

// Launches the game of `world`, which crashes, and reads the crash agent's
// report for the launcher; null when there is none.
nlohmann::json crash_report_of_a_launch(LaunchWorld& world) {
    auto pid = world.launch();
    EXPECT_TRUE(pid.ok()) << pid.error();
    const fs::path report = world.data / "pending_crash.json";
    if (!pid.ok() || !eventually([&] { return fs::exists(report); }))
        return nullptr;
    return nlohmann::json::parse(testing::read_text(report));
}

TEST(LaunchEndToEnd, CrashingGameLeavesAReportForTheLauncher) {
    testing::ScopedHome home;
    LaunchWorld world(FakeGame::ExitsWithError);
    auto json = crash_report_of_a_launch(world);
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json["title"], "Minecraft crashed (exit code 1)");
    std::string text = json["log"];
    EXPECT_NE(text.find("synthetic failure"), std::string::npos);
    EXPECT_NE(text.find("Setting user: Steve"), std::string::npos) << text;
}

// A game that prints its arguments one per line puts the token on a line of
// its own, in no form the masking rules know: the crash agent, handed the
// token on its standard input, masks it there all the same, so neither the
// crash modal nor an upload ever shows it.
TEST(LaunchEndToEnd, TheCrashReportNeverHoldsTheToken) {
    testing::ScopedHome home;
    LaunchWorld world(FakeGame::PrintsItsArgumentsAndFails);
    auto report = crash_report_of_a_launch(world);
    ASSERT_TRUE(report.is_object());
    const std::string log = report["log"];
    EXPECT_EQ(log.find(SESSION_TOKEN), std::string::npos) << log;
    EXPECT_NE(log.find("--accessToken\n[REDACTED]\n"), std::string::npos) << log;
    EXPECT_NE(log.find("--username\nSteve\n"), std::string::npos) << log;

    fakes::FakeServer paste;
    paste.on("POST", "/1/log", fakes::Reply::json(R"({"success":true,"url":"https://paste.example/x"})"));
    net::Endpoints endpoints;
    endpoints.paste_api = paste.origin();
    ASSERT_TRUE(upload_crash_log(log, "", endpoints).ok());
    ASSERT_EQ(paste.requests().size(), 1u);
    EXPECT_EQ(paste.requests()[0].body.find(SESSION_TOKEN), std::string::npos);
}

// The pins as shipped, where no fallback digest and no ReplayMod source are
// known; the vendor's digests are the fixture's (no fake serves the real client).
GameFilePins shipped_pins() {
    GameFilePins pins;
    pins.client_jar_sha1 = testing::launch_fixture().pins().client_jar_sha1;
    pins.asset_index_sha1 = testing::launch_fixture().pins().asset_index_sha1;
    return pins;
}

class LaunchSequence : public ::testing::Test {
  protected:
    // The asset flush runs in the background: it must be over before the
    // temporary home goes.
    ~LaunchSequence() override { wait_for_asset_flush(); }

    testing::ScopedHome home;
};

TEST_F(LaunchSequence, FailedStartStillStoresTheTokenAndKeepsTheWaitingCrash) {
    testing::TempDir empty_path;
    testing::ScopedEnv path("PATH", empty_path.path().c_str());
    testing::ScopedEnv java_home("JAVA_HOME", nullptr);
    LaunchWorld world;
    world.settings.javaPath.clear();
    world.services.adoptium.on("GET", fakes::GameServices::ADOPTIUM_ASSETS_PATH, fakes::Reply::not_found());
    world.services.adoptium.on("GET", fakes::GameServices::ADOPTIUM_BINARY_PATH, fakes::Reply::not_found());
    store_test_account();
    testing::write_text(world.data / "pending_crash.json", "{}");

    auto result = world.launch();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Failed to launch game: ", 0), 0u) << result.error();
    EXPECT_EQ(stored_access_token(), SESSION_TOKEN);
    EXPECT_TRUE(fs::exists(world.data / "pending_crash.json"));
    EXPECT_TRUE(world.kestrune.telemetry_requests().empty());
}

// A fresh install under one bar: the fraction never goes back, and the text
// is the step's own, in the order the steps run.
TEST_F(LaunchSequence, AFreshInstallMovesOneBarForwardWithTheStepsTexts) {
    LaunchWorld world;
    std::mutex lock;
    std::vector<std::pair<std::string, double>> reports;
    ProgressCallback progress = [&](const std::string& text, double fraction) {
        std::lock_guard<std::mutex> guard(lock);
        reports.emplace_back(text, fraction);
    };
    auto pid = world.remember(
        launch_game(testing::test_session(), false, world.settings, progress, std::nullopt, world.environment));
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_FALSE(reports.empty());
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].second, reports[i - 1].second) << reports[i - 1].first << " -> " << reports[i].first;
    EXPECT_EQ(reports.back().first, "Launching...");
    EXPECT_LT(reports.back().second, 1.0);  // the start itself is still to come
    // The steps' texts, in their order.
    auto first = [&](const std::string& prefix) {
        auto it =
            std::find_if(reports.begin(), reports.end(), [&](const auto& r) { return r.first.rfind(prefix, 0) == 0; });
        return static_cast<size_t>(it - reports.begin());
    };
    const std::vector<size_t> order = {first("Downloading Kestrune"), first("Downloading library: "),
                                       first("Checking assets..."), first("Downloading asset: "),
                                       first("Launching...")};
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << ::testing::PrintToString(order);
    EXPECT_LT(order.back(), reports.size());
    EXPECT_LT(order.front(), order.back());
}

TEST_F(LaunchSequence, GateFailuresComeBeforeAnyDownload) {
    LaunchWorld world;
    testing::write_text(world.data / "pending_crash.json", "{}");

    // A beta launch needs the site's word.
    world.environment.endpoints.kestrune_site = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    auto beta = world.launch(true);
    ASSERT_FALSE(beta.ok());
    EXPECT_EQ(beta.error().rfind("Unable to securely verify", 0), 0u);

    // A server address that the game would read as an option is refused first.
    world.environment.endpoints = world.kestrune.endpoints(world.services.endpoints());
    auto option = world.launch(false, std::string("--demo"));
    ASSERT_FALSE(option.ok());
    EXPECT_TRUE(world.kestrune.ban_requests().empty());

    world.kestrune.set_ban_answer(fakes::KestruneFakes::ban_answer(true, false, R"({"blockMultiplayer":true})"));
    LaunchRequest request{testing::test_session(), world.settings, "play.example.net", false};
    auto join = world.remember(run_quick_join_job(request, world.environment));
    ASSERT_FALSE(join.ok());
    EXPECT_EQ(join.error(), "Multiplayer access has been disabled for your account by staff.");

    EXPECT_EQ(world.download_requests(), 0u);
    EXPECT_TRUE(fs::exists(world.data / "pending_crash.json"));
}

TEST_F(LaunchSequence, ReleaseGoesOnWhenTheCheckFailsAndQuickJoinNamesTheServer) {
    LaunchWorld world;
    world.settings.telemetryEnabled = false;
    world.environment.endpoints.kestrune_site = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    LaunchRequest request{testing::test_session(), world.settings, " play.example.net:25570 ", false};
    auto pid = world.remember(run_quick_join_job(request, world.environment));
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_TRUE(eventually([&] { return fs::exists(world.argv_file()); }));
    auto args = world.game_argv();
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(args.end() - 4, args.end()),
              (std::vector<std::string>{"--server", "play.example.net", "--port", "25570"}));
    EXPECT_EQ(
        std::count_if(args.begin(), args.end(), [](const std::string& a) { return a.rfind("-Dkestrune", 0) == 0; }), 0);
    // This user switched telemetry off.
    EXPECT_TRUE(world.kestrune.telemetry_requests().empty());
}

TEST_F(LaunchSequence, PlayOfARestrictedUserCarriesTheFlags) {
    LaunchWorld world;
    world.kestrune.set_ban_answer(fakes::KestruneFakes::ban_answer(
        true, false, R"({"blockMultiplayer":true,"blockChat":true})", R"("Spam in chat")"));
    LaunchRequest request{testing::test_session(), world.settings, "", false};
    auto pid = world.remember(run_launch_job(request, world.environment));
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_TRUE(eventually([&] { return fs::exists(world.argv_file()); }));
    auto args = world.game_argv();
    for (const char* flag :
         {"-Dkestrune.block.multiplayer=true", "-Dkestrune.block.chat=true", "-Dkestrune.block.reason=Spam in chat"})
        EXPECT_NE(std::find(args.begin(), args.end(), flag), args.end()) << flag;
    EXPECT_EQ(std::find(args.begin(), args.end(), "--server"), args.end());
}

TEST_F(LaunchSequence, ShippedPinsLaunchAndAModHostOutageKeepsTheVerifiedJars) {
    LaunchWorld world;
    world.environment.pins = shipped_pins();
    ASSERT_FALSE(replaymod_source_configured(world.environment.pins));
    world.services.answer_lookups_for(world.environment.pins);
    const fs::path mods = world.data / "mods";
    testing::write_text(mods / "ReplayMod-2.6.20-1-1.8.9-ornithe.jar", "a ReplayMod of an earlier launch");
    const LaunchRequest request{testing::test_session(), world.settings, "", false};
    auto launch = [&] { return world.remember(run_launch_job(request, world.environment)); };

    // The lookups answer: the mods they name are installed and verified, and
    // without a ReplayMod source the game starts without ReplayMod.
    auto pid = launch();
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_TRUE(eventually([&] { return fs::exists(world.argv_file()); }));
    auto args = world.game_argv();
    for (const char* flag : {"-Dkestrune.disableReplayMod=true", "--disable-replaymod"})
        EXPECT_NE(std::find(args.begin(), args.end(), flag), args.end()) << flag;
    EXPECT_TRUE(world.services.github.requests().empty());
    EXPECT_FALSE(fs::exists(mods / "ReplayMod-2.6.20-1-1.8.9-ornithe.jar"));
    const auto& fixture = testing::launch_fixture();
    for (const auto& mod : fixture.mods)
        ASSERT_EQ(testing::read_text(mods / mod.latest_file), mod.latest_data) << mod.latest_file;
    world.stop_game();

    // The mod host is down and no fallback digest is known: the jars verified
    // by the first launch stay, byte for byte, and the game starts.
    const std::string refused = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    world.environment.endpoints.modrinth_api = refused;
    world.environment.endpoints.modrinth_cdn = refused;
    pid = launch();
    ASSERT_TRUE(pid.ok()) << pid.error();
    for (const auto& mod : fixture.mods)
        EXPECT_EQ(testing::read_text(mods / mod.latest_file), mod.latest_data) << mod.latest_file;

    // A recorded jar that was changed is trusted no more; nothing can replace
    // it while the host is down, so it stays and the launch ends...
    const auto& wexa = fixture.mods[2];
    testing::write_text(mods / wexa.latest_file, "PK changed after it was verified");
    pid = launch();
    ASSERT_FALSE(pid.ok());
    EXPECT_EQ(pid.error(),
              "Failed to download Wexa from Modrinth: no SHA-512 is pinned for wexa-1.1.0.jar and no verified copy is "
              "present");
    EXPECT_EQ(testing::read_text(mods / wexa.latest_file), "PK changed after it was verified");
    EXPECT_FALSE(fs::exists(mods / wexa.fallback_file));

    // ... until the host answers again and the verified version replaces it.
    world.environment.endpoints = world.kestrune.endpoints(world.services.endpoints());
    pid = launch();
    ASSERT_TRUE(pid.ok()) << pid.error();
    EXPECT_EQ(testing::read_text(mods / wexa.latest_file), wexa.latest_data);
}

// A lookup announces a newer file that cannot be had: its host is down, or it
// serves other bytes than announced. The jar verified before stays, byte for
// byte, and the game starts with it; a newer file that passes replaces it.
TEST_F(LaunchSequence, ANewerModThatCannotBeFetchedLeavesTheVerifiedJar) {
    LaunchWorld world;
    world.environment.pins = shipped_pins();
    world.services.answer_lookups_for(world.environment.pins);
    const fs::path mods = world.data / "mods";
    const LaunchRequest request{testing::test_session(), world.settings, "", false};
    auto launch = [&] { return world.remember(run_launch_job(request, world.environment)); };
    ASSERT_TRUE(launch().ok());
    world.stop_game();

    const auto& quenlark = testing::launch_fixture().mods[1];
    const std::string lookup =
        fmt::format("/v2/project/{}/version", world.environment.pins.modrinth_mods[1].project_id);
    const std::string newer = "quenlark-9.9.9.jar";
    const std::string newer_data = "PK a newer Quenlark";
    auto announce = [&](const std::string& origin) {
        nlohmann::json file = {{"filename", newer},
                               {"url", origin + "/data/new/" + newer},
                               {"primary", true},
                               {"hashes", {{"sha512", fakes::sha512_hex(newer_data)}}}};
        world.services.modrinth.on(
            "GET", lookup,
            fakes::Reply::json(nlohmann::json::array({{{"files", nlohmann::json::array({file})}}}).dump()));
    };
    world.services.modrinth.on("GET", "/data/new/" + newer, fakes::Reply::bytes("PK other bytes than announced"));
    for (const std::string& origin :
         {"http://127.0.0.1:" + std::to_string(fakes::refused_port()), world.services.modrinth.origin()}) {
        SCOPED_TRACE(origin);
        announce(origin);
        auto pid = launch();
        ASSERT_TRUE(pid.ok()) << pid.error();
        EXPECT_EQ(testing::read_text(mods / quenlark.latest_file), quenlark.latest_data);
        EXPECT_FALSE(fs::exists(mods / newer));
    }

    world.services.modrinth.on("GET", "/data/new/" + newer, fakes::Reply::bytes(newer_data));
    ASSERT_TRUE(launch().ok());
    EXPECT_EQ(testing::read_text(mods / newer), newer_data);
    EXPECT_FALSE(fs::exists(mods / quenlark.latest_file));
}

}  // namespace
}  // namespace kestrune
