#include "launcher_fixture.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include <fmt/format.h>

#include "fakes/fake_world.hpp"
#include "support/process_tree.hpp"

namespace kestrune::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void LauncherFixture::prepare(const net::OutsideWorld& world) {
    // What the launcher leaves behind when it ends comes to this process,
    // where stop() finds it by the parent chain.
    become_subreaper();
    ASSERT_TRUE(fs::exists(build_dir() / "kestrune"));
    ASSERT_TRUE(fakes::write_endpoints_file(endpoints, world));
    // The system's opener, first on PATH: it only notes what it was given.
    fs::create_directories(tools / "bin");
    write_text(tools / "bin" / "xdg-open", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{}'\n", opened.string()));
    fs::permissions(tools / "bin" / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    path_env_.emplace("PATH", ((tools / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str());
    endpoints_env_.emplace("KESTRUNE_ENDPOINTS", endpoints.c_str());
    // A Java 25 installed on the machine would be found before the
    // download; the fake one here is found first, wherever this runs. It is
    // the fake world's compiled game, so that its process is a "java" as a
    // real runtime's is and Force Close meets it for real.
    fs::create_directories(tools / "jdk" / "bin");
    fs::copy_file(KESTRUNE_FAKE_JAVA, tools / "jdk" / "bin" / "java");
    fs::permissions(tools / "jdk" / "bin" / "java", fs::perms::owner_all);
    java_env_.emplace("JAVA_HOME", (tools / "jdk").c_str());
    dump_env_.emplace("KESTRUNE_UI_DUMP", dump.path().c_str());
    report_env_.emplace("KESTRUNE_WINDOW_THREAD_REPORT", window_thread_report.c_str());
    const char* keep = std::getenv("KESTRUNE_E2E_SHOTS");
    if (keep && *keep)
        shots = keep;
    fs::create_directories(shots);
}

void LauncherFixture::start(const std::string& settings) {
    fs::remove(dump.path());
    fs::remove(window_thread_report);
    if (!settings.empty()) {
        fs::create_directories(home.data_dir());
        write_text(home.data_dir() / "launcher.properties", settings);
    }
    launcher = std::make_unique<ChildProgram>((build_dir() / "kestrune").string());
    ASSERT_TRUE(launcher->started());
    ASSERT_TRUE(wait_until([&] { return !(window = find_window(launcher->pid(), "^Kestrune$")).empty(); }))
        << "no launcher window";
}

void LauncherFixture::stop() {
    const bool started = launcher && launcher->started();
    if (launcher && launcher->started() && !launcher->try_wait()) {
        ::kill(launcher->pid(), SIGTERM);
        if (!wait_until([&] { return launcher->try_wait().has_value(); }, 20s))
            ::kill(launcher->pid(), SIGKILL);
        wait_until([&] { return launcher->try_wait().has_value(); }, 20s);
    }
    launcher.reset();
    // Found by the parent chain, and by the private home the test handed
    // down, should a process have left the chain.
    const char* home_env = std::getenv("HOME");
    const std::string home_dir = home_env ? home_env : "";
    const auto ended = end_processes(
        [&] {
            auto found = live_descendants(::getpid());
            for (int pid : home_dir.empty() ? std::vector<int>{} : processes_with_env("HOME", home_dir))
                if (std::find(found.begin(), found.end(), pid) == found.end())
                    found.push_back(pid);
            return found;
        },
        10s);
    for (const auto& line : ended)
        std::printf("[fixture] ended after the launcher: %s\n", line.c_str());
    if (started)
        check_window_thread();
}

void LauncherFixture::check_window_thread() {
    window_thread_watched_ = fs::exists(window_thread_report);
    if (!window_thread_watched_)
        return;
    // The launcher reads its own small files (settings, accounts, the skin
    // library, the crash report's name, in the data folder and, for a report
    // the data folder could not keep, in the runtime folder, its autostart
    // entry) where it changes them, on the window's thread: listed, not
    // failed. A network call, or a read of any other file (the game's folder
    // is in the same home), fails the test.
    const std::string data_files = " " + home.data_dir().string() + "/";
    const std::string kept_crash = " " + (home.root() / "runtime").string() + "/kestrune-crash-";
    const std::string autostart_entry = " " + (home.root() / "config" / "autostart" / "kestrune.desktop").string();
    int own_reads = 0;
    std::istringstream lines(read_text(window_thread_report));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        const bool own_file = line.starts_with("read_") &&
                              (line.find(data_files) != std::string::npos ||
                               line.find(kept_crash) != std::string::npos || line.ends_with(autostart_entry));
        if (own_file) {
            std::printf("[fixture] the window's thread read its own file: %s\n", line.c_str());
            ++own_reads;
        } else {
            ADD_FAILURE() << "blocking call on the window's thread: " << line;
        }
    }
    std::printf("[fixture] own files read on the window's thread: %d\n", own_reads);
    // Read once: a launcher started again reports its own.
    fs::remove(window_thread_report);
}

DumpedElement LauncherFixture::need(std::string_view id, std::chrono::seconds limit) {
    auto element = dump.wait_for(id, limit);
    if (!element) {
        shoot(fmt::format("missing-{}", id));
        ADD_FAILURE() << "never drawn: " << id;
        throw RoadBlocked("road blocked");
    }
    return *element;
}

void LauncherFixture::click(std::string_view id) {
    DumpedElement element = need(id);
    EXPECT_TRUE(element.enabled) << id << " has no press action";
    click_element(window, element);
}

std::optional<Screenshot> LauncherFixture::shoot(const std::string& step) {
    auto shot = capture_window(window, tools / "shot.xwd");
    if (shot)
        shot->write_png(shots / fmt::format("{:02}-{}.png", ++shot_number_, step));
    return shot;
}

std::string LauncherFixture::opened_links() const {
    return fs::exists(opened) ? read_text(opened) : std::string();
}

std::string LauncherFixture::launcher_log() const {
    auto log = home.data_dir() / "logs" / "launcher-latest.log";
    return fs::exists(log) ? read_text(log) : std::string();
}

}  // namespace kestrune::testing
