// Answers that arrive after the user moved on: each lands on the account,
// the sign-in and the crash it belongs to, or changes nothing. One case per
// order of events, through update_app.
#include <gtest/gtest.h>

#include "account_manager/account_manager.hpp"
#include "common/fs.hpp"
#include "profile/profile.hpp"
#include "ui/app/tasks.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

using testing::AppFixture;
using testing::as;
using Names = std::vector<std::string>;

Account account(std::string uuid, std::string name, std::string token) {
    return Account{std::move(uuid), std::move(name), std::move(token), std::nullopt};
}

std::vector<AppMessage> run_jobs(const Task& task) {
    std::vector<AppMessage> out;
    for (const auto& job : task.jobs())
        out.push_back(job.run());
    return out;
}

// ---------------------------------------------------------------------------
// sign-in

// What a late sign-in answer could change, shown or stored.
struct SignInView {
    Names accounts;
    std::optional<std::string> shown;
    bool session = false;
    bool ready = false;
    bool busy = false;
    bool login_modal = false;
    std::string status;
    std::uint64_t epoch = 0;
    std::string stored;  // accounts.properties as it is on disk
    std::size_t telemetry = 0;

    bool operator==(const SignInView&) const = default;
};

SignInView sign_in_view(const LauncherApp& app, const testing::PortLog& log) {
    SignInView v;
    for (const auto& a : app.accounts)
        v.accounts.push_back(a.uuid);
    if (app.current_account)
        v.shown = app.current_account->uuid;
    v.session = app.session.has_value();
    v.ready = app.signed_in_ready;
    v.busy = app.login_in_progress;
    v.login_modal = app.login_modal_open;
    v.status = app.status_text;
    v.epoch = app.account_epoch;
    v.stored = read_file(accounts_file_path()).value_or("");
    v.telemetry = log.telemetry_sends.size();
    return v;
}

// Alex (a1) shown and Bea (b2) stored; Alex's start-up refresh is on its
// way. The user does something, then the answer of a sign-in that this ended
// arrives: nothing shown changes and nothing is stored, whatever it says.
TEST(LateSignIn, AnEndedSignInChangesNothing) {
    const AuthResult alex{"a1", "Alex", "acc-late", "r-late"};
    auto logout_alex = [](LauncherApp& app, std::uint64_t startup) {
        update_app(app, msg::Logout{"a1"});
        return startup;
    };
    struct Case {
        const char* name;
        // What the user did; gives the generation of the answer still on its way.
        std::function<std::uint64_t(LauncherApp&, std::uint64_t startup)> act;
        Result<AuthResult> late;
        bool still_busy;  // another sign-in runs on
    } cases[] = {
        {"logout, then the refresh succeeds", logout_alex, alex, false},
        {"logout, then the session expired", logout_alex, make_error("Session expired. Please log in again."), false},
        {"logout, then another error", logout_alex, make_error("Refresh failed: HTTP 500"), false},
        {"cancelled web sign-in, then it succeeds",
         [](LauncherApp& app, std::uint64_t) {
             update_app(app, msg::LoginMethodChosen{"web"});
             const std::uint64_t web = app.signin_generation;
             update_app(app, msg::CancelLogin{});
             return web;
         },
         AuthResult{"c3", "Cy", "acc-c", "r-c"}, false},
        {"cancelled device code, then the poll succeeds",
         [](LauncherApp& app, std::uint64_t) {
             update_app(app, msg::LoginMethodChosen{"device_code"});
             const std::uint64_t device = app.signin_generation;
             update_app(app, msg::DeviceCodeReceived{DeviceCodeInfo{"d", "U1", "http://127.0.0.1/link", 5}, device});
             update_app(app, msg::CancelLogin{});
             return device;
         },
         AuthResult{"c3", "Cy", "acc-c", "r-c"}, false},
        {"a newer sign-in, then the start-up refresh succeeds",
         [](LauncherApp& app, std::uint64_t startup) {
             update_app(app, msg::LoginMethodChosen{"web"});
             return startup;
         },
         alex, true},
        {"a switch, then the start-up refresh fails",
         [](LauncherApp& app, std::uint64_t startup) {
             app.login_in_progress = false;  // the modal is usable again after a failed refresh
             update_app(app, msg::SwitchAccount{"b2"});
             return startup;
         },
         make_error("Session expired. Please log in again."), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        save_accounts({account("a1", "Alex", "r-a"), account("b2", "Bea", "r-b")}, "a1");
        LauncherApp app = f.app();
        ASSERT_TRUE(app.login_in_progress);
        const std::uint64_t generation = c.act(app, app.signin_generation);
        EXPECT_EQ(app.login_in_progress, c.still_busy);
        const SignInView before = sign_in_view(app, *f.log);

        EXPECT_TRUE(update_app(app, msg::AuthCompleted{c.late, generation}).empty());
        EXPECT_EQ(sign_in_view(app, *f.log), before);
    }
}

// The sign-in that is still current lands as before, also after the panel of
// another one was closed.
TEST(LateSignIn, TheCurrentSignInStillLands) {
    AppFixture f;
    save_accounts({account("a1", "Alex", "r-a")}, "a1");
    LauncherApp app = f.app();
    const std::uint64_t startup = app.signin_generation;
    update_app(app, msg::LoginRequested{});
    update_app(app, msg::CancelLogin{});  // the method modal, closed without a choice
    Task follow_up = update_app(app, msg::AuthCompleted{AuthResult{"a1", "Alex", "acc-a", "r-a2"}, startup});
    EXPECT_EQ(follow_up.job_names(), (Names{"avatar", "ban_status", "social_connect"}));
    EXPECT_TRUE(app.session && app.signed_in_ready);
}

// ---------------------------------------------------------------------------
// skins and capes

const std::string ALEX = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string BEA = "bbbbbbbb-0000-4000-8000-000000000002";

// A change to Alex's profile is on its way when Bea signs in: its answer
// touches neither Bea's capes nor her head image nor the page's lines.
TEST(LateSkinChanges, StayWithTheirAccount) {
    const std::vector<MojangCape> beas_capes{{"cape-2", "INACTIVE", "http://127.0.0.1:1/2.png"},
                                             {"bea-cape", "ACTIVE", "http://127.0.0.1:1/b.png"}};
    for (AppMessage change :
         {AppMessage(msg::EquipCape{"cape-2"}), AppMessage(msg::UnequipCape{}), AppMessage(msg::ResetSkin{})}) {
        SCOPED_TRACE(change.index());
        fakes::ProfileFakes players;
        players.add_player(ALEX, "Alex");
        AppFixture f;
        LauncherApp app = f.start({"kestrune"}, 8ULL << 30, players.endpoints(fakes::nowhere_endpoints())).first;
        app.current_account = account(ALEX, "Alex", "r");
        app.session = AuthResult{ALEX, "Alex", fakes::PROFILE_TOKEN, "r"};

        Task task = update_app(app, change);
        ASSERT_EQ(task.jobs().size(), 1u);
        EXPECT_TRUE(app.skin_busy || app.cape_busy);
        update_app(app, msg::AuthCompleted{AuthResult{BEA, "Bea", "acc-b", "r-b"}, app.signin_generation});
        EXPECT_FALSE(app.skin_busy || app.cape_busy);  // their answers will be dropped
        app.capes = beas_capes;
        auto head = avatar_cache_path(services_of(app).data_dir, BEA);
        ASSERT_TRUE(head);
        testing::write_text(*head, "bea's head");

        AppMessage late = run_jobs(task).at(0);
        EXPECT_TRUE(is_stale(app, late));
        EXPECT_TRUE(update_app(app, late).empty());
        EXPECT_EQ(app.capes, beas_capes);
        EXPECT_FALSE(app.cape_status || app.skin_status);
        EXPECT_TRUE(std::filesystem::exists(*head));
    }
}

// ---------------------------------------------------------------------------
// crash modal

void crash(const LauncherApp& app, const std::string& log) {
    testing::write_text(services_of(app).data_dir / "pending_crash.json",
                        R"({"title":"Crashed","log":")" + log + "\"}");
}

// Crash 1's upload is on its way when its card is closed and crash 2 is
// picked up: its link is not shown, copied or opened as crash 2's, and
// crash 2's own upload still runs.
TEST(LateCrashUpload, ALinkBelongsToItsCrash) {
    AppFixture f;
    LauncherApp app = f.app();
    crash(app, "crash one");
    update_app(app, msg::ClockTick{});
    const std::uint64_t first = app.crash_id;
    Task upload_one = update_app(app, msg::UploadCrashLog{});
    EXPECT_EQ(upload_one.job_names(), Names{"crash_upload"});

    crash(app, "crash two");
    update_app(app, msg::CloseCrashModal{});
    update_app(app, msg::ClockTick{});
    EXPECT_EQ(app.crash_log, "crash two");
    ASSERT_NE(app.crash_id, first);
    Task upload_two = update_app(app, msg::UploadCrashLog{});
    EXPECT_EQ(upload_two.job_names(), Names{"crash_upload"});

    for (Result<std::string> late : {Result<std::string>(std::string("https://paste.test/one")),
                                     Result<std::string>(make_error("HTTP 503 Service Unavailable"))}) {
        EXPECT_TRUE(update_app(app, msg::CrashUploadResult{late, first}).empty());
        EXPECT_FALSE(app.crash_link || app.crash_upload_error);
        EXPECT_TRUE(app.crash_uploading);  // crash 2's
    }
    EXPECT_TRUE(update_app(app, msg::CopyCrashLink{}).empty());
    EXPECT_TRUE(update_app(app, msg::UploadCrashLog{}).empty());  // still uploading, nothing opened

    Task copied = update_app(app, msg::CrashUploadResult{std::string("https://paste.test/two"), app.crash_id});
    ASSERT_EQ(copied.actions().size(), 1u);
    EXPECT_EQ(std::get<ui::action::WriteClipboard>(copied.actions()[0]).text, "https://paste.test/two");
    run_jobs(update_app(app, msg::UploadCrashLog{}));
    EXPECT_EQ(f.log->opened_urls, Names{"https://paste.test/two"});
}

// ---------------------------------------------------------------------------
// backend

// The backend is down and the chain waits to retry when the user switches
// and signs in as Bea: the backend-down screen stays, and the retry still
// comes and checks for Bea.
TEST(LateBackend, ASwitchKeepsTheOutage) {
    AppFixture f;
    save_accounts({account("a1", "Alex", "r-a"), account("b2", "Bea", "r-b")}, "a1");
    LauncherApp app = f.app();
    app.login_in_progress = false;
    app.session = AuthResult{"a1", "Alex", "acc-a", "r-a"};
    Task wait = update_app(app, msg::BackendHealthResult{false});
    ASSERT_EQ(app.backend_status, BackendStatus::Offline);
    ASSERT_EQ(wait.delayed().size(), 1u);
    const AppMessage retry = wait.delayed()[0].message;

    update_app(app, msg::SwitchAccount{"b2"});
    EXPECT_EQ(app.backend_status, BackendStatus::Offline);
    update_app(app, msg::AuthCompleted{AuthResult{"b2", "Bea", "acc-b", "r-b2"}, app.signin_generation});
    EXPECT_EQ(app.backend_status, BackendStatus::Offline);
    EXPECT_EQ(app.current_account->uuid, "b2");

    Task check = update_app(app, retry);
    EXPECT_EQ(check.job_names(), Names{"reconnect_social"});
    update_app(app, msg::BackendHealthResult{true, as<msg::CheckBackend>(retry)->chain + 1});
    EXPECT_EQ(app.backend_status, BackendStatus::Online);
}

// ---------------------------------------------------------------------------
// a switch

// Nothing of the previous account's social page is left for the next one.
TEST(LateSocial, ASwitchLeavesNoFriendStateBehind) {
    AppFixture f;
    save_accounts({account("a1", "Alex", "r-a"), account("b2", "Bea", "r-b")}, "a1");
    LauncherApp app = f.app();
    app.login_in_progress = false;
    app.unread_counts["c3"] = 2;
    app.friend_error = "Friend error: nope";
    app.older_messages_cursor = "m1";
    app.has_older_messages = true;
    app.online_uuids = {"c3"};
    app.names_pending = {"c3"};
    app.avatars_pending = {"c3"};
    update_app(app, msg::SwitchAccount{"b2"});
    EXPECT_TRUE(app.unread_counts.empty() && app.online_uuids.empty());
    EXPECT_TRUE(app.names_pending.empty() && app.avatars_pending.empty());
    EXPECT_FALSE(app.friend_error || app.older_messages_cursor || app.has_older_messages);
}

}  // namespace
}  // namespace kestrune
