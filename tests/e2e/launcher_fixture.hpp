// What every end-to-end test of the real launcher needs: a home of its own,
// the launcher pointed at a world of local fakes through an endpoints file,
// a system opener that only notes what it was given, a fake Java found
// before any Java of the machine, the drawn-elements file to find things by
// test id, and PNGs of the steps (in the test's folder, or in
// KESTRUNE_E2E_SHOTS when that names a folder). Every launcher it started
// must have made no network call on its window's thread, nor read a file
// there that is not its own (common/window_thread_watch.hpp): stop() fails
// the test for each one.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/endpoints.hpp"
#include "screenshot.hpp"
#include "support/temp_env.hpp"
#include "support/ui_dump.hpp"
#include "support/window_probe.hpp"

namespace kestrune::testing {

class LauncherFixture : public ::testing::Test {
  protected:
    ScopedHome home;
    TempDir tools;
    std::filesystem::path endpoints = tools / "endpoints.properties";
    std::filesystem::path opened = tools / "opened.txt";
    std::filesystem::path shots = tools / "shots";
    std::filesystem::path window_thread_report = tools / "window-thread.txt";
    UiDump dump{tools / "drawn.json"};
    std::unique_ptr<ChildProgram> launcher;
    std::string window;

    // Writes the endpoints file for `world` and sets the environment of the
    // launchers started later. A test calls it from SetUp once it knows it
    // has a display.
    void prepare(const net::OutsideWorld& world);

    void TearDown() override { stop(); }

    // Starts the launcher (with these settings, when given) and waits for its window.
    void start(const std::string& settings = "");
    // Ends the launcher as the session ending would (its close button only
    // hides it to the tray), then everything it started and left running:
    // its game and the game's crash agent live in sessions of their own and
    // outlive it, and must be gone before the test's folders are removed.
    // Each network call its window's thread made, and each read of a file
    // not its own, is a failure.
    void stop();
    // Whether the launcher stopped last watched its window's thread (the
    // test build does; the watch marks it in the report).
    bool window_thread_watched() const { return window_thread_watched_; }

    // The element once drawn; a failure, a PNG and a RoadBlocked when it
    // never comes.
    DumpedElement need(std::string_view id, std::chrono::seconds limit = std::chrono::seconds(60));
    void click(std::string_view id);
    std::optional<Screenshot> shoot(const std::string& step);

    std::string opened_links() const;
    std::string launcher_log() const;

  private:
    void check_window_thread();

    std::optional<ScopedEnv> path_env_, endpoints_env_, dump_env_, java_env_, report_env_;
    bool window_thread_watched_ = false;
    int shot_number_ = 0;
};

// Thrown by need(): the road cannot go on; the failure is already recorded.
struct RoadBlocked : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace kestrune::testing
