#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "platform/process_control.hpp"
#include "platform/spawn.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::TempDir;

class FakeProcessTable : public ProcessTable {
  public:
    explicit FakeProcessTable(std::vector<ProcessEntry> entries) : entries_(std::move(entries)) {}
    std::vector<ProcessEntry> list() const override { return entries_; }

  private:
    std::vector<ProcessEntry> entries_;
};

// Polls `condition` until it holds or a generous limit passes.
template <class Fn>
bool eventually(Fn condition) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// The game is known by the marker in its environment: its command line holds
// nothing but the argument file, and anyone may start a program whose command
// line holds the client's names.
TEST(GameProcessMatcher, Table) {
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        const char* command_line;
        std::optional<std::string> marker;
        bool game;
    };
    const Case cases[] = {
        {"java", "/jdk/bin/java @/proc/self/fd/0", "/home/u/.kestrune", true},
        {"JAVAW", "javaw @/proc/self/fd/0", "/home/u/.kestrune/", true},
        // The client's names in a command line make no game.
        {"java", "java -javaagent:KestruneMixin.jar net.halvorn.kestrune.Main", none, false},
        {"java", "java net.fabricmc.loader.impl.launch.knot.KnotClient --gameDir /home/u/.kestrune", none, false},
        // Another data folder's game is not this launcher's.
        {"java", "java @/proc/self/fd/0", "/home/other/.kestrune", false},
        {"java", "java @/proc/self/fd/0", "", false},
        // Only Java processes count: the game's helpers inherit the marker.
        {"sh", "sh -c true", "/home/u/.kestrune", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_game_process({1, c.name, c.command_line, c.marker}, "/home/u/.kestrune"), c.game)
            << c.name << " | " << c.command_line << " | " << c.marker.value_or("(none)");
}

TEST(GameProcessMatcher, AnswersTheFirstMatchInTableOrder) {
    const fs::path data = "/home/u/.kestrune";
    FakeProcessTable table({{10, "bash", "", data.string()},
                            {20, "java", "java KestruneMixin", std::nullopt},
                            {30, "java", "java @/proc/self/fd/0", data.string()},
                            {40, "java", "java @/proc/self/fd/0", data.string()}});
    EXPECT_EQ(find_running_game_pid(table, data), 30u);
    EXPECT_EQ(find_running_game_pid(table, "/home/other/.kestrune"), std::nullopt);
}

// A real process named java with the marker, found through /proc, then
// killed; the same program without the marker is neither found nor killed.
TEST(ProcessControl, FindsAndKillsARealGameProcess) {
    TempDir dir;
    fs::path java = dir / "java";
    fs::copy_file("/bin/sleep", java);
    fs::permissions(java, fs::perms::owner_all);
    auto stranger = start_process({.argv = {java.string(), "600"}});
    ASSERT_TRUE(stranger) << stranger.error();
    auto child = start_process({.argv = {java.string(), "600"}, .set_env = {{GAME_MARKER_VARIABLE, dir.path().string()}}});
    ASSERT_TRUE(child) << child.error();
    uint32_t pid = (*child)->pid();

    ASSERT_TRUE(eventually([&] { return find_running_game_pid(SystemProcessTable(is_java_name), dir.path()) == pid; }));
    EXPECT_FALSE(kill_game_process((*stranger)->pid(), dir.path()));
    EXPECT_FALSE(kill_game_process(pid, dir / "elsewhere"));
    EXPECT_TRUE(is_process_alive(pid));
    EXPECT_TRUE(kill_game_process(pid, dir.path()));
    ExitStatus status = (*child)->wait();
    EXPECT_EQ(status.signal, SIGKILL);
    EXPECT_FALSE(is_process_alive(pid));
    EXPECT_FALSE(kill_game_process(pid, dir.path()));
    EXPECT_EQ(find_running_game_pid(SystemProcessTable(is_java_name), dir.path()), std::nullopt);

    EXPECT_TRUE(is_process_alive((*stranger)->pid()));
    EXPECT_TRUE(kill_process((*stranger)->pid()));
    EXPECT_EQ((*stranger)->wait().signal, SIGKILL);
    EXPECT_FALSE(kill_process(pid));
}

TEST(ProcessControl, AnEndedChildNotYetReapedIsNotAlive) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        ::_exit(0);
    // Until it is reaped the child stays in the table as a zombie.
    ASSERT_TRUE(eventually([&] {
        std::string stat = read_text(fmt::format("/proc/{}/stat", pid));
        return stat.find(") Z ") != std::string::npos;
    }));
    EXPECT_FALSE(is_process_alive(static_cast<uint32_t>(pid)));
    EXPECT_FALSE(kill_process(static_cast<uint32_t>(pid)));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
}

TEST(ProcessControl, KillOfAMissingProcessIsFalse) {
    // Above the kernel's largest possible pid (2^22).
    EXPECT_FALSE(kill_process(4194305));
    EXPECT_FALSE(is_process_alive(4194305));
    EXPECT_FALSE(is_process_alive(0));
}

// What a started child gets: its working folder, a session of its own, no
// descriptor beyond stdin/stdout/stderr, not the removed variables, and the
// set ones in place of what it would inherit.
TEST(StartProcess, ChildGetsOnlyWhatItWasGiven) {
    TempDir dir;
    fs::path out_path = dir / "out.txt";
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    // Not close-on-exec: only the spawn's own closing keeps it from the child.
    int leaked = ::open("/dev/null", O_RDONLY);
    testing::ScopedEnv removed("KESTRUNE_REMOVED_VAR", "x");
    testing::ScopedEnv kept("KESTRUNE_KEPT_VAR", "y");
    testing::ScopedEnv replaced("KESTRUNE_SET_VAR", "inherited");

    SpawnOptions options;
    options.argv = {"/bin/sh", "-c",
                    "pwd; ls /proc/$$/fd | tr '\\n' ' '; echo; echo \"${KESTRUNE_REMOVED_VAR-unset} "
                    "${KESTRUNE_KEPT_VAR-unset} $KESTRUNE_SET_VAR\"; tr '\\0' '\\n' < /proc/$$/environ | "
                    "grep -c '^KESTRUNE_SET_VAR='; test \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ && echo leader"};
    options.working_dir = dir.path();
    options.new_session = true;
    options.remove_env = {"KESTRUNE_REMOVED_VAR"};
    options.set_env = {{"KESTRUNE_SET_VAR", "given"}};
    options.stdout_fd = out;
    auto child = start_process(options);
    ::close(out);
    ::close(leaked);
    ASSERT_TRUE(child) << child.error();
    EXPECT_TRUE((*child)->wait().success());
    EXPECT_EQ(read_text(out_path), fs::canonical(dir.path()).string() + "\n0 1 2 \nunset y given\n1\nleader\n");
}

TEST(StartProcess, ReportsWhatCannotStart) {
    TempDir dir;
    testing::write_text(dir / "not-executable", "#!/bin/sh\n");
    const std::string missing = (dir / "missing").string();
    testing::write_text(dir / "tool", "#!/bin/sh\n");
    fs::permissions(dir / "tool", fs::perms::owner_all);
    // Relative paths are refused, even where one would resolve.
    for (const std::string& program :
         {missing, (dir / "not-executable").string(), std::string(), std::string("tool"), std::string("./tool")}) {
        auto child = start_process({.argv = {program}, .working_dir = dir.path()});
        EXPECT_FALSE(child) << program;
    }
    auto bad_dir = start_process({.argv = {"/bin/true"}, .working_dir = dir / "no-such-folder"});
    EXPECT_FALSE(bad_dir);
}

TEST(CaptureOutput, CollectsOutputAndStatus) {
    auto done = capture_output({"/bin/sh", "-c", "echo hello; echo noise >&2; exit 3"}, 30s);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->out, "hello\n");
    EXPECT_EQ(done->status.code, 3);
}

TEST(CaptureOutput, KillsAHangingProgram) {
    TempDir dir;
    fs::path pid_file = dir / "pid";
    auto result = capture_output({"/bin/sh", "-c", "echo $$ > " + pid_file.string() + "; exec sleep 600"}, 300ms);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("did not finish"), std::string::npos) << result.error();
    uint32_t pid = static_cast<uint32_t>(std::stoul(read_text(pid_file)));
    EXPECT_TRUE(eventually([&] { return !is_process_alive(pid); }));
}

TEST(FindProgram, SkipsRelativePathEntries) {
    TempDir dir;
    fs::create_directories(dir / "bin");
    for (const char* where : {"bin/tool", "tool"}) {
        testing::write_text(dir / where, "#!/bin/sh\n");
        fs::permissions(dir / where, fs::perms::owner_all);
    }
    std::error_code ec;
    fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path());
    {
        testing::ScopedEnv path("PATH", (":.:bin:" + (dir / "bin").string()).c_str());
        EXPECT_EQ(find_program("tool"), dir / "bin" / "tool");
    }
    {
        testing::ScopedEnv path("PATH", ".:bin:");
        EXPECT_EQ(find_program("tool"), std::nullopt);
    }
    fs::current_path(old_cwd, ec);
}

}  // namespace
}  // namespace kestrune
