// The backend reducer wired through update_app: one reconnection chain, a
// late refresh only for its own account, the tick's probes. Apart from the
// other social tests, which each file's compile cost keeps small enough.
#include "ui_app/social_fixture.hpp"

namespace kestrune {
namespace {

using namespace social_fixture;

// ---------------------------------------------------------------------------
// backend

// Connection events and health results through update_app, against a
// healthy fake backend: however many drops come, one check or wait is on
// its way at a time (a drop during a wait replaces it), and a wait that a
// newer round replaced does nothing.
TEST(BackendChain, DropsNeverAddLoops) {
    fakes::FakeWorld world(fakes::FakeWorldOptions{false});
    AppFixture f;
    LauncherApp app = signed_in(f, world.endpoints());
    app.current_account->refresh_token.clear();  // no silent refresh: the short wait follows
    app.backend_status = BackendStatus::Online;

    std::vector<Task> started;
    for (int i = 0; i < 5; ++i)
        started.push_back(update_app(app, event(app, social_event::Disconnected{})));
    EXPECT_EQ(Task::batch(std::move(started)).job_names(), Names{"check_backend"});
    EXPECT_EQ(app.social_drop_count, 5u);

    // A check is on its way: the retry button adds none.
    EXPECT_TRUE(update_app(app, msg::CheckBackend{}).empty());
    // The check answers: one wait of 1.5 s, whatever drops follow.
    const std::uint64_t round = app.backend_chain_round;
    Task wait = update_app(app, msg::BackendHealthResult{true, round});
    ASSERT_EQ(wait.delayed().size(), 1u);
    EXPECT_EQ(wait.delayed()[0].delay, SOCIAL_RECONNECT_DELAY);
    const auto first_wait = get<msg::CheckBackend>(wait.delayed()[0].message);
    // Drops while it waits: one check replaces the wait, whatever drops follow.
    EXPECT_EQ(update_app(app, event(app, social_event::Error{"refused"})).job_names(), Names{"check_backend"});
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(update_app(app, event(app, social_event::Error{"refused"})).empty());
    EXPECT_TRUE(update_app(app, msg::BackendHealthResult{true, round}).empty());  // an earlier round's
    EXPECT_EQ(update_app(app, msg::BackendHealthResult{true, app.backend_chain_round}).delayed().size(), 1u);

    // The tick finds the backend down: the 15-s wait replaces the short one.
    Console console;
    Task retry = update_app(app, msg::BackendHealthResult{false});
    ASSERT_EQ(retry.delayed().size(), 1u);
    EXPECT_EQ(retry.delayed()[0].delay, BACKEND_RETRY_DELAY);
    EXPECT_EQ(app.backend_status, BackendStatus::Offline);
    EXPECT_EQ(console.copy(), Names{"[Backend] Backend health probe failed. Setting backend_status to offline (2)."});
    EXPECT_TRUE(update_app(app, first_wait).empty());
    f.log->now += BACKEND_RETRY_DELAY;
    Task reconnect = update_app(app, retry.delayed()[0].message);
    EXPECT_EQ(reconnect.job_names(), Names{"reconnect_social"});

    // The reconnect: the backend is up and nothing is connected, so the
    // session's connection opens.
    auto answer = run_jobs(reconnect);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(as<msg::BackendHealthResult>(answer[0])->up);
    EXPECT_TRUE(world.social.wait_connections(1));
    EXPECT_NE(world.social.received(0).target.find("token=acc-me"), std::string::npos);
    update_app(app, answer[0]);
    EXPECT_EQ(app.backend_status, BackendStatus::Online);
    update_app(app, event(app, social_event::Connected{}));
    EXPECT_EQ(app.social_drop_count, 0u);
}

TEST(BackendChain, SilentRefreshAfterTwoDrops) {
    fakes::FakeWorld world(fakes::FakeWorldOptions{false});
    world.microsoft.game.on("POST", "/authentication/login_with_xbox",
                            fakes::Reply::json(R"({"username":"x","access_token":"acc-new","expires_in":86400})"));
    AppFixture f;
    LauncherApp app = signed_in(f, world.endpoints());
    app.session->refresh_token = "r-session";  // the stored account's token is the one used
    Console console;
    update_app(app, event(app, social_event::Disconnected{}));
    update_app(app, event(app, social_event::Error{"401"}));
    Task refresh = update_app(app, msg::BackendHealthResult{true, app.backend_chain_round});
    EXPECT_EQ(refresh.job_names(), Names{"token_refresh"});
    EXPECT_TRUE(console.has("Refreshing token silently..."));
    auto refreshed = run_jobs(refresh);
    ASSERT_EQ(refreshed.size(), 1u);
    const auto* result = as<msg::TokenRefreshed>(refreshed[0]);
    ASSERT_TRUE(result && result->result) << (result ? result->result.error() : "");
    EXPECT_EQ(result->uuid, ME);
    EXPECT_EQ(world.microsoft.token_requests().at(0).param("refresh_token"), "r-me");

    // The new session connects once the wait after the drop is over.
    f.log->now += SOCIAL_RECONNECT_DELAY;
    Task connect = update_app(app, refreshed[0]);
    EXPECT_EQ(connect.job_names(), Names{"social_connect"});
    EXPECT_EQ(app.session->access_token, "acc-new");
    EXPECT_EQ(app.current_account->refresh_token, "ms-refresh-token");
    EXPECT_EQ(app.accounts[0].refresh_token, "ms-refresh-token");
    EXPECT_EQ(app.social_drop_count, 0u);
    EXPECT_EQ(app.backend_status, BackendStatus::Online);
    EXPECT_EQ(load_accounts().at(0).refresh_token, "ms-refresh-token");

    // A failed refresh is tried again after 10 s.
    update_app(app, event(app, social_event::Disconnected{}));
    update_app(app, event(app, social_event::Disconnected{}));
    ASSERT_EQ(update_app(app, msg::BackendHealthResult{true, app.backend_chain_round}).job_names(),
              Names{"token_refresh"});
    Task again = update_app(app, msg::TokenRefreshed{make_error("Refresh failed: HTTP 500"), ME});
    ASSERT_EQ(again.delayed().size(), 1u);
    EXPECT_EQ(again.delayed()[0].delay, TOKEN_RETRY_DELAY);
    EXPECT_TRUE(console.has("[Backend] Token refresh attempt for social failed: Refresh failed: HTTP 500"));
}

// A refresh started for Alex that returns after the switch to Bea leaves
// Bea's session and the accounts file as they are.
TEST(BackendChain, LateRefreshOnlyForItsOwnAccount) {
    AppFixture f;
    const Account alex{ME, "Alex", "r-alex", std::nullopt};
    const Account bea{BEA, "Bea", "r-bea", std::nullopt};
    save_accounts({alex, bea}, BEA, std::string_view("acc-bea"));
    const std::string before = testing::read_text(accounts_file_path());
    LauncherApp app = f.app();
    app.current_account = bea;
    app.accounts = {alex, bea};
    app.session = AuthResult{BEA, "Bea", "acc-bea", "r-bea"};
    app.backend_chain = BackendChainStep::Refreshing;

    Task task = update_app(app, msg::TokenRefreshed{AuthResult{ME, "Alex", "acc-alex2", "r-alex2"}, ME});
    EXPECT_TRUE(task.empty());
    EXPECT_EQ(app.session->uuid, BEA);
    EXPECT_EQ(app.session->access_token, "acc-bea");
    EXPECT_EQ(app.accounts[0].refresh_token, "r-alex");
    EXPECT_EQ(testing::read_text(accounts_file_path()), before);
    // Its failure does not start Bea's retry either.
    EXPECT_TRUE(update_app(app, msg::TokenRefreshed{make_error("x"), ME}).empty());
}

TEST(BackendChain, TickProbes) {
    fakes::FakeWorld world(fakes::FakeWorldOptions{false});
    AppFixture f;
    LauncherApp app = signed_in(f, world.endpoints());
    // Signed in, up and not connected: the probe asks for a check.
    auto probe = run_jobs(update_app(app, msg::BackendTick{}));
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_TRUE(as<msg::CheckBackend>(probe[0]));
    EXPECT_EQ(update_app(app, probe[0]).job_names(), Names{"reconnect_social"});
    // Down while offline: nothing more (the chain's 15-s wait is already there).
    fakes::set_health_answers(world.kestrune, fakes::Reply::json("", 503), fakes::Reply::json("", 503));
    app.backend_status = BackendStatus::Offline;
    probe = run_jobs(update_app(app, msg::BackendTick{}));
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_TRUE(as<msg::Noop>(probe[0]));
}

}  // namespace
}  // namespace kestrune
