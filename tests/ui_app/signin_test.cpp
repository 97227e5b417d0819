// Sign-in and the stored accounts as message sequences: the jobs a handler
// returns are run here, against the fake sign-in services where they reach
// out, and their messages handed back to update_app.
#include <gtest/gtest.h>

#include "account_manager/account_manager.hpp"
#include "config/properties.hpp"
#include "security/token_cipher.hpp"
#include "support/console_capture.hpp"
#include "support/no_writes.hpp"
#include "ui/app/tasks.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

using testing::AppFixture;
using testing::as;

Account account(std::string uuid, std::string name, std::string token) {
    return Account{std::move(uuid), std::move(name), std::move(token), std::nullopt};
}

// The one job of `task`, run on this thread.
AppMessage run_only_job(const Task& task) {
    EXPECT_EQ(task.jobs().size(), 1u);
    return task.jobs().at(0).run();
}

// ---------------------------------------------------------------------------
// the road: device code, then signed in

TEST(SignInRoad, DeviceCodeFromTheModalToSignedIn) {
    AppFixture f;
    fakes::FakeWorld world(fakes::FakeWorldOptions{false});
    LauncherApp app = f.start({"kestrune"}, 8ULL << 30, world.endpoints()).first;

    update_app(app, msg::LoginRequested{});
    EXPECT_TRUE(app.login_modal_open);
    Task request = update_app(app, msg::LoginMethodChosen{"device_code"});
    EXPECT_FALSE(app.login_modal_open);
    EXPECT_TRUE(app.login_in_progress);
    EXPECT_EQ(app.status_text, "Requesting device code...");
    EXPECT_EQ(request.job_names(), std::vector<std::string>{"device_code"});

    AppMessage code = run_only_job(request);
    ASSERT_TRUE(as<msg::DeviceCodeReceived>(code));
    Task poll = update_app(app, std::move(code));
    ASSERT_TRUE(app.device_code);
    EXPECT_EQ(app.device_code->user_code, fakes::FAKE_USER_CODE);
    ASSERT_TRUE(app.device_code_qr);
    ASSERT_TRUE(app.device_code_qr->pixels());
    EXPECT_GT(app.device_code_qr->pixels()->width, 100);  // 8 pixels a module
    EXPECT_EQ(app.status_text, "Waiting for device login...");
    EXPECT_TRUE(app.login_in_progress);
    EXPECT_EQ(poll.job_names(), std::vector<std::string>{"device_poll"});

    // The copy button hands the code to the clipboard.
    Task copy = update_app(app, msg::CopyDeviceCode{app.device_code->user_code});
    ASSERT_EQ(copy.actions().size(), 1u);
    EXPECT_EQ(std::get<ui::action::WriteClipboard>(copy.actions()[0]).text, fakes::FAKE_USER_CODE);

    // Approved on the second poll; the injected sleep waited twice.
    AppMessage done = run_only_job(poll);
    ASSERT_TRUE(as<msg::AuthCompleted>(done));
    EXPECT_EQ(f.log->poll_sleeps, 2);
    Task follow_up = update_app(app, std::move(done));
    EXPECT_TRUE(app.signed_in_ready);
    EXPECT_FALSE(app.login_in_progress);
    EXPECT_FALSE(app.device_code || app.device_code_qr);
    ASSERT_TRUE(app.session);
    EXPECT_EQ(app.session->access_token, fakes::FAKE_GAME_TOKEN);
    EXPECT_EQ(follow_up.job_names(), (std::vector<std::string>{"avatar", "ban_status", "social_connect"}));

    auto stored = read_properties(accounts_file_path());
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->at("active"), fakes::FAKE_PROFILE_ID);
    EXPECT_EQ(decrypt_string(stored->at(std::string(fakes::FAKE_PROFILE_ID) + ".accessToken")), fakes::FAKE_GAME_TOKEN);
}

// PLAY without a session refreshes the shown account; an expired refresh
// token asks for a new sign-in instead of launching.
TEST(SignInRoad, ExpiredSessionAtPlayAsksForANewSignIn) {
    AppFixture f;
    fakes::FakeWorld world(fakes::FakeWorldOptions{false});
    world.microsoft.token_answers("refresh_token", {fakes::MicrosoftFakes::token_error("invalid_grant")});
    save_accounts({account(fakes::FAKE_PROFILE_ID, "Alex", "old-refresh")}, fakes::FAKE_PROFILE_ID);
    LauncherApp app = f.start({"kestrune"}, 8ULL << 30, world.endpoints()).first;
    app.login_in_progress = false;  // the start-up refresh is not run here
    app.signed_in_ready = true;

    Task refresh = update_app(app, msg::PlayPressed{});
    EXPECT_EQ(refresh.job_names(), std::vector<std::string>{"launch_auth"});
    EXPECT_EQ(app.status_text, "Authenticating Alex...");
    update_app(app, run_only_job(refresh));
    EXPECT_EQ(app.status_text, "Account Alex was disconnected. Session expired.");
    EXPECT_TRUE(app.login_modal_open);
    EXPECT_FALSE(app.signed_in_ready);
    EXPECT_FALSE(app.session);
    EXPECT_FALSE(app.launching);
}

// ---------------------------------------------------------------------------
// the login modal

TEST(SignIn, LoginModalAndMethods) {
    AppFixture f;
    LauncherApp app = f.app();

    // Offline, the sign-in button does nothing at all.
    app.backend_status = BackendStatus::Offline;
    app.account_modal_open = true;
    app.status_text = "kept";
    update_app(app, msg::AddAccount{});
    EXPECT_FALSE(app.login_modal_open);
    EXPECT_EQ(app.status_text, "kept");
    app.backend_status = BackendStatus::Online;
    update_app(app, msg::AddAccount{});
    EXPECT_TRUE(app.login_modal_open);
    EXPECT_FALSE(app.account_modal_open);
    EXPECT_EQ(app.status_text, "");

    // An unknown method only closes the modal.
    EXPECT_TRUE(update_app(app, msg::LoginMethodChosen{"carrier pigeon"}).empty());
    EXPECT_FALSE(app.login_modal_open || app.login_in_progress);

    app.signed_in_ready = true;
    Task web = update_app(app, msg::LoginMethodChosen{"web"});
    EXPECT_EQ(web.job_names(), std::vector<std::string>{"web_login"});
    EXPECT_EQ(app.status_text, "Opening Microsoft Login...");
    EXPECT_TRUE(app.login_in_progress);
    EXPECT_FALSE(app.signed_in_ready);

    // A failed device-code request: the error, no panel.
    update_app(app, msg::LoginMethodChosen{"device_code"});
    update_app(app, msg::DeviceCodeReceived{make_error("Missing user_code"), app.signin_generation});
    EXPECT_FALSE(app.login_in_progress);
    EXPECT_FALSE(app.device_code);
    EXPECT_EQ(app.status_text, "Login failed: Missing user_code");

    // Cancelling ends the sign-in with its panel: a code that arrives later
    // opens nothing, since its poll could no longer sign in.
    update_app(app, msg::LoginMethodChosen{"device_code"});
    const std::uint64_t cancelled = app.signin_generation;
    app.device_code = DeviceCodeInfo{"d", "U1", "http://127.0.0.1/link", 5};
    update_app(app, msg::CancelLogin{});
    EXPECT_FALSE(app.device_code || app.login_in_progress);
    EXPECT_EQ(app.status_text, "Not logged in");
    EXPECT_TRUE(
        update_app(app, msg::DeviceCodeReceived{DeviceCodeInfo{"d", "U2", "http://127.0.0.1/link", 5}, cancelled})
            .empty());
    EXPECT_FALSE(app.device_code);
    EXPECT_EQ(app.status_text, "Not logged in");
    app.current_account = account("a1", "Alex", "r");
    update_app(app, msg::CancelLogin{});
    EXPECT_EQ(app.status_text, "");

    // The account modal closes the pages when it opens, and only then.
    app.settings_open = app.social_open = app.servers_open = app.skins_open = true;
    update_app(app, msg::ToggleAccountManager{});
    EXPECT_TRUE(app.account_modal_open);
    EXPECT_FALSE(app.settings_open || app.social_open || app.servers_open || app.skins_open);
    app.skins_open = true;
    update_app(app, msg::ToggleAccountManager{});
    EXPECT_FALSE(app.account_modal_open);
    EXPECT_TRUE(app.skins_open);
}

// A job that fails answers with its fixed text, never with nothing.
TEST(SignIn, FailedJobsAnswerWithTheirFixedTexts) {
    AppFixture f;
    LauncherApp app = f.app();
    // Each failure still answers for its own sign-in or crash (7).
    auto error_of = [](const Task& task) -> std::string {
        AppMessage m = task.jobs().at(0).on_error("worker died");
        if (auto* auth = as<msg::AuthCompleted>(m))
            return auth->generation == 7 ? auth->result.error() : "another sign-in";
        if (auto* code = as<msg::DeviceCodeReceived>(m))
            return code->generation == 7 ? code->result.error() : "another sign-in";
        if (auto* launch = as<msg::LaunchFinished>(m))
            return launch->result.error();
        if (auto* upload = as<msg::CrashUploadResult>(m))
            return upload->crash == 7 ? upload->result.error() : "another crash";
        return "?";
    };
    const AuthResult session{"a1", "Alex", "acc", "r"};
    struct Case {
        Task task;
        std::string error;
    } cases[] = {
        {start_launch_auth_task("a1", "r", 7, app.services), "Thread pool crashed"},
        {start_quick_join_auth_task("a1", "r", 7, app.services), "Thread pool crashed"},
        {start_switch_auth_task(app.social_client, "a1", "r", 7, app.services), "Thread pool crashed"},
        {start_device_code_task(7, app.services), "Thread pool crashed"},
        {start_device_poll_task(DeviceCodeInfo{}, 7, app.services), "Thread pool crashed"},
        {start_web_login_task(7), "Thread pool crashed"},
        {start_launch_task(LaunchRequest{session, {}, "", false}, nullptr, app.services),
         "Task execution failed: worker died"},
        {start_quick_join_task(LaunchRequest{session, {}, "a.example", false}, nullptr, app.services),
         "Task execution failed: worker died"},
        {start_crash_upload_task("log", "", 7, app.services), "Task execution failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task.job_names().at(0));
        EXPECT_EQ(error_of(c.task), c.error);
        EXPECT_EQ(c.task.jobs().at(0).kind, ui::JobKind::Blocking);
    }
}

// ---------------------------------------------------------------------------
// switch and logout

// Alex signed in, with a social state of his own; Bea stored too.
struct TwoAccounts {
    AppFixture f;
    LauncherApp app = f.app();
    TwoAccounts() {
        save_accounts({account("a1", "Alex", "r-a"), account("b2", "Bea", "r-b")}, "a1");
        app.accounts = load_accounts();
        app.current_account = app.accounts[0];
        app.session = AuthResult{"a1", "Alex", "acc-a", "r-a"};
        app.signed_in_ready = true;
        app.friendships = {Friendship{"f1", "a1", "c3", "ACCEPTED"}};
        app.backend_status = BackendStatus::Online;
        app.ban_info = PlayerBanInfo{};
        app.is_beta_tester = true;
    }
};

// After a switch nothing of the previous account reaches the next one: its
// late results and its connection's frames are dropped, and its session is
// never launched with.
TEST(Accounts, SwitchLeavesNothingOfThePreviousAccount) {
    TwoAccounts t;
    LauncherApp& app = t.app;
    const std::uint64_t epoch = app.account_epoch;
    const std::uint64_t generation = social_generation(*app.social_client);

    Task task = update_app(app, msg::SwitchAccount{"b2"});
    EXPECT_EQ(task.job_names(), std::vector<std::string>{"switch_auth"});
    EXPECT_EQ(app.current_account->uuid, "b2");
    EXPECT_FALSE(app.session);
    EXPECT_TRUE(app.login_in_progress);
    EXPECT_FALSE(app.signed_in_ready || app.is_beta_tester || app.ban_info);
    EXPECT_TRUE(app.friendships.empty());
    EXPECT_EQ(app.backend_status, BackendStatus::Online);  // the backend's, not Alex's
    EXPECT_EQ(app.status_text, "Authenticating Bea...");
    EXPECT_EQ(read_properties(accounts_file_path())->at("active"), "b2");
    // Raised by the handler itself, before the task has dropped the sender.
    EXPECT_GT(social_generation(*app.social_client), generation);

    // Alex's late ban status and a frame his connection read before the switch.
    PlayerBanInfo banned;
    banned.banned = true;
    update_app(app, msg::BanStatusLoaded{banned, epoch});
    const SocialEvent frame{social_event::Message{nlohmann::json{{"type", "FRIEND_LIST"}}}, generation, "a1"};
    EXPECT_TRUE(is_stale(app, msg::SocialEventReceived{frame}));
    EXPECT_FALSE(app.ban_info);
    EXPECT_EQ(app.current_account->uuid, "b2");

    // Bea's refresh fails: PLAY is offered, and refreshes Bea.
    update_app(app, msg::AuthCompleted{make_error("Refresh failed: HTTP 500"), app.signin_generation});
    EXPECT_TRUE(app.signed_in_ready);
    Task play = update_app(app, msg::PlayPressed{});
    EXPECT_EQ(play.job_names(), std::vector<std::string>{"launch_auth"});
    EXPECT_EQ(app.status_text, "Authenticating Bea...");
    EXPECT_FALSE(app.launching);

    // Refused while a sign-in runs; an unknown account only closes the modal.
    app.account_modal_open = true;
    EXPECT_TRUE(update_app(app, msg::SwitchAccount{"a1"}).empty());
    EXPECT_EQ(app.current_account->uuid, "b2");
    app.login_in_progress = false;
    EXPECT_TRUE(update_app(app, msg::SwitchAccount{"zz"}).empty());
    EXPECT_FALSE(app.account_modal_open);
    EXPECT_EQ(app.current_account->uuid, "b2");
}

TEST(Accounts, Logout) {
    struct Case {
        const char* name;
        std::vector<std::string> logged_out;
        std::optional<std::string> shown_after;
        bool session_kept;
        bool ready;
        std::string status;
        std::vector<std::string> jobs;
        std::string stored_accounts;
    } cases[] = {
        {"another account", {"b2"}, "a1", true, true, "", {}, "a1"},
        {"the shown account", {"a1"}, "b2", false, true, "", {"social_disconnect"}, "b2"},
        {"every account", {"b2", "a1"}, std::nullopt, false, false, "Not logged in", {"social_disconnect"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoAccounts t;
        LauncherApp& app = t.app;
        const std::uint64_t generation = social_generation(*app.social_client);
        Task task;
        for (const auto& uuid : c.logged_out)
            task = update_app(app, msg::Logout{uuid});
        EXPECT_EQ(app.current_account ? std::optional(app.current_account->uuid) : std::nullopt, c.shown_after);
        EXPECT_EQ(app.session.has_value(), c.session_kept);
        EXPECT_EQ(app.signed_in_ready, c.ready);
        EXPECT_EQ(app.status_text, c.status);
        EXPECT_EQ(task.job_names(), c.jobs);
        // The shown account's social state stays only while it stays shown.
        EXPECT_EQ(app.friendships.empty(), !c.session_kept);
        EXPECT_EQ(social_generation(*app.social_client) > generation, !c.session_kept);
        auto stored = read_properties(accounts_file_path());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->at("accounts"), c.stored_accounts);
        EXPECT_EQ(stored->at("active"), c.shown_after.value_or(""));
        for (const auto& uuid : c.logged_out)
            EXPECT_EQ(stored->count(uuid + ".token"), 0u);
    }
}

// A sign-out that cannot be stored (a full disk) did not happen: the account
// stays listed, shown and signed in, here and at the next start, and the
// window says why. Once there is room, signing out again works.
TEST(Accounts, ASignOutThatCannotBeStoredDoesNotHappen) {
    for (const std::string uuid : {"a1", "b2"}) {
        SCOPED_TRACE(uuid);
        TwoAccounts t;
        LauncherApp& app = t.app;
        const std::string before = testing::read_text(accounts_file_path());
        Task task;
        {
            kestrune::testing::ErrorLines error_lines;
            testing::NoWrites full_disk;
            task = update_app(app, msg::Logout{uuid});
        }
        EXPECT_TRUE(task.empty());
        ASSERT_EQ(app.accounts.size(), 2u);
        EXPECT_EQ(app.current_account->uuid, "a1");
        EXPECT_TRUE(app.session);
        EXPECT_TRUE(app.signed_in_ready);
        EXPECT_FALSE(app.friendships.empty());
        ASSERT_EQ(app.file_notices.size(), 1u);
        EXPECT_EQ(app.file_notices[0].kind, FileNoticeKind::SignOutNotSaved);
        EXPECT_NE(app.file_notices[0].detail.find("accounts.properties"), std::string::npos);
        EXPECT_EQ(testing::read_text(accounts_file_path()), before);
        {
            LauncherApp next = t.f.app();
            EXPECT_EQ(next.accounts.size(), 2u);
            ASSERT_TRUE(next.current_account);
            EXPECT_EQ(next.current_account->uuid, "a1");
        }

        // A switch that is stored says nothing about the sign-out.
        update_app(app, msg::SwitchAccount{"a1"});
        app.login_in_progress = false;
        ASSERT_EQ(app.file_notices.size(), 1u);

        update_app(app, msg::Logout{uuid});
        EXPECT_TRUE(app.file_notices.empty());
        ASSERT_EQ(app.accounts.size(), 1u);
        EXPECT_NE(app.accounts[0].uuid, uuid);
        EXPECT_EQ(load_accounts().size(), 1u);
    }
}

// A change of the accounts that cannot be written (a full disk) is said in
// the window: a logout, whose account is back at the next start (the file
// still holds it), a switch and a sign-in. A later save of the whole list
// that goes through ends the notice.
TEST(Accounts, FailedSavesAreSaidInTheWindow) {
    struct Case {
        const char* name;
        std::function<void(LauncherApp&)> act;
        FileNoticeKind said;
    } cases[] = {
        {"logout", [](LauncherApp& a) { update_app(a, msg::Logout{"b2"}); }, FileNoticeKind::SignOutNotSaved},
        {"switch", [](LauncherApp& a) { update_app(a, msg::SwitchAccount{"b2"}); }, FileNoticeKind::AccountsNotSaved},
        {"sign-in",
         [](LauncherApp& a) {
             const std::uint64_t generation = begin_sign_in(a, std::nullopt, true);
             update_app(a, msg::AuthCompleted{AuthResult{"c3", "Cy", "acc-c", "r-c"}, generation});
         },
         FileNoticeKind::AccountsNotSaved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoAccounts t;
        LauncherApp& app = t.app;
        const std::string before = testing::read_text(accounts_file_path());
        {
            kestrune::testing::ErrorLines error_lines;
            testing::NoWrites full_disk;
            c.act(app);
        }
        ASSERT_EQ(app.file_notices.size(), 1u);
        EXPECT_EQ(app.file_notices[0].kind, c.said);
        EXPECT_NE(app.file_notices[0].detail.find("accounts.properties"), std::string::npos);
        EXPECT_EQ(testing::read_text(accounts_file_path()), before);
        EXPECT_EQ(load_accounts().size(), 2u);

        app.login_in_progress = false;
        update_app(app, msg::Logout{"ffff"});
        EXPECT_TRUE(app.file_notices.empty());
    }
}

}  // namespace
}  // namespace kestrune
