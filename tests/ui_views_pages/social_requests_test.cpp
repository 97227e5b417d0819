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
    EXPECT_EQ(std::next(f.app.friendships.begin())->id, "f-cy");
    const std::size_t players_kept = FRIEND_REQUESTS_KEPT + 3;  // the requests' players, Bea, Cy and the user
    EXPECT_LE(f.app.players.in_friend_list.size(), players_kept);
    EXPECT_LE(f.app.player_names.size(), players_kept + PLAYERS_OUTSIDE_FRIEND_LIST);
    // A few names a second, not one per request.
    EXPECT_LE(lookups, (REQUESTS / 1000 + 1) * NAME_LOOKUPS_PER_SECOND);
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
    EXPECT_FALSE(f.app.players.names_due);
    EXPECT_LE(lookups, (REQUESTS / 1000 + 1) * NAME_LOOKUPS_PER_SECOND + FRIEND_REQUESTS_KEPT + 2);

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

std::string stranger(int i) {
    return fmt::format("eeeeeeee-0000-4000-8000-{:012d}", i);
}

nlohmann::json friend_list_of(int friends) {
    auto list = nlohmann::json::array();
    for (int i = 1; i <= friends; ++i)
        list.push_back(
            friendship(fmt::format("f{}", i), ME, fmt::format("ffffffff-0000-4000-8000-{:012d}", i), "ACCEPTED"));
    return {{"type", "FRIEND_LIST"}, {"friends", std::move(list)}};
}

// Whatever the number of friends, a friendship frame costs the window the
// same: none of a flood's frames walks the friend list (a walk a frame of
// thousands of friends held the window for seconds), and the same flood
// asks as few names and keeps as few requests.
TEST(SocialRequests, AFloodOfFriendshipFramesCostsTheSameWhateverTheNumberOfFriends) {
    constexpr int FRAMES = 6'001;  // the last one a request still
    struct Row {
        int friends;
        std::size_t lookups = 0;
    };
    Row rows[] = {{3}, {5'000}};
    for (Row& row : rows) {
        SCOPED_TRACE(row.friends);
        ViewFixture f;
        f.app = social_fixture::signed_in(f.base);
        auto& now = f.base.log->now;
        send(f.app, friend_list_of(row.friends));
        const std::uint64_t walks = f.app.friendships.walks();
        // Requests from new players, a fifth of them cancelled, a fifth of
        // them accepted (the same id, now a friendship).
        for (int i = 0; i < FRAMES; ++i) {
            now += std::chrono::milliseconds(1);
            const std::string id = fmt::format("r{}", i);
            send(f.app,
                 {{"type", "FRIEND_REQUEST_RECEIVED"}, {"friendship", friendship(id, stranger(i), ME, "PENDING")}},
                 &row.lookups);
            if (i % 5 == 2)
                send(f.app, {{"type", "FRIEND_REQUEST_CANCELLED"}, {"targetUuid", stranger(i - 1)}}, &row.lookups);
            if (i % 5 == 4)
                send(f.app, {{"type", "FRIEND_ACCEPTED"}, {"friendship", friendship(id, stranger(i), ME, "ACCEPTED")}},
                     &row.lookups);
        }
        EXPECT_EQ(f.app.friendships.walks(), walks);
        EXPECT_EQ(pending_from_others(f.app), FRIEND_REQUESTS_KEPT);
        EXPECT_EQ(f.app.players.friends, static_cast<std::size_t>(row.friends + FRAMES / 5));
        EXPECT_EQ(f.app.friendships.size(), row.friends + FRAMES / 5 + FRIEND_REQUESTS_KEPT);
        EXPECT_LE(f.app.players.names_wanted.size(), 2 * f.app.players.in_friend_list.size() + FRIEND_REQUESTS_KEPT);
        EXPECT_LE(f.app.players.incoming_order.size(), 3 * FRIEND_REQUESTS_KEPT + 1);
        EXPECT_LE(row.lookups, (FRAMES / 1000 + 1) * NAME_LOOKUPS_PER_SECOND);
    }
    EXPECT_EQ(rows[0].lookups, rows[1].lookups);
}

// Accepted friendships from a flood, each with a new id and a new player,
// are kept up to FRIENDS_KEPT: the friends the user had stay, the page says
// how many more went, and their names are asked a few a second.
TEST(SocialRequests, AFloodOfAcceptedFriendshipsIsBoundedNamedAtABoundedRateAndSaid) {
    ViewFixture f;
    f.app = social_fixture::signed_in(f.base);
    auto& now = f.base.log->now;
    send(f.app, {{"type", "FRIEND_LIST"},
                 {"friends", nlohmann::json::array(
                                 {friendship("f-bea", ME, BEA, "ACCEPTED"), friendship("f-cy", CY, ME, "PENDING")})}});
    constexpr int FRAMES = static_cast<int>(FRIENDS_KEPT) + 3'000;
    std::size_t lookups = 0;
    for (int i = 0; i < FRAMES; ++i) {
        now += std::chrono::milliseconds(2);
        send(f.app,
             {{"type", "FRIEND_ACCEPTED"},
              {"friendship", friendship(fmt::format("a{}", i), ME, stranger(i), "ACCEPTED")}},
             &lookups);
    }
    const auto& list = f.app.friendships;
    auto has = [&](const std::string& id) {
        return std::any_of(list.begin(), list.end(), [&](const Friendship& fr) { return fr.id == id; });
    };
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const Friendship& fr) { return fr.status == "ACCEPTED"; }),
              static_cast<long>(FRIENDS_KEPT));
    EXPECT_EQ(f.app.players.friends_not_kept, FRAMES - (FRIENDS_KEPT - 1));
    EXPECT_TRUE(has("f-bea") && has("f-cy") && has("a0"));
    EXPECT_FALSE(has(fmt::format("a{}", FRAMES - 1)));
    EXPECT_LE(f.app.players.in_friend_list.size(), FRIENDS_KEPT + 2);  // and Cy, and the user
    EXPECT_LE(f.app.player_names.size(), FRIENDS_KEPT + 2 + PLAYERS_OUTSIDE_FRIEND_LIST);
    // A few names a second; the clock's tick asks the rest at the same rate.
    EXPECT_LE(lookups, (FRAMES * 2 / 1000 + 1) * NAME_LOOKUPS_PER_SECOND);
    EXPECT_GT(lookups, 0u);
    EXPECT_TRUE(f.app.players.names_due);
    now += std::chrono::seconds(1);
    const auto names = update_app(f.app, msg::ClockTick{}).job_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "lookup_player"), NAME_LOOKUPS_PER_SECOND);

    // A friend already kept, sent again, stays.
    send(f.app, {{"type", "FRIEND_ACCEPTED"}, {"friendship", friendship("a0", ME, stranger(0), "ACCEPTED")}});
    EXPECT_EQ(list.back().id, "a0");
    EXPECT_EQ(f.app.players.friends, FRIENDS_KEPT);
    EXPECT_EQ(f.app.players.friends_not_kept, FRAMES - (FRIENDS_KEPT - 1));

    f.app.social_open = true;
    f.draw();
    ASSERT_TRUE(f.shown("friends-not-kept"));
    EXPECT_TRUE(f.h.find_text(fmt::format("{} more friends not kept", FRAMES - (FRIENDS_KEPT - 1))));
    // A new friend list says what it left out itself.
    send(f.app,
         {{"type", "FRIEND_LIST"}, {"friends", nlohmann::json::array({friendship("f-bea", ME, BEA, "ACCEPTED")})}});
    EXPECT_EQ(f.app.players.friends_not_kept, 0u);
    f.draw();
    EXPECT_FALSE(f.h.find("friends-not-kept"));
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
