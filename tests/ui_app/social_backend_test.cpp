// The social handling, continued: the ban status, reports and the social
// page (the backend's chain is in backend_chain_test.cpp). Jobs are run here
// against the fake world where their result matters.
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
    // A ban status that is fetched again sets restricted_dismissed back to false, so the
    // restricted screen shows again.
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
    // Without tester status, the channel falls back from Beta to Release.
    EXPECT_EQ(app.channel, ReleaseChannel::Release);

    // A failed fetch keeps what is known.
    update_app(app, msg::BanStatusLoaded{make_error("HTTP error 500 Internal Server Error"), app.account_epoch});
    // The ban_info from the previous fetch is still held.
    EXPECT_TRUE(app.ban_info && app.ban_info->banned);
    EXPECT_TRUE(console.has("[BanCheck] Failed to fetch ban status: HTTP error 500 Internal Server Error"));

    EXPECT_EQ(update_app(app, msg::RefreshBanStatus{}).job_names(), Names{"ban_status"});
    app.current_account.reset();
    // With no current account, a refresh starts no job.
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
    // With no report modal open, submitting does nothing.
    EXPECT_TRUE(update_app(app, msg::SubmitReport{}).empty());  // no modal open

    update_app(app, msg::OpenReport{target});
    // The padding is trimmed, and the reason sent is "spam".
    update_app(app, msg::ReportReasonInput{"  spam  "});
    EXPECT_EQ(update_app(app, msg::SubmitReport{}).job_names(), Names{"report"});
    EXPECT_TRUE(app.report_submitting);
    // With a reason, the quoted message leads in brackets and the reason follows.
    EXPECT_EQ(report_reason_text("rude words", "spam"), "[Friends Chat Message: \"rude words\"] spam");
    // With an empty reason, the quoted message follows the bracketed label.
    EXPECT_EQ(report_reason_text("rude words", ""), "[Friends Chat Message] \"rude words\"");

    update_app(app, msg::ReportResult{make_error("Please wait 45 seconds before submitting another report")});
    EXPECT_FALSE(app.report_submitting);
    // An error keeps the modal open on the same target so the user can retry.
    EXPECT_EQ(app.report, target);
    // The cooldown key is rendered as a sentence that ends with a period.
    EXPECT_EQ(app.report_feedback, "Please wait 45 seconds before submitting another report.");
    update_app(app, msg::ReportResult{make_error("teapot")});
    // An error that matches no key is shown exactly as it came.
    EXPECT_EQ(app.report_feedback, "teapot");

    update_app(app, msg::ReportResult{std::string("ok")});
    EXPECT_FALSE(app.report);
    EXPECT_EQ(app.status_text, "Report submitted successfully. Thank you for keeping the community safe!");

    app.session.reset();
    update_app(app, msg::OpenReport{target});
    // Without a session, submitting starts no job and asks for a login instead.
    EXPECT_TRUE(update_app(app, msg::SubmitReport{}).empty());
    EXPECT_EQ(app.report_feedback, "You must be logged in to submit a report.");
}

// The report job sends what the modal holds, against the fake site.
TEST(Reports, TheRequestCarriesTheSessionAndTheTarget) {
    fakes::FakeServer site;
    site.on("POST", "/api/reports", fakes::Reply::json(R"({"message":"thanks"})"));
    net::Endpoints endpoints = fakes::nowhere_endpoints();
    // The report goes to the fake site's origin. The other endpoints lead nowhere.
    endpoints.kestrune_site = site.origin();
    AppFixture f;
    LauncherApp app = signed_in(f, endpoints);
    // The target's message id is empty here.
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
    // With an empty message id, the body has no "messageId" key.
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
    // The mark_read job comes before ensure_social. The selected friend's unread count is cleared
    // at once.
    EXPECT_EQ(update_app(app, msg::OpenSocial{}).job_names(), (Names{"mark_read", "ensure_social"}));
    EXPECT_TRUE(app.social_open);
    // Opening the social page closes the other pages, the account modal and any open report.
    EXPECT_FALSE(app.settings_open || app.servers_open || app.skins_open || app.account_modal_open || app.report);
    EXPECT_TRUE(app.unread_counts.empty());

    app.session.reset();
    app.selected_friend.reset();
    // With no session and no selected friend, opening starts neither job.
    EXPECT_TRUE(update_app(app, msg::OpenSocial{}).empty());
}

// The chat field and its send button, wired as the social page wires them.
auto chat_field(LauncherApp& app) {
    using K = ui::kit::Kit<AppMessage>;
    // The lambda captures app by reference, so each render reads the current chat_input. app must
    // outlive the harness.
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
    // Messages go straight into update_app, and their tasks are dropped.
    ui::kit::Harness<AppMessage> h(400, 200, view, [&app](const AppMessage& m) { update_app(app, m); });
    h.render();
    ASSERT_TRUE(h.click("chat"));
    h.type("hi");
    EXPECT_EQ(app.chat_input, "hi");
    ASSERT_TRUE(h.click("send"));
    // The field is bound to chat_input, so it shows the emptied value after the send.
    EXPECT_EQ(app.chat_input, "");
    ASSERT_EQ(app.chat_messages.size(), 1u);
    EXPECT_EQ(app.chat_messages[0].content, "hi");
    ASSERT_TRUE(h.click("chat"));
    h.type("x");
    // The next typed key starts a new text instead of being appended to "hi".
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
    // Each message's Task is kept so the send's queued command can be read from the last one.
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
    // The queued SEND_MESSAGE command carries the typed bytes unchanged inside its JSON content.
    EXPECT_EQ(queued_commands(tasks.back()), Names{R"({"type":"SEND_MESSAGE","receiverUuid":")" + BEA +
                                                   R"(","content":"gg )" + thumb + " " + flag + R"("})"});
}

}  // namespace
}  // namespace kestrune
