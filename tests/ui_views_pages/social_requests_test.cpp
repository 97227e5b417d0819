// Friend requests and unread counts from the frames to the page: a flood of
// requests from strangers stays a bounded list, asks a bounded number of
// names and is drawn from bounded rows; every unread count the badge shows
// is one the page can clear.
#include <fmt/format.h>

#include <algorithm>

#include "ui_app/social_fixture.hpp"
#include "ui_app/social_floods.hpp"
#include "ui_views_pages/pages_fixture.hpp"

namespace kestrune::testing {
namespace {

using social_fixture::BEA;
using social_fixture::CY;
using social_fixture::handle_frame;
using social_fixture::ME;
using namespace social_floods;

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
    handle_frame(f.app,
                 {{"type", "FRIEND_LIST"},
                  {"friends", nlohmann::json::array(
                                  {friendship("f-bea", ME, BEA, "ACCEPTED"), friendship("f-cy", ME, CY, "PENDING")})}},
                 &lookups);
    // Tens of thousands of requests, each from a new player with a new id,
    // over 30 s; a sent request of the user's among them.
    constexpr int REQUESTS = 30'000;
    for (int i = 0; i < REQUESTS; ++i) {
        now += std::chrono::milliseconds(1);
        handle_frame(f.app,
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
    handle_frame(f.app, {{"type", "FRIEND_LIST"},
                         {"friends", nlohmann::json::array({friendship("f-bea", ME, BEA, "ACCEPTED")})}});
    EXPECT_EQ(f.app.players.incoming_requests_not_kept, 0u);
    f.draw();
    EXPECT_FALSE(f.h.find("requests-not-kept"));
}

// Whatever was sent before it and whatever the number of friends, a
// friendship frame costs the window a bounded amount of work: none walks the
// friend list (a walk a frame of thousands of friends held the window for
// seconds), the queues a frame walks are walked a bounded number of entries
// a frame on the whole (a queue walked whole by every frame of a re-sent
// flood held it for minutes), and what is kept stays bounded. The frames
// come thousands between two ticks of the clock, as the window takes them.
TEST(SocialRequests, EveryFriendshipFloodCostsEachFrameABoundedAmountWhateverCameBefore) {
    constexpr int FRAMES_A_SECOND = 5'000;
    constexpr std::uint64_t STEPS_A_FRAME = 10;
    for (const NamedFlood& row : every_flood()) {
        std::size_t lookups_by_friends[2] = {};
        for (const int friends : {3, 5'000}) {
            SCOPED_TRACE(fmt::format("{} with {} friends", row.name, friends));
            ViewFixture f;
            f.app = social_fixture::signed_in(f.base);
            auto& now = f.base.log->now;
            handle_frame(f.app, friend_list_of(friends));
            const Flood flood = row.frames(friends);
            const auto& book = f.app.players;
            const std::uint64_t walks = f.app.friendships.walks();
            const std::uint64_t steps = book.walk_steps;
            std::size_t& lookups = lookups_by_friends[friends == 3 ? 0 : 1];
            std::size_t list_lookups = 0, most_parties = 0;
            for (std::size_t i = 0; i < flood.size(); ++i) {
                if (i % FRAMES_A_SECOND == 0) {
                    now += std::chrono::seconds(1);
                    const auto names = update_app(f.app, msg::ClockTick{}).job_names();
                    lookups += static_cast<std::size_t>(std::count(names.begin(), names.end(), "lookup_player"));
                }
                handle_frame(f.app, flood[i], flood[i]["type"] == "FRIEND_LIST" ? &list_lookups : &lookups);
                most_parties = std::max(most_parties, book.in_friend_list.size());
                ASSERT_LE(book.names_wanted.size(), 2 * (most_parties + 1) + FRIEND_REQUESTS_KEPT);
            }
            EXPECT_EQ(f.app.friendships.walks(), walks);
            EXPECT_LE(book.walk_steps - steps, STEPS_A_FRAME * flood.size());
            EXPECT_EQ(book.names_queued.size(), book.names_wanted.size());
            EXPECT_LE(book.incoming_order.size(), 3 * FRIEND_REQUESTS_KEPT + 1);
            // Bounded each way, and every one kept counted once.
            EXPECT_LE(book.incoming_requests, FRIEND_REQUESTS_KEPT);
            EXPECT_LE(book.friends, FRIENDS_KEPT);
            EXPECT_LE(book.others, OTHER_FRIENDSHIPS_KEPT);
            EXPECT_EQ(f.app.friendships.size(),
                      book.friends + book.incoming_requests + book.outgoing_requests + book.others);
            EXPECT_LE(f.app.player_names.size(), book.in_friend_list.size() + PLAYERS_OUTSIDE_FRIEND_LIST);
            // A few names a second, and a list's own players at once.
            const std::size_t seconds = flood.size() / FRAMES_A_SECOND + 1;
            EXPECT_LE(lookups, (seconds + 1) * NAME_LOOKUPS_PER_SECOND);
            EXPECT_LE(list_lookups, static_cast<std::size_t>(friends) + 1);
        }
        SCOPED_TRACE(row.name);
        EXPECT_EQ(lookups_by_friends[0], lookups_by_friends[1]);
    }
}

// What each flood leaves: the statuses the page does not show counted on the
// page, one friendship for the repeated id, the newest requests and the
// friends that came first.
TEST(SocialRequests, WhatAFloodLeavesIsBoundedAndSaid) {
    ViewFixture f;
    f.app = social_fixture::signed_in(f.base);
    const auto& book = f.app.players;
    auto has = [&](const std::string& id) {
        return std::any_of(f.app.friendships.begin(), f.app.friendships.end(),
                           [&](const Friendship& fr) { return fr.id == id; });
    };
    handle_frame(f.app, friend_list_of(3));
    for (const auto& frame : unknown_statuses())
        handle_frame(f.app, frame);
    EXPECT_EQ(book.others, OTHER_FRIENDSHIPS_KEPT);
    EXPECT_EQ(book.others_not_kept, 30'000 - OTHER_FRIENDSHIPS_KEPT);
    EXPECT_TRUE(has("l0") && !has("d14999"));
    // Sent again, a kept one replaces itself; its id with a status the page
    // shows leaves the others.
    handle_frame(f.app, changed("FRIEND_ACCEPTED", "l0", stranger(0), "DECLINED"));
    EXPECT_EQ(f.app.friendships.back().id, "l0");
    handle_frame(f.app, changed("FRIEND_ACCEPTED", "l1", stranger(1), "ACCEPTED"));
    EXPECT_EQ(book.others, OTHER_FRIENDSHIPS_KEPT - 1);
    EXPECT_EQ(book.friends, 4u);
    EXPECT_EQ(book.others_not_kept, 30'000 - OTHER_FRIENDSHIPS_KEPT);

    f.app.social_open = true;
    f.draw();
    ASSERT_TRUE(f.shown("others-not-kept"));
    EXPECT_TRUE(f.h.find_text(fmt::format("{} of unknown status not kept", 30'000 - OTHER_FRIENDSHIPS_KEPT)));

    // A friend list repeating one id keeps its last friendship, and names
    // only its players.
    std::size_t lookups = 0;
    handle_frame(f.app, one_id_repeated(3).front(), &lookups);
    EXPECT_EQ(f.app.friendships.size(), 4u);
    EXPECT_EQ(f.app.friendships.back(), (Friendship{"dup", ME, stranger(19'999), "ACCEPTED"}));
    EXPECT_LE(lookups, 4u);
    EXPECT_TRUE(f.app.names_pending.count(stranger(19'999)));
    EXPECT_FALSE(f.app.names_pending.count(stranger(10'000)));
    EXPECT_EQ(book.others_not_kept, 0u);
    f.draw();
    EXPECT_FALSE(f.h.find("others-not-kept"));

    for (const auto& frame : requests_cancels_accepts())
        handle_frame(f.app, frame);
    EXPECT_EQ(pending_from_others(f.app), FRIEND_REQUESTS_KEPT);
    EXPECT_EQ(book.friends, 4u + 6'001 / 5);
    EXPECT_TRUE(has("r6000") && !has("r0") && has("dup"));
}

// Accepted friendships from a flood, each with a new id and a new player,
// are kept up to FRIENDS_KEPT: the friends the user had stay, the page says
// how many more went, and their names are asked a few a second.
TEST(SocialRequests, AFloodOfAcceptedFriendshipsIsBoundedNamedAtABoundedRateAndSaid) {
    ViewFixture f;
    f.app = social_fixture::signed_in(f.base);
    auto& now = f.base.log->now;
    handle_frame(f.app, {{"type", "FRIEND_LIST"},
                         {"friends", nlohmann::json::array({friendship("f-bea", ME, BEA, "ACCEPTED"),
                                                            friendship("f-cy", CY, ME, "PENDING")})}});
    constexpr int FRAMES = static_cast<int>(FRIENDS_KEPT) + 3'000;
    std::size_t lookups = 0;
    for (int i = 0; i < FRAMES; ++i) {
        now += std::chrono::milliseconds(2);
        handle_frame(f.app,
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
    handle_frame(f.app, {{"type", "FRIEND_ACCEPTED"}, {"friendship", friendship("a0", ME, stranger(0), "ACCEPTED")}});
    EXPECT_EQ(list.back().id, "a0");
    EXPECT_EQ(f.app.players.friends, FRIENDS_KEPT);
    EXPECT_EQ(f.app.players.friends_not_kept, FRAMES - (FRIENDS_KEPT - 1));

    f.app.social_open = true;
    f.draw();
    ASSERT_TRUE(f.shown("friends-not-kept"));
    EXPECT_TRUE(f.h.find_text(fmt::format("{} more friends not kept", FRAMES - (FRIENDS_KEPT - 1))));
    // A new friend list says what it left out itself.
    handle_frame(f.app, {{"type", "FRIEND_LIST"},
                         {"friends", nlohmann::json::array({friendship("f-bea", ME, BEA, "ACCEPTED")})}});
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
        handle_frame(f.app, {{"type", "FRIEND_LIST"}, {"friends", c.friends}});
        for (int i = 0; i < 3; ++i)
            handle_frame(f.app, message_from(c.sender));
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
        handle_frame(f.app, {{"type", "FRIEND_LIST"},
                             {"friends", nlohmann::json::array({friendship("f-bea", ME, BEA, "ACCEPTED"),
                                                                friendship("f-cy", ME, CY, "ACCEPTED")})}});
        handle_frame(f.app, message_from(BEA));
        handle_frame(f.app, message_from(CY));
        EXPECT_EQ(f.app.unread_counts.size(), 2u);
        handle_frame(f.app, c.frame);
        EXPECT_EQ(f.app.unread_counts, (std::unordered_map<std::string, std::uint64_t>{{CY, 1}}));
        // Still a friend, the count stays through the same friendship again.
        handle_frame(f.app, {{"type", "FRIEND_ACCEPTED"}, {"friendship", friendship("f-cy", ME, CY, "ACCEPTED")}});
        EXPECT_EQ(f.app.unread_counts.at(CY), 1u);
    }
}

}  // namespace
}  // namespace kestrune::testing
