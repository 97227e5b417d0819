// Friend requests and unread counts from the frames to the page: a flood of
// requests from strangers stays a bounded list, asks a bounded number of
// names and is drawn from bounded rows; every unread count the badge shows
// is one the page can clear.
#include <fmt/format.h>

#include <algorithm>

#include "ui_app/social_fixture.hpp"
#include "ui_views_pages/pages_fixture.hpp"

namespace kestrune::testing {
namespace {

using social_fixture::BEA;
using social_fixture::CY;
using social_fixture::ME;

void send(LauncherApp& app, nlohmann::json frame, std::size_t* lookups = nullptr) {
    Task task = update_app(app, social_fixture::event(app, social_event::Message{std::move(frame)}));
    if (lookups) {
        const auto names = task.job_names();
        *lookups += static_cast<std::size_t>(std::count(names.begin(), names.end(), "lookup_player"));
    }
}

nlohmann::json friendship(const std::string& id, const std::string& from, const std::string& to, const char* status) {
    return {{"id", id}, {"status", status}, {"user1Uuid", from}, {"user2Uuid", to}};
}

nlohmann::json message_from(const std::string& sender) {
    return {{"type", "NEW_MESSAGE"}, {"message", {{"id", "m"}, {"senderUuid", sender}, {"content", "hi"}}}};
}

std::size_t pending_from_others(const LauncherApp& app) {
    return static_cast<std::size_t>(std::count_if(app.friendships.begin(), app.friendships.end(), [](const auto& f) {
        return f.status == "PENDING" && f.user1Uuid != ME;
    }));
}

TEST(SocialRequests, AFloodOfRequestsFromStrangersKeepsTheNewestAsksFewNamesAndSaysHowManyWent) {
    ViewFixture f;
    f.app = social_fixture::signed_in(f.base);
    auto& now = f.base.log->now;
    std::size_t lookups = 0;
    send(f.app,
         {{"type", "FRIEND_LIST"},
          {"friends",
           nlohmann::json::array({friendship("f-bea", ME, BEA, "ACCEPTED"), friendship("f-cy", ME, CY, "PENDING")})}},
         &lookups);
    // Tens of thousands of requests, each from a new player with a new id,
    // over 30 s; a sent request of the user's among them.
    constexpr int REQUESTS = 30'000;
    auto stranger = [](int i) { return fmt::format("eeeeeeee-0000-4000-8000-{:012d}", i); };
    for (int i = 0; i < REQUESTS; ++i) {
        now += std::chrono::milliseconds(1);
        send(f.app,
             {{"type", "FRIEND_REQUEST_RECEIVED"},
              {"friendship", friendship(fmt::format("r{}", i), stranger(i), ME, "PENDING")}},
             &lookups);
    }
    EXPECT_EQ(pending_from_others(f.app), FRIEND_REQUESTS_KEPT);
    EXPECT_EQ(f.app.players.incoming_requests_not_kept, REQUESTS - FRIEND_REQUESTS_KEPT);
    EXPECT_EQ(f.app.friendships.back().id, fmt::format("r{}", REQUESTS - 1));  // the newest stay
    EXPECT_TRUE(
        std::none_of(f.app.friendships.begin(), f.app.friendships.end(), [](const auto& fr) { return fr.id == "r0"; }));
    // The user's own request and the friend are not pushed out.
    EXPECT_EQ(f.app.friendships.front().id, "f-bea");
    EXPECT_EQ(f.app.friendships[1].id, "f-cy");
    const std::size_t players_kept = FRIEND_REQUESTS_KEPT + 3;  // the requests' players, Bea, Cy and the user
    EXPECT_LE(f.app.players.in_friend_list.size(), players_kept);
    EXPECT_LE(f.app.player_names.size(), players_kept + PLAYERS_OUTSIDE_FRIEND_LIST);
    // A few names a second, not one per request.
    EXPECT_LE(lookups, (REQUESTS / 1000 + 1) * REQUEST_NAME_LOOKUPS_PER_SECOND);
    EXPECT_GT(lookups, 0u);

    // The clock's ticks ask the names the rate left waiting, for kept
    // requests only, and then nothing more.
    for (int tick = 0; tick < 40; ++tick) {
        now += std::chrono::seconds(1);
        const auto names = update_app(f.app, msg::ClockTick{}).job_names();
        lookups += static_cast<std::size_t>(std::count(names.begin(), names.end(), "lookup_player"));
    }
    for (const auto& fr : f.app.friendships) {
        if (fr.user1Uuid != ME)
            EXPECT_TRUE(f.app.names_pending.count(fr.user1Uuid)) << fr.user1Uuid;
    }
    EXPECT_FALSE(f.app.players.request_names_due);
    EXPECT_LE(lookups, (REQUESTS / 1000 + 1) * REQUEST_NAME_LOOKUPS_PER_SECOND + FRIEND_REQUESTS_KEPT + 2);

    // The page lists the kept requests and says how many went.
    f.app.social_open = true;
    f.draw();
    ASSERT_TRUE(f.shown("requests-not-kept"));
    EXPECT_TRUE(f.h.find_text(fmt::format("{} older requests not kept", REQUESTS - FRIEND_REQUESTS_KEPT)));
    EXPECT_TRUE(f.h.find(fmt::format("accept:r{}", REQUESTS - FRIEND_REQUESTS_KEPT)));
    // Drawn from the rows in view, not from every request kept.
    const auto& drawn = f.h.core().drawn();
    EXPECT_LT(
        std::count_if(drawn.begin(), drawn.end(), [](const auto& item) { return item.test_id.starts_with("accept:"); }),
        50);

    // A new friend list says what it left out itself.
    send(f.app,
         {{"type", "FRIEND_LIST"}, {"friends", nlohmann::json::array({friendship("f-bea", ME, BEA, "ACCEPTED")})}});
    EXPECT_EQ(f.app.players.incoming_requests_not_kept, 0u);
    f.draw();
    EXPECT_FALSE(f.h.find("requests-not-kept"));
}

// The badge counts only what the page lets the user open: a friend's row,
// or the chat that is open. A message of anyone else is notified, not
// counted.
TEST(SocialRequests, EveryUnreadCountTheBadgeShowsIsOneThePageClears) {
    const std::string STRANGER = "eeeeeeee-0000-4000-8000-000000000009";
    struct Case {
        const char* name;
        std::string sender;
        nlohmann::json friends;
        bool counted;
    };
    const Case cases[] = {
        {"a player nobody knows", STRANGER, nlohmann::json::array({friendship("f-bea", ME, BEA, "ACCEPTED")}), false},
        {"a player whose request waits", CY,
         nlohmann::json::array({friendship("f-bea", ME, BEA, "ACCEPTED"), friendship("f-cy", CY, ME, "PENDING")}),
         false},
        {"a request the user sent", CY,
         nlohmann::json::array({friendship("f-bea", ME, BEA, "ACCEPTED"), friendship("f-cy", ME, CY, "PENDING")}),
         false},
        {"a friend", BEA, nlohmann::json::array({friendship("f-bea", ME, BEA, "ACCEPTED")}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f;
        f.app = social_fixture::signed_in(f.base);
        send(f.app, {{"type", "FRIEND_LIST"}, {"friends", c.friends}});
        for (int i = 0; i < 3; ++i)
            send(f.app, message_from(c.sender));
        EXPECT_EQ(f.base.log->notifications.size(), 3u);  // told either way
        f.draw();
        EXPECT_EQ(f.shown("badge:unread"), c.counted);
        f.app.social_open = true;
        f.draw();
        EXPECT_EQ(f.shown("unread:" + c.sender), c.counted);
        if (c.counted) {
            for (const auto& m : f.click("friend:" + c.sender))
                update_app(f.app, m);
            f.draw();
            EXPECT_FALSE(f.shown("badge:unread"));
        }
        EXPECT_TRUE(f.app.unread_counts.empty());
    }
}

// A friend's count goes with their row: removed, the badge has nothing left
// the page could clear.
TEST(SocialRequests, AFriendsCountGoesWithTheirRow) {
    struct Case {
        const char* name;
        nlohmann::json frame;
    };
    const Case cases[] = {
        {"request cancelled", {{"type", "FRIEND_REQUEST_CANCELLED"}, {"targetUuid", BEA}}},
        {"back to a request",
         {{"type", "FRIEND_REQUEST_SENT"}, {"friendship", friendship("f-bea", ME, BEA, "PENDING")}}},
        {"a list without them",
         {{"type", "FRIEND_LIST"}, {"friends", nlohmann::json::array({friendship("f-cy", ME, CY, "ACCEPTED")})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f;
        f.app = social_fixture::signed_in(f.base);
        send(f.app, {{"type", "FRIEND_LIST"},
                     {"friends", nlohmann::json::array({friendship("f-bea", ME, BEA, "ACCEPTED"),
                                                        friendship("f-cy", ME, CY, "ACCEPTED")})}});
        send(f.app, message_from(BEA));
        send(f.app, message_from(CY));
        EXPECT_EQ(f.app.unread_counts.size(), 2u);
        send(f.app, c.frame);
        EXPECT_EQ(f.app.unread_counts, (std::unordered_map<std::string, std::uint64_t>{{CY, 1}}));
        // Still a friend, the count stays through the same friendship again.
        send(f.app, {{"type", "FRIEND_ACCEPTED"}, {"friendship", friendship("f-cy", ME, CY, "ACCEPTED")}});
        EXPECT_EQ(f.app.unread_counts.at(CY), 1u);
    }
}

}  // namespace
}  // namespace kestrune::testing
