// The launch road through the real runtime, headless, against the fake
// world: PLAY downloads and starts a fake game while the bar moves, the game
// crashes, the crash agent leaves its report, the clock tick opens the crash
// modal and the log goes to the (fake) paste service once.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/libraries.hpp"
#include "fakes/fake_server.hpp"
#include "launch/launch_test_support.hpp"
#include "platform/process_control.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;

// A headless host that keeps what the runtime asks of the window.
class RecordingHost : public testing::QuietHost {
  public:
    void write_clipboard(const std::string& text) override { clipboard.push_back(text); }
    void show_window() override { ++shown; }
    std::vector<std::string> clipboard;
    int shown = 0;
};

// What the update function saw, at the moments the test asks about.
struct Seen {
    double progress_before_finish = 0;  // the highest launch_progress while launching
    std::optional<LaunchResult> finished;
    std::optional<std::uint32_t> running_after_finish;
    bool modal_opened_with_game = false;
    int upload_jobs = 0;
};

TEST(LaunchRoad, PlayCrashModalAndUploadThroughTheRuntime) {
    AppFixture f;
    fakes::FakeWorld world;
    testing::TempDir tools;
    const std::filesystem::path java = tools / "jdk/bin/java";
    fakes::write_fake_game_java(java, tools.path(), fakes::FakeGame::ExitsWithError);
    fakes::FakeServer paste;
    paste.on("POST", "/1/log", fakes::Reply::json(R"({"success":true,"id":"c9","url":"https://paste.test/c9"})"));

    net::Endpoints endpoints = world.endpoints();
    endpoints.paste_api = paste.origin();
    auto log = f.log;
    auto init = [&, log] {
        auto services = testing::recording_services(log, endpoints);
        services->pins = world.pins();
        services->java_search.vendor_folders = {};
        services->companions.folder = testing::build_dir();
        services->companions.launcher_executable = testing::build_dir() / "kestrune";
        // The game is watched by its id, as in the launcher.
        services->ports.is_process_alive = [](std::uint32_t pid) { return is_process_alive(pid); };
        auto [app, task] = build_app(StartupInputs{{"kestrune"}, 8ULL << 30, services});
        app.current_account = Account{fakes::FAKE_PROFILE_ID, "Steve", "ms-refresh", std::nullopt};
        app.session = AuthResult{fakes::FAKE_PROFILE_ID, "Steve", fakes::FAKE_GAME_TOKEN, "ms-refresh"};
        app.signed_in_ready = true;
        app.backend_status = BackendStatus::Online;
        app.settings.javaPath = java.string();
        return std::pair<LauncherApp, Task>{std::move(app), Task::none()};
    };

    Seen seen;
    auto update = [&seen](LauncherApp& app, AppMessage m) {
        const auto* finish = get_if<msg::LaunchFinished>(&m);
        std::optional<LaunchResult> result = finish ? std::optional(finish->result) : std::nullopt;
        const bool modal_was_open = app.crash_modal_open;
        Task task = update_app(app, std::move(m));
        if (app.launching)
            seen.progress_before_finish = std::max(seen.progress_before_finish, app.launch_progress);
        if (result) {
            seen.finished = std::move(result);
            seen.running_after_finish = app.game_running;
        }
        if (!modal_was_open && app.crash_modal_open)
            seen.modal_opened_with_game = app.game_running.has_value();
        for (const auto& name : task.job_names())
            seen.upload_jobs += name == "crash_upload";
        return task;
    };
    ui::Runtime<LauncherApp, AppMessage> runtime(
        ui::Program<LauncherApp, AppMessage>{init, update, app_subscription, view});
    RecordingHost host;
    runtime.start(host);
    auto run_until = [&](auto done, std::chrono::seconds limit) {
        const auto deadline = ui::Clock::now() + limit;
        while (!done() && ui::Clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            runtime.process(ui::Clock::now());
        }
        return done();
    };

    runtime.queue().push(msg::PlayPressed{});
    ASSERT_TRUE(run_until([&] { return seen.finished.has_value(); }, 120s)) << runtime.state().status_text;
    ASSERT_TRUE(*seen.finished) << seen.finished->error();
    const std::uint32_t pid = **seen.finished;
    EXPECT_GT(pid, 0u);
    EXPECT_EQ(seen.running_after_finish, pid);
    EXPECT_GT(seen.progress_before_finish, 0.0);

    // The game exits 1; its crash agent leaves the report; a clock tick opens the modal.
    ASSERT_TRUE(run_until([&] { return runtime.state().crash_modal_open; }, 60s));
    const LauncherApp& app = runtime.state();
    EXPECT_FALSE(seen.modal_opened_with_game);
    EXPECT_FALSE(app.game_running);
    EXPECT_EQ(app.crash_title, "Minecraft crashed (exit code 1)");
    EXPECT_NE(app.crash_log.find("synthetic failure"), std::string::npos);
    EXPECT_GE(host.shown, 1);

    // Two presses while the first upload runs: one upload, its link on the clipboard.
    runtime.queue().push(msg::UploadCrashLog{});
    runtime.queue().push(msg::UploadCrashLog{});
    ASSERT_TRUE(run_until([&] { return runtime.state().crash_link.has_value(); }, 30s))
        << runtime.state().crash_upload_error.value_or("");
    EXPECT_EQ(seen.upload_jobs, 1);
    EXPECT_EQ(paste.count("/1/log"), 1u);
    EXPECT_EQ(host.clipboard, std::vector<std::string>{"https://paste.test/c9"});
    // The session's token never leaves in the log.
    EXPECT_EQ(paste.requests_to("/1/log").at(0).body.find(fakes::FAKE_GAME_TOKEN), std::string::npos);
    runtime.stop();

    // Nothing of the launch may still write into the private home when it goes.
    EXPECT_TRUE(testing::eventually([&] { return !testing::LaunchWorld::crash_agent_running(pid); }));
    wait_for_asset_flush();
}

}  // namespace
}  // namespace kestrune
