// Nothing a test starts outlives it: run-guard names and ends what a command
// left running and fails; the end-to-end fixture's helper ends what came to
// the test process; the fake game ends by itself once its folder is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process_tree.hpp"
#include "support/temp_env.hpp"
#include "support/window_probe.hpp"

extern char** environ;

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Starts a program in `folder`, its output to `output`; 0 when it cannot.
pid_t start_in(const std::vector<std::string>& args, const fs::path& folder, const fs::path& output) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit code, or nothing when it has not ended within `limit`.
std::optional<int> wait_exit(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct GuardCase {
    const char* name;
    // Run by sh in a folder of its own; a process it leaves writes its pid to "left".
    const char* script;
    int code;
    // The command line the guard must name; empty when nothing is left.
    const char* leaked;
};

class Guard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(Guard, NamesEndsAndFailsOnWhatOutlivesTheCommand) {
    const GuardCase& c = GetParam();
    TempDir dir;
    const pid_t guard = start_in({KESTRUNE_RUN_GUARD, "--", "sh", "-c", c.script}, dir.path(), dir / "output");
    ASSERT_GT(guard, 0);
    const auto code = wait_exit(guard, 60s);
    const std::string output = read_text(dir / "output");
    std::printf("%s", output.c_str());
    ASSERT_TRUE(code) << "the guard did not end";
    EXPECT_EQ(*code, c.code) << output;
    if (!*c.leaked) {
        EXPECT_EQ(output.find("run-guard"), std::string::npos) << output;
        return;
    }
    const std::string left = trimmed(read_text(dir / "left"));
    ASSERT_FALSE(left.empty());
    EXPECT_NE(output.find("pid " + left + ": " + c.leaked + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("FAILED"), std::string::npos) << output;
    EXPECT_FALSE(is_alive(std::stoi(left))) << "still running: " << command_line(std::stoi(left));
}

INSTANTIATE_TEST_SUITE_P(
    Commands,
    Guard,
    ::testing::Values(GuardCase{"clean", "true", 0, ""},
                      GuardCase{"failing", "exit 3", 3, ""},
                      GuardCase{"background", "sleep 300 & echo $! > left", 1, "sleep 300"},
                      // In a session of its own, as the launcher starts its game.
                      GuardCase{"own_session", "setsid sleep 301 & echo $! > left", 1, "sleep 301"},
                      // Deaf to SIGTERM: killed after the grace.
                      GuardCase{"ignores_term", "(trap '' TERM; exec sleep 302) & echo $! > left", 1, "sleep 302"},
                      // The command's own failure is kept.
                      GuardCase{"failing_and_leaking", "sleep 303 & echo $! > left; exit 4", 4, "sleep 303"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Guard, GivesTheCommandADisplayOfItsOwnAndEndsIt) {
    TempDir dir;
    const pid_t guard = start_in({KESTRUNE_RUN_GUARD, "--own-display", "--", "sh", "-c",
                                  "echo \"$DISPLAY\" > display; xdotool getdisplaygeometry > geometry; "
                                  "XAUTHORITY=/dev/null xdotool getdisplaygeometry > stranger 2>/dev/null; true"},
                                 dir.path(), dir / "output");
    ASSERT_GT(guard, 0);
    const auto code = wait_exit(guard, 60s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << read_text(dir / "output");
    const std::string display = trimmed(read_text(dir / "display"));
    ASSERT_EQ(display.rfind(':', 0), 0u) << display;
    const char* outer = std::getenv("DISPLAY");
    EXPECT_NE(display, outer ? outer : "");
    EXPECT_EQ(trimmed(read_text(dir / "geometry")), "1280 1024");
    // Only who holds its cookie gets in.
    EXPECT_EQ(trimmed(read_text(dir / "stranger")), "");
    // The server is gone with its lock.
    EXPECT_FALSE(fs::exists("/tmp/.X" + display.substr(1) + "-lock"));
}

// What the end-to-end fixture does after the launcher: an orphan in a
// session of its own comes to the test process, which ends and reaps it.
TEST(EndProcesses, EndsAndReapsWhatCameToThisProcess) {
    ASSERT_TRUE(become_subreaper());
    TempDir dir;
    const pid_t shell = start_in({"sh", "-c", "setsid sleep 304 & echo $! > left"}, dir.path(), dir / "output");
    ASSERT_GT(shell, 0);
    ASSERT_EQ(wait_exit(shell, 30s), 0);
    const int left = std::stoi(trimmed(read_text(dir / "left")));
    ASSERT_TRUE(is_alive(left));
    // The shell may end while its child is still setsid, before the exec of
    // sleep: the name is only the one asked for once the exec is done.
    ASSERT_TRUE(wait_until([&] {
        std::string line = read_text("/proc/" + std::to_string(left) + "/cmdline");
        return line.rfind("sleep", 0) == 0;
    }));
    EXPECT_EQ(live_descendants(::getpid()), std::vector<int>{left});

    const auto ended = end_processes([] { return live_descendants(::getpid()); }, 5s);
    EXPECT_EQ(ended, std::vector<std::string>{"pid " + std::to_string(left) + ": sleep 304"});
    // Reaped, not a zombie of ours.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(left)));
}

// The fake game's three ends: SIGTERM, the crash file, its folder removed
// (a test that forgets it must not leave it running for ever).
TEST(FakeGame, EndsOnTermOnTheCrashFileAndWhenItsFolderIsGone) {
    struct End {
        const char* name;
        int code;
    };
    for (const End& end : {End{"term", 0}, End{"crash-file", 1}, End{"folder-removed", 2}}) {
        SCOPED_TRACE(end.name);
        TempDir dir;
        fs::create_directories(dir / "game");
        const pid_t game = start_in({KESTRUNE_FAKE_JAVA, "--play"}, dir / "game", dir / "output");
        ASSERT_GT(game, 0);
        ASSERT_TRUE(wait_until([&] { return read_text(dir / "output").find("running") != std::string::npos; }));
        const std::string name = end.name;
        if (name == "term")
            ::kill(game, SIGTERM);
        else if (name == "crash-file")
            write_text(dir / "game" / "fake-game-crash", "");
        else
            fs::remove_all(dir / "game");
        const auto code = wait_exit(game, 10s);
        if (!code) {
            ::kill(game, SIGKILL);
            wait_exit(game, 10s);
        }
        EXPECT_EQ(code, end.code) << read_text(dir / "output");
    }
}

}  // namespace
}  // namespace kestrune::testing
