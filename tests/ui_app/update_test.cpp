// The dispatcher's one drop rule (stale account results and social events of
// another connection), and the handlers the core runs itself: sign-in
// results, the window and the two timers.
#include <gtest/gtest.h>

#include "account_manager/account_manager.hpp"
#include "config/properties.hpp"
#include "security/token_cipher.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::as;
using testing::write_text;

// Moves the three strings in and leaves the fourth field as std::nullopt, so accounts made here
// start without it; the avatar test below expects accounts[0].avatar to stay empty.
Account account(std::string uuid, std::string name, std::string token) {
    return Account{std::move(uuid), std::move(name), std::move(token), std::nullopt};
}

// ---------------------------------------------------------------------------
// dispatcher

TEST(Dispatcher, AccountBoundResultsOfAnEarlierEpochAreDropped) {
    AppFixture f;
    LauncherApp app = f.app();
    // Epoch 4 makes bound(4) current and bound(3) one step behind; the single difference between
    // the two lists is the stamp.
    app.account_epoch = 4;
    // Builds one of each account-bound result, all stamped with e. It is rebuilt on every call, so
    // each loop and the later bound(4)[0] get fresh messages.
    auto bound = [](std::uint64_t e) {
        return std::vector<AppMessage>{
            msg::BanStatusLoaded{PlayerBanInfo{}, e},
            msg::CurrentSkinLoaded{Bytes{1}, e},
            msg::CapesLoaded{MojangProfile{}, e},
            msg::CapePreviewLoaded{"cape", std::nullopt, e},
            msg::PlayerLookedUp{"u", "Name", e},
            msg::AvatarLoaded{"u", Bytes{1}, e},
            msg::SkinResetResult{Status{}, e},
            msg::SkinUploadResult{Status{}, e},
            msg::CapeEquipResult{std::string("cape"), e},
            msg::CapeUnequipResult{Status{}, e},
        };
    };
    // Streaming m.index() makes a failure name the variant alternative that was misjudged, since
    // the loop has no other label.
    for (const auto& m : bound(4))
        EXPECT_FALSE(is_stale(app, m)) << m.index();
    for (const auto& m : bound(3))
        EXPECT_TRUE(is_stale(app, m)) << m.index();
    // Results that are not bound to an account always count.
    EXPECT_FALSE(is_stale(app, msg::AuthCompleted{AuthResult{}}));
    // These messages carry no account epoch. TokenRefreshed names a uuid ("u") and still passes,
    // so a uuid alone does not make a result stale.
    EXPECT_FALSE(is_stale(app, msg::LaunchFinished{std::uint32_t{7}}));
    EXPECT_FALSE(is_stale(app, msg::TokenRefreshed{make_error("x"), "u"}));

    // Forgetting the account makes what was stamped before stale.
    app.ban_info = PlayerBanInfo{};
    // Every account-bound field is set first, so the checks after forget_account_state prove each
    // one is cleared.
    app.is_beta_tester = true;
    app.restricted_dismissed = true;
    app.friendships = {Friendship{"f1", "a", "b", "ACCEPTED"}};
    app.selected_friend = "b";
    app.backend_status = BackendStatus::Online;
    app.social_drop_count = 3;
    app.capes_loading = true;
    // Bumps the epoch from 4 to 5, so the stamp 4 that counted above is stale afterwards.
    forget_account_state(app);
    EXPECT_EQ(app.account_epoch, 5u);
    EXPECT_TRUE(is_stale(app, bound(4)[0]));
    EXPECT_FALSE(app.ban_info || app.is_beta_tester || app.restricted_dismissed || app.selected_friend ||
                 app.capes_loading);
    EXPECT_TRUE(app.friendships.empty());
    EXPECT_EQ(app.backend_status, BackendStatus::Online);  // the backend's health is no account's
    // The drop counter is reset along with the account, unlike backend_status above.
    EXPECT_EQ(app.social_drop_count, 0u);
}

TEST(Dispatcher, SocialEventsCountOnlyForTheCurrentConnectionOfTheShownAccount) {
    AppFixture f;
    LauncherApp app = f.app();
    // The expected generation is read from the live social client, so the test follows whatever
    // the fixture's connection has. current + 1 stands for a different connection.
    const std::uint64_t current = social_generation(*app.social_client);
    auto event = [](std::string uuid, std::uint64_t generation) {
        return AppMessage(msg::SocialEventReceived{SocialEvent{social_event::Connected{}, generation, uuid}});
    };
    // Even a matching generation is dropped while current_account is empty.
    EXPECT_TRUE(is_stale(app, event("a1", current)));  // no account shown
    app.current_account = account("a1", "Alex", "r");
    EXPECT_FALSE(is_stale(app, event("a1", current)));
    EXPECT_TRUE(is_stale(app, event("b2", current)));
    EXPECT_TRUE(is_stale(app, event("a1", current + 1)));

    // Dropped: the handler never sees it, the state stays as it was.
    app.social_drop_count = 2;
    // An empty Task and an unchanged count of 2 show the dispatcher stops the event before any
    // handler runs.
    EXPECT_TRUE(update_app(app, event("b2", current)).empty());
    EXPECT_EQ(app.social_drop_count, 2u);
}

TEST(Dispatcher, NoopChangesNothing) {
    AppFixture f;
    LauncherApp app = f.app();
    app.login_in_progress = true;
    app.crash_modal_open = true;
    app.status_text = "busy";
    app.account_epoch = 2;
    // Every field set above is checked afterwards, and the returned Task must be empty.
    Task task = update_app(app, msg::Noop{});
    EXPECT_TRUE(task.empty());
    EXPECT_TRUE(app.login_in_progress && app.crash_modal_open);
    EXPECT_EQ(app.status_text, "busy");
    EXPECT_EQ(app.account_epoch, 2u);
}

// A state made without build_app has no services: a handler that needs them
// says so instead of crashing.
TEST(Dispatcher, StateWithoutServicesIsRefusedLoudly) {
    // A default-constructed LauncherApp has no services, and ClockTick's handler needs them, so
    // update_app throws std::logic_error instead of failing later.
    LauncherApp app;
    EXPECT_THROW(update_app(app, msg::ClockTick{}), std::logic_error);
}

// ---------------------------------------------------------------------------
// sign-in results

TEST(SignIn, FailedSignInsExplainThemselves) {
    // Per case: the error text, whether an account is shown, the expected status line, and whether
    // the login modal and signed_in_ready end up set.
    struct Case {
        const char* error;
        bool with_account;
        std::string status;
        bool login_modal;
        bool ready;
    } cases[] = {
        {"Session expired. Please log in again.", true, "Account Alex was disconnected. Session expired.", true, false},
        {"Refresh failed: invalid_grant", false, "Account User was disconnected. Session expired.", true, false},
        {"Refresh failed: HTTP 500", true, "Login failed: Refresh failed: HTTP 500", false, true},
        {"Thread pool crashed", false, "Login failed: Thread pool crashed", false, false},
    };
    // Each case gets a fresh fixture and app, so the state of one case cannot leak into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        AppFixture f;
        LauncherApp app = f.app();
        if (c.with_account)
            app.current_account = account("a1", "Alex", "r");
        app.login_in_progress = true;
        // A device code is set so each case can check that a failure clears it together with
        // login_in_progress.
        app.device_code = DeviceCodeInfo{"d", "U", "http://x", 5};
        // Traced: "Session expired..." with Alex shown gives "Account Alex was disconnected.
        // Session expired." and opens the modal. Without an account the name falls back to "User",
        // and "invalid_grant" is treated the same way. Other errors become "Login failed: " plus
        // the text, and ready stays true only when an account is shown.
        EXPECT_TRUE(update_app(app, msg::AuthCompleted{make_error(c.error)}).empty());
        EXPECT_EQ(app.status_text, c.status);
        EXPECT_EQ(app.login_modal_open, c.login_modal);
        EXPECT_EQ(app.signed_in_ready, c.ready);
        EXPECT_FALSE(app.login_in_progress);
        EXPECT_FALSE(app.device_code);
    }
}

TEST(SignIn, SuccessStoresTheAccountLastAndActive) {
    AppFixture f;
    // Saved before f.app() so the app starts with two stored accounts and a1 active.
    save_accounts({account("a1", "Alex", "r-a"), account("b2", "Bea", "r-b")}, "a1");
    LauncherApp app = f.app();
    app.ban_info = PlayerBanInfo{};
    const std::uint64_t epoch = app.account_epoch;

    // The shown account signs in again: nothing of it is forgotten.
    const std::uint64_t generation = app.signin_generation;  // the start-up refresh's
    Task follow_up = update_app(app, msg::AuthCompleted{AuthResult{"a1", "Alex2", "acc-a", "r-a2"}, generation});
    // Same account again: the follow-up jobs run in this order, and the epoch and ban_info
    // survive.
    EXPECT_EQ(follow_up.job_names(), (std::vector<std::string>{"avatar", "ban_status", "social_connect"}));
    EXPECT_EQ(app.account_epoch, epoch);
    EXPECT_TRUE(app.ban_info);
    EXPECT_TRUE(app.signed_in_ready);
    ASSERT_EQ(app.accounts.size(), 2u);
    // The signed-in account moves to the end of the list, so the file lists "b2,a1", and its name
    // is updated to Alex2.
    EXPECT_EQ(app.accounts[0].uuid, "b2");
    EXPECT_EQ(app.accounts[1].name, "Alex2");
    auto file = read_properties(accounts_file_path());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->at("accounts"), "b2,a1");
    // The access token is stored encrypted; decrypt_string must give back "acc-a".
    EXPECT_EQ(decrypt_string(file->at("a1.accessToken")), "acc-a");
    // Telemetry is sent once, for a1 only.
    EXPECT_EQ(f.log->telemetry_sends, std::vector<std::string>{"a1"});

    // Another account: the previous one's late results no longer count.
    update_app(app, msg::AuthCompleted{AuthResult{"b2", "Bea", "acc-b", "r-b2"}, generation});
    // Switching to b2 bumps the epoch by exactly one and clears ban_info, so a1's late results
    // count as stale.
    EXPECT_EQ(app.account_epoch, epoch + 1);
    EXPECT_FALSE(app.ban_info);
    EXPECT_EQ(app.current_account->uuid, "b2");
    EXPECT_EQ(app.session->access_token, "acc-b");

    // Of one sign-in (the start-up refreshes) the last success wins, whichever arrives last.
    update_app(app, msg::AuthCompleted{AuthResult{"a1", "Alex2", "acc-a3", "r-a3"}, generation});
    EXPECT_EQ(app.current_account->uuid, "a1");
    EXPECT_EQ(read_properties(accounts_file_path())->at("active"), "a1");
}

TEST(SignIn, DebugLoadingHoldsEveryResultBack) {
    AppFixture f;
    // Starting with --debug-loading keeps the app in its loading state, so even a successful
    // AuthCompleted leaves the session empty.
    auto [app, task] = f.start({"kestrune", "--debug-loading"});
    update_app(app, msg::AuthCompleted{AuthResult{"a1", "Alex", "acc", "r"}});
    EXPECT_FALSE(app.session);
    EXPECT_TRUE(app.login_in_progress);
    EXPECT_EQ(app.status_text, "Debug Loading Mode (--debug-loading active)...");
}

TEST(SignIn, AvatarsReachTheStoredAndTheShownAccount) {
    AppFixture f;
    LauncherApp app = f.app();
    app.accounts = {account("a1", "Alex", "r"), account("b2", "Bea", "r")};
    app.current_account = account("b2", "Bea", "r");
    // The avatar goes to the matching stored entry (b2, index 1) and to the shown account; a1's
    // entry is left as it was.
    update_app(app, msg::ProfileLoaded{std::pair<std::string, Bytes>{"b2", Bytes{0x89, 'P'}}});
    EXPECT_FALSE(app.accounts[0].avatar);
    EXPECT_EQ(app.accounts[1].avatar, (Bytes{0x89, 'P'}));
    EXPECT_EQ(app.current_account->avatar, (Bytes{0x89, 'P'}));
    // Not stored but shown (a sign-in still being saved): only the shown one.
    app.current_account = account("c3", "Cy", "r");
    update_app(app, msg::ProfileLoaded{std::pair<std::string, Bytes>{"c3", Bytes{1}}});
    EXPECT_EQ(app.current_account->avatar, Bytes{1});
    // A ProfileLoaded without a pair changes nothing, and the avatar set just before stays.
    update_app(app, msg::ProfileLoaded{std::nullopt});
    EXPECT_EQ(app.current_account->avatar, Bytes{1});
}

// ---------------------------------------------------------------------------
// window

TEST(Window, ActionsTheWindowMessagesAskFor) {
    AppFixture f;
    LauncherApp app = f.app();

    // Dragged before the id is known: the main window all the same.
    Task drag = update_app(app, msg::DragWindow{});
    ASSERT_EQ(drag.actions().size(), 1u);
    // Before any WindowIdReceived the action carries no id. After id 42 arrives, the same message
    // carries 42.
    EXPECT_EQ(std::get<ui::action::DragWindow>(drag.actions()[0]).window_id, std::nullopt);
    update_app(app, msg::WindowIdReceived{42});
    drag = update_app(app, msg::DragWindow{});
    EXPECT_EQ(std::get<ui::action::DragWindow>(drag.actions()[0]).window_id, 42u);

    // Focus shows a window hidden in the tray again, and only then.
    EXPECT_TRUE(update_app(app, msg::WindowFocused{}).empty());
    app.hidden_to_tray = true;
    Task shown = update_app(app, msg::WindowFocused{});
    EXPECT_FALSE(app.hidden_to_tray);
    ASSERT_EQ(shown.actions().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ui::action::ShowWindow>(shown.actions()[0]));

    // The version string from the check is stored as given.
    update_app(app, msg::UpdateCheckFinished{"2.2.0"});
    EXPECT_EQ(app.update_version, "2.2.0");
}

// ---------------------------------------------------------------------------
// timers

TEST(Clock, WatchesTheGameAndPicksUpACrash) {
    // Per case: the watched game before the tick, what the process table reports, whether that
    // game is alive, the crash file's content, the expected game afterwards, the modal, the number
    // of actions and whether the file remains. launching is true only in the last case.
    struct Case {
        const char* name;
        std::optional<std::uint32_t> running;  // before the tick
        std::optional<std::uint32_t> in_table;
        bool alive;
        std::optional<std::string> crash_file;  // "<dir>": a folder stands in the way
        std::optional<std::uint32_t> after;
        bool modal;
        bool shown;
        bool file_left;
        bool launching = false;
    } cases[] = {
        {"a game appears", std::nullopt, 77, false, std::nullopt, 77, false, false, false},
        {"the game runs on", 77, std::nullopt, true, std::nullopt, 77, false, false, false},
        {"the game is gone", 77, std::nullopt, false, std::nullopt, std::nullopt, false, false, false},
        {"a crash report", 77, std::nullopt, false, R"({"title":"Crashed","log":"at x"})", std::nullopt, true, true,
         false},
        // A report ends the game it belongs to: an earlier one, while this one lives on.
        {"a late report of an earlier game", 77, std::nullopt, true, R"({"title":"Crashed","log":"at x"})", 77, true,
         true, false},
        {"a report that is not JSON", 77, std::nullopt, true, "garbage", 77, false, false, false},
        // Moved aside: it would hold the name the next report needs.
        {"a folder where a report goes", 77, std::nullopt, true, "<dir>", 77, false, false, false},
        // A report names its game: never the card of an earlier game over a newer one.
        {"a report of an earlier game while a newer one runs", 77, std::nullopt, true,
         R"({"title":"Crashed","log":"at x","pid":70})", 77, false, false, false},
        {"a report of the watched game", 77, std::nullopt, false, R"({"title":"Crashed","log":"at x","pid":77})",
         std::nullopt, true, true, false},
        {"a report of a game that ended before the launcher started", std::nullopt, std::nullopt, false,
         R"({"title":"Crashed","log":"at x","pid":70})", std::nullopt, true, true, false},
        // While a launch runs the new game's id is not known yet: the report waits.
        {"a report during a launch", std::nullopt, std::nullopt, false, R"({"title":"Crashed","log":"at x","pid":70})",
         std::nullopt, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        LauncherApp app = f.app();
        app.game_running = c.running;
        // The fixture's log answers the app's process lookups, so in_table is the game the tick
        // can newly discover.
        f.log->running_game = c.in_table;
        if (c.alive && c.running)
            f.log->alive.insert(*c.running);
        // A "<dir>" case creates a folder at the report path; any other string is written as the
        // file's content.
        auto path = f.home.data_dir() / "pending_crash.json";
        if (c.crash_file && *c.crash_file == "<dir>")
            std::filesystem::create_directories(path);
        else if (c.crash_file)
            write_text(path, *c.crash_file);
        // All other modals are opened and an old upload error is set, so a case that shows the
        // crash card proves they are closed and cleared.
        app.settings_open = app.servers_open = app.social_open = app.skins_open = app.force_close_open = true;
        app.crash_upload_error = "old";
        app.launch_busy = app.launching = c.launching;

        // Traced for "a crash report": 77 is not alive and the report has no pid. The tick clears
        // game_running, opens the modal with one action and deletes the file. A pid of 70 while 77
        // lives is also deleted, but without any card.
        Task task = update_app(app, msg::ClockTick{});
        EXPECT_EQ(app.game_running, c.after);
        EXPECT_EQ(app.crash_modal_open, c.modal);
        EXPECT_EQ(task.actions().size(), c.shown ? 1u : 0u);
        // The file survives only while a launch is running; every other case removes it, including
        // the folder and the non-JSON text.
        EXPECT_EQ(std::filesystem::exists(path), c.file_left);
        if (c.modal) {
            EXPECT_EQ(app.crash_title, "Crashed");
            EXPECT_EQ(app.crash_log, "at x");
            EXPECT_FALSE(app.crash_upload_error);
            EXPECT_FALSE(app.settings_open || app.servers_open || app.social_open || app.skins_open ||
                         app.force_close_open);
        }
    }
}

TEST(Animation, SpinnerPulseAndFpsCounter) {
    AppFixture f;
    LauncherApp app = f.app();
    // 358 is chosen near the wrap: one step while busy lands on 2, so the step is 4 and the angle
    // wraps at 360.
    app.animation_angle = 358;
    update_app(app, msg::AnimationTick{});
    EXPECT_EQ(app.animation_angle, 358);  // nothing busy: the spinner stands still
    app.login_in_progress = true;
    update_app(app, msg::AnimationTick{});
    EXPECT_FLOAT_EQ(app.animation_angle, 2);
    // With animations off the pulse leaves home_opacity at 0 even while the spinner turns.
    EXPECT_EQ(app.home_opacity, 0);  // animations off: no pulse

    app.settings.enableAnimations = true;
    update_app(app, msg::AnimationTick{});
    EXPECT_GT(app.home_opacity, 0.5f);
    // A large phase comes back as 0 after one tick.
    app.pulse_phase = 10000;
    update_app(app, msg::AnimationTick{});
    EXPECT_EQ(app.pulse_phase, 0);

    // 60 ticks in one second give 60.
    app.fps_counter_on = true;
    app.frame_count = 0;
    // The frame window starts at the fixture clock, and each tick advances it to i/60 s. For
    // example, i = 30 gives 500000 µs.
    app.last_frame_instant = f.log->now;
    for (int i = 1; i <= 60; ++i) {
        f.log->now = app.last_frame_instant + std::chrono::microseconds(1'000'000 * i / 60);
        update_app(app, msg::AnimationTick{});
        if (i < 60) {
            // fps_value stays 0 until a full second has passed, at tick 60.
            EXPECT_EQ(app.fps_value, 0u);
        }
    }
    // At exactly one second the 60 counted ticks become fps_value 60, and frame_count restarts at
    // 0.
    EXPECT_EQ(app.fps_value, 60u);
    EXPECT_EQ(app.frame_count, 0u);
}

}  // namespace
}  // namespace kestrune
