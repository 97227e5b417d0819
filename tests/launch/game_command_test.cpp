// The game's command line, its output files and where companions come from.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "launch/game_command.hpp"
#include "launch_test_support.hpp"
#include "platform/process_control.hpp"
#include "platform/spawn.hpp"
#include "servers/server_address.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(ServerAddress, Forms) {
    struct Case {
        const char* text;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"play.example.net", "play.example.net", 25565},
        {"  play.example.net\t", "play.example.net", 25565},
        // Every Unicode blank is trimmed (no-break, em, ideographic, NEL), a
        // byte-order mark is no blank.
        {"\u00A0play.example.net:25570\u3000", "play.example.net", 25570},
        {"\u2003\u0085[::1]:25566\u202F", "::1", 25566},
        {"\uFEFFplay.example.net", "\uFEFFplay.example.net", 25565},
        {"play.example.net:25570", "play.example.net", 25570},
        {"[2001:db8::1]:25566", "2001:db8::1", 25566},
        {"play.example.net:", "play.example.net:", 25565},
        {"play.example.net:70000", "play.example.net:70000", 25565},
        {"play.example.net:+25570", "play.example.net", 25570},
        {"play.example.net:+", "play.example.net:+", 25565},
        {"play.example.net:-1", "play.example.net:-1", 25565},
        {"play.example.net:65535", "play.example.net", 65535},
        {"play.example.net:0", "play.example.net", 0},
        {":25565", "", 25565},
        {"", "", 25565},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_server_address(c.text), (ServerAddress{c.host, c.port})) << c.text;
    }
}

TEST(ServerAddress, HostsTheGameWouldReadAsOptionsAreRefused) {
    EXPECT_FALSE(checked_server_address("--demo").ok());
    EXPECT_FALSE(checked_server_address("-Xmx1G:25565").ok());
    EXPECT_FALSE(checked_server_address("evil\nhost").ok());
    ASSERT_TRUE(checked_server_address("mc-1.example.net:25570").ok());
    EXPECT_EQ(checked_server_address("mc-1.example.net:25570")->host, "mc-1.example.net");
}

GameCommand base_command() {
    GameCommand c;
    c.java = "/opt/jre/bin/java";
    c.session = AuthResult{"01234567-89ab-cdef-0123-456789abcdef", "Steve", "TOKEN-123", "refresh"};
    c.class_path = "/d/client.jar:/d/libraries/a.jar";
    c.data_folder = "/d";
    c.natives_folder = "/d/natives";
    c.assets_folder = "/m/assets";
    return c;
}

// The list with its variable parts: heap and JVM options, the "-D" properties
// between the fixed ones and "-cp", and what follows "--userType msa".
Args golden(const Args& jvm, const Args& properties, const Args& trailing) {
    Args args = {"/opt/jre/bin/java"};
    args.insert(args.end(), jvm.begin(), jvm.end());
    args.insert(args.end(), {"--enable-native-access=ALL-UNNAMED", "--sun-misc-unsafe-memory-access=allow",
                             "-Dfabric.gameVersion=1.8.9"});
    args.insert(args.end(), properties.begin(), properties.end());
    args.insert(args.end(), {"-cp",
                             "/d/client.jar:/d/libraries/a.jar",
                             "-Djava.library.path=/d/natives",
                             "net.fabricmc.loader.impl.launch.knot.KnotClient",
                             "--username",
                             "Steve",
                             "--version",
                             "1.8.9",
                             "--gameDir",
                             "/d",
                             "--assetsDir",
                             "/m/assets",
                             "--assetIndex",
                             "1.8",
                             "--uuid",
                             "01234567-89ab-cdef-0123-456789abcdef",
                             "--accessToken",
                             "TOKEN-123",
                             "--userProperties",
                             "{}",
                             "--userType",
                             "msa"});
    args.insert(args.end(), trailing.begin(), trailing.end());
    return args;
}

const Args DEFAULT_JVM = {"-Xmx2G", "-XX:+UseZGC", "-XX:MaxGCPauseMillis=50", "-XX:+UseCompactObjectHeaders"};

TEST(GameArguments, GoldenLists) {
    struct Case {
        const char* name;
        std::function<void(GameCommand&)> change;
        Args expected;
    };
    const std::vector<Case> cases = {
        {"defaults", [](GameCommand&) {}, golden(DEFAULT_JVM, {}, {})},
        {"ram 4096", [](GameCommand& c) { c.settings.maxRam = 4096; },
         golden({"-Xmx4G", "-XX:+UseZGC", "-XX:MaxGCPauseMillis=50", "-XX:+UseCompactObjectHeaders"}, {}, {})},
        {"ram 1536", [](GameCommand& c) { c.settings.maxRam = 1536; },
         golden({"-Xmx1536M", "-XX:+UseZGC", "-XX:MaxGCPauseMillis=50", "-XX:+UseCompactObjectHeaders"}, {}, {})},
        {"ram 3000", [](GameCommand& c) { c.settings.maxRam = 3000; },
         golden({"-Xmx3000M", "-XX:+UseZGC", "-XX:MaxGCPauseMillis=50", "-XX:+UseCompactObjectHeaders"}, {}, {})},
        {"jvm args replace the defaults", [](GameCommand& c) { c.settings.jvmArgs = "  -Xss4m \t   -Dfoo=bar "; },
         golden({"-Xmx2G", "-Xss4m", "-Dfoo=bar"}, {}, {})},
        {"blank jvm args", [](GameCommand& c) { c.settings.jvmArgs = "   \t "; }, golden(DEFAULT_JVM, {}, {})},
        {"beta", [](GameCommand& c) { c.is_beta = true; },
         golden(DEFAULT_JVM, {"-Dkestrune.channel=beta", "-Dkestrune.tester.uuid=0123456789abcdef0123456789abcdef"},
                {})},
        {"replaymod off", [](GameCommand& c) { c.settings.enableReplayMod = false; },
         golden(DEFAULT_JVM, {"-Dkestrune.disableReplayMod=true"}, {"--disable-replaymod"})},
        {"ban flags and a reason with blanks",
         [](GameCommand& c) {
             c.block_multiplayer = c.block_friends = c.block_chat = true;
             c.block_reason = "Cheating in ranked games";
         },
         golden(DEFAULT_JVM,
                {"-Dkestrune.block.multiplayer=true", "-Dkestrune.block.friends=true", "-Dkestrune.block.chat=true",
                 "-Dkestrune.block.reason=Cheating in ranked games"},
                {})},
        {"everything at once",
         [](GameCommand& c) {
             c.block_chat = true;
             c.block_reason = "x";
             c.settings.enableReplayMod = false;
             c.is_beta = true;
             c.server = "play.example.net:25570";
         },
         golden(DEFAULT_JVM,
                {"-Dkestrune.block.chat=true", "-Dkestrune.block.reason=x", "-Dkestrune.disableReplayMod=true",
                 "-Dkestrune.channel=beta", "-Dkestrune.tester.uuid=0123456789abcdef0123456789abcdef"},
                {"--disable-replaymod", "--server", "play.example.net", "--port", "25570"})},
        {"server without port", [](GameCommand& c) { c.server = "  play.example.net "; },
         golden(DEFAULT_JVM, {}, {"--server", "play.example.net", "--port", "25565"})},
        {"bracketed v6 server", [](GameCommand& c) { c.server = "[::1]:25566"; },
         golden(DEFAULT_JVM, {}, {"--server", "::1", "--port", "25566"})},
        {"server with an empty host", [](GameCommand& c) { c.server = ":25565"; }, golden(DEFAULT_JVM, {}, {})},
        {"server that looks like an option", [](GameCommand& c) { c.server = "--demo"; }, golden(DEFAULT_JVM, {}, {})},
    };
    for (const auto& c : cases) {
        GameCommand command = base_command();
        c.change(command);
        EXPECT_EQ(build_game_arguments(command), c.expected) << c.name;
    }
}

TEST(GameArguments, ReleaseLaunchHasOnlyTwoProperties) {
    Args args = build_game_arguments(base_command());
    int properties = 0;
    for (const auto& a : args)
        properties += a.rfind("-D", 0) == 0;
    EXPECT_EQ(properties, 2);
}

TEST(GameArguments, LoggedLineHidesOnlyTheToken) {
    GameCommand command = base_command();
    command.server = "play.example.net";
    Args args = build_game_arguments(command);
    std::string line = masked_launch_command(args);
    EXPECT_EQ(line.find("TOKEN-123"), std::string::npos);
    EXPECT_NE(line.find(" --accessToken [REDACTED] --userProperties {} "), std::string::npos);
    EXPECT_EQ(line.rfind("/opt/jre/bin/java -Xmx2G ", 0), 0u);
    // The list itself still carries the token for the game.
    EXPECT_NE(std::find(args.begin(), args.end(), "TOKEN-123"), args.end());
}

TEST(GameOutputFiles, MainFileThenFallback) {
    testing::TempDir dir;
    {
        auto out = open_game_output_file(dir.path(), "kestrune_log.txt", "kestrune_log_alt.txt");
        ASSERT_TRUE(out.has_value());
        ASSERT_EQ(::write(out->fd(), "abc", 3), 3);
    }
    EXPECT_EQ(testing::read_text(dir / "kestrune_log.txt"), "abc");
    // Empty for the next launch, while the earlier game's crash agent, which
    // holds that game's file, still reads its output; a link at the name is
    // replaced, never written through.
    const int earlier = ::open((dir / "kestrune_log.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(earlier, 0);
    testing::TempDir elsewhere;
    testing::write_text(elsewhere / "kept", "not the game's");
    fs::create_symlink(elsewhere / "kept", dir / "kestrune_err.txt");
    {
        auto again = open_game_output_file(dir.path(), "kestrune_log.txt", "kestrune_log_alt.txt");
        auto err = open_game_output_file(dir.path(), "kestrune_err.txt", "kestrune_err_alt.txt");
        ASSERT_TRUE(again.has_value() && err.has_value());
        ASSERT_EQ(::write(again->fd(), "B", 1), 1);
    }
    EXPECT_EQ(testing::read_text(dir / "kestrune_log.txt"), "B");
    char held[8] = {};
    EXPECT_EQ(::pread(earlier, held, sizeof held, 0), 3);
    EXPECT_EQ(std::string(held), "abc");
    ::close(earlier);
    EXPECT_EQ(testing::read_text(elsewhere / "kept"), "not the game's");
    EXPECT_FALSE(fs::is_symlink(dir / "kestrune_err.txt"));
    EXPECT_EQ(fs::status(dir / "kestrune_log.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no temporaries
    fs::remove(dir / "kestrune_err.txt");

    // A main name that cannot be a file sends the stream to the fallback;
    // the other stream is chosen on its own.
    fs::create_directories(dir / "kestrune_log.txt.d");
    auto blocked = open_game_output_file(dir.path(), "kestrune_log.txt.d", "kestrune_log_alt.txt");
    ASSERT_TRUE(blocked.has_value());
    EXPECT_TRUE(fs::exists(dir / "kestrune_log_alt.txt"));
    EXPECT_TRUE(open_game_output_file(dir.path(), "kestrune_err.txt", "kestrune_err_alt.txt").has_value());
    EXPECT_FALSE(fs::exists(dir / "kestrune_err_alt.txt"));

    // Neither can be written: no file, and the game keeps the launcher's stream.
    fs::create_directories(dir / "alt.d");
    EXPECT_FALSE(open_game_output_file(dir.path(), "kestrune_log.txt.d", "alt.d").has_value());

    // With the launcher's standard input closed, the file still does not take
    // its number, which the game's argument pipe needs.
    int saved_stdin = ::dup(STDIN_FILENO);
    ASSERT_GE(saved_stdin, 0);
    ::close(STDIN_FILENO);
    auto above = open_game_output_file(dir.path(), "kestrune_log.txt", "kestrune_log_alt.txt");
    ::dup2(saved_stdin, STDIN_FILENO);
    ::close(saved_stdin);
    ASSERT_TRUE(above.has_value());
    EXPECT_GT(above->fd(), STDERR_FILENO);
}

TEST(CrashAgentLookup, OnlyBesideTheLauncher) {
    testing::TempDir beside, elsewhere;
    testing::TempDir game;
    // An agent in the working folder is never taken.
    testing::write_text(elsewhere / "KestruneCrashAgent", "#!/bin/sh\nexit 0\n");
    ::chmod((elsewhere / "KestruneCrashAgent").c_str(), 0755);
    struct CwdGuard {
        fs::path old = fs::current_path();
        ~CwdGuard() { fs::current_path(old); }
    } guard;
    fs::current_path(elsewhere.path());
    EXPECT_FALSE(spawn_crash_agent(1, game.path(), CompanionLocation{beside.path(), std::nullopt}));
    EXPECT_FALSE(spawn_crash_agent(1, game.path(), CompanionLocation{}));

    // Present but not startable: reported as not started, nothing else tried.
    testing::write_text(beside / "KestruneCrashAgent", "not a program");
    ::chmod((beside / "KestruneCrashAgent").c_str(), 0644);
    EXPECT_FALSE(spawn_crash_agent(1, game.path(), CompanionLocation{beside.path(), std::nullopt}));
}

TEST(GameStart, MissingProgramIsTheStartError) {
    testing::TempDir dir;
    auto started = start_game_process({(dir / "no-such-java").string(), "-version"}, dir.path(), std::nullopt,
                                      std::nullopt, CompanionLocation{testing::build_dir(), std::nullopt});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().rfind("Failed to launch game: ", 0), 0u);
    EXPECT_NE(started.error().find("No such file or directory"), std::string::npos);
}

// The game as start_game_process starts it shows only "java @/proc/self/fd/0":
// the watch and Force Close know it by what the launcher gave it besides its
// arguments, so the same program started by anyone else, or by the launcher
// of another data folder, is neither found nor killed.
TEST(GameProcess, KnownAndKilledByTheLaunchersMarkOnly) {
    testing::TempDir data, elsewhere;
    const fs::path java = data / "jdk" / "bin" / "java";
    fs::create_directories(java.parent_path());
    fs::copy_file(KESTRUNE_FAKE_JAVA, java);
    const Args command = {
        java.string(),        "-Xmx2G",        "-cp",         "client.jar", std::string(GAME_MAIN_CLASS), "--gameDir",
        data.path().string(), "--accessToken", "secret-token"};
    auto game = start_game_process(command, data.path(), std::nullopt, std::nullopt, CompanionLocation{});
    ASSERT_TRUE(game.ok()) << game.error();
    auto other_launchers =
        start_game_process(command, elsewhere.path(), std::nullopt, std::nullopt, CompanionLocation{});
    ASSERT_TRUE(other_launchers.ok()) << other_launchers.error();
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto stranger = start_process({.argv = {java.string(), std::string(JAVA_ARGUMENT_FILE_REFERENCE)},
                                   .working_dir = data.path(),
                                   .stdin_fd = null});
    ::close(null);
    ASSERT_TRUE(stranger) << stranger.error();

    auto entry_of = [](std::uint32_t pid) -> std::optional<ProcessEntry> {
        for (ProcessEntry& entry : SystemProcessTable().list())
            if (entry.pid == pid)
                return entry;
        return std::nullopt;
    };
    struct Case {
        const char* what;
        std::uint32_t pid;
        bool game;
    };
    const Case cases[] = {
        {"the launcher's game", *game, true},
        {"another data folder's game", *other_launchers, false},
        {"the same program and command line, started by another", (*stranger)->pid(), false},
    };
    for (const Case& c : cases) {
        std::optional<ProcessEntry> entry;
        // Until the program has replaced the starting process, it is not yet java.
        ASSERT_TRUE(testing::eventually([&] { return (entry = entry_of(c.pid)) && entry->name == "java"; })) << c.what;
        EXPECT_EQ(entry->command_line, java.string() + " @/proc/self/fd/0") << c.what;
        EXPECT_EQ(is_game_process(*entry, data.path()), c.game) << c.what;
    }
    EXPECT_EQ(find_running_game_pid(SystemProcessTable(is_java_name), data.path()), *game);

    // An id that now names another process is refused, and that process lives on.
    EXPECT_FALSE(kill_game_process((*stranger)->pid(), data.path()));
    EXPECT_FALSE(kill_game_process(*other_launchers, data.path()));
    EXPECT_TRUE(kill_game_process(*game, data.path()));
    EXPECT_FALSE(is_process_alive(*game));
    EXPECT_EQ(find_running_game_pid(SystemProcessTable(is_java_name), data.path()), std::nullopt);
    EXPECT_TRUE(is_process_alive((*stranger)->pid()));
    EXPECT_TRUE(is_process_alive(*other_launchers));

    EXPECT_TRUE(kill_game_process(*other_launchers, elsewhere.path()));
    EXPECT_TRUE(kill_process((*stranger)->pid()));
    EXPECT_EQ((*stranger)->wait().signal, SIGKILL);
}

// The watch and the crash agent beside a real game: a Force Close (the
// launcher's own kill) ends it without a crash report and leaves no file
// behind; the same signal from anyone else is a crash, reported with the
// game's id.
TEST(GameProcess, AForceCloseIsNoCrashAnyOtherKillIs) {
    testing::TempDir data;
    const fs::path java = data / "jdk" / "bin" / "java";
    fs::create_directories(java.parent_path());
    fs::copy_file(KESTRUNE_FAKE_JAVA, java);
    const Args command = {java.string(), std::string(GAME_MAIN_CLASS), "--gameDir", data.path().string()};
    const CompanionLocation agent{testing::build_dir(), std::nullopt};
    auto start = [&]() -> std::uint32_t {
        auto game = start_game_process(command, data.path(), std::nullopt, std::nullopt, agent);
        EXPECT_TRUE(game.ok()) << game.error();
        if (!game.ok())
            return 0;
        // Until the program has replaced the starting process, it is not yet java.
        EXPECT_TRUE(testing::eventually(
            [&] { return find_running_game_pid(SystemProcessTable(is_java_name), data.path()) == *game; }));
        EXPECT_TRUE(testing::eventually([&] { return testing::LaunchWorld::crash_agent_running(*game); }));
        return *game;
    };
    const fs::path report = data / "pending_crash.json";

    const std::uint32_t closed = start();
    ASSERT_NE(closed, 0u);
    EXPECT_TRUE(kill_game_process(closed, data.path()));
    EXPECT_TRUE(testing::eventually([&] { return !testing::LaunchWorld::crash_agent_running(closed); }));
    EXPECT_FALSE(fs::exists(report));
    EXPECT_FALSE(fs::exists(game_stop_request_path(data.path(), closed)));
    EXPECT_FALSE(fs::exists(game_exit_status_path(data.path(), closed)));

    const std::uint32_t killed = start();
    ASSERT_NE(killed, 0u);
    EXPECT_TRUE(kill_process(killed));
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(report); }));
    auto json = nlohmann::json::parse(testing::read_text(report));
    EXPECT_EQ(json["title"], "Minecraft crashed (signal 9: Killed)");
    EXPECT_EQ(json["pid"], killed);
    EXPECT_TRUE(testing::eventually([&] { return !testing::LaunchWorld::crash_agent_running(killed); }));
}

// ---------------------------------------------------------------------------
// End files left by earlier games

namespace {

std::uint32_t read_number(const char* path) {
    return static_cast<std::uint32_t>(std::stoul(testing::read_text(path)));
}

}  // namespace

// An earlier game with the id the new game gets left both end files (its
// agent was killed before it read them): the launch clears them, and the new
// game's crash is reported. The id is known only once the game runs, so the
// ids handed out next each get an earlier game's files.
TEST(GameProcess, ANewGameClearsWhatAnEarlierGameWithItsIdLeft) {
    testing::TempDir data;
    const fs::path java = testing::copy_fake_java(data.path());
    const Args command = {java.string(), std::string(GAME_MAIN_CLASS), "--gameDir", data.path().string()};
    const CompanionLocation agent{testing::build_dir(), std::nullopt};
    const std::uint32_t pid_max = read_number("/proc/sys/kernel/pid_max");
    constexpr std::uint32_t WINDOW = 2048;
    const fs::path report = data / "pending_crash.json";

    std::uint32_t game = 0;
    for (int attempt = 0; attempt < 5 && game == 0; ++attempt) {
        const std::uint32_t last = read_number("/proc/sys/kernel/ns_last_pid");
        std::vector<std::uint32_t> next;
        for (std::uint32_t i = 1; i <= WINDOW; ++i) {
            // Past the highest id, ids start again above the kernel's reserved ones.
            std::uint32_t pid = last + i < pid_max ? last + i : last + i - pid_max + 300;
            next.push_back(pid);
            testing::write_text(game_exit_status_path(data.path(), pid), "exit 0\n");
            testing::write_text(game_stop_request_path(data.path(), pid), "stop\n");
        }
        auto started = start_game_process(command, data.path(), std::nullopt, std::nullopt, agent);
        ASSERT_TRUE(started.ok()) << started.error();
        if (std::find(next.begin(), next.end(), *started) != next.end()) {
            game = *started;
            break;
        }
        // Too many other processes started in between: stop this one and try again.
        ASSERT_TRUE(testing::eventually([&] { return kill_game_process(*started, data.path()); }));
        EXPECT_TRUE(testing::eventually([&] { return !testing::LaunchWorld::crash_agent_running(*started); }));
        std::error_code ec;
        fs::remove(report, ec);
    }
    ASSERT_NE(game, 0u) << "no game got one of the ids prepared for it";
    EXPECT_FALSE(fs::exists(game_exit_status_path(data.path(), game)));
    EXPECT_FALSE(fs::exists(game_stop_request_path(data.path(), game)));

    ASSERT_TRUE(testing::eventually(
        [&] { return find_running_game_pid(SystemProcessTable(is_java_name), data.path()) == game; }));
    EXPECT_TRUE(testing::eventually([&] { return testing::LaunchWorld::crash_agent_running(game); }));
    EXPECT_TRUE(kill_process(game));
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(report); }));
    auto json = nlohmann::json::parse(testing::read_text(report));
    EXPECT_EQ(json["title"], "Minecraft crashed (signal 9: Killed)");
    EXPECT_EQ(json["pid"], game);
    EXPECT_TRUE(testing::eventually([&] { return !testing::LaunchWorld::crash_agent_running(game); }));
}

// The start-up sweep of end files: those of a game of this folder that still
// runs stay (a launcher started again beside it); those of ended games, and
// of another folder's game, go; other names are not end files.
TEST(GameEndSweep, EndedGamesFilesGoARunningGamesStay) {
    testing::TempDir data, elsewhere;
    const fs::path java = testing::copy_fake_java(data.path());
    const Args command = {java.string(), std::string(GAME_MAIN_CLASS)};
    auto running = start_game_process(command, data.path(), std::nullopt, std::nullopt, CompanionLocation{});
    ASSERT_TRUE(running.ok()) << running.error();
    auto other = start_game_process(command, elsewhere.path(), std::nullopt, std::nullopt, CompanionLocation{});
    ASSERT_TRUE(other.ok()) << other.error();
    auto ended = start_process({.argv = {"/bin/true"}});
    ASSERT_TRUE(ended.ok()) << ended.error();
    (*ended)->wait();
    ASSERT_TRUE(testing::eventually(
        [&] { return find_running_game_pid(SystemProcessTable(is_java_name), data.path()) == *running; }));
    ASSERT_TRUE(testing::eventually(
        [&] { return find_running_game_pid(SystemProcessTable(is_java_name), elsewhere.path()) == *other; }));

    for (std::uint32_t pid : {*running, *other, (*ended)->pid()}) {
        testing::write_text(game_exit_status_path(data.path(), pid), "exit 0\n");
        testing::write_text(game_stop_request_path(data.path(), pid), "stop\n");
    }
    const char* not_end_files[] = {".game-exit-", ".game-exit-12a", ".game-stop-0", "game-exit-5", ".game-exit-5.tmp"};
    for (const char* name : not_end_files)
        testing::write_text(data / name, "x");

    const std::vector<std::uint32_t> in_play =
        game_ids_in_play(SystemProcessTable(wants_game_end_details), data.path());
    EXPECT_EQ(in_play, std::vector<std::uint32_t>{*running});
    EXPECT_EQ(sweep_game_end_files(
                  data.path(),
                  [&](std::uint32_t pid) { return std::find(in_play.begin(), in_play.end(), pid) != in_play.end(); }),
              4);
    EXPECT_TRUE(fs::exists(game_exit_status_path(data.path(), *running)));
    EXPECT_TRUE(fs::exists(game_stop_request_path(data.path(), *running)));
    for (std::uint32_t pid : {*other, (*ended)->pid()}) {
        EXPECT_FALSE(fs::exists(game_exit_status_path(data.path(), pid))) << pid;
        EXPECT_FALSE(fs::exists(game_stop_request_path(data.path(), pid))) << pid;
    }
    for (const char* name : not_end_files)
        EXPECT_TRUE(fs::exists(data / name)) << name;

    EXPECT_TRUE(kill_game_process(*running, data.path()));
    EXPECT_TRUE(kill_game_process(*other, elsewhere.path()));
}

// Which ids the sweep leaves alone, from a made-up process table: a game of
// this folder, and the game a crash agent of this folder still waits on
// (after its game has ended it still has the exit file to read).
TEST(GameEndSweep, IdsInPlayAreRunningGamesAndThoseTheirAgentsWatch) {
    struct Table final : ProcessTable {
        std::vector<ProcessEntry> entries;
        std::vector<ProcessEntry> list() const override { return entries; }
    } table;
    const fs::path data = "/home/u/.kestrune data";
    const std::string agent = "/opt/kestrune/KestruneCrashAgent";
    table.entries = {
        {10, "java", "java @/proc/self/fd/0", data.string()},
        {11, "java", "java @/proc/self/fd/0", "/home/u/.kestrune"},
        {12, CRASH_AGENT_PROGRAM,
         agent + " --pid 500 --game-dir " + data.string() + " --start-time 1 --game-start 9 --secrets stdin",
         std::nullopt},
        {13, CRASH_AGENT_PROGRAM, agent + " --pid 600 --game-dir " + data.string() + "2 --start-time 1", std::nullopt},
        {14, CRASH_AGENT_PROGRAM, agent + " --pid 10 --game-dir " + data.string() + "/ --start-time 1", std::nullopt},
        {15, "bash", "bash --pid 700 --game-dir " + data.string() + " --start-time 1", std::nullopt},
        {16, CRASH_AGENT_PROGRAM, agent + " --pid 8x --game-dir " + data.string() + " --start-time 1", std::nullopt},
        {17, CRASH_AGENT_PROGRAM, agent + " --pid 99999999999 --game-dir " + data.string() + " --start-time 1",
         std::nullopt},
    };
    EXPECT_EQ(game_ids_in_play(table, data), (std::vector<std::uint32_t>{10, 500}));
}

}  // namespace
}  // namespace kestrune
