// The crash agent's pieces: arguments, how an end is judged, the report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>

#include "common/fs.hpp"
#include "common/game_end.hpp"
#include "crash_agent/crash_agent.hpp"
#include "platform/spawn.hpp"
#include "support/temp_env.hpp"

namespace kestrune::crash_agent {
namespace {

namespace fs = std::filesystem;
using Kind = GameEnd::Kind;

TEST(CrashAgentArgs, Table) {
    using Args = std::vector<std::string>;
    auto ok =
        parse_args({"--pid", "42", "--game-dir", "/g", "--start-time", "1700000000", "--launcher", "/x/kestrune"});
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->pid, 42u);
    EXPECT_EQ(ok->game_dir, "/g");
    EXPECT_EQ(ok->start_time, 1700000000);
    EXPECT_EQ(ok->launcher, fs::path("/x/kestrune"));
    EXPECT_FALSE(ok->secrets_on_stdin);
    EXPECT_FALSE(ok->game_start);
    auto quiet = parse_args(
        {"--start-time", "0", "--pid", "7", "--game-dir", "/g", "--secrets", "stdin", "--game-start", "123456"});
    ASSERT_TRUE(quiet.ok()) << quiet.error();
    EXPECT_TRUE(quiet->secrets_on_stdin);
    EXPECT_EQ(quiet->game_start, 123456u);
    const Args bad[] = {
        // A token is never read from a file or the command line.
        {"--pid", "42", "--game-dir", "/g", "--start-time", "1", "--secrets", "/tmp/token"},
        {},
        {"--pid", "42", "--game-dir", "/g"},
        {"--pid", "0", "--game-dir", "/g", "--start-time", "1"},
        {"--pid", "-3", "--game-dir", "/g", "--start-time", "1"},
        {"--pid", "4x", "--game-dir", "/g", "--start-time", "1"},
        {"--pid", "42", "--game-dir", "/g", "--start-time"},
        {"--pid", "42", "--game-dir", "/g", "--start-time", "1", "--verbose", "1"},
        {"--pid", "42", "--game-dir", "/g", "--start-time", "1", "--game-start", "-5"},
        {"--pid", "42", "--game-dir", "/g", "--start-time", "1", "--game-start", ""},
    };
    for (const auto& args : bad)
        EXPECT_FALSE(parse_args(args).ok()) << ::testing::PrintToString(args);
}

TEST(CrashAgentJudgement, WhatCountsAsACrash) {
    struct Case {
        const char* status;  // nullptr: unknown
        const char* output;
        bool crash;
    };
    const Case cases[] = {
        {"exit 0\n", "no shutdown line", false},
        {"exit 1\n", "[Client thread/INFO]: Stopping!", true},
        {"exit 255", "", true},
        {"signal 9\n", "[Client thread/INFO]: Stopping!", true},
        {"stopped\n", "", false},
        {nullptr, "[12:00:00] [Client thread/INFO]: Stopping!\n", false},
        {nullptr, "[12:00:00] [Client thread/ERROR]: Unreported exception\n", true},
        {nullptr, "", true},
    };
    for (const auto& c : cases) {
        GameEnd end;
        if (c.status) {
            auto parsed = parse_exit_status(c.status);
            ASSERT_TRUE(parsed.has_value()) << c.status;
            end = *parsed;
        }
        EXPECT_EQ(is_crash(end, c.output), c.crash) << (c.status ? c.status : "unknown") << " / " << c.output;
    }
    EXPECT_FALSE(parse_exit_status("paused 3").has_value());
    EXPECT_FALSE(parse_exit_status("stopped 3").has_value());
    EXPECT_FALSE(parse_exit_status("exit").has_value());
    // The game's start follows on its own line.
    auto named = parse_exit_status("stopped\nstart 4711\n");
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->kind, Kind::Stopped);
}

TEST(CrashAgentStatus, TakesTheLaunchersFileOrGivesUpWhenTheLauncherIsGone) {
    testing::TempDir dir;
    testing::write_text(dir / ".game-exit-77", "signal 11\nstart 500\n");
    auto end = collect_exit_status(dir.path(), 77, 500, ::getppid(), std::chrono::seconds(30));
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, Kind::Signal);
    EXPECT_EQ(end->value, 11);
    EXPECT_FALSE(fs::exists(dir / ".game-exit-77"));
    // A parent other than the one that started the agent: nobody will write
    // the file, so there is no waiting for it.
    EXPECT_FALSE(collect_exit_status(dir.path(), 78, 500, -1, std::chrono::hours(1)).has_value());
}

// An end file speaks only for the game whose start it names: one an earlier
// game with the same id left (its agent killed before it read it, or written
// before files named their game) is neither taken nor removed, and the game
// is judged as if it were not there.
TEST(CrashAgentStatus, OnlyThisGamesEndFilesSpeakForIt) {
    constexpr std::uint32_t pid = 77;
    constexpr std::uint64_t start = 5000;
    struct Case {
        const char* what;
        std::optional<std::uint64_t> game_start;  // as the agent was told
        const char* exit_file;                    // nullptr: none
        const char* stop_marker;                  // nullptr: none
        std::optional<Kind> collected;
        Kind judged;
        bool exit_file_left, stop_marker_left;
    };
    const Case cases[] = {
        {"fresh crash", start, "signal 11\nstart 5000\n", nullptr, Kind::Signal, Kind::Signal, false, false},
        {"no exit file", start, nullptr, nullptr, std::nullopt, Kind::Unknown, false, false},
        {"an earlier game's clean exit", start, "exit 0\nstart 4999\n", nullptr, std::nullopt, Kind::Unknown, true,
         false},
        {"a clean exit that names no game", start, "exit 0\n", nullptr, std::nullopt, Kind::Unknown, true, false},
        {"a game whose start is unknown takes any", std::nullopt, "exit 0\nstart 4999\n", nullptr, Kind::Exit,
         Kind::Exit, false, false},
        {"this game's stop", start, "signal 9\nstart 5000\n", "stop\nstart 5000\n", Kind::Signal, Kind::Stopped, false,
         false},
        {"an earlier game's stop", start, "signal 9\nstart 5000\n", "stop\nstart 4999\n", Kind::Signal, Kind::Signal,
         false, true},
        {"a stop that names no game", start, "exit 1\nstart 5000\n", "stop\n", Kind::Exit, Kind::Exit, false, true},
        {"this game's stop, no exit file", start, nullptr, "stop\nstart 5000\n", std::nullopt, Kind::Stopped, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir game;
        if (c.exit_file)
            testing::write_text(game_exit_status_path(game.path(), pid), c.exit_file);
        if (c.stop_marker)
            testing::write_text(game_stop_request_path(game.path(), pid), c.stop_marker);
        // No launcher left to wait for: one look.
        auto collected = collect_exit_status(game.path(), pid, c.game_start, -1, std::chrono::hours(1));
        EXPECT_EQ(collected ? std::optional<Kind>(collected->kind) : std::nullopt, c.collected);
        EXPECT_EQ(judge_end(collected, game.path(), pid, c.game_start).kind, c.judged);
        EXPECT_EQ(fs::exists(game_exit_status_path(game.path(), pid)), c.exit_file_left);
        EXPECT_EQ(fs::exists(game_stop_request_path(game.path(), pid)), c.stop_marker_left);
    }
}

// The whole agent for a game that crashed with exit code 3, where an earlier
// game with the same id left "exit 0": the report is still made, from the
// status the watch writes for this game.
TEST(CrashAgentRun, AnEarlierGamesCleanExitDoesNotHideACrash) {
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", "exit 3"};
    auto child = start_process(options);
    ASSERT_TRUE(child.ok()) << child.error();
    const std::uint32_t pid = (*child)->pid();
    // Read before the wait reaps it, as the launcher does.
    const std::optional<std::uint64_t> start = process_start_ticks(pid);
    ASSERT_TRUE(start.has_value());
    const ExitStatus status = (*child)->wait();
    ASSERT_EQ(status.code, 3);

    testing::TempDir game;
    testing::write_text(game_exit_status_path(game.path(), pid), game_end_record("exit 0", *start - 1));
    AgentArgs args;
    args.pid = pid;
    args.game_dir = game.path();
    args.game_start = start;
    // The agent's parent stands for the launcher that started it: while it
    // runs, the agent waits for the watch's file.
    auto agent = std::async(std::launch::async, [&] { return run_agent(args); });
    EXPECT_EQ(agent.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ASSERT_TRUE(write_file_atomic(game_exit_status_path(game.path(), pid), game_end_record("exit 3", start)).ok());
    ASSERT_EQ(agent.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(agent.get(), 0);
    ASSERT_TRUE(fs::exists(game / "pending_crash.json"));
    auto report = nlohmann::json::parse(testing::read_text(game / "pending_crash.json"));
    EXPECT_EQ(report["title"], "Minecraft crashed (exit code 3)");
    EXPECT_EQ(report["pid"], pid);
    EXPECT_FALSE(fs::exists(game_exit_status_path(game.path(), pid)));
}

// A stop a launcher asked for (Force Close notes it before its signal) is no
// crash, whatever status the watch collected, and also when no launcher was
// left to collect one; any other end of the same kind still is. The whole
// agent, for a game that has already ended.
TEST(CrashAgentRun, AStopTheLauncherAskedForIsNoCrash) {
    struct Case {
        const char* what;
        const char* status;  // the watch's file
        bool stop_noted;
        bool crash;
    } cases[] = {
        {"killed on request", "stopped\n", true, false},
        {"killed on request, the watch saw only the signal", "signal 9\n", true, false},
        {"killed by something else", "signal 9\n", false, true},
        {"crashed", "exit 1\n", false, true},
        {"closed cleanly", "exit 0\n", false, false},
    };
    SpawnOptions options;
    options.argv = {"/bin/true"};
    auto child = start_process(options);
    ASSERT_TRUE(child.ok()) << child.error();
    const std::uint32_t pid = (*child)->pid();
    const std::optional<std::uint64_t> start = process_start_ticks(pid);
    ASSERT_TRUE(start.has_value());
    (*child)->wait();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir game;
        testing::write_text(game_exit_status_path(game.path(), pid), game_end_record(c.status, start));
        if (c.stop_noted) {
            ASSERT_TRUE(note_stop_request(game.path(), pid, start).ok());
        }
        AgentArgs args;
        args.pid = pid;
        args.game_dir = game.path();
        args.game_start = start;
        EXPECT_EQ(run_agent(args), 0);
        EXPECT_EQ(fs::exists(game / "pending_crash.json"), c.crash);
        EXPECT_FALSE(stop_requested(game.path(), pid, start));
        EXPECT_FALSE(fs::exists(game_exit_status_path(game.path(), pid)));
        if (c.crash) {
            auto report = nlohmann::json::parse(testing::read_text(game / "pending_crash.json"));
            EXPECT_EQ(report["pid"], pid);
        }
    }

    // No launcher was left to collect the status (it closed after the launch,
    // and a later one stopped the game): the noted stop alone decides.
    testing::TempDir game;
    ASSERT_TRUE(note_stop_request(game.path(), pid, start).ok());
    EXPECT_EQ(judge_end(std::nullopt, game.path(), pid, start).kind, Kind::Stopped);
    EXPECT_FALSE(stop_requested(game.path(), pid, start));
    EXPECT_EQ(judge_end(std::nullopt, game.path(), pid, start).kind, Kind::Unknown);
    EXPECT_EQ(judge_end(GameEnd{Kind::Signal, 9}, game.path(), pid, start).kind, Kind::Signal);
}

TEST(CrashAgentWait, ReturnsWhenTheProcessEnds) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    SpawnOptions options;
    options.argv = {"/bin/sh", "-c", "read line"};
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    options.stdin_fd = fds[0];
    auto child = start_process(options);
    ::close(fds[0]);
    ASSERT_TRUE(child.ok()) << child.error();
    auto waited = std::async(std::launch::async, [&] { wait_for_process_end((*child)->pid(), now); });
    ::close(fds[1]);  // the child reads the end of its input and exits
    EXPECT_EQ(waited.wait_for(std::chrono::seconds(60)), std::future_status::ready);

    // A pid that now belongs to a process started long after the game did is not the game.
    auto reused =
        std::async(std::launch::async, [] { wait_for_process_end(static_cast<std::uint32_t>(::getpid()), 0); });
    EXPECT_EQ(reused.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Named by its start, the game is told from a process that took its id
    // whatever the wall clock says.
    const auto self = static_cast<std::uint32_t>(::getpid());
    const std::optional<std::uint64_t> own_start = process_start_ticks(self);
    ASSERT_TRUE(own_start.has_value());
    auto other_start =
        std::async(std::launch::async, [&] { wait_for_process_end(self, 4'000'000'000, *own_start + 1); });
    EXPECT_EQ(other_start.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

TEST(CrashAgentReport, TitleAndTailsWithSecretsMasked) {
    testing::TempDir game;
    std::string long_output;
    for (int i = 0; i < 500; ++i)
        long_output += "line " + std::to_string(i) + "\n";
    long_output += "--accessToken abc.SECRET.def\n";
    // The 1.8 client logs its session id at start, token included.
    long_output += "[Client thread/INFO]: (Session ID is token:eyJ.SESSION.tok:0123456789abcdef)\n";
    testing::write_text(game / "kestrune_log.txt", long_output);
    testing::write_text(game / "kestrune_err.txt", "Exception in thread \"main\" java.lang.NoClassDefFoundError\n");
    fs::create_directories(game / "crash-reports");
    testing::write_text(game / "crash-reports/crash-2026-12-13_14.00.00-client.txt",
                        "---- Minecraft Crash Report ----\n");

    auto json = nlohmann::json::parse(crash_report_json(GameEnd{Kind::Exit, 3}, game.path(), 0));
    EXPECT_EQ(json["title"], "Minecraft crashed (exit code 3)");
    std::string log = json["log"];
    EXPECT_NE(log.find("---- Minecraft Crash Report ----"), std::string::npos);
    EXPECT_NE(log.find("NoClassDefFoundError"), std::string::npos);
    EXPECT_NE(log.find("line 499"), std::string::npos);
    EXPECT_EQ(log.find("line 200\n"), std::string::npos);  // only the tail
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    EXPECT_EQ(log.find("eyJ.SESSION.tok"), std::string::npos);
    EXPECT_NE(log.find("(Session ID is token:[REDACTED]:0123456789abcdef)"), std::string::npos) << log;

    // The token handed over is masked in any form, also alone on a line.
    testing::write_text(game / "kestrune_log.txt", "--accessToken\neyJ-bare-token-4711\nuser=eyJ-bare-token-4711;\n");
    std::string bare =
        nlohmann::json::parse(crash_report_json(GameEnd{Kind::Exit, 1}, game.path(), 0, "eyJ-bare-token-4711"))["log"];
    EXPECT_EQ(bare.find("eyJ-bare-token-4711"), std::string::npos) << bare;
    EXPECT_NE(bare.find("user=[REDACTED];"), std::string::npos) << bare;

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "eyJ-bare-token-4711\n", 20), 20);
    ::close(fds[1]);
    EXPECT_EQ(read_secret(fds[0]), "eyJ-bare-token-4711");
    ::close(fds[0]);

    // A crash report older than this run is not this run's.
    auto later = nlohmann::json::parse(crash_report_json(GameEnd{}, game.path(), 4'000'000'000));
    EXPECT_EQ(later["title"], "Minecraft closed unexpectedly");
    EXPECT_EQ(later["log"].get<std::string>().find("Crash Report"), std::string::npos);
    EXPECT_EQ(later["started"], 4'000'000'000);  // the card says which game it was
    EXPECT_FALSE(json.contains("started"));
}

TEST(CrashAgentReport, TailOfShortAndEmptyFiles) {
    testing::TempDir dir;
    testing::write_text(dir / "a", "one\ntwo\nthree\n");
    EXPECT_EQ(file_tail(dir / "a", 2, 1024), "two\nthree\n");
    EXPECT_EQ(file_tail(dir / "a", 10, 1024), "one\ntwo\nthree\n");
    EXPECT_EQ(file_tail(dir / "a", 10, 6), "three\n");
    EXPECT_EQ(file_tail(dir / "missing", 10, 1024), "");
}

}  // namespace
}  // namespace kestrune::crash_agent
