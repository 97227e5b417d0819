// The maps keyed by players note every write: the unread badge's sum
// follows each count changed, erased, replaced or cleared, and the page
// hears of each player written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/app/player_maps.hpp"

namespace kestrune {
namespace {

TEST(PlayerMap, TheSumAndTheChangesFollowEveryWrite) {
    PlayerMap<std::uint64_t> counts;
    std::uint64_t seen = counts.changes().version();
    auto noted = [&] {
        std::vector<std::string> players;
        EXPECT_TRUE(counts.changes().since(seen, [&](const std::string& uuid) { players.push_back(uuid); }));
        seen = counts.changes().version();
        return players;
    };
    ++counts["a"];
    counts["b"] = 5;
    ++counts["a"];
    EXPECT_EQ(counts.total(), 7u);
    EXPECT_EQ(noted(), (std::vector<std::string>{"a", "b", "a"}));
    counts["b"] = 2;
    EXPECT_EQ(counts.erase("a"), 1u);
    EXPECT_EQ(counts.erase("nobody"), 0u);
    counts.insert_or_assign("c", 3);
    EXPECT_EQ(counts.total(), 5u);
    EXPECT_EQ(noted(), (std::vector<std::string>{"b", "a", "c"}));

    // A count changed through [] and not yet summed goes with a copy.
    counts["c"] = 10;
    PlayerMap<std::uint64_t> copy = counts;
    EXPECT_EQ(copy.total(), 12u);
    EXPECT_EQ(counts.total(), 12u);

    // Replaced or cleared whole, every player may have changed.
    counts = {{"x", 4}, {"y", 1}};
    EXPECT_EQ(counts.total(), 5u);
    EXPECT_FALSE(counts.changes().reaches(seen));
    seen = counts.changes().version();
    counts.clear();
    EXPECT_EQ(counts.total(), 0u);
    EXPECT_FALSE(counts.changes().reaches(seen));
}

}  // namespace
}  // namespace kestrune
