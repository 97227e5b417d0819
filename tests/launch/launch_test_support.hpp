// Shared set-up of the launch tests: the game-file fakes, the maker's fakes,
// a fake `java` that records its arguments, and the crash agent of this build.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "fakes/game_fakes.hpp"
#include "fakes/game_fixture.hpp"
#include "fakes/kestrune_fakes.hpp"
#include "launch/launch.hpp"
#include "platform/process_control.hpp"
#include "support/temp_env.hpp"

namespace kestrune::testing {

inline constexpr const char* SESSION_UUID = "01234567-89ab-cdef-0123-456789abcdef";
inline constexpr const char* SESSION_BARE_UUID = "0123456789abcdef0123456789abcdef";
inline constexpr const char* SESSION_TOKEN = "eyJ-game-access-token-SECRET-4711";

inline AuthResult test_session() {
    return AuthResult{SESSION_UUID, "Steve", SESSION_TOKEN, "refresh-token-SECRET"};
}

// Waits on a condition with a generous limit, never on a fixed sleep.
template <class F>
bool eventually(F condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// is_process_alive, where a process that vanishes in the middle of the
// /proc read makes the reader throw: asked again then.
inline bool still_alive(std::uint32_t pid) {
    try {
        return is_process_alive(pid);
    } catch (const std::exception&) {
        return true;
    }
}

using fakes::FakeGame;

#ifdef KESTRUNE_FAKE_JAVA
// The fake game as a runtime's bin/java in `data`; a game started from it runs
// until killed, or crashes when "fake-game-crash" appears in its working folder.
inline std::filesystem::path copy_fake_java(const std::filesystem::path& data) {
    const std::filesystem::path java = data / "jdk" / "bin" / "java";
    std::filesystem::create_directories(java.parent_path());
    std::filesystem::copy_file(KESTRUNE_FAKE_JAVA, java);
    return java;
}
#endif

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline const fakes::GameFixture& launch_fixture() {
    static const fakes::GameFixture fixture = fakes::GameFixture::make(12, 256);
    return fixture;
}

// Everything a launch reaches, as fakes; constructed inside a private home.
struct LaunchWorld {
    fakes::GameServices services{launch_fixture()};
    fakes::KestruneFakes kestrune;
    TempDir tools;
    std::filesystem::path java = tools / "jdk/bin/java";
    std::filesystem::path data = app_data_dir(APP_DIR_NAME);
    LaunchEnvironment environment;
    LauncherSettings settings;

    explicit LaunchWorld(FakeGame game = FakeGame::Lives) {
        fakes::write_fake_game_java(java, tools.path(), game);
        environment.endpoints = kestrune.endpoints(services.endpoints());
        environment.pins = launch_fixture().pins();
        environment.java_search.vendor_folders = {};
        environment.companions.folder = build_dir();
        environment.companions.launcher_executable = build_dir() / "kestrune";
        settings.javaPath = java.string();
    }

    // Games still running are stopped, and their crash agents seen to end,
    // before the folders go away.
    ~LaunchWorld() {
        stop_game();
        for (std::uint32_t pid : started) {
            EXPECT_TRUE(eventually([&] { return !still_alive(pid); })) << pid;
            EXPECT_TRUE(eventually([&] { return !crash_agent_running(pid); })) << pid;
        }
    }

    static bool crash_agent_running(std::uint32_t pid) {
        const std::string mark = "--pid " + std::to_string(pid) + " ";
        std::vector<ProcessEntry> processes;
        try {
            processes = SystemProcessTable().list();
        } catch (const std::exception&) {
            return true;  // a process vanished mid-read; look again
        }
        for (const auto& entry : processes) {
            if (entry.name == "KestruneCrashAgent" && entry.command_line.find(mark) != std::string::npos &&
                still_alive(entry.pid))
                return true;
        }
        return false;
    }

    LaunchResult remember(LaunchResult result) {
        if (result)
            started.push_back(*result);
        return result;
    }

    LaunchResult launch(bool is_beta = false, std::optional<std::string> server = std::nullopt) {
        return remember(launch_game(test_session(), is_beta, settings, {}, server, environment));
    }

    std::vector<std::uint32_t> started;

    std::filesystem::path argv_file() const { return tools / "argv.txt"; }
    std::vector<std::string> game_argv() const { return read_lines(argv_file()); }
    void stop_game() const { write_text(tools / "stop", ""); }
    std::size_t download_requests() const {
        return services.vendor.requests().size() + services.cdn.requests().size() + services.modrinth.requests().size();
    }
};

}  // namespace kestrune::testing
