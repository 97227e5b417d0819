// The friend list's indexes follow every change: what a frame finds by id,
// by player or by the place a request was kept at is what a walk of the
// list would find.
#include <gtest/gtest.h>

#include "ui/app/friend_list.hpp"

namespace kestrune {
namespace {

TEST(FriendList, IndexesFollowEveryChange) {
    FriendList list = {{"f1", "me", "x", "ACCEPTED"},
                       {"f2", "y", "me", "PENDING"},
                       {"f4", "x", "q", "PENDING"},
                       {"f3", "x", "me", "PENDING"}};
    const std::uint64_t first = list.version();

    // Every friendship naming the player, in the list's order; the one with
    // the id.
    EXPECT_EQ(list.remove_party("x"),
              (std::vector<Friendship>{
                  {"f1", "me", "x", "ACCEPTED"}, {"f4", "x", "q", "PENDING"}, {"f3", "x", "me", "PENDING"}}));
    EXPECT_NE(list.version(), first);
    EXPECT_TRUE(list.remove_party("x").empty());
    EXPECT_TRUE(list.remove_party("q").empty());
    EXPECT_EQ(list.remove_id("f2"), (Friendship{"f2", "y", "me", "PENDING"}));
    EXPECT_FALSE(list.remove_id("f2"));
    EXPECT_TRUE(list.empty());

    // An id stands for one friendship: a later one with the same id takes
    // the earlier's place in the indexes and stands at the end.
    list = {{"d", "me", "x", "ACCEPTED"}, {"e", "me", "y", "ACCEPTED"}, {"d", "me", "z", "PENDING"}};
    EXPECT_EQ(list, (std::vector<Friendship>{{"e", "me", "y", "ACCEPTED"}, {"d", "me", "z", "PENDING"}}));
    EXPECT_TRUE(list.remove_party("x").empty());
    EXPECT_EQ(list.remove_id("d"), (Friendship{"d", "me", "z", "PENDING"}));
    EXPECT_EQ(list, (std::vector<Friendship>{{"e", "me", "y", "ACCEPTED"}}));
    (void)list.remove_id("e");

    // A place names the friendship as it was added: once it changed (added
    // anew with the same id) the old place finds nothing.
    const FriendList::Place request = list.push_back({"r", "q", "me", "PENDING"});
    EXPECT_TRUE(list.holds(request));
    const FriendList::Place accepted = list.push_back({"r", "q", "me", "ACCEPTED"});
    EXPECT_FALSE(list.holds(request));
    EXPECT_FALSE(list.remove(request));
    EXPECT_EQ(list.back().status, "ACCEPTED");

    // A copy keeps the places and has a version of its own; the original's
    // changes are not the copy's.
    FriendList copy = list;
    EXPECT_EQ(copy, list);
    EXPECT_NE(copy.version(), list.version());
    EXPECT_EQ(copy.remove(accepted), (Friendship{"r", "q", "me", "ACCEPTED"}));
    EXPECT_TRUE(list.holds(accepted));
    EXPECT_TRUE(copy.remove_party("q").empty());
    EXPECT_EQ(list.remove_party("q"), (std::vector<Friendship>{{"r", "q", "me", "ACCEPTED"}}));

    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.remove_party("me").empty());
}

}  // namespace
}  // namespace kestrune
