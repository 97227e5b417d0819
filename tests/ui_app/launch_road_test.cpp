// The launch road through the real runtime, headless, against the fake
// world: PLAY downloads and starts a fake game while the bar moves, the game
// crashes, the crash agent leaves its report, the clock tick opens the crash
// modal and the log goes to the (fake) paste service once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <mutex>
#include <thread>

#include "common/game_end.hpp"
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

// The launcher's runtime, signed in, over the fake world and a fake game of
// the given kind, with the real crash agent; `update` sees every message.
struct Road {
    using Update = std::function<Task(LauncherApp&, AppMessage)>;
    using EndpointsOf = std::function<net::Endpoints(fakes::FakeWorld&)>;

    Road(fakes::FakeGame game, Update update, const EndpointsOf& endpoints_of)
        : runtime(ui::Program<LauncherApp, AppMessage>{init(game, endpoints_of), std::move(update), app_subscription,
                                                       view}) {
        runtime.start(host);
    }

    std::function<std::pair<LauncherApp, Task>()> init(fakes::FakeGame game, const EndpointsOf& endpoints_of) {
        fakes::write_fake_game_java(java, tools.path(), game);
        return [this, endpoints = endpoints_of(world), log = f.log] {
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
    }

    template <class Done>
    bool run_until(Done done, std::chrono::seconds limit) {
        const auto deadline = ui::Clock::now() + limit;
        while (!done() && ui::Clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            runtime.process(ui::Clock::now());
        }
        return done();
    }

    AppFixture f;
    fakes::FakeWorld world;
    testing::TempDir tools;
    const std::filesystem::path java = tools / "jdk/bin/java";
    RecordingHost host;
    ui::Runtime<LauncherApp, AppMessage> runtime;
};

TEST(LaunchRoad, PlayCrashModalAndUploadThroughTheRuntime) {
    fakes::FakeServer paste;
    paste.on("POST", "/1/log", fakes::Reply::json(R"({"success":true,"id":"c9","url":"https://paste.test/c9"})"));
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
    Road road(fakes::FakeGame::ExitsWithError, update, [&paste](fakes::FakeWorld& world) {
        net::Endpoints endpoints = world.endpoints();
        endpoints.paste_api = paste.origin();
        return endpoints;
    });
    auto& runtime = road.runtime;
    auto& host = road.host;
    auto run_until = [&](auto done, std::chrono::seconds limit) { return road.run_until(done, limit); };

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
    EXPECT_FALSE(app.crash_not_kept);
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

// The data folder takes no new file while this lives, as on a full disk:
// immutable (root writes anywhere else), or read-only for another user.
class UnwritableFolder {
  public:
    explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        if (::geteuid() != 0) {
            std::filesystem::permissions(folder_,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
                                         std::filesystem::perm_options::replace);
            made_ = true;
            return;
        }
        made_ = set_immutable(true);
    }
    ~UnwritableFolder() {
        if (!made_)
            return;
        if (::geteuid() != 0)
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
        else
            set_immutable(false);
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    bool made() const { return made_; }

  private:
    bool set_immutable(bool on) {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::filesystem::path folder_;
    bool made_ = false;
};

// The data folder's disk fills while the game runs, and the game crashes:
// its agent cannot put the report there, and it still reaches the card,
// which says that it could not be kept on disk.
TEST(LaunchRoad, ACrashTheDataFolderCannotKeepStillReachesTheCard) {
    std::optional<LaunchResult> finished;
    auto update = [&finished](LauncherApp& app, AppMessage m) {
        if (const auto* finish = get_if<msg::LaunchFinished>(&m))
            finished = finish->result;
        return update_app(app, std::move(m));
    };
    Road road(fakes::FakeGame::Lives, update, [](fakes::FakeWorld& world) { return world.endpoints(); });
    road.runtime.queue().push(msg::PlayPressed{});
    ASSERT_TRUE(road.run_until([&] { return finished.has_value(); }, 120s)) << road.runtime.state().status_text;
    ASSERT_TRUE(*finished) << finished->error();
    const std::uint32_t pid = **finished;
    const std::filesystem::path data = road.f.home.data_dir();
    {
        UnwritableFolder full(data);
        if (!full.made()) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            EXPECT_TRUE(testing::eventually([&] { return !testing::LaunchWorld::crash_agent_running(pid); }, 60s));
            GTEST_SKIP() << "the data folder could not be made to refuse new files here";
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
        ASSERT_TRUE(road.run_until([&] { return road.runtime.state().crash_modal_open; }, 60s));
        EXPECT_FALSE(std::filesystem::exists(data / "pending_crash.json"));
    }
    const LauncherApp& app = road.runtime.state();
    // The launcher's watch left the status in the runtime folder too.
    EXPECT_EQ(app.crash_title, "Minecraft crashed (signal 9: Killed)");
    EXPECT_EQ(app.crash_pid, pid);
    ASSERT_TRUE(app.crash_not_kept);
    EXPECT_NE(app.crash_not_kept->find("pending_crash.json"), std::string::npos) << *app.crash_not_kept;
    // Taken from the runtime folder, as from the data folder.
    const auto fallback = pending_crash_fallback_path(data);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->parent_path(), road.f.home.root() / "runtime");
    EXPECT_FALSE(std::filesystem::exists(*fallback));
    for (const auto& left : std::filesystem::directory_iterator(road.f.home.root() / "runtime"))
        EXPECT_FALSE(left.path().filename().string().starts_with("kestrune-")) << left.path();
    road.runtime.stop();
    EXPECT_TRUE(testing::eventually([&] { return !testing::LaunchWorld::crash_agent_running(pid); }));
    wait_for_asset_flush();
}

}  // namespace
}  // namespace kestrune
