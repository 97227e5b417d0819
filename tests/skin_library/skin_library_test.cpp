/*
 * Tests the saved-skin library kept in a saved_skins folder under the home's data directory, with
 * a skins.json index beside one PNG file per entry. Every test runs in the fixture's temporary
 * home and reaches the library only through add_saved_skin, rename_saved_skin, delete_saved_skin
 * and the load and save calls, then checks the index text and the folder's files directly. The
 * cases cover name trimming and defaults, the exact index format and its round trip, setting a
 * damaged or unreadable index aside, id allocation under a repeating clock, failed writes, and
 * file names that try to leave the folder.
 */
#include "skin_library/skin_library.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "image_fixtures/image_fixtures.hpp"
#include "support/no_writes.hpp"
#include "support/planted_files.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// Builds a clock reading from milliseconds since the epoch; each add takes it as its clock, so
// at_ms(1000) gives id "1000", file "1000.png" and a created_at of 1, in whole seconds.
system_clock::time_point at_ms(long long ms) {
    return system_clock::time_point(milliseconds(ms));
}

// Five bytes each, differing only in the last one, so every stored file can be matched to the data
// it was written from; the tests compare bytes and never decode these.
const Bytes SKIN_A = {0x89, 'P', 'N', 'G', 'a'};
const Bytes SKIN_B = {0x89, 'P', 'N', 'G', 'b'};

// Keeps the entries' order, so a comparison also checks that the library lists the newest entry
// first.
std::vector<std::string> names(const std::vector<SavedSkinEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.name);
    return out;
}

// The fixture's home sets where the library lives; dir() and index() are derived from it, so the
// tests read the very files the library writes.
class SkinLibrary : public ::testing::Test {
  protected:
    fs::path dir() const { return home.data_dir() / "saved_skins"; }
    fs::path index() const { return dir() / "skins.json"; }
    testing::ScopedHome home;
};

TEST_F(SkinLibrary, AddRenameDelete) {
    // Each step runs on the library the previous steps left; `names` is the
    // library afterwards, newest first.
    struct Step {
        const char* what;
        std::function<bool()> run;
        bool result;
        std::vector<std::string> names;
    };
    std::vector<SavedSkinEntry> added;
    // Returns a step rather than running now; name and ms are copied into it, and each entry that
    // was added is recorded so its fields can be checked after the loop.
    auto add = [&](const std::string& name, long long ms) {
        return [&, name, ms] {
            auto entry = add_saved_skin(name, SKIN_A, false, std::nullopt, std::nullopt, at_ms(ms));
            if (entry)
                added.push_back(*entry);
            return entry.ok();
        };
    };
    // An error fails the test outright; otherwise the call's bool is returned, so a step expecting
    // false means the call succeeded but changed nothing.
    auto done = [](Result<bool> result) {
        EXPECT_TRUE(result.ok()) << result.error();
        return result.ok() && *result;
    };
    // Leading and trailing whitespace is trimmed, including the ideographic space U+3000, and a
    // name that trims to nothing becomes "Custom Skin"; renaming to blank or renaming an unknown
    // id leaves every name as it was.
    const Step steps[] = {
        {"trimmed name", add("  Steve \t", 1000), true, {"Steve"}},
        {"empty name", add("", 2000), true, {"Custom Skin", "Steve"}},
        {"blank name", add(" \u3000 ", 3000), true, {"Custom Skin", "Custom Skin", "Steve"}},
        {"rename",
         [&] { return done(rename_saved_skin("1000", "  Alex  ")); },
         true,
         {"Custom Skin", "Custom Skin", "Alex"}},
        {"rename to blank",
         [&] { return done(rename_saved_skin("1000", "   ")); },
         false,
         {"Custom Skin", "Custom Skin", "Alex"}},
        {"rename unknown",
         [&] { return done(rename_saved_skin("42", "X")); },
         false,
         {"Custom Skin", "Custom Skin", "Alex"}},
        {"delete", [&] { return done(delete_saved_skin("2000")); }, true, {"Custom Skin", "Alex"}},
        {"delete again", [&] { return done(delete_saved_skin("2000")); }, false, {"Custom Skin", "Alex"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.run(), step.result);
        EXPECT_EQ(names(load_skin_library()), step.names);
    }
    // Deleting "2000" removed its picture file, while the other entries' files stay.
    EXPECT_FALSE(fs::exists(dir() / "2000.png"));
    EXPECT_TRUE(fs::exists(dir() / "1000.png"));
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].filename, "1000.png");
    // 1000 ms truncates to 1 second.
    EXPECT_EQ(added[0].created_at, 1u);
    EXPECT_EQ(testing::read_text(dir() / "3000.png"), std::string(SKIN_A.begin(), SKIN_A.end()));
}

TEST_F(SkinLibrary, IndexIsWrittenAsExpectedAndReadsBackUnchanged) {
    ASSERT_TRUE(add_saved_skin("Old", SKIN_A, false, std::nullopt, std::nullopt, at_ms(1700000000123)));
    ASSERT_TRUE(add_saved_skin("New", SKIN_B, true, "uuid-1", "Steve", at_ms(1700000005999)));
    // Fixes the index's exact text: newest first, two-space indent, fields in this order,
    // created_at in whole seconds (1700000005999 ms becomes 1700000005), and null for an absent
    // account.
    const std::string golden =
        "[\n"
        "  {\n"
        "    \"id\": \"1700000005999\",\n"
        "    \"name\": \"New\",\n"
        "    \"filename\": \"1700000005999.png\",\n"
        "    \"is_slim\": true,\n"
        "    \"created_at\": 1700000005,\n"
        "    \"account_uuid\": \"uuid-1\",\n"
        "    \"account_name\": \"Steve\"\n"
        "  },\n"
        "  {\n"
        "    \"id\": \"1700000000123\",\n"
        "    \"name\": \"Old\",\n"
        "    \"filename\": \"1700000000123.png\",\n"
        "    \"is_slim\": false,\n"
        "    \"created_at\": 1700000000,\n"
        "    \"account_uuid\": null,\n"
        "    \"account_name\": null\n"
        "  }\n"
        "]";
    EXPECT_EQ(testing::read_text(index()), golden);
    // Loading the index and saving it again must give back the same bytes.
    ASSERT_TRUE(save_skin_library(load_skin_library()).ok());
    EXPECT_EQ(testing::read_text(index()), golden);
    EXPECT_EQ(testing::read_text(dir() / "1700000005999.png"), testing::as_string(SKIN_B));
}

// Reading a damaged index yields an empty library and leaves the file in place; only the next add
// sets it aside, intact, and starts a new index holding just the new entry.
TEST_F(SkinLibrary, ADamagedIndexIsKeptAsideBeforeTheNextAdd) {
    // One entry without "is_slim": the whole index reads as empty.
    const std::string damaged = R"([{"id":"1","name":"Kept","filename":"1.png","is_slim":false,"created_at":0},)"
                                R"({"id":"2","name":"Broken","filename":"2.png","created_at":0}])";
    testing::write_text(index(), damaged);
    EXPECT_TRUE(load_skin_library().empty());
    EXPECT_EQ(testing::read_text(index()), damaged);  // reading alone moves nothing

    auto entry = add_saved_skin("Fresh", SKIN_A, false, std::nullopt, std::nullopt, at_ms(5000));
    ASSERT_TRUE(entry);
    EXPECT_EQ(names(load_skin_library()), std::vector<std::string>{"Fresh"});
    auto kept = testing::kept_aside(dir(), "skins.json");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(testing::read_text(kept[0]), damaged);

    // A readable index is never moved.
    ASSERT_TRUE(add_saved_skin("Second", SKIN_A, false, std::nullopt, std::nullopt, at_ms(6000)));
    EXPECT_EQ(names(load_skin_library()), (std::vector<std::string>{"Second", "Fresh"}));
    EXPECT_EQ(testing::kept_aside(dir(), "skins.json").size(), 1u);
}

// At start, whatever stands at skins.json and is no library is moved aside
// whole at once, so the page can say where it went; a missing index is an
// empty library and nothing more.
TEST_F(SkinLibrary, StartMovesAnUnreadableIndexAsideWhole) {
    // With nothing at skins.json the load reports no unreadable index.
    EXPECT_FALSE(load_skin_library_file().unreadable);
    for (const auto& c : testing::PLANTED_FILES) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh home, and the library functions use it, since the planted path is
        // built from own.data_dir().
        testing::ScopedHome own;
        const fs::path path = own.data_dir() / "saved_skins" / "skins.json";
        testing::plant(path, c.kind);
        SkinLibraryLoad load = load_skin_library_file();
        EXPECT_TRUE(load.entries.empty());
        ASSERT_TRUE(load.unreadable);
        ASSERT_TRUE(load.unreadable->kept) << load.unreadable->not_kept;
        EXPECT_EQ(load.unreadable->kept->parent_path(), path.parent_path());
        EXPECT_TRUE(testing::still_planted(*load.unreadable->kept, c.kind));
        // symlink_status looks at the path itself, so not even a dangling link may stay behind at
        // skins.json.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        ASSERT_TRUE(add_saved_skin("Fresh", SKIN_A, false, std::nullopt, std::nullopt, at_ms(5000)));
        EXPECT_EQ(names(load_skin_library()), std::vector<std::string>{"Fresh"});
        EXPECT_TRUE(testing::still_planted(*load.unreadable->kept, c.kind));
    }
}

// Two adds at 7000 ms get 7000 and 7001; at 7001 the third skips 7001, which an entry holds, and
// 7002, which a stray file holds, and takes 7003, leaving the stray file as it was.
TEST_F(SkinLibrary, IdsStayUniqueWhenTheClockRepeatsOrStepsBack) {
    auto first = add_saved_skin("A", SKIN_A, false, std::nullopt, std::nullopt, at_ms(7000));
    auto second = add_saved_skin("B", SKIN_B, false, std::nullopt, std::nullopt, at_ms(7000));
    testing::write_text(dir() / "7002.png", "left over");  // a file no entry names
    auto third = add_saved_skin("C", SKIN_A, false, std::nullopt, std::nullopt, at_ms(7001));
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->id, "7000");
    EXPECT_EQ(second->id, "7001");
    EXPECT_EQ(third->id, "7003");
    EXPECT_EQ(testing::read_text(dir() / "7000.png"), testing::as_string(SKIN_A));
    EXPECT_EQ(testing::read_text(dir() / "7001.png"), testing::as_string(SKIN_B));
    EXPECT_EQ(testing::read_text(dir() / "7002.png"), "left over");

    // Deleting one entry removes only its own file.
    ASSERT_TRUE(*delete_saved_skin("7000"));
    EXPECT_TRUE(fs::exists(dir() / "7001.png"));
}

// While NoWrites is in force every save fails; add and rename must say so with their own message
// prefixes, delete must fail, and afterwards the index, the existing file and the folder must be
// exactly as they were.
TEST_F(SkinLibrary, NoSaveIsReportedThatWasNotMade) {
    ASSERT_TRUE(add_saved_skin("Kept", SKIN_A, false, std::nullopt, std::nullopt, at_ms(1000)));
    const std::string before = testing::read_text(index());
    {
        testing::NoWrites full_disk;
        auto added = add_saved_skin("New", SKIN_B, false, std::nullopt, std::nullopt, at_ms(2000));
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().rfind("The skin could not be saved: ", 0), 0u) << added.error();
        auto renamed = rename_saved_skin("1000", "Renamed");
        ASSERT_FALSE(renamed);
        EXPECT_EQ(renamed.error().rfind("The skin library could not be saved: ", 0), 0u) << renamed.error();
        EXPECT_FALSE(delete_saved_skin("1000"));
    }
    EXPECT_EQ(testing::read_text(index()), before);
    EXPECT_EQ(testing::read_text(dir() / "1000.png"), testing::as_string(SKIN_A));
    EXPECT_FALSE(fs::exists(dir() / "2000.png"));
    // A failed write may leave no file whose name starts with a dot in the folder.
    for (const auto& entry : fs::directory_iterator(dir()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

// An index entry that names a file outside the folder: deleting it drops the entry and reports
// success, yet the outside file survives.
TEST_F(SkinLibrary, FileNamesFromTheIndexStayInsideTheFolder) {
    testing::write_text(home.data_dir() / "victim.txt", "keep me");
    testing::write_text(index(), R"([{"id":"1","name":"Evil","filename":"../victim.txt","is_slim":false,)"
                                 R"("created_at":0}])");
    EXPECT_TRUE(*delete_saved_skin("1"));
    EXPECT_TRUE(load_skin_library().empty());
    EXPECT_EQ(testing::read_text(home.data_dir() / "victim.txt"), "keep me");

    // Names holding a separator, dot names, the empty name and a name with an embedded NUL are
    // each refused as NotAFile.
    for (const std::string& name :
         std::vector<std::string>{"../victim.txt", "..", ".", "", "a/b", std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_saved_skin_file(name).refusal, SkinFileRefusal::NotAFile);
    }
}

}  // namespace
}  // namespace kestrune
