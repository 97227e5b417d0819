// What the server names, kept as large as the friend list: the maps keyed by
// players, and the heads' pixels in the picture store. A file of its own:
// beside the other frame tests the file took over 800 MB of compiler memory.
#include <fmt/format.h>

#include "image_fixtures/image_fixtures.hpp"
#include "ui/app/handlers.hpp"
#include "ui_app/social_fixture.hpp"

namespace kestrune {
namespace {

using namespace social_fixture;

// Heads keep their pixels only, in the picture store, and only so many of
// them at once; one that left the store fetches itself again when it is
// shown.
TEST(SocialFrames, HeadsLiveInThePictureStoreAndComeBackWhenShown) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    std::vector<std::string> uuids;
    std::string friends;
    for (std::size_t i = 0; i < FRIEND_AVATARS_KEPT + 44; ++i) {
        uuids.push_back(fmt::format("dddddddd-0000-4000-8000-{:012d}", i));
        friends += fmt::format(R"({}{{"id":"f{}","status":"ACCEPTED","user1Uuid":"{}","user2Uuid":"{}"}})",
                               i ? "," : "", i, ME, uuids.back());
    }
    frame(app, R"({"type":"FRIEND_LIST","friends":[)" + friends + "]}");
    const auto png = testing::png_bytes(32, 32);
    for (const auto& uuid : uuids) {
        app.player_names[uuid] = "P-" + uuid.substr(24);
        update_app(app, msg::AvatarLoaded{uuid, png, app.account_epoch});
    }
    std::size_t in_store = 0;
    for (const auto& uuid : uuids) {
        const auto& head = app.friend_avatars.at(uuid);
        EXPECT_TRUE(head.encoded().empty());
        in_store += head.ready();
    }
    EXPECT_EQ(in_store, FRIEND_AVATARS_KEPT);

    // The oldest left the store: drawn, it asks for itself, and the ask
    // fetches it again.
    const auto oldest = app.friend_avatars.at(uuids[0]);
    EXPECT_FALSE(oldest.pixels());
    ASSERT_TRUE(app.friend_avatar_stream);
    auto wanted = app.friend_avatar_stream->take(SIZE_MAX);
    ASSERT_EQ(wanted.size(), 1u);
    EXPECT_EQ(update_app(app, wanted[0]).job_names(), Names{"friend_avatar"});
    update_app(app, msg::AvatarLoaded{uuids[0], png, app.account_epoch});
    EXPECT_TRUE(oldest.ready());
    EXPECT_FALSE(app.friend_avatars.at(uuids[1]).ready());  // the oldest kept now made room
}

// Whatever players the server names, in however many frames, the maps keyed
// by players keep the friend list and a few others: tens of thousands of
// invented senders, presences, names and heads, and a friend list whose
// online array names every one of them. The friends' own entries work on.
TEST(SocialFrames, MapsKeyedByPlayersStayAsLargeAsTheFriendList) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    const std::string list_friends = R"({"id":"f1","status":"ACCEPTED","user1Uuid":")" + ME + R"(","user2Uuid":")" +
                                     BEA + R"("},{"id":"f2","status":"PENDING","user1Uuid":")" + CY +
                                     R"(","user2Uuid":")" + ME + R"("})";
    frame(app, R"({"type":"FRIEND_LIST","friends":[)" + list_friends + "]}");
    constexpr int STRANGERS = 20'000;
    auto stranger = [](int i) { return fmt::format("eeeeeeee-0000-4000-8000-{:012d}", i); };
    const auto png = testing::png_bytes(8, 8);
    auto send = [&](nlohmann::json value) { update_app(app, event(app, social_event::Message{std::move(value)})); };
    nlohmann::json online = nlohmann::json::array({BEA});
    for (int i = 0; i < STRANGERS; ++i) {
        const std::string uuid = stranger(i);
        send({{"type", "FRIEND_PRESENCE"}, {"uuid", uuid}, {"online", true}});
        send({{"type", "NEW_MESSAGE"}, {"message", {{"id", "m"}, {"senderUuid", uuid}, {"content", "hi"}}}});
        if (i % 10 == 0) {  // thousands of those are as many as tens of thousands
            update_app(app, msg::PlayerLookedUp{uuid, "Stranger", app.account_epoch});
            update_app(app, msg::AvatarLoaded{uuid, png, app.account_epoch});
            update_app(app, msg::PlayerLookedUp{uuid + "-unknown", std::nullopt, app.account_epoch});
        }
        online.push_back(uuid);
    }
    const std::size_t most = 3 + PLAYERS_OUTSIDE_FRIEND_LIST;  // Bea, Cy, the user and the few others
    auto bounded = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_LE(app.unread_counts.size(), most);
        EXPECT_LE(app.player_names.size(), most);
        EXPECT_LE(app.friend_avatars.size(), most);
        EXPECT_LE(app.players.name_retry_at.size(), most);
        EXPECT_LE(app.players.avatars_kept.size(), most);
        EXPECT_LE(app.online_uuids.size(), 2 * 3u);
        EXPECT_TRUE(app.avatars_pending.empty());
    };
    bounded("after the frames");
    frame(app, R"({"type":"FRIEND_LIST","onlineUuids":)" + online.dump() + R"(,"friends":[)" + list_friends + "]}");
    bounded("after a list that names them online");
    EXPECT_EQ(app.names_pending, (std::unordered_set<std::string>{CY}));  // the list's lookup
    EXPECT_EQ(app.online_uuids, (std::unordered_set<std::string>{BEA, "bbbbbbbb000040008000000000000002"}));

    send({{"type", "FRIEND_PRESENCE"}, {"uuid", CY}, {"online", true}});
    EXPECT_TRUE(app.online_uuids.count(CY));
    send({{"type", "NEW_MESSAGE"}, {"message", {{"id", "m"}, {"senderUuid", BEA}, {"content", "hi"}}}});
    EXPECT_EQ(app.unread_counts.at(BEA), 1u);
    EXPECT_EQ(app.player_names.at(BEA), "Bea");
}

}  // namespace
}  // namespace kestrune
