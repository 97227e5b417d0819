// The real program in its command-line modes. The launcher is copied into a
// temporary folder with a fake recovery program beside it, since companion
// programs are only ever taken from beside the executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "fakes/fake_world.hpp"
#include "platform/process_control.hpp"
#include "platform/spawn.hpp"
#include "recovery_fake.hpp"
#include "startup/startup.hpp"
#include "support/name_squatter.hpp"
#include "support/temp_env.hpp"
#include "support/x11_close.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::ScopedEnv;
using testing::ScopedHome;
using testing::TempDir;
using testing::write_text;

struct Finished {
    ExitStatus status;
    std::string out;
    std::string err;
};

class LauncherTest : public ::testing::Test {
  protected:
    ScopedHome home;
    TempDir install;
    // The launchers' working folder, apart from the program's folder.
    TempDir work;
    fs::path exe = install / "kestrune";
    fs::path crash_file = home.data_dir() / "launcher_crash.txt";
    fs::path log_file = home.data_dir() / "logs" / "launcher-latest.log";

    void SetUp() override {
        fs::path built = testing::build_dir() / "kestrune";
        ASSERT_TRUE(fs::exists(built)) << "the kestrune program is not built: " << built;
        std::error_code ec;
        fs::create_hard_link(built, exe, ec);
        if (ec)
            fs::copy_file(built, exe);
        testing::write_fake_recovery(install / "KestruneRecovery");
        // An earlier run's log: only the lock holder may rotate it away.
        write_text(log_file, "earlier run\n");
    }

    // Output goes to "<tag>.out" and "<tag>.err" in the install folder.
    std::shared_ptr<ChildProcess> start(const std::vector<std::string>& args, const std::string& tag = "run") {
        std::vector<std::string> argv{exe.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return start_program(argv, tag);
    }

    // The same for any program (one that starts the launcher in its turn).
    std::shared_ptr<ChildProcess> start_program(const std::vector<std::string>& argv, const std::string& tag) {
        int out = ::open((install / (tag + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int err = ::open((install / (tag + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        auto child = start_process({.argv = argv, .working_dir = work.path(), .stdout_fd = out, .stderr_fd = err});
        ::close(out);
        ::close(err);
        EXPECT_TRUE(child) << child.error();
        return child ? *child : nullptr;
    }

    Finished finish(const std::shared_ptr<ChildProcess>& child, const std::string& tag = "run") {
        Finished done;
        auto status = child->wait_for(120s);
        if (!status) {
            kill_process(child->pid());
            ADD_FAILURE() << "the launcher did not end";
            status = child->wait();
        }
        done.status = *status;
        done.out = read_text(install / (tag + ".out"));
        done.err = read_text(install / (tag + ".err"));
        return done;
    }

    Finished run(const std::vector<std::string>& args, const std::string& tag = "run") {
        auto child = start(args, tag);
        return child ? finish(child, tag) : Finished{};
    }

    // Waits until the current log holds `text`.
    bool log_shows(const std::string& text) {
        return testing::wait_until([&] { return read_text(log_file).find(text) != std::string::npos; });
    }

    // How often the launcher writing `log` was asked to show its window.
    static size_t times_shown(const fs::path& log) {
        const std::string shown = "[Instance] Another start asked to show the window";
        const std::string text = read_text(log);
        size_t n = 0;
        for (size_t at = text.find(shown); at != std::string::npos; at = text.find(shown, at + 1))
            ++n;
        return n;
    }

    // A later start that asked the running launcher to show its window, and
    // had it shown for the `times`th time, and ended quietly.
    void expect_shown_by(const Finished& later, size_t times) {
        EXPECT_EQ(later.status.code, 0) << later.err;
        EXPECT_EQ(later.out, "Kestrune Launcher is already running.\n");
        EXPECT_EQ(later.err, "");
        EXPECT_TRUE(testing::wait_until([&] { return times_shown(log_file) == times; })) << read_text(log_file);
    }

    void clear_recovery_runs() {
        for (const auto& run : testing::recovery_runs(install.path()))
            fs::remove(run);
    }

    // The X id of the visible window titled "Kestrune" of process `pid` once
    // it shows; empty as soon as the process has ended. A search that died
    // of an X error (another test's window gone while it walked the shared
    // display) is asked again.
    static std::string shown_window(std::uint32_t pid) {
        auto xdotool = find_program("xdotool");
        if (!xdotool)
            return "";
        std::string window;
        testing::wait_until([&] {
            auto found = capture_output(
                {xdotool->string(), "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^Kestrune$"},
                10s);
            if (found && found->status.success() && !found->out.empty())
                window = found->out.substr(0, found->out.find('\n'));
            return !window.empty() || !is_process_alive(pid);
        });
        return window;
    }

    // True once process `pid` shows a visible window titled "Kestrune"; false
    // as soon as it has ended.
    static bool window_shown(std::uint32_t pid) { return !shown_window(pid).empty(); }
};

// The pid of a process that has ended: nothing can be writing its temporaries.
pid_t ended_pid() {
    pid_t pid = ::fork();
    if (pid == 0)
        std::_Exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(LauncherTest, RecoveryRequestWithAndWithoutTheDebugConsole) {
    struct Case {
        std::vector<std::string> args;
        bool banner;
    };
    const Case cases[] = {
        {{"--debug", "--recovery"}, true},
        {{"--recovery", "--debug-loading"}, true},
        {{"--recovery"}, false},
        // Flags match exactly: another case or a value is not the flag.
        {{"--DEBUG", "--recovery"}, false},
        {{"--debug=1", "--recovery"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(format_arguments_debug(c.args));
        clear_recovery_runs();
        fs::remove(crash_file);
        Finished done = run(c.args);
        EXPECT_TRUE(done.status.success()) << done.status.code << "/" << done.status.signal << " " << done.err;
        // The log lines logged before the banner stay out of the console.
        EXPECT_EQ(done.out, c.banner ? debug_banner() : "");
        EXPECT_EQ(read_text(crash_file), "Manual recovery requested");
        EXPECT_EQ(testing::wait_for_recovery(install.path()), "args=0\nManual recovery requested");
    }
    // Appended to, never rotated: the recovery request does not own the log.
    std::string log = read_text(log_file);
    EXPECT_TRUE(log.starts_with("earlier run\n")) << log;
    EXPECT_FALSE(fs::exists(log_file.parent_path() / "launcher-1.log"));
    EXPECT_NE(log.find("[DEBUG] [main] Arguments: [\"" + exe.string() + "\", \"--debug\", \"--recovery\"]\n"),
              std::string::npos)
        << log;
}

TEST_F(LauncherTest, ArgumentsAreLoggedInTheirDebuggingForm) {
    Finished done = run({"--recovery", "say \"hi\"", "back\\slash", "tab\there"});
    ASSERT_TRUE(done.status.success());
    EXPECT_NE(read_text(log_file).find("Arguments: [\"" + exe.string() +
                                       R"(", "--recovery", "say \"hi\"", "back\\slash", "tab\there"])"),
              std::string::npos)
        << read_text(log_file);
}

TEST_F(LauncherTest, SecondStartAsksTheRunningLauncherToShowAndEnds) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "the running launcher needs a display (make test provides Xvfb)";
    // A web-view folder left by an older version: removed from the working
    // folder only, not from beside the program.
    const std::string webview = "KestruneLauncher.exe.WebView2";
    write_text(work / webview / "EBWebView" / "Local State", "{}");
    write_text(install / webview / "keep", "");
    // The game's folder kept on another disk: what a killed download left
    // behind the link is someone else's to remove.
    const fs::path game_link = home.data_dir().parent_path() / ".minecraft";
    const fs::path behind_link = home.root() / "disk" / "minecraft" / "assets/objects/ab" /
                                 (".ab12cd.tmp-" + std::to_string(ended_pid()) + "-0");
    write_text(behind_link, "partial");
    fs::create_directory_symlink(home.root() / "disk" / "minecraft", game_link);

    auto first = start({}, "first");
    ASSERT_TRUE(first);
    ASSERT_TRUE(log_shows("[Instance] Listening on ")) << read_text(install / "first.err");
    EXPECT_TRUE(log_shows("[Startup] " + game_link.string() + " is a link: left out of the sweep"));
    EXPECT_TRUE(fs::exists(behind_link));

    Finished second = run({}, "second");
    EXPECT_TRUE(second.status.success()) << second.err;
    EXPECT_EQ(second.out, "Kestrune Launcher is already running.\n");
    EXPECT_TRUE(log_shows("] [DEBUG] [instance] [Instance] Another start asked to show the window"));
    EXPECT_TRUE(is_process_alive(first->pid()));

    // The first launcher rotated the earlier run away; the second only appended.
    EXPECT_EQ(read_text(log_file.parent_path() / "launcher-1.log"), "earlier run\n");
    std::string log = read_text(log_file);
    EXPECT_NE(log.find("Arguments: [\"" + exe.string() + "\"]\n"), log.rfind("Arguments: [\"" + exe.string() + "\"]\n"))
        << log;
    EXPECT_FALSE(fs::exists(log_file.parent_path() / "launcher-2.log"));
    EXPECT_FALSE(fs::exists(crash_file));
    EXPECT_TRUE(testing::wait_until([&] { return !fs::exists(work / webview); }));
    EXPECT_TRUE(fs::exists(install / webview / "keep"));

    kill_process(first->pid());
    first->wait();
}

// Two launchers on two data folders in one session (one runtime folder):
// a later start for either folder reaches its own launcher, never the one
// that started last.
TEST_F(LauncherTest, EachLaterStartReachesTheLauncherOfItsOwnDataFolder) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "the running launchers need a display (make test provides Xvfb)";
    TempDir runtime, other_home;
    ScopedEnv session("XDG_RUNTIME_DIR", runtime.path().c_str());
    const fs::path other_log = other_home / ".kestrune" / "logs" / "launcher-latest.log";

    auto first = start({}, "first");
    ASSERT_TRUE(first);
    ASSERT_TRUE(log_shows("[Instance] Listening on @KestruneLauncher-")) << read_text(install / "first.err");
    std::shared_ptr<ChildProcess> second;
    {
        ScopedEnv appdata("APPDATA", other_home.path().c_str());
        second = start({}, "second");
    }
    ASSERT_TRUE(second);
    ASSERT_TRUE(testing::wait_until([&] {
        return read_text(other_log).find("[Instance] Listening on ") != std::string::npos;
    })) << read_text(install / "second.err");

    struct Case {
        const char* start;
        std::optional<fs::path> appdata;  // nothing: the first launcher's
        size_t first_shown, second_shown;
    };
    const Case cases[] = {
        {"a later start for the first folder", std::nullopt, 1, 0},
        {"a later start for the second folder", other_home.path(), 1, 1},
        {"the first folder again", std::nullopt, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        Finished later;
        {
            std::optional<ScopedEnv> appdata;
            if (c.appdata)
                appdata.emplace("APPDATA", c.appdata->c_str());
            later = run({}, "later");
        }
        EXPECT_EQ(later.status.code, 0) << later.err;
        EXPECT_EQ(later.out, "Kestrune Launcher is already running.\n");
        EXPECT_TRUE(testing::wait_until([&] { return times_shown(log_file) == c.first_shown; })) << read_text(log_file);
        EXPECT_TRUE(testing::wait_until([&] { return times_shown(other_log) == c.second_shown; }))
            << read_text(other_log);
    }
    EXPECT_TRUE(is_process_alive(first->pid()) && is_process_alive(second->pid()));
    for (const auto& launcher : {first, second}) {
        kill_process(launcher->pid());
        launcher->wait();
    }
}

// Every later start for the data folder reaches the running launcher,
// whatever its runtime folder (too long for a socket path, not writable,
// another session's, none) and whichever path leads it to the folder (a
// link, a bind mount).
TEST_F(LauncherTest, EveryLaterStartReachesTheRunningLauncherWhateverItsEnvironment) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "the running launcher needs a display (make test provides Xvfb)";
    TempDir runtimes, linked, mount_point;
    // Longer than the 107 bytes a socket path may have.
    const fs::path long_runtime = runtimes / std::string(120, 'r');
    fs::create_directories(long_runtime);
    ASSERT_GT(long_runtime.native().size(), 108u);
    const fs::path appdata_link = linked / "appdata";
    fs::create_directory_symlink(home.root() / "appdata", appdata_link);

    std::shared_ptr<ChildProcess> first;
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", long_runtime.c_str());
        first = start({}, "first");
    }
    ASSERT_TRUE(first);
    ASSERT_TRUE(log_shows("[Instance] Listening on @KestruneLauncher-")) << read_text(install / "first.err");

    // A bind mount needs a mount namespace of its own and the right to
    // mount in it; without them that case is left out.
    const auto unshare = find_program("unshare");
    const auto bind_mount = [&](const std::string& then) -> std::vector<std::string> {
        return {unshare->string(),
                "--mount",
                "/bin/sh",
                "-c",
                "mount --bind \"$1\" \"$2\" && " + then,
                "sh",
                (home.root() / "appdata").string(),
                mount_point.path().string()};
    };
    bool can_bind = false;
    if (unshare) {
        auto probe = capture_output(bind_mount("exit 0"), 30s);
        can_bind = probe && probe->status.success();
    }
    struct Case {
        const char* start;
        const char* runtime_dir;
        fs::path appdata;  // empty: the first launcher's
        bool bind_mount;   // the data folder's parent bound at `appdata` in a mount namespace of its own
    };
    const Case cases[] = {
        {"the same runtime folder, too long for a socket path", long_runtime.c_str(), {}, false},
        {"a runtime folder that cannot be written", "/proc", {}, false},
        {"another session's runtime folder", (home.root() / "runtime").c_str(), {}, false},
        {"no runtime folder", nullptr, {}, false},
        {"the data folder through a link", "/proc", appdata_link, false},
        {"the data folder through a bind mount", nullptr, mount_point.path(), true},
    };
    size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime_dir);
        std::optional<ScopedEnv> appdata;
        if (!c.appdata.empty())
            appdata.emplace("APPDATA", c.appdata.c_str());
        Finished later;
        if (c.bind_mount) {
            if (!can_bind) {
                std::printf("[  skipped ] %s: no bind mount in a mount namespace of its own here\n", c.start);
                continue;
            }
            auto argv = bind_mount("exec \"$3\"");
            argv.push_back(exe.string());
            auto child = start_program(argv, "later");
            ASSERT_TRUE(child);
            later = finish(child, "later");
        } else {
            later = run({}, "later");
        }
        expect_shown_by(later, ++expected);
    }
    EXPECT_TRUE(is_process_alive(first->pid()));
    EXPECT_FALSE(fs::exists(long_runtime / "KestruneLauncherSingleInstance.lock"));
    kill_process(first->pid());
    first->wait();
}

// A holder that does not answer (still starting, or unable to listen): the
// later start says so, naming the socket it asked, and ends with status 1.
TEST_F(LauncherTest, ALaterStartThatGetsNoAnswerSaysSo) {
    const fs::path lock = home.data_dir() / "KestruneLauncherSingleInstance.lock";
    fs::create_directories(home.data_dir());
    int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(held, &st), 0);
    Finished later = run({}, "later");
    ::close(held);
    EXPECT_EQ(later.out, "Kestrune Launcher is already running.\n");
    EXPECT_EQ(later.status.code, 1);
    EXPECT_EQ(later.err, fmt::format("The running launcher could not be asked to show its window (no answer on "
                                     "@KestruneLauncher-{}-{:x}-{:x}).\n",
                                     ::geteuid(), st.st_dev, st.st_ino));
}

// Whatever happens to the data folder's files, one launcher runs on it: its
// lock file deleted or replaced while it runs, and the socket names another program
// could know ahead (an earlier launcher's, the one older versions made from
// the lock file) bound before it started. Every later start still shows it.
TEST_F(LauncherTest, ALaterStartShowsTheRunningLauncherWhateverBecameOfItsFiles) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "the running launcher needs a display (make test provides Xvfb)";
    const fs::path lock = home.data_dir() / "KestruneLauncherSingleInstance.lock";
    write_text(lock, "");
    struct stat st {};
    ASSERT_EQ(::stat(lock.c_str(), &st), 0);
    const std::string earlier = fmt::format("KestruneLauncher-{}-{}", ::geteuid(), std::string(32, 'e'));
    write_text(home.data_dir() / "KestruneLauncherShowSocket.name", earlier);
    testing::NameSquatter on_earlier(earlier),
        on_older(fmt::format("KestruneLauncher-{}-{:x}-{:x}", ::geteuid(), st.st_dev, st.st_ino));
    ASSERT_TRUE(on_earlier.bound() && on_older.bound());

    auto first = start({}, "first");
    ASSERT_TRUE(first);
    ASSERT_TRUE(log_shows("[Instance] Listening on @KestruneLauncher-")) << read_text(install / "first.err");
    EXPECT_EQ(read_text(log_file).find("@" + earlier), std::string::npos);
    struct Case {
        const char* start;
        void (*before)(const fs::path& lock);
    };
    const Case cases[] = {
        {"the lock file deleted", [](const fs::path& lock) { fs::remove(lock); }},
        {"another file in its place", [](const fs::path& lock) { write_text(lock, ""); }},
    };
    size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        c.before(lock);
        Finished later = run({}, "later");
        expect_shown_by(later, ++expected);
    }
    EXPECT_TRUE(is_process_alive(first->pid()));
    kill_process(first->pid());
    first->wait();
}

// Without a display the start fails loudly instead of running invisibly with
// the lock held; the next start, with a display, gets its window.
TEST_F(LauncherTest, WithoutADisplayTheStartFailsAndReleasesTheLock) {
    // What writers and downloads killed mid-write left, in every folder
    // written that way; and a data folder someone opened to others.
    const std::string dead = std::to_string(ended_pid());
    const fs::path stale[] = {
        home.data_dir() / (".launcher.properties.tmp-" + dead + "-7"),
        home.data_dir() / "mods" / (".Wexa-1.1.0.jar.tmp-" + dead + "-0"),
        home.data_dir() / "mods" / (".kestrune-verified.json.tmp-" + dead + "-3"),
        home.data_dir() / "saved_skins" / (".skins.json.tmp-" + dead + "-1"),
    };
    for (const auto& file : stale)
        write_text(file, "partial");
    const fs::path live = home.data_dir() / "mods" / (".KestruneMixin.jar.tmp-" + std::to_string(getpid()) + "-0");
    write_text(live, "still being written");
    fs::permissions(home.data_dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    Finished failed;
    {
        ScopedEnv x11("DISPLAY", nullptr);
        ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
        failed = run({}, "headless");
    }
    EXPECT_EQ(failed.status.signal, 0);
    EXPECT_EQ(failed.status.code, 1);
    EXPECT_NE(failed.err.find("a display is needed"), std::string::npos) << failed.err;
    const std::string crash = read_text(crash_file);
    EXPECT_TRUE(crash.starts_with("Launcher encountered an initialization error:\nthe window system could not start"))
        << crash;
    auto recovery = testing::wait_for_recovery(install.path());
    EXPECT_EQ(recovery, "args=0\n" + crash);
    // The lock holder cleared what killed writers had left, and only that.
    for (const auto& file : stale)
        EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(fs::status(home.data_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(log_file));

    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "the second half needs a display (make test provides Xvfb)";
    auto next = start({}, "next");
    ASSERT_TRUE(next);
    EXPECT_TRUE(window_shown(next->pid())) << read_text(install / "next.err");
    EXPECT_TRUE(is_process_alive(next->pid()));
    kill_process(next->pid());
    next->wait();
}

// A data folder or a lock that cannot be had ends the start: two launchers on
// one data folder would overwrite each other's settings and accounts.
TEST_F(LauncherTest, NoDataFolderOrNoLockIsAClearErrorAndStatusOne) {
    TempDir runtime;
    fs::create_directories(home.data_dir() / "KestruneLauncherSingleInstance.lock");
    struct Case {
        const char* appdata;
        const char* runtime_dir;
        std::string error;
    };
    const Case cases[] = {
        {"/proc/x", nullptr, "Kestrune Launcher cannot start: Failed to create directory /proc/x/.kestrune: "},
        {nullptr, runtime.path().c_str(), "Kestrune Launcher cannot start: cannot open the lock file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::optional<ScopedEnv> appdata;
        if (c.appdata)
            appdata.emplace("APPDATA", c.appdata);
        ScopedEnv runtime_dir("XDG_RUNTIME_DIR", c.runtime_dir);
        // Twice: the second start is refused the same way, it never takes
        // the first for a running launcher nor opens a window of its own.
        for (const char* tag : {"one", "two"}) {
            Finished done = run({}, tag);
            EXPECT_EQ(done.status.signal, 0);
            EXPECT_EQ(done.status.code, 1);
            EXPECT_TRUE(done.err.starts_with(c.error)) << done.err;
            EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 1) << done.err;
            EXPECT_EQ(done.out, "");
        }
    }
    EXPECT_FALSE(fs::exists(crash_file));
}

// `kestrune --debug | head -1` after head has gone: writes to the closed pipe
// fail quietly and the start goes on.
TEST_F(LauncherTest, AClosedStandardOutputEndsNothing) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    auto start_piped = [&](std::vector<std::string> args, const std::string& tag) {
        args.insert(args.begin(), exe.string());
        int err = ::open((install / (tag + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        auto child = start_process({.argv = args, .working_dir = work.path(), .stdout_fd = fds[1], .stderr_fd = err});
        ::close(err);
        return child;
    };

    auto recovery = start_piped({"--debug", "--recovery"}, "recovery");
    ASSERT_TRUE(recovery) << recovery.error();
    auto status = (*recovery)->wait_for(120s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success()) << status->code << "/" << status->signal;
    EXPECT_EQ(read_text(crash_file), "Manual recovery requested");

    if (!std::getenv("DISPLAY")) {
        ::close(fds[1]);
        GTEST_SKIP() << "the running launcher needs a display (make test provides Xvfb)";
    }
    fs::remove(crash_file);
    auto launcher = start_piped({"--debug"}, "launcher");
    ::close(fds[1]);
    ASSERT_TRUE(launcher) << launcher.error();
    EXPECT_TRUE(window_shown((*launcher)->pid())) << read_text(install / "launcher.err");
    EXPECT_TRUE(is_process_alive((*launcher)->pid()));
    EXPECT_FALSE(fs::exists(crash_file));
    kill_process((*launcher)->pid());
    (*launcher)->wait();
}

// `kestrune --debug | less`, the pager paused: standard output, then
// standard error, is a pipe that is full and never read. The window still
// comes, and a close request (the close button, Alt+F4 and the tray's Quit
// end the same way) ends the process.
TEST_F(LauncherTest, AFullPipeNeverReadHoldsNeitherTheWindowNorTheQuit) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "the running launcher needs a display (make test provides Xvfb)";
    // The close button ends the launcher instead of hiding it.
    write_text(home.data_dir() / "launcher.properties", "closeToTray=false\n");
    for (const bool on_error : {false, true}) {
        SCOPED_TRACE(on_error ? "standard error" : "standard output");
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // Filled to the brim; the reading end stays open and is never read.
        const int flags = ::fcntl(fds[1], F_GETFL);
        ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(fds[1], block.data(), block.size()) > 0) {
        }
        ::fcntl(fds[1], F_SETFL, flags);

        const std::string tag = on_error ? "full-err" : "full-out";
        int other = ::open((install / (tag + ".other")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        auto launcher = start_process({.argv = {exe.string(), "--debug"},
                                       .working_dir = work.path(),
                                       .stdout_fd = on_error ? other : fds[1],
                                       .stderr_fd = on_error ? fds[1] : other});
        ::close(other);
        ::close(fds[1]);
        ASSERT_TRUE(launcher) << launcher.error();
        const auto pid = (*launcher)->pid();
        const std::string window = shown_window(pid);
        ASSERT_FALSE(window.empty()) << "the window never showed";
        EXPECT_TRUE(testing::close_window(std::stoul(window)));
        auto status = (*launcher)->wait_for(20s);
        EXPECT_TRUE(status) << "the launcher did not end";
        if (status) {
            EXPECT_EQ(status->code, 0);
        } else {
            kill_process(pid);
            (*launcher)->wait();
        }
        ::close(fds[0]);
    }
}

TEST_F(LauncherTest, PanicOnABackgroundThreadReportsAndTheLauncherGoesOn) {
#ifndef KESTRUNE_TEST_HOOKS
    GTEST_SKIP() << "the test-only panic trigger is not built into this configuration";
#endif
    ScopedEnv trigger(std::string(TEST_PANIC_ENV), "background-thread");
    auto child = start({});
    ASSERT_TRUE(child);

    ASSERT_TRUE(testing::wait_for_recovery(install.path())) << read_text(install / "run.err");
    const std::string crash_head =
        "Kestrune Launcher Panic:\nLocation: unknown location\nError: test panic on a background thread\n\n"
        "Backtrace:\n";
    std::string log = read_text(log_file);
    EXPECT_NE(log.find("] [FATAL] [test-panic] " + crash_head), std::string::npos) << log;

    // The panic ended only its thread: main went on to the window. With a
    // display the window is still up, and the crash file holds the panic.
    // Without one, the runtime's start-up error is reported in its turn (it
    // replaces the crash file) and the launcher ends with status 1. A panic
    // that took the process down would end it by SIGABRT.
    if (is_process_alive(child->pid())) {
        EXPECT_TRUE(read_text(crash_file).starts_with(crash_head)) << read_text(crash_file);
        kill_process(child->pid());
    }
    Finished done = finish(child);
    if (done.status.signal != SIGKILL) {
        EXPECT_EQ(done.status.signal, 0);
        EXPECT_EQ(done.status.code, 1);
        EXPECT_TRUE(read_text(crash_file).starts_with("Launcher encountered an initialization error:\n"));
    }
}

TEST_F(LauncherTest, EndpointsFileIsReadAtStartAndAnUnusableOneStopsIt) {
    const fs::path file = install / "endpoints.properties";
    ScopedEnv endpoints("KESTRUNE_ENDPOINTS", file.c_str());
    struct Case {
        const char* content;  // nullptr: no file at all
        std::string line;
    };
    const Case cases[] = {
        {nullptr, "cannot read endpoints file " + file.string() + ": "},
        // One bad line among good ones is enough.
        {"xsts=http://127.0.0.1:4000\nnonsense=https://x.example\n", "endpoints file: unknown key nonsense"},
        {"xsts=http://xsts.example.com\n", "endpoints file: xsts: refused address http://xsts.example.com"},
        {"pin.modrinth.wexa.fallback_sha512=abc\n",
         "endpoints file: pin.modrinth.wexa.fallback_sha512: refused value \"abc\" (must be 128 hex digits or empty)"},
        {"pin.modrinth.unknown.project_id=x\n", "endpoints file: unknown key pin.modrinth.unknown.project_id"},
        // Pins beside production hosts would weaken a real run's checks.
        {"vendor_objects=http://127.0.0.1:4000\npin.client_jar_sha1=0123456789abcdef0123456789abcdef01234567\n",
         "endpoints file: pin.* keys need every address on this machine (127.0.0.1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove(file);
        if (c.content)
            write_text(file, c.content);
        Finished done = run({"--recovery"});
        EXPECT_EQ(done.status.code, 2);
        EXPECT_EQ(done.status.signal, 0);
        EXPECT_TRUE(done.err.starts_with(c.line)) << done.err;
        EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 1) << done.err;
        // Stopped before anything else: no recovery request was handled.
        EXPECT_FALSE(fs::exists(crash_file));
    }

    // A file of loopback addresses only, with pins, is taken, and the start goes on.
    net::GameFilePins pins;
    pins.client_jar_sha1 = "0123456789abcdef0123456789abcdef01234567";
    pins.replaymod_owner = "replay-porter";
    write_text(file, fakes::endpoints_file_text({fakes::nowhere_endpoints(), pins}));
    Finished done = run({"--recovery"});
    EXPECT_TRUE(done.status.success()) << done.status.code << " " << done.err;
    EXPECT_EQ(read_text(crash_file), "Manual recovery requested");
}

}  // namespace
}  // namespace kestrune
