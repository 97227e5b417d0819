// What one change costs the social page with thousands of friends, and a
// player whose uuid comes under several spellings: the page follows what
// changed, and each player waits for a name once.
#include <fmt/format.h>

#include <functional>

#include "ui/kit/list.hpp"
#include "ui_app/social_fixture.hpp"
#include "ui_app/social_floods.hpp"
#include "ui_views_pages/pages_fixture.hpp"

namespace kestrune::testing {
namespace {

using social_fixture::handle_frame;
using namespace social_floods;

// A player whose requests come under several spellings of their uuid waits
// for a name once, and the lookup asks for the spelling sent last, whose
// request then shows the name.
TEST(SocialRequests, APlayerUnderSeveralSpellingsWaitsOnceAndIsNamedUnderTheSpellingSentLast) {
    ViewFixture f;
    f.app = social_fixture::signed_in(f.base);
    handle_frame(f.app, friend_list_of(3));
    // New friends take this second's lookups.
    std::size_t lookups = 0;
    for (int i = 0; i < static_cast<int>(NAME_LOOKUPS_PER_SECOND); ++i)
        handle_frame(f.app, changed("FRIEND_ACCEPTED", fmt::format("a{}", i), stranger(i), "ACCEPTED"), &lookups);
    ASSERT_EQ(lookups, NAME_LOOKUPS_PER_SECOND);
    const std::vector<std::string> uuids = spellings(3);
    for (int i = 0; i < 3; ++i)
        handle_frame(f.app, changed("FRIEND_REQUEST_RECEIVED", fmt::format("s{}", i), uuids[i], "PENDING"), &lookups);
    EXPECT_EQ(lookups, NAME_LOOKUPS_PER_SECOND);
    EXPECT_EQ(f.app.players.names_wanted.size(), 1u);

    f.base.log->now += std::chrono::seconds(1);
    EXPECT_EQ(update_app(f.app, msg::ClockTick{}).job_names(), std::vector<std::string>{"lookup_player"});
    EXPECT_EQ(f.app.names_pending.count(uuids[2]), 1u);
    update_app(f.app, msg::PlayerLookedUp{uuids[2], "Zed", f.app.account_epoch});
    f.app.social_open = true;
    f.draw();
    ASSERT_TRUE(f.shown("request-name:" + uuids[2]));
    EXPECT_EQ(f.h.find("request-name:" + uuids[2])->text, "Zed");
    EXPECT_EQ(f.h.find("request-name:" + uuids[0])->text, uuids[0]);
}

// With 10,000 friends a change costs the drawn page what changed: no frame
// reads the friend list or asks the page's list for the id of every row
// (sorting and naming every friend again on each change held the window
// for milliseconds, many times a second in a flood), and the change shows
// where the order puts it.
TEST(SocialRequests, AChangeCostsThePageWhatChangedNotTheFriends) {
    ViewFixture f;
    f.app = social_fixture::signed_in(f.base);
    handle_frame(f.app, friend_list_of(static_cast<int>(FRIENDS_KEPT) - 1));
    f.app.social_open = true;
    f.draw();
    auto friend_of = [](int i) { return fmt::format("ffffffff-0000-4000-8000-{:012d}", i); };
    struct Case {
        const char* name;
        std::function<void(LauncherApp&)> change;
        std::string shown;  // in view after the change (or, with "!", not)
    };
    auto frame = [](nlohmann::json value) { return [value](LauncherApp& app) { handle_frame(app, value); }; };
    const Case cases[] = {
        {"a friend comes online", frame({{"type", "FRIEND_PRESENCE"}, {"uuid", friend_of(9'000)}, {"online", true}}),
         "friend:" + friend_of(9'000)},
        {"a friend's name",
         [&](LauncherApp& app) {
             update_app(app, msg::PlayerLookedUp{friend_of(8'000), "Aaron", app.account_epoch});
         },
         "friend:" + friend_of(8'000)},
        {"a request", frame(changed("FRIEND_REQUEST_RECEIVED", "q", stranger(1), "PENDING")), "accept:q"},
        {"an unread count",
         frame({{"type", "NEW_MESSAGE"},
                {"message", {{"id", "m"}, {"senderUuid", friend_of(9'000)}, {"content", "hi"}}}}),
         "unread:" + friend_of(9'000)},
        {"a friend accepted", frame(changed("FRIEND_ACCEPTED", "q", stranger(1), "ACCEPTED")), "friend:" + stranger(1)},
        {"a friend gone", frame({{"type", "FRIEND_REQUEST_CANCELLED"}, {"targetUuid", friend_of(9'000)}}),
         "!friend:" + friend_of(9'000)},
    };
    const auto& memory = ui::kit::ListMemory::of("friend-list-scroll");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t walks = f.app.friendships.walks();
        const std::uint64_t asked = memory.ids_asked();
        c.change(f.app);
        f.draw();
        EXPECT_EQ(f.app.friendships.walks(), walks);
        EXPECT_LE(memory.ids_asked() - asked, 4u);
        if (c.shown.starts_with("!"))
            EXPECT_FALSE(f.h.find(c.shown.substr(1)));
        else
            EXPECT_TRUE(f.shown(c.shown));
    }
}

}  // namespace
}  // namespace kestrune::testing
