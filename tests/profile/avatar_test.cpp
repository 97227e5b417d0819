/*
 * Tests avatar lookup: which ids are player uuids and where their cache file goes, how long a
 * cached head answers alone, the order of sources (avatar service, then the helm service by name,
 * then a stale cache), repair of odd entries planted at a cache path, and that non-uuid ids never
 * touch the disk. Each case builds its own TempDir and ProfileFakes, so request counts start at
 * zero and no cache leaks between cases.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fakes/profile_fakes.hpp"
#include "profile/profile.hpp"
#include "support/memory_probe.hpp"
#include "support/planted_files.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::fake_png;
using fakes::ProfileFakes;
using fakes::Reply;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The same id written with dashes; BARE is it without them. The services are asked with BARE,
// while the cache file is named with UUID.
constexpr const char* UUID = "01234567-89ab-cdef-0123-456789abcdef";
constexpr const char* BARE = "0123456789abcdef0123456789abcdef";

std::string text_of(const std::optional<PlayerAvatar>& avatar) {
    return avatar ? std::string(avatar->png.begin(), avatar->png.end()) : "<none>";
}

// Backdates the file's modification time by age. A negative age puts it in the future, so -3600s
// reads as written an hour from now.
void write_aged(const fs::path& file, const std::string& content, std::chrono::seconds age) {
    fs::create_directories(file.parent_path());
    write_text(file, content);
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

TEST(Avatar, PlayerUuids) {
    // Valid ids are 32 hex digits, bare or dashed 8-4-4-4-12, in either case. One digit short, a
    // non-hex letter, a misplaced dash, a path or an empty string are all rejected.
    const std::pair<const char*, bool> cases[] = {
        {UUID, true},
        {BARE, true},
        {"01234567-89AB-CDEF-0123-456789ABCDEF", true},
        {"0123456789abcdef0123456789abcde", false},
        {"01234567-89ab-cdef-0123-456789abcdeg", false},
        {"0123456789-ab-cdef-0123-456789abcdef", false},
        {"../../x", false},
        {"", false},
    };
    TempDir dir;
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(is_player_uuid(text), valid) << text;
        // A cache path exists exactly when is_player_uuid accepts the id, checked over the same
        // cases.
        EXPECT_EQ(avatar_cache_path(dir.path(), text).has_value(), valid) << text;
    }
    EXPECT_EQ(avatar_cache_path(dir.path(), UUID), dir.path() / "avatars" / (std::string(UUID) + ".png"));
}

// The cache answers alone while it is younger than 600 s and not from the future.
TEST(Avatar, CacheAge) {
    struct Case {
        const char* name;
        std::chrono::seconds age;
        bool from_cache;
    };
    // 599 s still answers from the cache and 600 s does not, so the limit is strictly less than
    // 600 s. A future timestamp is treated as stale, not fresh.
    const Case cases[] = {
        {"599 s", 599s, true},
        {"just written", 0s, true},
        {"600 s", 600s, false},
        {"a day", 86400s, false},
        {"an hour in the future", -3600s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        ProfileFakes fakes;
        fakes.add_player(UUID, "Steve");
        fs::path file = *avatar_cache_path(data.path(), UUID);
        write_aged(file, fake_png("cached"), c.age);
        auto avatar = fetch_avatar(UUID, "Steve", fakes.endpoints(), data.path());
        ASSERT_TRUE(avatar);
        EXPECT_EQ(avatar->uuid, UUID);
        // A fresh download is the fake's PNG for "avatar:" plus the bare id, which shows the
        // request went out without dashes.
        const std::string expected = c.from_cache ? fake_png("cached") : fake_png(std::string("avatar:") + BARE);
        EXPECT_EQ(text_of(avatar), expected);
        EXPECT_EQ(fakes.avatars.requests().size(), c.from_cache ? 0u : 1u);
        // A refetch overwrites the file with the new image; a cache hit leaves it unchanged.
        EXPECT_EQ(read_text(file), expected);
    }
}

TEST(Avatar, FetchedOnceThenServedFromTheCache) {
    TempDir data;
    ProfileFakes fakes;
    fakes.add_player(UUID, "Steve");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(text_of(fetch_avatar(UUID, "Steve", fakes.endpoints(), data.path())),
                  fake_png(std::string("avatar:") + BARE));
    // Three calls, one request: the first call fills the cache and the next two fall inside the
    // 600 s window.
    ASSERT_EQ(fakes.avatars.requests().size(), 1u);
    // The service is asked without dashes and without a cached answer; the file keeps them.
    EXPECT_EQ(fakes.avatars.requests()[0].target, fmt::format("/avatar/{}/32", BARE));
    EXPECT_EQ(fakes.avatars.requests()[0].header("cache-control"), "no-cache");
    EXPECT_TRUE(fs::exists(data / "avatars" / (std::string(UUID) + ".png")));
}

TEST(Avatar, SourcesInOrderAndTheFallback) {
    struct Case {
        const char* name;
        std::optional<std::string> cache;  // written 601 s ago
        Reply avatar;
        Reply helm;
        std::string expected;
    };
    const std::string stale = fake_png("stale");
    // A 200 reply that is not a PNG counts as a failure, just like an error status. A stale cache
    // is used only when both services fail, and only if it holds a PNG.
    const Case cases[] = {
        {"an HTML page from the avatar service is skipped", std::nullopt, Reply::text("<html>ok</html>"),
         Reply::bytes(fake_png("helm")), fake_png("helm")},
        {"avatar service down", std::nullopt, Reply::text("", 503), Reply::bytes(fake_png("helm")), fake_png("helm")},
        {"both down, stale cache", stale, Reply::text("", 503), Reply::text("", 404), stale},
        {"both down, nothing cached", std::nullopt, Reply::text("", 503), Reply::text("", 404), "<none>"},
        {"both down, a cache that is no PNG", std::string("GIF89a not a png"), Reply::text("", 503),
         Reply::bytes("GIF89a"), "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        ProfileFakes fakes;
        fakes.avatars.on("GET", fmt::format("/avatar/{}/32", BARE), c.avatar);
        fakes.skins.on("GET", "/helm/Steve/32.png", c.helm);
        fs::path file = *avatar_cache_path(data.path(), UUID);
        if (c.cache)
            write_aged(file, *c.cache, 601s);
        auto avatar = fetch_avatar(UUID, "Steve", fakes.endpoints(), data.path());
        EXPECT_EQ(text_of(avatar), c.expected);
        // Every case asks each service exactly once, so the stale cache is reached only after both
        // services were tried.
        EXPECT_EQ(fakes.avatars.requests().size(), 1u);
        EXPECT_EQ(fakes.skins.requests().size(), 1u);
        EXPECT_EQ(fakes.skins.requests()[0].header("cache-control"), "no-cache");
        // A fresh download replaces the file; a failed one leaves it as it was.
        if (c.expected == fake_png("helm"))
            EXPECT_EQ(read_text(file), fake_png("helm"));
        else
            EXPECT_EQ(fs::exists(file), c.cache.has_value());
    }
}

// The head cache is read by a few background workers: whatever is planted
// at a head's name is a miss, fetched again and replaced by a regular file;
// a folder that holds something is moved aside with what it holds.
TEST(Avatar, APlantedCacheFileIsAMissAndIsReplaced) {
    // Measures memory growth across the whole loop. If it cannot be measured, the test skips at
    // the end, after all other checks have run.
    const testing::PeakGrowth peak;
    for (const auto& c : testing::PLANTED_FILES) {
        SCOPED_TRACE(c.what);
        TempDir data;
        ProfileFakes fakes;
        fakes.add_player(UUID, "Steve");
        const fs::path file = *avatar_cache_path(data.path(), UUID);
        testing::plant(file, c.kind);
        {
            // Fails the case with its name if the fetch gets stuck on the planted entry.
            testing::HangGuard guard(c.what, 20);
            EXPECT_EQ(text_of(fetch_avatar(UUID, "Steve", fakes.endpoints(), data.path())),
                      fake_png(std::string("avatar:") + BARE));
        }
        EXPECT_EQ(fakes.avatars.requests().size(), 1u);
        // Uses symlink_status so a planted link to a regular file does not pass as one.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(read_text(file), fake_png(std::string("avatar:") + BARE));
        if (c.kind == testing::Planted::Folder) {
            // A planted folder is moved aside whole; its "kept" entry must survive inside it.
            const auto aside = testing::kept_aside(file.parent_path(), std::string(UUID) + ".png");
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_TRUE(fs::exists(aside[0] / "kept"));
        }
        // Served from the cache from now on.
        EXPECT_EQ(text_of(fetch_avatar(UUID, "Steve", fakes.endpoints(), data.path())),
                  fake_png(std::string("avatar:") + BARE));
        // Still one request, so the second fetch was served by the replaced file.
        EXPECT_EQ(fakes.avatars.requests().size(), 1u);
    }
    if (const auto grown = peak.bytes()) {
        EXPECT_LT(*grown, std::int64_t{64} << 20);
    } else {
        GTEST_SKIP() << peak.why_unmeasured() << ": the memory the planted cache files took was not checked "
                     << "(the fetches and the files left were)";
    }
}

// A friend's "uuid" can be a typed name: it never becomes a file name, and
// still reaches both services as one path segment.
TEST(Avatar, NoFileForWhatIsNotAUuid) {
    TempDir root;
    fs::path data = root / "data";
    ProfileFakes fakes;
    // The player is registered under UUID with the name "../x". The avatar service therefore has
    // nothing for "../../x", and the head comes from the helm service by name.
    fakes.add_player(UUID, "../x");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(text_of(fetch_avatar("../../x", "../x", fakes.endpoints(), data)), fake_png("helm:../x"));
    // No cache, so both calls went out.
    EXPECT_EQ(fakes.skins.requests().size(), 2u);
    // Slashes are percent-encoded as %2F, so each id stays a single path segment.
    EXPECT_EQ(fakes.avatars.requests()[0].target, "/avatar/..%2F..%2Fx/32");
    EXPECT_EQ(fakes.skins.requests()[0].target, "/helm/..%2Fx/32.png");
    // Any entry at all under root fails the test: the data folder is never even created.
    for (const auto& entry : fs::recursive_directory_iterator(root.path()))
        ADD_FAILURE() << "written: " << entry.path();
}

}  // namespace
}  // namespace kestrune
