// A reader of a change journal gets every change after the version it read,
// in order, or hears that it must read the record whole: when it is further
// behind than the journal keeps, after a restart, and when the version is
// of another record (a copy goes its own way).
#include <gtest/gtest.h>

#include <vector>

#include "common/change_journal.hpp"

namespace kestrune {
namespace {

std::vector<int> changes_since(const ChangeJournal<int>& journal, std::uint64_t version) {
    std::vector<int> out;
    if (!journal.since(version, [&](int change) { out.push_back(change); }))
        out.push_back(-1);
    return out;
}

TEST(ChangeJournal, AReaderGetsTheChangesSinceItReadOrReadsWhole) {
    ChangeJournal<int> journal;
    const std::uint64_t start = journal.version();
    journal.note(1);
    const std::uint64_t after_one = journal.version();
    journal.note(2);
    journal.note(3);
    EXPECT_EQ(changes_since(journal, start), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(changes_since(journal, after_one), (std::vector<int>{2, 3}));
    EXPECT_EQ(journal.count_since(after_one), 2u);
    EXPECT_EQ(changes_since(journal, journal.version()), std::vector<int>{});

    // A copy's changes are its own: neither reaches the other's versions.
    ChangeJournal<int> copy = journal;
    copy.note(4);
    EXPECT_FALSE(copy.reaches(after_one));
    EXPECT_FALSE(journal.reaches(copy.version()));
    // A move carries the changes on; what is left starts anew.
    ChangeJournal<int> moved = std::move(journal);
    EXPECT_EQ(changes_since(moved, after_one), (std::vector<int>{2, 3}));
    EXPECT_FALSE(journal.reaches(after_one));

    // Past what the journal keeps, and after a restart, readers read whole.
    const std::uint64_t before_many = moved.version();
    for (std::size_t i = 0; i <= JOURNAL_KEPT; ++i)
        moved.note(static_cast<int>(i));
    EXPECT_FALSE(moved.reaches(before_many));
    EXPECT_EQ(changes_since(moved, before_many), std::vector<int>{-1});
    const std::uint64_t recent = moved.version();
    moved.note(7);
    EXPECT_EQ(changes_since(moved, recent), std::vector<int>{7});
    moved.restart();
    EXPECT_EQ(changes_since(moved, recent), std::vector<int>{-1});
    EXPECT_EQ(changes_since(moved, moved.version()), std::vector<int>{});
}

}  // namespace
}  // namespace kestrune
