// The social page's friend column follows the state by what changed: after
// any sequence of changes it lists what a full sort of the state lists, its
// edits bring the page's list to its items, and one change costs it a few
// steps whatever the number of friends.
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <random>

#include "ui/views/friend_column.hpp"
#include "ui/views/pages.hpp"
#include "ui_app/social_fixture.hpp"
#include "ui_app/social_floods.hpp"
#include "ui_views_pages/pages_fixture.hpp"

namespace kestrune::testing {
namespace {

using views::FriendColumn;
using Kind = FriendColumn::Kind;

// An item as the page shows it: a heading or line by its text and count, a
// row by its friendship and player.
struct Shown {
    Kind kind;
    std::string what;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* out) {
    *out << static_cast<int>(s.kind) << ":" << s.what;
}

std::vector<Shown> shown(const FriendColumn& column) {
    std::vector<Shown> out;
    for (std::size_t i = 0; i < column.size(); ++i) {
        const FriendColumn::Item item = column.item(i);
        out.push_back({item.kind, item.uuid ? *item.friendship_id + "/" + *item.uuid
                                            : fmt::format("{}/{}", item.text_key, item.not_kept)});
    }
    return out;
}

// The column made from scratch the way the page always made it: requests in
// the list's order, friends stable-sorted by compare_friends.
std::vector<Shown> sorted_whole(const LauncherApp& app) {
    const std::string me = app.current_account ? app.current_account->uuid : "";
    std::vector<const Friendship*> incoming, outgoing, accepted;
    for (const auto& f : app.friendships) {
        if (f.status == "ACCEPTED")
            accepted.push_back(&f);
        else if (f.status == "PENDING")
            (f.user1Uuid == me ? outgoing : incoming).push_back(&f);
    }
    std::stable_sort(accepted.begin(), accepted.end(), [&](const Friendship* a, const Friendship* b) {
        return views::compare_friends(*a, *b, me, app.online_uuids, app.player_names);
    });
    std::vector<Shown> out;
    auto line = [&](Kind kind, std::string_view key, std::uint64_t count = 0) {
        out.push_back({kind, fmt::format("{}/{}", key, count)});
    };
    const PlayerBook& book = app.players;
    for (const bool out_going : {false, true}) {
        const auto& requests = out_going ? outgoing : incoming;
        if (requests.empty())
            continue;
        line(Kind::Heading, out_going ? "outgoing_requests" : "incoming_requests");
        if (const auto went = out_going ? book.outgoing_requests_not_kept : book.incoming_requests_not_kept)
            line(Kind::NotKept, "requests_not_kept", went);
        for (const Friendship* f : requests)
            out.push_back(
                {out_going ? Kind::Outgoing : Kind::Incoming, f->id + "/" + (out_going ? f->user2Uuid : f->user1Uuid)});
    }
    line(Kind::Heading, "friends");
    if (book.friends_not_kept)
        line(Kind::NotKept, "friends_not_kept", book.friends_not_kept);
    if (book.others_not_kept)
        line(Kind::NotKept, "other_friendships_not_kept", book.others_not_kept);
    if (accepted.empty())
        line(Kind::NoFriends, app.social_link.unreachable              ? "unreachable"
                              : app.social_link.friend_list_unreadable ? "unreadable"
                                                                       : "none");
    for (const Friendship* f : accepted)
        out.push_back({Kind::Friend, f->id + "/" + views::other_party(*f, me)});
    return out;
}

std::vector<std::uint64_t> ids(const FriendColumn& column) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < column.size(); ++i)
        out.push_back(column.id(i));
    return out;
}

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
    AppFixture fixture;
    LauncherApp app = social_fixture::signed_in(fixture);
    const std::string me = app.current_account->uuid;
    std::vector<std::string> players;
    for (int i = 0; i < 12; ++i)
        players.push_back(fmt::format("{:08x}-0000-4000-8000-{:012d}", 0xa0 + i, i));
    players.push_back(social_floods::spellings(2)[0]);
    players.push_back(social_floods::spellings(2)[1]);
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
