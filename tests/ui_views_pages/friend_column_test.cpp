// The social page's friend column follows the state by what changed: after
// any sequence of changes it lists what a full sort of the state lists, and
// its edits bring the page's list to its items.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "ui_views_pages/friend_column_fixture.hpp"

namespace kestrune::testing {
namespace {

// The ids as a list that follows the column's edits holds them: moved by
// each edit, asked again where one was inserted or changed.
struct EditedIds {
    std::vector<std::uint64_t> ids;
    std::uint64_t version = 0;

    void follow(const FriendColumn& column) {
        std::vector<std::size_t> asked;
        const bool reached = column.edits()->since(version, [&](const ui::kit::ListEdit& edit) {
            const auto at = static_cast<std::ptrdiff_t>(edit.at);
            switch (edit.kind) {
                case ui::kit::ListEdit::Kind::Insert:
                    ids.insert(ids.begin() + at, 0);
                    for (auto& a : asked)
                        a += a >= edit.at;
                    asked.push_back(edit.at);
                    break;
                case ui::kit::ListEdit::Kind::Erase:
                    ids.erase(ids.begin() + at);
                    std::erase(asked, edit.at);
                    for (auto& a : asked)
                        a -= a > edit.at;
                    break;
                case ui::kit::ListEdit::Kind::Change:
                    asked.push_back(edit.at);
                    break;
            }
        });
        if (!reached)
            ids = testing::ids(column);
        for (const std::size_t at : asked)
            ids.at(at) = column.id(at);
        version = column.edits()->version();
    }
};

// Changes of every kind, in a seeded random order, over a few players some
// of whom come under two spellings; after each the column lists what a full
// sort lists, with the ids a column made afresh gives, and its edits bring
// a following list to the same ids.
TEST(FriendColumn, AfterAnyChangesItListsWhatAFullSortLists) {
    LauncherApp app;
    const std::string me = "11111111-2222-4333-8444-555555555555";
    app.current_account = Account{me, "Alex", "r-me", std::nullopt};
    std::vector<std::string> players;
    for (int i = 0; i < 12; ++i)
        players.push_back(fmt::format("{:08x}-0000-4000-8000-{:012d}", 0xa0 + i, i));
    // One player, spelt two ways.
    players.push_back("5a5a5a5a-0000-4000-8000-00000000005a");
    players.push_back("5a-5a5a5a0000-4000-8000-0000-0000005a");
    const std::vector<std::string> names{"bea", "Bea", "BEA", "Émile", "zed", "ab", "", "bea "};
    std::mt19937 random(20240611);
    auto pick = [&](const auto& from) { return from[random() % from.size()]; };
    auto without_dashes = [](std::string uuid) {
        std::erase(uuid, '-');
        return uuid;
    };
    const std::vector<std::function<void()>> changes{
        [&] {  // a friendship, new or changed, either way
            const std::string other = pick(players);
            const bool mine = random() % 2;
            app.friendships.push_back({fmt::format("f{}", random() % 30), mine ? me : other, mine ? other : me,
                                       pick(std::vector<std::string>{"ACCEPTED", "PENDING", "DECLINED"})});
        },
        [&] { (void)app.friendships.remove_id(fmt::format("f{}", random() % 30)); },
        [&] { (void)app.friendships.remove_party(pick(players)); },
        [&] { app.player_names[pick(players)] = pick(names); },
        [&] { app.player_names.erase(pick(players)); },
        [&] {
            const std::string uuid = pick(players);
            app.online_uuids.insert(random() % 2 ? uuid : without_dashes(uuid));
        },
        [&] {
            const std::string uuid = pick(players);
            app.online_uuids.erase(random() % 2 ? uuid : without_dashes(uuid));
        },
        [&] { ++app.unread_counts[pick(players)]; },
        [&] { app.unread_counts.erase(pick(players)); },
        [&] { app.players.friends_not_kept = random() % 2; },
        [&] { app.players.incoming_requests_not_kept = random() % 3; },
        [&] { app.social_link.unreachable = random() % 2; },
        [&] { app.social_link.friend_list_unreadable = random() % 2; },
    };
    const std::vector<std::function<void()>> rare{
        [&] { app.friendships.clear(); },
        [&] { app.online_uuids.clear(); },
        [&] { app.settings.language = app.settings.language == "English" ? "Français" : "English"; },
        [&] {
            if (app.current_account)
                app.current_account.reset();
            else
                app.current_account = Account{me, "Alex", "r-me", std::nullopt};
        },
    };
    FriendColumn column;
    EditedIds edited;
    for (int step = 0; step < 3'000; ++step) {
        for (int i = 1 + static_cast<int>(random() % 3); i > 0; --i)
            pick(changes)();
        if (random() % 200 == 0)
            pick(rare)();
        column.follow(app);
        FriendColumn afresh;
        afresh.follow(app);
        SCOPED_TRACE(step);
        ASSERT_EQ(shown(column), sorted_whole(app));
        ASSERT_EQ(ids(column), ids(afresh));
        edited.follow(column);
        ASSERT_EQ(edited.ids, ids(column));
    }
}

}  // namespace
}  // namespace kestrune::testing
