// The social handling, continued: the ban status, reports, the social page,
// and the backend reducer wired through update_app (one reconnection chain,
// a late refresh only for its own account). Jobs are run here against the
// fake world where their result matters.
#include "ui_app/social_fixture.hpp"

namespace kestrune {
namespace {

using namespace social_fixture;

// ---------------------------------------------------------------------------
// moderation

TEST(Moderation, FetchedBanStatus) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    Console console;
    app.friendships = {Friendship{"f1", ME, BEA, "ACCEPTED"}};
    app.restricted_dismissed = true;
    app.channel = ReleaseChannel::Beta;
    app.is_beta_tester = true;

    // Banned, chat blocked only: the friends stay; the screen shows again.
    auto chat_only = parse_ban_info(R"({"banned":true,"isBetaTester":true,"blockChat":true})");
    ASSERT_TRUE(chat_only);
    update_app(app, msg::BanStatusLoaded{*chat_only, app.account_epoch});
    EXPECT_EQ(app.friendships.size(), 1u);
    EXPECT_FALSE(app.restricted_dismissed);
    EXPECT_EQ(app.channel, ReleaseChannel::Beta);
    EXPECT_TRUE(
        console.has("[BanCheck] Fetched ban status: banned=true, tester=true, restrictions=BanRestrictions { "
                    "block_multiplayer: false, block_friends: false, block_chat: true"));

    // No longer a tester, friends blocked by the nested record.
    auto blocked = parse_ban_info(R"({"banned":true,"restrictions":{"blockFriends":true}})");
    update_app(app, msg::BanStatusLoaded{*blocked, app.account_epoch});
    EXPECT_TRUE(app.friendships.empty());
    EXPECT_FALSE(app.is_beta_tester);
    EXPECT_EQ(app.channel, ReleaseChannel::Release);

    // A failed fetch keeps what is known.
    update_app(app, msg::BanStatusLoaded{make_error("HTTP error 500 Internal Server Error"), app.account_epoch});
    EXPECT_TRUE(app.ban_info && app.ban_info->banned);
    EXPECT_TRUE(console.has("[BanCheck] Failed to fetch ban status: HTTP error 500 Internal Server Error"));

    EXPECT_EQ(update_app(app, msg::RefreshBanStatus{}).job_names(), Names{"ban_status"});
    app.current_account.reset();
    EXPECT_TRUE(update_app(app, msg::RefreshBanStatus{}).empty());
}

// ---------------------------------------------------------------------------
// reports

TEST(Reports, ErrorLines) {
    struct Case {
        const char* error;
        ReportErrorKey key;
    } cases[] = {
        {"Please wait 45 seconds before submitting another report", {"report_cooldown", {"45"}}},
        {"You must wait 1 second", {"report_cooldown_single", {}}},
        {"wait a few secs", {"report_cooldown", {"30"}}},
        {"wait 1 minute and 30 secs", {"report_cooldown", {"130"}}},
        {"You are restricted from submitting reports", {"report_restricted_abuse", {}}},
        {"restricted", {"report_restricted_account", {}}},
        {"You must be logged in", {"report_must_be_logged_in", {}}},
        {"Report already submitted", {"report_already_pending", {}}},
        {"Too many reports in the last hour", {"report_rate_limit", {}}},
        {"Please provide a reason", {"report_reason_min_length", {}}},
        {"You cannot report yourself", {"report_cannot_self", {}}},
        {"Reported username is required", {"report_user_required", {}}},
        {"Network error:  timed out ", {"report_network_error", {"timed out"}}},
        {"A Network error: elsewhere", {}},
        {"Failed to submit report", {"report_failed", {}}},
        {"Restricted", {}},  // the tests are case-sensitive
        {"teapot", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(report_error_key(c.error), c.key) << c.error;
}

TEST(Reports, SubmitAndAnswer) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    const ReportTarget target{BEA, "Bea", "rude words", "m7"};
    EXPECT_TRUE(update_app(app, msg::SubmitReport{}).empty());  // no modal open

    update_app(app, msg::OpenReport{target});
    update_app(app, msg::ReportReasonInput{"  spam  "});
    EXPECT_EQ(update_app(app, msg::SubmitReport{}).job_names(), Names{"report"});
    EXPECT_TRUE(app.report_submitting);
    EXPECT_EQ(report_reason_text("rude words", "spam"), "[Friends Chat Message: \"rude words\"] spam");
    EXPECT_EQ(report_reason_text("rude words", ""), "[Friends Chat Message] \"rude words\"");

    update_app(app, msg::ReportResult{make_error("Please wait 45 seconds before submitting another report")});
    EXPECT_FALSE(app.report_submitting);
    EXPECT_EQ(app.report, target);
    EXPECT_EQ(app.report_feedback, "Please wait 45 seconds before submitting another report.");
    update_app(app, msg::ReportResult{make_error("teapot")});
    EXPECT_EQ(app.report_feedback, "teapot");

    update_app(app, msg::ReportResult{std::string("ok")});
    EXPECT_FALSE(app.report);
    EXPECT_EQ(app.status_text, "Report submitted successfully. Thank you for keeping the community safe!");

    app.session.reset();
    update_app(app, msg::OpenReport{target});
    EXPECT_TRUE(update_app(app, msg::SubmitReport{}).empty());
    EXPECT_EQ(app.report_feedback, "You must be logged in to submit a report.");
}

// The report job sends what the modal holds, against the fake site.
TEST(Reports, TheRequestCarriesTheSessionAndTheTarget) {
    fakes::FakeServer site;
    site.on("POST", "/api/reports", fakes::Reply::json(R"({"message":"thanks"})"));
    net::Endpoints endpoints = fakes::nowhere_endpoints();
    endpoints.kestrune_site = site.origin();
    AppFixture f;
    LauncherApp app = signed_in(f, endpoints);
    update_app(app, msg::OpenReport{ReportTarget{BEA, "Bea", "rude", ""}});
    auto answers = run_jobs(update_app(app, msg::SubmitReport{}));
    ASSERT_EQ(answers.size(), 1u);
    update_app(app, answers[0]);
    EXPECT_FALSE(app.report);
    ASSERT_EQ(site.count("/api/reports"), 1u);
    auto body = nlohmann::json::parse(site.requests_to("/api/reports")[0].body);
    EXPECT_EQ(body["reason"], "[Friends Chat Message] \"rude\"");
    EXPECT_EQ(body["reporterUuid"], ME);
    EXPECT_EQ(body["token"], "acc-me");
    EXPECT_FALSE(body.contains("messageId"));
}

// ---------------------------------------------------------------------------
// page

TEST(SocialPage, OpeningClosesThePagesAndConnectsWhenSignedIn) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    app.settings_open = app.servers_open = app.skins_open = app.account_modal_open = true;
    app.report = ReportTarget{};
    app.selected_friend = BEA;
    app.unread_counts[BEA] = 3;
    EXPECT_EQ(update_app(app, msg::OpenSocial{}).job_names(), (Names{"mark_read", "ensure_social"}));
    EXPECT_TRUE(app.social_open);
    EXPECT_FALSE(app.settings_open || app.servers_open || app.skins_open || app.account_modal_open || app.report);
    EXPECT_TRUE(app.unread_counts.empty());

    app.session.reset();
    app.selected_friend.reset();
    EXPECT_TRUE(update_app(app, msg::OpenSocial{}).empty());
}

// The chat field and its send button, wired as the social page wires them.
auto chat_field(LauncherApp& app) {
    using K = ui::kit::Kit<AppMessage>;
    return [&app]() -> Element {
        return K::column({K::text_input("message", app.chat_input).on_input(input::chat_input).test_id("chat"),
                          K::button(ui::kit::text("Send")).on_press(msg::SendChatMessage{}).test_id("send")});
    };
}

// A text field bound to chat_input: after sending, the field shows the
// emptied input and the next key starts a new text.
TEST(SocialPage, ChatFieldEmptiesOnSend) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    connect_social(app);
    app.selected_friend = BEA;
    auto view = chat_field(app);
    ui::kit::Harness<AppMessage> h(400, 200, view, [&app](const AppMessage& m) { update_app(app, m); });
    h.render();
    ASSERT_TRUE(h.click("chat"));
    h.type("hi");
    EXPECT_EQ(app.chat_input, "hi");
    ASSERT_TRUE(h.click("send"));
    EXPECT_EQ(app.chat_input, "");
    ASSERT_EQ(app.chat_messages.size(), 1u);
    EXPECT_EQ(app.chat_messages[0].content, "hi");
    ASSERT_TRUE(h.click("chat"));
    h.type("x");
    EXPECT_EQ(app.chat_input, "x");
}

// Emoji typed into the chat field (the platform's text events, through the
// field's stand-ins) are sent as the exact UTF-8 that was typed.
TEST(SocialPage, ATypedEmojiMessageLeavesAsTyped) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    connect_social(app);
    app.selected_friend = BEA;
    auto view = chat_field(app);
    std::vector<Task> tasks;
    ui::kit::Harness<AppMessage> h(400, 200, view, [&](const AppMessage& m) { tasks.push_back(update_app(app, m)); });
    h.render();
    ASSERT_TRUE(h.click("chat"));
    const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    h.type("gg ");
    h.type(thumb);
    h.type(" ");
    h.type(flag);
    EXPECT_EQ(app.chat_input, "gg " + thumb + " " + flag);
    ASSERT_TRUE(h.click("send"));
    ASSERT_EQ(app.chat_messages.size(), 1u);
    EXPECT_EQ(app.chat_messages[0].content, "gg " + thumb + " " + flag);
    ASSERT_FALSE(tasks.empty());
    EXPECT_EQ(queued_commands(tasks.back()), Names{R"({"type":"SEND_MESSAGE","receiverUuid":")" + BEA +
                                                   R"(","content":"gg )" + thumb + " " + flag + R"("})"});
}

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
