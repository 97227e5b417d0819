/*
 * Tests the moderation calls against fake servers: ban status, report submission, player name
 * lookups and friend requests by name. Each test points the endpoints at a fake, makes the call,
 * and checks the request that arrived along with the returned value or exact error text.
 * refused_origin supplies an address where connecting fails, which drives the network error path.
 */
#include "moderation/moderation.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fakes/fake_websocket.hpp"
#include "fakes/kestrune_fakes.hpp"
#include "fakes/profile_fakes.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using fakes::FakeWebSocket;
using fakes::KestruneFakes;
using fakes::ProfileFakes;
using fakes::Reply;

// The same id with dashes and without; request paths and queries use the form without dashes.
constexpr const char* UUID = "01234567-89ab-cdef-0123-456789abcdef";
constexpr const char* BARE = "0123456789abcdef0123456789abcdef";

// An origin on fakes::refused_port(), so each request there fails to connect.
std::string refused_origin() {
    return fmt::format("http://127.0.0.1:{}", fakes::refused_port());
}

TEST(BanStatus, AnswersAndFailures) {
    KestruneFakes site;
    site.set_ban_answer(Reply::json(R"({"banned":true,"reason":" spam ","blockChat":true})"));
    auto info = fetch_ban_status(UUID, site.endpoints());
    ASSERT_TRUE(info) << info.error();
    EXPECT_TRUE(info->banned);
    EXPECT_EQ(info->block_chat, true);
    // ban_reason_text trims the reason, so " spam " becomes "spam".
    EXPECT_EQ(ban_reason_text(*info), "spam");
    ASSERT_EQ(site.ban_requests().size(), 1u);
    EXPECT_EQ(site.ban_requests()[0].target, fmt::format("/api/bans?uuid={}", BARE));

    // The 500 case has a valid body but still fails, because the status is checked before the
    // body. An unregistered code gets "<unknown status code>".
    const std::pair<Reply, std::string> failures[] = {
        {Reply::json(R"({"banned":true})", 500), "HTTP error 500 Internal Server Error"},
        {Reply::json("{}", 404), "HTTP error 404 Not Found"},
        {Reply::json("{}", 599), "HTTP error 599 <unknown status code>"},
    };
    for (const auto& [reply, text] : failures) {
        site.set_ban_answer(reply);
        auto failed = fetch_ban_status(UUID, site.endpoints());
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), text);
    }

    // The first body is not JSON, and in the second "banned" is a string, not a boolean; both give
    // a decode error.
    for (const char* body : {"<html>maintenance</html>", R"({"banned":"yes"})"}) {
        site.set_ban_answer(Reply::json(body));
        auto failed = fetch_ban_status(UUID, site.endpoints());
        ASSERT_FALSE(failed) << body;
        EXPECT_EQ(failed.error().rfind("error decoding response body: ", 0), 0u) << failed.error();
    }

    net::Endpoints nowhere = site.endpoints();
    nowhere.kestrune_site = refused_origin();
    auto refused = fetch_ban_status(UUID, nowhere);
    ASSERT_FALSE(refused);
    // The connection error text includes the full ban_status_url.
    EXPECT_EQ(refused.error().rfind("error sending request for url (" + ban_status_url(UUID, nowhere) + "): ", 0), 0u)
        << refused.error();
}

// The body is compact JSON with keys in alphabetical order and "Friends Chat" as both category and
// serverIp. Empty reportedUuid and messageId are left out, and quotes and newlines are escaped.
// The token goes into the Bearer header with no escaping.
TEST(Report, GoldenBodiesAndHeader) {
    ReportRequest full{"reporter-uuid", "Alex", "tok\"en", "Steve", "reported-uuid", "msg-7", "Spam: buy \"gold\"\n"};
    ReportRequest bare = full;
    bare.reported_uuid.clear();
    bare.message_id.clear();
    const std::pair<ReportRequest, std::string> cases[] = {
        {full, R"({"action":"submit","category":"Friends Chat","messageId":"msg-7","reason":"Spam: buy \"gold\"\n",)"
               R"("reportedUsername":"Steve","reportedUuid":"reported-uuid","reporterUsername":"Alex",)"
               R"("reporterUuid":"reporter-uuid","serverIp":"Friends Chat","token":"tok\"en"})"},
        {bare, R"({"action":"submit","category":"Friends Chat","reason":"Spam: buy \"gold\"\n",)"
               R"("reportedUsername":"Steve","reporterUsername":"Alex",)"
               R"("reporterUuid":"reporter-uuid","serverIp":"Friends Chat","token":"tok\"en"})"},
    };
    KestruneFakes site;
    site.site.on("POST", "/api/reports", Reply::json(R"({"message":"Thanks, we will look into it."})"));
    for (const auto& [report, body] : cases) {
        EXPECT_EQ(report_body(report), body);
        auto sent = submit_report(report, site.endpoints());
        ASSERT_TRUE(sent) << sent.error();
        EXPECT_EQ(*sent, "Thanks, we will look into it.");
        auto seen = site.site.requests_to("/api/reports").back();
        EXPECT_EQ(seen.body, body);
        EXPECT_EQ(seen.header("authorization"), "Bearer tok\"en");
        EXPECT_EQ(seen.header("content-type"), "application/json");
    }
}

// On success, a string "message" is returned, with a fixed default otherwise. On failure, a string
// "error" from a JSON object is returned, and anything else gives the generic failure text.
TEST(Report, AnswerTexts) {
    struct Case {
        const char* name;
        Reply reply;
        bool ok;
        const char* text;
    };
    const Case cases[] = {
        {"plain success", Reply::text("ok"), true, "Report submitted successfully."},
        {"message not a string", Reply::json(R"({"message":7})", 201), true, "Report submitted successfully."},
        {"rate limit in JSON", Reply::json(R"({"error":"Too many reports, try again later"})", 429), false,
         "Too many reports, try again later"},
        {"rate limit as a page", Reply::text("<html>Too many reports</html>", 429), false, "Failed to submit report"},
        {"error not a string", Reply::json(R"({"error":{"code":1}})", 500), false, "Failed to submit report"},
        {"JSON array", Reply::json(R"(["error"])", 400), false, "Failed to submit report"},
    };
    KestruneFakes site;
    ReportRequest report{"a", "Alex", "t", "Steve", "", "", "r"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        site.site.on("POST", "/api/reports", c.reply);
        auto result = submit_report(report, site.endpoints());
        ASSERT_EQ(result.ok(), c.ok);
        EXPECT_EQ(result ? *result : result.error(), c.text);
    }
    net::Endpoints nowhere = site.endpoints();
    nowhere.kestrune_site = refused_origin();
    auto refused = submit_report(report, nowhere);
    ASSERT_FALSE(refused);
    // Network failures are reported with a "Network error: " prefix ahead of the request error.
    EXPECT_EQ(refused.error().rfind("Network error: error sending request for url (", 0), 0u) << refused.error();
}

// The request path drops the dashes, but the result keeps the id in whatever form it was given.
TEST(PlayerLookups, NameByUuid) {
    ProfileFakes services;
    services.add_player(UUID, "Steve");
    // Asked without dashes; the answer keeps the uuid as the friend list holds it.
    EXPECT_EQ(lookup_player_name(UUID, services.endpoints()), (PlayerLookup{UUID, "Steve"}));
    EXPECT_EQ(services.session.requests().at(0).target, fmt::format("/session/minecraft/profile/{}", BARE));
    EXPECT_EQ(lookup_player_name(BARE, services.endpoints()), (PlayerLookup{BARE, "Steve"}));

    // Unknown player, an answer without a name, and what is not a uuid at all.
    EXPECT_FALSE(lookup_player_name("ffffffff-89ab-cdef-0123-456789abcdef", services.endpoints()));
    // This answer has an id but no name, which counts as not found.
    services.session.on("GET", fmt::format("/session/minecraft/profile/{}", BARE), Reply::json(R"({"id":"x"})"));
    EXPECT_FALSE(lookup_player_name(UUID, services.endpoints()));
    services.session.clear_requests();
    // Text that is not a uuid is rejected before any request, and the empty request list checks
    // that.
    for (const char* text : {"Steve", "../../x", "", "01234567-89ab-cdef-0123-456789abcdef/x"})
        EXPECT_FALSE(lookup_player_name(text, services.endpoints())) << text;
    EXPECT_TRUE(services.session.requests().empty());
}

// The typed name is looked up as one path segment; whatever the lookup gives,
// one request reaches the social server.
TEST(FriendRequest, ByNameReachesTheSocialServer) {
    // Console output from the social client is silenced here and restored at the end.
    set_social_console_writer([](std::string_view) {});
    ProfileFakes services;
    services.add_player(UUID, "Steve");
    FakeWebSocket social;
    SocialConfig config;
    config.endpoints.kestrune_websocket = social.origin();
    // A one-hour heartbeat keeps the socket's texts down to the friend requests, so the received
    // list matches sent exactly.
    config.heartbeat_interval = 1h;
    auto client = new_social_client();
    connect_social(client, config, BARE, "token", [](SocialEvent) {});

    net::Endpoints refused = services.endpoints();
    refused.name_lookup = refused_origin();
    struct Case {
        std::string name;
        net::Endpoints endpoints;
        std::string target;
        std::string lookup_target;  // "" when the lookup cannot arrive
    };
    // A name that resolves sends the bare uuid. An unknown name or a failed lookup sends the typed
    // name itself. The name is percent-encoded as a single path segment in the lookup.
    const Case cases[] = {
        {"Steve", services.endpoints(), BARE, "/users/profiles/minecraft/Steve"},
        {"Nobody", services.endpoints(), "Nobody", "/users/profiles/minecraft/Nobody"},
        {"a/b?c", services.endpoints(), "a/b?c", "/users/profiles/minecraft/a%2Fb%3Fc"},
        {"Steve", refused, "Steve", ""},
        {"say \"hi\"", services.endpoints(), "say \"hi\"", "/users/profiles/minecraft/say%20%22hi%22"},
    };
    std::vector<std::string> sent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.name_lookup.clear_requests();
        EXPECT_EQ(send_friend_request_by_name(c.name, client, c.endpoints), (PlayerLookup{c.target, c.name}));
        sent.push_back(command_text(social_command::FriendRequest{c.target}));
        // Frames pile up across cases, so the wait is for the total count to reach the number sent
        // so far.
        ASSERT_TRUE(social.wait_for(0, [&](const auto& r) { return r.texts.size() >= sent.size(); }));
        EXPECT_EQ(social.received(0).texts, sent);
        auto lookups = services.name_lookup.requests();
        ASSERT_EQ(lookups.size(), c.lookup_target.empty() ? 0u : 1u);
        if (!lookups.empty()) {
            EXPECT_EQ(lookups[0].target, c.lookup_target);
        }
    }
    // The fallback still puts the name in the targetUuid field.
    EXPECT_EQ(sent[1], R"({"type":"FRIEND_REQUEST","targetUuid":"Nobody"})");
    disconnect_social(client);
    set_social_console_writer({});
}

}  // namespace
}  // namespace kestrune
