// The crash agent's pieces: arguments, how an end is judged, the report.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "common/game_end.hpp"
#include "crash_agent/crash_agent.hpp"
#include "launch/game_command.hpp"
#include "launch_test_support.hpp"
#include "platform/process_control.hpp"
#include "platform/spawn.hpp"
#include "support/planted_files.hpp"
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

// A process that has ended, with the start that names it (read before it
// was reaped, as the launcher reads it); 0 when it could not be started.
std::pair<std::uint32_t, std::optional<std::uint64_t>> ended_game() {
    // It lives until its start is read: the reaper takes a child (and its
    // entry in /proc) as soon as it ends, which a busy machine lets happen
    // before the read.
    auto child = start_process(SpawnOptions{.argv = {"/bin/sleep", "60"}});
    if (!child.ok())
        return {0, std::nullopt};
    const std::uint32_t pid = (*child)->pid();
    const std::optional<std::uint64_t> start = process_start_ticks(pid);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    (*child)->wait();
    return {start ? pid : 0, start};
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
    const auto [pid, start] = ended_game();
    ASSERT_NE(pid, 0u);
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

// The report of a game that has ended, made as the agent makes it from what
// it left in `game`.
std::string report_of(const fs::path& game, GameEnd end, std::int64_t start_time, std::string_view token = {}) {
    AgentArgs args;
    args.game_dir = game;
    args.start_time = start_time;
    return crash_report_json(end, read_game_output(open_game_streams(game), game, start_time), args, token);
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

    auto json = nlohmann::json::parse(report_of(game.path(), GameEnd{Kind::Exit, 3}, 0));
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
        nlohmann::json::parse(report_of(game.path(), GameEnd{Kind::Exit, 1}, 0, "eyJ-bare-token-4711"))["log"];
    EXPECT_EQ(bare.find("eyJ-bare-token-4711"), std::string::npos) << bare;
    EXPECT_NE(bare.find("user=[REDACTED];"), std::string::npos) << bare;

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "eyJ-bare-token-4711\n", 20), 20);
    ::close(fds[1]);
    EXPECT_EQ(read_secret(fds[0]), "eyJ-bare-token-4711");
    ::close(fds[0]);

    // A crash report older than this run is not this run's.
    auto later = nlohmann::json::parse(report_of(game.path(), GameEnd{}, 4'000'000'000));
    EXPECT_EQ(later["title"], "Minecraft closed unexpectedly");
    EXPECT_EQ(later["log"].get<std::string>().find("Crash Report"), std::string::npos);
    EXPECT_EQ(later["start_time"], 4'000'000'000);  // the card says which game it was
    EXPECT_FALSE(json.contains("start_time"));
}

TEST(CrashAgentReport, TailOfShortAndEmptyFiles) {
    testing::TempDir dir;
    testing::write_text(dir / "a", "one\ntwo\nthree\n");
    EXPECT_EQ(file_tail(dir / "a", 2, 1024), "two\nthree\n");
    EXPECT_EQ(file_tail(dir / "a", 10, 1024), "one\ntwo\nthree\n");
    EXPECT_EQ(file_tail(dir / "a", 10, 6), "three\n");
    EXPECT_EQ(file_tail(dir / "missing", 10, 1024), "");
}

// ---------------------------------------------------------------------------
// Timings: the next game launched while a report is still to come

namespace {

bool file_holds(const fs::path& path, const std::string& text) {
    std::error_code ec;
    return fs::exists(path, ec) && testing::read_text(path).find(text) != std::string::npos;
}

}  // namespace

// Game A crashes and game B is launched as a launch does it (new output
// files, then the start), with A's report written at every point of that:
// before B's launch, between B's output files and B's start, once B runs, or
// never told A's status at all (the agent gives up its wait while B runs).
// Every report is A's own: A's output, A's error line, A's id and start, and
// no launch takes it away. The watch's status is held back by a folder in its
// place, and handed over by the test at the moment the case names.
// Whether the crash agent of `game` has `file` open (the file now at that path).
bool agent_holds(std::uint32_t game, const fs::path& file) {
    struct stat wanted {};
    if (::stat(file.c_str(), &wanted) != 0)
        return false;
    const std::string mark = "--pid " + std::to_string(game) + " ";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string command = testing::read_text(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find("KestruneCrashAgent") == std::string::npos || command.find(mark) == std::string::npos)
            continue;
        std::error_code fd_ec;
        for (const auto& fd : fs::directory_iterator(entry.path() / "fd", fd_ec)) {
            struct stat held {};
            if (::stat(fd.path().c_str(), &held) == 0 && held.st_dev == wanted.st_dev && held.st_ino == wanted.st_ino)
                return true;
        }
    }
    return false;
}

TEST(CrashAgentTimings, EachReportShowsItsOwnGamesOutput) {
    enum class Status { Prompt, FolderInTheWay, BetweenBsFilesAndStart, OnceBRuns, Never };
    struct Case {
        const char* what;
        Status status;
        const char* title;
    } cases[] = {
        {"report before the next launch", Status::Prompt, "Minecraft crashed (exit code 1)"},
        // The watch moves it aside: the status, and the report, come at once.
        {"a folder at the status file's name", Status::FolderInTheWay, "Minecraft crashed (exit code 1)"},
        {"report while the next launch opens its files", Status::BetweenBsFilesAndStart,
         "Minecraft crashed (exit code 1)"},
        {"report once the next game runs", Status::OnceBRuns, "Minecraft crashed (exit code 1)"},
        {"no status ever", Status::Never, "Minecraft closed unexpectedly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir data;
        const fs::path java = testing::copy_fake_java(data.path());
        const std::vector<std::string> command = {java.string(), std::string(GAME_MAIN_CLASS)};
        const CompanionLocation agent{testing::build_dir(), std::nullopt};
        const fs::path out = data / GAME_STDOUT_FILE, report = data / PENDING_CRASH_FILE;
        // However the case ends, its games are ended by pid, and their agents
        // seen to end, before its folder goes.
        struct EndGames {
            const fs::path& dir;
            std::vector<std::uint32_t> pids;
            ~EndGames() {
                for (std::uint32_t pid : pids) {
                    if (testing::still_alive(pid))
                        (void)kill_game_process(pid, dir);
                    EXPECT_TRUE(testing::eventually([&] { return !testing::still_alive(pid); })) << pid;
                    EXPECT_TRUE(testing::eventually([&] { return !testing::LaunchWorld::crash_agent_running(pid); }))
                        << pid;
                }
            }
        } games{data.path(), {}};
        struct Files {
            std::optional<OutputFile> out, err;
        };
        auto open_files = [&] {
            return Files{open_game_output_file(data.path(), GAME_STDOUT_FILE, GAME_STDOUT_FALLBACK),
                         open_game_output_file(data.path(), GAME_STDERR_FILE, GAME_STDERR_FALLBACK)};
        };
        // A game whose status comes late or never: its agent without the
        // launcher's watch, whose part the test plays.
        std::shared_ptr<ChildProcess> unwatched;
        auto start_unwatched = [&](const Files& files) -> Result<std::uint32_t> {
            SpawnOptions options;
            options.argv = command;
            options.working_dir = data.path();
            options.new_session = true;
            options.set_env = {{GAME_MARKER_VARIABLE, data.path().string()}};
            options.stdout_fd = files.out ? files.out->fd() : -1;
            options.stderr_fd = files.err ? files.err->fd() : -1;
            auto child = start_process(options);
            if (!child)
                return make_error(child.error());
            unwatched = *child;
            const std::uint32_t pid = unwatched->pid();
            games.pids.push_back(pid);
            if (!spawn_crash_agent(pid, data.path(), agent, {}, process_start_ticks(pid)))
                return make_error("no crash agent");
            return pid;
        };
        auto start = [&](const Files& files, bool watched = true) -> std::uint32_t {
            auto game = watched ? start_game_process(command, data.path(), files.out, files.err, agent)
                                : start_unwatched(files);
            EXPECT_TRUE(game.ok()) << game.error();
            if (!game.ok())
                return 0;
            if (watched)
                games.pids.push_back(*game);
            EXPECT_TRUE(
                testing::eventually([&] { return file_holds(out, fmt::format("fake game running (pid {})", *game)); }));
            EXPECT_TRUE(testing::eventually([&] { return testing::LaunchWorld::crash_agent_running(*game); }));
            // The agent opens the game's output by name as it starts: on a
            // busy machine that can come after the game is already gone, a
            // case of its own that the timings below do not stage.
            EXPECT_TRUE(testing::eventually([&] { return agent_holds(*game, out); }));
            return *game;
        };

        const bool prompt = c.status == Status::Prompt || c.status == Status::FolderInTheWay;
        const std::uint32_t a = start(open_files(), prompt);
        ASSERT_NE(a, 0u);
        const std::optional<std::uint64_t> a_start = process_start_ticks(a);
        ASSERT_TRUE(a_start.has_value());
        const fs::path a_status = game_exit_status_path(data.path(), a);
        auto hand_over_status = [&] {
            ASSERT_TRUE(write_file_atomic(a_status, game_end_record("exit 1", a_start)).ok());
        };
        if (c.status == Status::FolderInTheWay)
            testing::plant(a_status, testing::Planted::Folder);
        testing::write_text(data / "fake-game-crash", "");
        ASSERT_TRUE(testing::eventually([&] { return !testing::still_alive(a); }));
        if (prompt) {
            ASSERT_TRUE(testing::eventually([&] { return fs::exists(report); }));
        }

        Files b_files = open_files();
        if (c.status == Status::BetweenBsFilesAndStart) {
            hand_over_status();
            ASSERT_TRUE(testing::eventually([&] { return fs::exists(report); }));
        }
        const std::uint32_t b = start(b_files);
        ASSERT_NE(b, 0u);
        if (c.status == Status::OnceBRuns) {
            hand_over_status();
        }
        ASSERT_TRUE(testing::eventually([&] { return !testing::LaunchWorld::crash_agent_running(a); }));
        ASSERT_TRUE(fs::exists(report));

        // B is closed as Force Close does it: no report of its own.
        EXPECT_TRUE(kill_game_process(b, data.path()));
        EXPECT_TRUE(testing::eventually([&] { return !testing::LaunchWorld::crash_agent_running(b); }));
        auto json = nlohmann::json::parse(testing::read_text(report));
        EXPECT_EQ(json["title"], c.title);
        EXPECT_EQ(json["pid"], a);
        EXPECT_EQ(json["game_start"], *a_start);
        EXPECT_TRUE(json.contains("start_time"));
        const std::string log = json["log"];
        EXPECT_NE(log.find(fmt::format("fake game running (pid {})", a)), std::string::npos) << log;
        EXPECT_NE(log.find("java.lang.OutOfMemoryError: synthetic crash"), std::string::npos) << log;
        EXPECT_EQ(log.find(fmt::format("fake game running (pid {})", b)), std::string::npos) << log;
        std::error_code ec;
        fs::remove(a_status, ec);
    }
}

// ---------------------------------------------------------------------------
// Hostile files

// Anyone who can write the game folder can put anything at the names the
// agent reads: a FIFO without a writer, a 1 GiB file (sparse: it takes no
// disk), a link to either, a device. None holds the agent up, none is read
// whole: the game is judged as if the file were not there, and its report
// still comes.
TEST(CrashAgentHostileFiles, NoWaitAndNoReadBeyondARecord) {
    const auto [pid, start] = ended_game();
    ASSERT_NE(pid, 0u);

    testing::TempDir elsewhere;
    testing::plant(elsewhere / "fifo", testing::Planted::Fifo);
    testing::plant(elsewhere / "huge", testing::Planted::Huge);
    // Planted at each name, or a link to what was planted elsewhere.
    const struct Case {
        const char* what;
        std::optional<testing::Planted> planted;
        fs::path link_to;
    } cases[] = {
        {"a FIFO", testing::Planted::Fifo, {}},
        {"a 1 GiB file", testing::Planted::Huge, {}},
        {"a link to a FIFO", std::nullopt, elsewhere / "fifo"},
        {"a link to a 1 GiB file", std::nullopt, elsewhere / "huge"},
        {"a device", testing::Planted::LinkToDevZero, {}},
    };
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir game;
        fs::create_directories(game / "crash-reports");
        const fs::path names[] = {game_exit_status_path(game.path(), pid), game_stop_request_path(game.path(), pid),
                                  game / GAME_STDOUT_FILE, game / GAME_STDERR_FILE,
                                  game / "crash-reports" / "crash-client.txt"};
        for (const fs::path& name : names) {
            if (c.planted)
                testing::plant(name, *c.planted);
            else
                fs::create_symlink(c.link_to, name);
        }
        AgentArgs args;
        args.pid = pid;
        args.game_dir = game.path();
        args.game_start = start;
        args.status_wait = std::chrono::milliseconds(300);
        auto agent = std::async(std::launch::async, [&] { return run_agent(args); });
        ASSERT_EQ(agent.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(agent.get(), 0);
        auto report = nlohmann::json::parse(testing::read_text(game / PENDING_CRASH_FILE));
        EXPECT_EQ(report["title"], "Minecraft closed unexpectedly");
        // What stands at the end files' names was not theirs to remove.
        EXPECT_TRUE(fs::exists(fs::symlink_status(names[0])));
        EXPECT_TRUE(fs::exists(fs::symlink_status(names[1])));
    }
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss in KiB: reading any of those files whole would add a GiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

// A report is put in place only where the window has taken the earlier one,
// while a launcher is there to take it; with none left, or past the wait,
// the newer one replaces it.
TEST(CrashAgentReport, NeverReplacesOneTheWindowHasNotTaken) {
    testing::TempDir game;
    const fs::path path = game / PENDING_CRASH_FILE;
    const int launcher = ::getppid();

    testing::write_text(path, "A");
    auto placed = std::async(std::launch::async,
                             [&] { return place_report(path, "B", launcher, std::chrono::seconds(60)).ok(); });
    EXPECT_EQ(placed.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(testing::read_text(path), "A");
    fs::remove(path);  // the window takes A
    ASSERT_EQ(placed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(placed.get());
    EXPECT_EQ(testing::read_text(path), "B");

    EXPECT_TRUE(place_report(path, "C", -1, std::chrono::seconds(60)).ok());  // no launcher left
    EXPECT_EQ(testing::read_text(path), "C");
    EXPECT_TRUE(place_report(path, "D", launcher, std::chrono::milliseconds(200)).ok());  // past the wait
    EXPECT_EQ(testing::read_text(path), "D");
    EXPECT_EQ(std::distance(fs::directory_iterator(game.path()), fs::directory_iterator()), 1);  // no temporaries
}

// What no window can take from the report's name (a folder, a FIFO, a device,
// a file larger than a report) is not waited for: it is moved aside with what
// it holds and the report goes in place at once, launcher or not. A small
// file, even garbage, is the window's to take, as above.
TEST(CrashAgentReport, WhatNoWindowCanTakeIsMovedAsideAtOnce) {
    for (const auto& c : testing::PLANTED_FILES) {
        for (int launcher : {::getppid(), -1}) {
            SCOPED_TRACE(fmt::format("{}, {}", c.what, launcher == -1 ? "no launcher" : "a launcher"));
            testing::TempDir game;
            const fs::path path = game / PENDING_CRASH_FILE;
            testing::plant(path, c.kind);
            const auto wait = testing::unreadable(c.kind) ? std::chrono::seconds(60) : std::chrono::seconds(0);
            const auto began = std::chrono::steady_clock::now();
            {
                testing::HangGuard guard(c.what, 20);
                Status placed = place_report(path, "{}", launcher, wait);
                EXPECT_TRUE(placed) << placed.error();
            }
            EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
            EXPECT_EQ(testing::read_text(path), "{}");
            int aside = 0;
            for (const auto& entry : fs::directory_iterator(game.path()))
                aside += entry.path().filename().string().starts_with("pending_crash.json.unreadable-") &&
                         testing::still_planted(entry.path(), c.kind);
            EXPECT_EQ(aside, testing::unreadable(c.kind) ? 1 : 0);
        }
    }
}

// A folder at the status file's name would refuse the watch's write, and the
// agent would wait out its time for a status that never comes: the watch
// moves it aside and writes, and the agent takes the real end at once. A
// launch moves aside what an earlier game's names hold in the same way.
TEST(CrashAgentStatus, AFolderAtTheStatusFileDoesNotHoldTheEnd) {
    testing::TempDir game;
    constexpr std::uint32_t pid = 77;
    const fs::path status = game_exit_status_path(game.path(), pid);
    testing::plant(status, testing::Planted::Folder);
    auto collected = std::async(std::launch::async, [&] {
        return collect_exit_status(game.path(), pid, 500, ::getppid(), std::chrono::seconds(30));
    });
    EXPECT_EQ(collected.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    const auto began = std::chrono::steady_clock::now();
    Status written = write_file_atomic_over_folder(status, game_end_record("exit 1", 500));
    ASSERT_TRUE(written) << written.error();
    ASSERT_EQ(collected.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    auto end = collected.get();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, Kind::Exit);
    EXPECT_EQ(end->value, 1);

    testing::plant(status, testing::Planted::Folder);
    testing::plant(game_stop_request_path(game.path(), pid), testing::Planted::Folder);
    forget_earlier_game_end(game.path(), pid);
    EXPECT_FALSE(fs::exists(fs::symlink_status(status)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(game_stop_request_path(game.path(), pid))));
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(game.path()))
        aside += fs::exists(entry.path() / "kept");
    EXPECT_EQ(aside, 3);
}

}  // namespace
}  // namespace kestrune::crash_agent
