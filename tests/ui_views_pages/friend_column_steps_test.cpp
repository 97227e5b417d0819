// One change costs the social page's friend column a few steps whatever the
// number of friends. A file of its own: beside the other column tests the
// file took over 800 MB of compiler memory.
#include <fmt/format.h>

#include <functional>

#include "ui_app/social_fixture.hpp"
#include "ui_app/social_floods.hpp"
#include "ui_views_pages/friend_column_fixture.hpp"

namespace kestrune::testing {
namespace {

// One change costs the column a few steps, the same with 3 friends as with
// 10,000 (the new friend the last kept): no change reads the friends whole
// or sorts them again.
TEST(FriendColumn, AChangeCostsAFewStepsWhateverTheFriends) {
    using social_floods::changed;
    using social_floods::stranger;
    const std::string FRIEND = "ffffffff-0000-4000-8000-000000000002";
    struct Case {
        const char* name;
        std::function<void(LauncherApp&)> change;
    };
    auto frame = [](nlohmann::json value) {
        return [value](LauncherApp& app) { update_app(app, social_fixture::event(app, social_event::Message{value})); };
    };
    const Case cases[] = {
        {"a request", frame(changed("FRIEND_REQUEST_RECEIVED", "q", stranger(1), "PENDING"))},
        {"a new friend", frame(changed("FRIEND_ACCEPTED", "q", stranger(1), "ACCEPTED"))},
        {"a friend gone", frame({{"type", "FRIEND_REQUEST_CANCELLED"}, {"targetUuid", FRIEND}})},
        {"a name",
         [&](LauncherApp& app) {
             update_app(app, msg::PlayerLookedUp{FRIEND, "Zed", app.account_epoch});
         }},
        {"a friend online", frame({{"type", "FRIEND_PRESENCE"}, {"uuid", FRIEND}, {"online", true}})},
        {"an unread count",
         frame({{"type", "NEW_MESSAGE"}, {"message", {{"id", "m"}, {"senderUuid", FRIEND}, {"content", "hi"}}}})},
    };
    constexpr std::uint64_t STEPS = 12;
    AppFixture fixture;
    std::vector<LauncherApp> lists;
    for (const int friends : {3, static_cast<int>(FRIENDS_KEPT) - 1}) {
        lists.push_back(social_fixture::signed_in(fixture));
        frame(social_floods::friend_list_of(friends))(lists.back());
    }
    for (const Case& c : cases) {
        std::uint64_t steps_by_friends[2] = {};
        for (const LauncherApp& list : lists) {
            const std::size_t friends = list.friendships.size();
            SCOPED_TRACE(fmt::format("{} with {} friends", c.name, friends));
            LauncherApp app = list;
            FriendColumn column;
            column.follow(app);
            const std::uint64_t before = column.steps();
            const std::uint64_t walks = app.friendships.walks();
            c.change(app);
            column.follow(app);
            steps_by_friends[friends == 3 ? 0 : 1] = column.steps() - before;
            EXPECT_LE(column.steps() - before, STEPS);
            EXPECT_EQ(app.friendships.walks(), walks);
            EXPECT_EQ(shown(column), sorted_whole(app));
        }
        EXPECT_EQ(steps_by_friends[0], steps_by_friends[1]) << c.name;
    }
}

}  // namespace
}  // namespace kestrune::testing
