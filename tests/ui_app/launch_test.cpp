// PLAY and quick join decided from the state, the launch's result with its
// launch action, the force close, the window's close and the crash modal.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "logger/logger.hpp"
#include "ui/app/app_styles.hpp"
#include "ui/app/tasks.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

using testing::AppFixture;
using testing::as;

Account account(std::string uuid, std::string name, std::string token) {
    return Account{std::move(uuid), std::move(name), std::move(token), std::nullopt};
}

PlayerBanInfo ban(bool banned, std::optional<std::string> reason = std::nullopt) {
    PlayerBanInfo info;
    info.banned = banned;
    info.reason = std::move(reason);
    return info;
}

// The action of a task that holds exactly one.
template <class A>
const A* only_action(const Task& task) {
    if (task.actions().size() != 1)
        return nullptr;
    return std::get_if<A>(&task.actions()[0]);
}

// The one job of `task`, run on this thread.
AppMessage run_only_job(const Task& task) {
    EXPECT_EQ(task.jobs().size(), 1u);
    return task.jobs().at(0).run();
}

// Alex, signed in, nothing running, the backend online.
LauncherApp ready_app(AppFixture& f) {
    LauncherApp app = f.app();
    app.current_account = account("a1", "Alex", "r");
    app.session = AuthResult{"a1", "Alex", "acc", "r"};
    app.signed_in_ready = true;
    app.backend_status = BackendStatus::Online;
    app.is_beta_tester = true;
    app.beta_warning_open = true;
    return app;
}

// ---------------------------------------------------------------------------
// PLAY

TEST(Play, DecisionTable) {
    auto launch_blocked = [] {
        PlayerBanInfo b = ban(true, std::string("  cheating  "));
        b.restrictions.block_game_launch = true;
        return b;
    };
    auto beta_blocked = [] {
        PlayerBanInfo b = ban(true);
        b.block_beta_versions = true;
        return b;
    };
    auto flags_without_ban = [] {
        PlayerBanInfo b = ban(false, std::string("x"));
        b.block_game_launch = b.block_beta_versions = true;
        return b;
    };
    struct Case {
        const char* name;
        bool beta;  // BetaWarningContinue instead of PlayPressed
        std::function<void(LauncherApp&)> setup;
        std::string status;  // "-" unchanged
        std::vector<std::string> jobs;
    } cases[] = {
        {"game running", false, [](LauncherApp& a) { a.game_running = 7; }, "-", {}},
        {"backend offline", true, [](LauncherApp& a) { a.backend_status = BackendStatus::Offline; }, "-", {}},
        {"launch under way", false, [](LauncherApp& a) { a.launch_busy = a.launching = true; }, "-", {}},
        {"beta without being a tester",
         true,
         [](LauncherApp& a) { a.is_beta_tester = false; },
         "Access to Beta versions is restricted to authorized testers.",
         {}},
        {"launch blocked",
         false,
         [&](LauncherApp& a) { a.ban_info = launch_blocked(); },
         "Game launch blocked by staff: cheating",
         {}},
        {"beta blocked",
         true,
         [&](LauncherApp& a) { a.ban_info = beta_blocked(); },
         "Beta version access blocked by staff: Access restricted by staff",
         {}},
        {"beta block, release launch",
         false,
         [&](LauncherApp& a) { a.ban_info = beta_blocked(); },
         "Preparing game engine...",
         {"launch"}},
        {"flags without a ban",
         true,
         [&](LauncherApp& a) { a.ban_info = flags_without_ban(); },
         "Preparing game engine...",
         {"launch"}},
        {"no session, no account",
         false,
         [](LauncherApp& a) {
             a.session.reset();
             a.current_account.reset();
         },
         "Not logged in",
         {}},
        {"no session", false, [](LauncherApp& a) { a.session.reset(); }, "Authenticating Alex...", {"launch_auth"}},
        {"signed in", false, [](LauncherApp&) {}, "Preparing game engine...", {"launch"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        LauncherApp app = ready_app(f);
        app.status_text = "before";
        app.launch_progress = 0.5;
        c.setup(app);
        const bool was_busy = app.launch_busy;
        Task task = c.beta ? update_app(app, msg::BetaWarningContinue{}) : update_app(app, msg::PlayPressed{});
        EXPECT_EQ(app.status_text, c.status == "-" ? "before" : c.status);
        EXPECT_EQ(task.job_names(), c.jobs);
        // Nothing at all happens to a refused press; the warning stays open.
        EXPECT_EQ(app.beta_warning_open, c.status == "-");
        const bool launches = c.jobs == std::vector<std::string>{"launch"};
        EXPECT_EQ(app.launching, launches || was_busy);
        EXPECT_EQ(app.login_in_progress, c.jobs == std::vector<std::string>{"launch_auth"});
        if (launches) {
            EXPECT_EQ(app.launch_progress, 0);
            EXPECT_TRUE(app.launch_progress_cell);
        }
    }
}

TEST(Play, BetaButtonOpensTheWarningForTestersOnly) {
    AppFixture f;
    LauncherApp app = ready_app(f);
    app.beta_warning_open = false;
    update_app(app, msg::PlayBetaPressed{});
    EXPECT_TRUE(app.beta_warning_open);
    update_app(app, msg::BetaWarningCancel{});
    EXPECT_FALSE(app.beta_warning_open);
    app.is_beta_tester = false;
    update_app(app, msg::PlayBetaPressed{});
    EXPECT_FALSE(app.beta_warning_open);
    EXPECT_EQ(app.status_text, "Access to Beta versions is restricted to authorized testers.");
    app.status_text.clear();
    app.game_running = 3;
    app.is_beta_tester = true;
    update_app(app, msg::PlayBetaPressed{});
    EXPECT_FALSE(app.beta_warning_open);
    EXPECT_EQ(app.status_text, "");
}

// ---------------------------------------------------------------------------
// quick join

TEST(QuickJoin, DecisionTable) {
    auto flagged = [](bool banned, std::optional<std::string> reason, bool launch, bool multiplayer, bool beta) {
        PlayerBanInfo b = ban(banned, std::move(reason));
        b.block_game_launch = launch;
        b.block_multiplayer = multiplayer;
        b.block_beta_versions = beta;
        return b;
    };
    // Only the top-level flags count here, not the restrictions object.
    PlayerBanInfo nested = ban(true);
    nested.restrictions.block_multiplayer = true;
    struct Case {
        const char* name;
        bool beta;
        std::function<void(LauncherApp&)> setup;
        std::string status;  // "-" unchanged
        std::vector<std::string> jobs;
        bool browser_open;
    } cases[] = {
        {"backend offline", false, [](LauncherApp& a) { a.backend_status = BackendStatus::Offline; }, "-", {}, true},
        // Refused with the reason (its buttons are disabled then, but a press may still arrive).
        {"game running", false, [](LauncherApp& a) { a.game_running = 7; }, "Game is running", {}, true},
        {"launch under way",
         false,
         [](LauncherApp& a) { a.launch_busy = a.launching = true; },
         "Launching...",
         {},
         true},
        {"launch blocked",
         false,
         [&](LauncherApp& a) { a.ban_info = flagged(true, "  spam ", true, true, false); },
         "Game launch blocked by staff:   spam ",
         {},
         true},
        {"multiplayer blocked",
         false,
         [&](LauncherApp& a) { a.ban_info = flagged(true, {}, false, true, false); },
         "Multiplayer access blocked by staff: Access restricted by staff",
         {},
         true},
        {"beta blocked",
         true,
         [&](LauncherApp& a) { a.ban_info = flagged(true, "x", false, false, true); },
         "Beta version access blocked by staff: x",
         {},
         true},
        {"beta block, release join",
         false,
         [&](LauncherApp& a) { a.ban_info = flagged(true, "x", false, false, true); },
         "Connecting to play.example.net:25570...",
         {"quick_join"},
         false},
        {"flags without a ban",
         false,
         [&](LauncherApp& a) { a.ban_info = flagged(false, "x", true, true, true); },
         "Connecting to play.example.net:25570...",
         {"quick_join"},
         false},
        {"nested restriction only",
         false,
         [&](LauncherApp& a) { a.ban_info = nested; },
         "Connecting to play.example.net:25570...",
         {"quick_join"},
         false},
        {"no session",
         false,
         [](LauncherApp& a) { a.session.reset(); },
         "Authenticating Alex...",
         {"quick_join_auth"},
         false},
        {"signed out",
         false,
         [](LauncherApp& a) {
             a.session.reset();
             a.current_account.reset();
         },
         "Not logged in",
         {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        LauncherApp app = ready_app(f);
        app.servers_open = true;
        app.status_text = "before";
        c.setup(app);
        Task task = update_app(app, msg::QuickJoin{"play.example.net:25570", c.beta});
        EXPECT_EQ(app.status_text, c.status == "-" ? "before" : c.status);
        EXPECT_EQ(task.job_names(), c.jobs);
        EXPECT_EQ(app.servers_open, c.browser_open);
        if (c.jobs == std::vector<std::string>{"quick_join"}) {
            EXPECT_TRUE(app.launching && app.launch_busy && app.launch_progress_cell);
        }
    }
}

// ---------------------------------------------------------------------------
// the launch's result

TEST(Launch, ResultAndLaunchAction) {
    struct Case {
        const char* name;
        Result<std::uint32_t> result;
        std::string launch_action;
        std::optional<std::uint32_t> running;
        std::string status;
        bool exits;
        bool hides;
    } cases[] = {
        {"failed", make_error("Java not found"), "close_launcher", std::nullopt, "Launch failed: Java not found", false,
         false},
        {"started", std::uint32_t{4242}, "do_nothing", 4242, "", false, false},
        {"started, close", std::uint32_t{4242}, "close_launcher", 4242, "", true, false},
        {"started, background", std::uint32_t{4242}, "keep_in_background", 4242, "", false, true},
        {"no process id", std::uint32_t{0}, "keep_in_background", std::nullopt, "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        LauncherApp app = ready_app(f);
        app.settings.launchAction = c.launch_action;
        update_app(app, msg::PlayPressed{});
        ASSERT_TRUE(app.launching);
        Task task = update_app(app, msg::LaunchFinished{c.result});
        EXPECT_FALSE(app.launching || app.launch_busy || app.launch_progress_cell);
        EXPECT_EQ(app.game_running, c.running);
        EXPECT_EQ(app.status_text, c.status);
        const auto* exit = only_action<ui::action::Exit>(task);
        EXPECT_EQ(exit != nullptr, c.exits);
        if (exit) {
            EXPECT_EQ(exit->code, 0);
        }
        EXPECT_EQ(only_action<ui::action::HideToTray>(task) != nullptr, c.hides);
        EXPECT_EQ(app.hidden_to_tray, c.hides);
    }
}

// The launch stores its session with the accounts; a store that failed (a
// full disk) is said in the window like every other failed accounts save,
// the game going on. A launch that never got that far says nothing about it;
// a later store that goes through ends the notice.
TEST(Launch, ASessionTheLaunchCouldNotStoreIsSaid) {
    AppFixture f;
    LauncherApp app = ready_app(f);
    update_app(app, msg::PlayPressed{});
    const std::string why = "cannot create /data/.accounts.properties.tmp-1-0: No space left on device";
    update_app(app, msg::LaunchFinished{std::uint32_t{4242}, Status(make_error(why))});
    EXPECT_EQ(app.game_running, 4242u);
    ASSERT_EQ(app.file_notices.size(), 1u);
    EXPECT_EQ(app.file_notices[0], (FileNotice{FileNoticeKind::AccountsNotSaved, why}));

    app.game_running.reset();
    update_app(app, msg::PlayPressed{});
    update_app(app, msg::LaunchFinished{make_error("Java not found")});
    EXPECT_EQ(app.file_notices.size(), 1u);

    update_app(app, msg::PlayPressed{});
    update_app(app, msg::LaunchFinished{std::uint32_t{4243}, Status()});
    EXPECT_TRUE(app.file_notices.empty());
}

// The card shows the start of a failure; the launcher's log keeps all of
// it, masked as every line is. The status reads as an error until another
// takes its place.
TEST(Launch, FailureIsLoggedWholeAndShownAsAnError) {
    // The log lives in the program's home: the fixture's own home comes later.
    init_logger();
    const std::filesystem::path log_file = app_data_dir(APP_DIR_NAME) / "logs" / "launcher-latest.log";
    AppFixture f;
    LauncherApp app = ready_app(f);
    update_app(app, msg::PlayPressed{});
    const std::string error = "Failed to download client.jar: HTTP 500 Internal Server Error for http://127.0.0.1/" +
                              std::string(2000, 'c') + R"(/client.jar {"access_token": "s3cr3t-token"})";
    update_app(app, msg::LaunchFinished{make_error(error)});
    const std::string log = testing::read_text(log_file);
    const std::string masked = mask_secrets(error);
    ASSERT_NE(masked, error);
    EXPECT_NE(log.find("[Launch] Launch failed: " + masked + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cr3t-token"), std::string::npos);
    // Whole, whatever the masking does: the 2,000 bytes between are there.
    EXPECT_NE(log.find("127.0.0.1/" + std::string(2000, 'c') + "/client.jar"), std::string::npos);
    EXPECT_EQ(app.status_text, "Launch failed: " + error);
    EXPECT_TRUE(app_status_text_style(app).color == ui::error_text_color().color);

    // The retry's status is no error.
    update_app(app, msg::PlayPressed{});
    EXPECT_TRUE(app_status_text_style(app).color == ui::secondary_text_color().color);
}

// The job's progress reaches the bar through the animation tick, and only
// while the launch runs; the bar never goes back, and the step's own text
// goes under it.
TEST(Launch, ProgressReachesTheBarOnTheAnimationTick) {
    AppFixture f;
    LauncherApp app = ready_app(f);
    update_app(app, msg::PlayPressed{});
    ProgressCell cell = app.launch_progress_cell;
    ASSERT_TRUE(cell);
    const std::pair<const char*, double> reports[] = {
        {"Downloading Kestrune client...", 0.02},
        {"Downloading library: lwjgl-2.9.4.jar", 0.4},
        {"Downloading asset: 0a1b2c3d...", 0.3},  // a late report from a slower worker
        {"Launching...", 0.95},
    };
    std::vector<double> shown;
    for (const auto& [text, fraction] : reports) {
        cell->report(text, fraction);
        EXPECT_TRUE(update_app(app, msg::AnimationTick{}).empty());
        EXPECT_EQ(app.launch_step, text);
        shown.push_back(app.launch_progress);
    }
    EXPECT_EQ(shown, (std::vector<double>{0.02, 0.4, 0.4, 0.95}));
    update_app(app, msg::LaunchFinished{std::uint32_t{9}});
    EXPECT_EQ(app.launch_step, "");
    cell->report("late", 1.0);
    update_app(app, msg::AnimationTick{});
    EXPECT_DOUBLE_EQ(app.launch_progress, 0.95);
    EXPECT_EQ(app.launch_step, "");

    // A new launch starts from 0 with a cell of its own.
    app.game_running.reset();
    update_app(app, msg::PlayPressed{});
    EXPECT_EQ(app.launch_progress, 0);
    EXPECT_NE(app.launch_progress_cell, cell);
}

// The kill and the wait for the game's end run in a Blocking job: the window
// only shows that the game is closing, and takes no second press meanwhile.
TEST(Launch, ForceCloseKillsInAJob) {
    AppFixture f;
    LauncherApp app = ready_app(f);
    update_app(app, msg::OpenForceClose{});
    EXPECT_TRUE(app.force_close_open);
    update_app(app, msg::CancelForceClose{});
    EXPECT_FALSE(app.force_close_open);

    // Without a game only the modal closes.
    update_app(app, msg::OpenForceClose{});
    EXPECT_TRUE(update_app(app, msg::ConfirmForceClose{}).empty());
    EXPECT_FALSE(app.force_close_open || app.force_closing);

    app.game_running = 31;
    update_app(app, msg::OpenForceClose{});
    Task kill = update_app(app, msg::ConfirmForceClose{});
    EXPECT_EQ(kill.job_names(), std::vector<std::string>{"force_close"});
    EXPECT_EQ(kill.jobs().at(0).kind, ui::JobKind::Blocking);
    EXPECT_TRUE(f.log->killed.empty());  // not on the window's thread
    EXPECT_TRUE(app.force_closing && app.force_close_open && app.game_running);
    EXPECT_TRUE(update_app(app, msg::ConfirmForceClose{}).empty());
    update_app(app, msg::CancelForceClose{});
    EXPECT_TRUE(app.force_close_open);
    EXPECT_TRUE(app.force_closing);

    AppMessage finished = run_only_job(kill);
    const auto* result = as<msg::ForceCloseFinished>(finished);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pid, 31u);
    EXPECT_TRUE(result->stopped);
    EXPECT_EQ(f.log->killed, std::vector<std::uint32_t>{31});
    EXPECT_TRUE(update_app(app, finished).empty());
    EXPECT_FALSE(app.game_running || app.force_close_open || app.force_closing);
    EXPECT_EQ(app.status_text, "");
}

// The game counts as stopped only once it is: a game the kill did not reach
// keeps PLAY away (a second game would start beside it) and says so. A
// result for a game the watch no longer follows changes nothing of the game
// it follows now.
TEST(Launch, ForceCloseResultDecidesWhetherTheGameRuns) {
    struct Case {
        const char* what;
        bool still_alive;
        bool kill_refused;
        std::optional<std::uint32_t> running_when_done;  // what the watch has when the job ends
        std::optional<std::uint32_t> running_after;
        const char* status;
    } cases[] = {
        {"killed", false, false, 31, std::nullopt, ""},
        {"the game runs on", true, true, 31, 31, "The game could not be stopped."},
        {"the game had ended by itself", false, true, 31, std::nullopt, ""},
        {"the watch saw it end meanwhile", false, false, std::nullopt, std::nullopt, ""},
        {"the watch follows a newer game", false, false, 32, 32, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppFixture f;
        LauncherApp app = ready_app(f);
        app.game_running = 31;
        if (c.still_alive)
            f.log->alive.insert(31);
        f.log->kill_refused = c.kill_refused;
        update_app(app, msg::OpenForceClose{});
        AppMessage finished = run_only_job(update_app(app, msg::ConfirmForceClose{}));
        app.game_running = c.running_when_done;
        update_app(app, finished);
        EXPECT_FALSE(app.force_close_open || app.force_closing);
        EXPECT_EQ(app.game_running, c.running_after);
        EXPECT_EQ(app.status_text, c.status);
        EXPECT_EQ(update_app(app, msg::PlayPressed{}).job_names().empty(), c.running_after.has_value());
    }
}

// ---------------------------------------------------------------------------
// window

TEST(Window, CloseButton) {
    struct Case {
        bool signing_in;
        bool close_to_tray;
        const char* outcome;  // "nothing", "hide", "exit"
    } cases[] = {
        {true, true, "nothing"},
        {true, false, "nothing"},
        {false, true, "hide"},
        {false, false, "exit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.outcome) + (c.signing_in ? ", signing in" : ""));
        AppFixture f;
        LauncherApp app = f.app();
        app.login_in_progress = c.signing_in;
        app.settings.closeToTray = c.close_to_tray;
        Task task = update_app(app, msg::CloseRequested{});
        const std::string outcome = task.empty()                                     ? "nothing"
                                    : only_action<ui::action::HideToTray>(task)      ? "hide"
                                    : only_action<ui::action::Exit>(task) != nullptr ? "exit"
                                                                                     : "other";
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(app.hidden_to_tray, outcome == "hide");
        if (outcome == "exit") {
            EXPECT_EQ(only_action<ui::action::Exit>(task)->code, 0);
        }
    }
}

// Shown again from the tray (or restored when there was no tray), the window
// runs its timers again; a focus change alone shows nothing.
TEST(Window, ShownAgainFromTheTray) {
    AppFixture f;
    LauncherApp app = f.app();
    update_app(app, msg::CloseRequested{});
    ASSERT_TRUE(app.hidden_to_tray);
    for (auto kind :
         {ui::WindowEvent::Kind::Shown, ui::WindowEvent::Kind::Restored, ui::WindowEvent::Kind::FocusGained}) {
        app.hidden_to_tray = true;
        auto message = map_window_event(ui::WindowEvent{kind, 1});
        ASSERT_TRUE(message);
        Task task = update_app(app, std::move(*message));
        EXPECT_FALSE(app.hidden_to_tray);
        EXPECT_TRUE(only_action<ui::action::ShowWindow>(task));
    }
    EXPECT_TRUE(update_app(app, msg::WindowFocused{}).empty());
}

// Handing a link over runs a program and waits for it a little: the handler
// only returns the job, which does it off the window's thread.
TEST(Window, LinksAndTheUpdateBannerOpenThroughAJob) {
    AppFixture f;
    LauncherApp app = f.app();
    Task open = update_app(app, msg::OpenUrl{"https://example.test/about"});
    EXPECT_EQ(open.job_names(), std::vector<std::string>{"open_url"});
    EXPECT_TRUE(f.log->opened_urls.empty());
    EXPECT_TRUE(as<msg::Noop>(run_only_job(open)));
    EXPECT_EQ(f.log->opened_urls, std::vector<std::string>{"https://example.test/about"});

    update_app(app, msg::UpdateCheckFinished{"2.2.0"});
    app.settings.inAppUpdater = false;
    Task download = update_app(app, msg::DownloadUpdate{});
    EXPECT_EQ(download.job_names(), std::vector<std::string>{"update_handover"});
    EXPECT_TRUE(f.log->update_handovers.empty());
    run_only_job(download);
    ASSERT_EQ(f.log->update_handovers.size(), 1u);
    EXPECT_EQ(f.log->update_handovers[0], std::make_pair(false, std::optional<std::string>("2.2.0")));
    for (const Task* task : {&open, &download})
        EXPECT_EQ(task->jobs().at(0).kind, ui::JobKind::Blocking);
}

// ---------------------------------------------------------------------------
// crash modal

TEST(CrashModal, UploadOnceThenTheLinkOpens) {
    AppFixture f;
    LauncherApp app = f.app();
    app.crash_modal_open = true;
    app.crash_log = "Exception in thread main";

    Task upload = update_app(app, msg::UploadCrashLog{});
    EXPECT_EQ(upload.job_names(), std::vector<std::string>{"crash_upload"});
    EXPECT_TRUE(app.crash_uploading);
    EXPECT_TRUE(update_app(app, msg::UploadCrashLog{}).empty());

    // A failure keeps the modal, and a retry starts again.
    update_app(app, msg::CrashUploadResult{make_error("HTTP 503 Service Unavailable")});
    EXPECT_FALSE(app.crash_uploading);
    EXPECT_EQ(app.crash_upload_error, "HTTP 503 Service Unavailable");
    EXPECT_EQ(update_app(app, msg::UploadCrashLog{}).job_names(), std::vector<std::string>{"crash_upload"});
    EXPECT_FALSE(app.crash_upload_error);

    Task link = update_app(app, msg::CrashUploadResult{std::string("https://paste.test/a1")});
    ASSERT_TRUE(only_action<ui::action::WriteClipboard>(link));
    EXPECT_EQ(only_action<ui::action::WriteClipboard>(link)->text, "https://paste.test/a1");
    Task open = update_app(app, msg::UploadCrashLog{});
    EXPECT_EQ(open.job_names(), std::vector<std::string>{"open_url"});
    run_only_job(open);
    EXPECT_EQ(f.log->opened_urls, std::vector<std::string>{"https://paste.test/a1"});

    EXPECT_EQ(only_action<ui::action::WriteClipboard>(update_app(app, msg::CopyCrashLink{}))->text,
              "https://paste.test/a1");
    EXPECT_EQ(only_action<ui::action::WriteClipboard>(update_app(app, msg::CopyCrashLogs{}))->text,
              "Exception in thread main");
    EXPECT_TRUE(app.crash_logs_copied);

    app.status_text = "x";
    update_app(app, msg::CloseCrashModal{});
    EXPECT_FALSE(app.crash_modal_open || app.crash_link || app.crash_logs_copied || app.crash_uploading);
    EXPECT_EQ(app.crash_log, "");
    EXPECT_EQ(app.status_text, "");
    EXPECT_TRUE(update_app(app, msg::CopyCrashLink{}).empty());
}

// Every report reaches the user and stays until it is closed, and the crash
// just seen is never hidden behind an older card: the card shows the newest
// report that may show (one of an earlier game waits while a newer game
// runs); a newer one takes the card, the older waits again with its link and
// comes back once the newer is closed. The file is gone once read, so nothing
// else holds them.
TEST(CrashModal, TheNewestReportShowsAndTheOthersWaitTheirTurn) {
    AppFixture f;
    LauncherApp app = f.app();
    const auto report = [&](const char* log, std::uint32_t pid, std::string_view started) {
        testing::write_text(
            f.home.data_dir() / "pending_crash.json",
            fmt::format(R"({{"title":"Crashed","log":"{}","pid":{},"start_time":{}}})", log, pid, started));
    };
    const auto tick = [&] { return update_app(app, msg::ClockTick{}); };
    app.game_running = 77;
    f.log->alive.insert(77);

    report("earlier game", 70, "1700000000");
    EXPECT_TRUE(tick().empty());
    EXPECT_FALSE(app.crash_modal_open);
    EXPECT_FALSE(std::filesystem::exists(f.home.data_dir() / "pending_crash.json"));
    EXPECT_TRUE(tick().empty());  // still running
    EXPECT_FALSE(app.crash_modal_open);

    // The newer game ends: the earlier game's report shows, and its upload starts.
    f.log->alive.erase(77);
    EXPECT_TRUE(only_action<ui::action::ShowWindow>(tick()));
    EXPECT_FALSE(app.game_running);
    EXPECT_EQ(app.crash_log, "earlier game");
    EXPECT_EQ(app.crash_pid, 70u);
    EXPECT_EQ(app.crash_started, 1700000000);
    const std::uint64_t earlier = app.crash_id;
    EXPECT_EQ(update_app(app, msg::UploadCrashLog{}).job_names(), std::vector<std::string>{"crash_upload"});

    // Its own report comes after its end, and takes the card.
    report("newer game", 77, "99999999999999");  // no start time: past any clock
    EXPECT_TRUE(only_action<ui::action::ShowWindow>(tick()));
    EXPECT_EQ(app.crash_log, "newer game");
    EXPECT_EQ(app.crash_pid, 77u);
    EXPECT_FALSE(app.crash_started);
    EXPECT_FALSE(app.crash_uploading);
    ASSERT_EQ(app.waiting_crashes.size(), 1u);
    // The earlier upload's link goes with its report, not onto this card nor
    // the clipboard; the older report never takes the card back.
    EXPECT_TRUE(update_app(app, msg::CrashUploadResult{std::string("https://paste.test/earlier"), earlier}).empty());
    EXPECT_FALSE(app.crash_link);
    EXPECT_TRUE(tick().empty());
    EXPECT_EQ(app.crash_log, "newer game");

    // Closed: the earlier one comes back at once, with its link.
    EXPECT_TRUE(only_action<ui::action::ShowWindow>(update_app(app, msg::CloseCrashModal{})));
    EXPECT_EQ(app.crash_log, "earlier game");
    EXPECT_EQ(app.crash_id, earlier);
    EXPECT_EQ(app.crash_link, "https://paste.test/earlier");
    EXPECT_EQ(app.crash_started, 1700000000);
    EXPECT_TRUE(app.waiting_crashes.empty());

    // Each was shown until closed, and never again.
    EXPECT_TRUE(update_app(app, msg::CloseCrashModal{}).empty());
    EXPECT_TRUE(tick().empty());
    EXPECT_FALSE(app.crash_modal_open || app.crash_pid || app.crash_started);
}

}  // namespace
}  // namespace kestrune
