// The whole preparation: client jar, client mod, Modrinth mods, ReplayMod and the mods purge.
#include <fmt/format.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/fs.hpp"
#include "engine_test_support.hpp"
#include "support/planted_files.hpp"

namespace kestrune::testing {

namespace fs = std::filesystem;
using fakes::Reply;

namespace {

// Lists every entry of the folder, jars or not, sorted by name so comparisons do not depend on
// directory order.
std::vector<std::string> jars_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST_F(GameFilesTest, ColdInstallBringsEveryFileAndASecondRunFetchesOnlyTheClientMod) {
    auto class_path = prepare();
    ASSERT_TRUE(class_path) << class_path.error();
    EXPECT_EQ(read_text(data / "client.jar"), fixture.client_jar);
    // The record of verified files sits in the mods folder beside the jars, so it is expected here
    // too.
    std::vector<std::string> expected_mods = {"KestruneMixin.jar", fixture.replaymod_file, VERIFIED_FILES_RECORD};
    for (const auto& mod : fixture.mods)
        expected_mods.push_back(mod.latest_file);
    std::sort(expected_mods.begin(), expected_mods.end());
    EXPECT_EQ(jars_in(mods), expected_mods);
    EXPECT_EQ(read_text(mods / fixture.replaymod_file), fixture.replaymod_jar);
    EXPECT_EQ(read_text(game / "assets" / "indexes" / "1.8.json"), fixture.asset_index);
    // The class path starts with client.jar, before the first ':' separator.
    EXPECT_EQ(class_path->substr(0, class_path->find(':')), (data / "client.jar").string());

    // The client mod is fetched on every launch with a fresh "t"; nothing else is downloaded.
    auto first_t = services.cdn.requests_to("/KestruneMixin.jar").at(0).param("t");
    EXPECT_FALSE(first_t.empty());
    // Requests are cleared so the counts below see only the second run.
    for (auto* server : {&services.vendor, &services.assets, &services.modrinth, &services.github, &services.cdn})
        server->clear_requests();
    ASSERT_TRUE(prepare());
    EXPECT_EQ(services.cdn.count("/KestruneMixin.jar"), 1u);
    EXPECT_EQ(services.vendor.requests().size(), 0u);
    EXPECT_EQ(services.assets.requests().size(), 0u);
    for (const auto& r : services.modrinth.requests())
        EXPECT_EQ(r.path.rfind("/v2/project/", 0), 0u) << r.path;  // lookups only
    EXPECT_EQ(services.github.requests().size(), 2u);              // release lookup and checksum
}

TEST_F(GameFilesTest, ClientJarOfTheWrongDigestIsReplacedAndAMissingOneIsRequired) {
    // A client.jar with other content fails its digest check and is fetched again.
    write_text(data / "client.jar", "a client jar someone edited");
    ASSERT_TRUE(prepare());
    EXPECT_EQ(read_text(data / "client.jar"), fixture.client_jar);

    fs::remove(data / "client.jar");
    // With no client.jar on disk and the vendor answering 500, the launch ends with the status and
    // the full URL.
    services.vendor.on("GET", client_jar_path(pins), Reply::text("", 500));
    auto result = prepare();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), fmt::format("Failed to download client.jar: HTTP 500 Internal Server Error for {}{}",
                                          services.vendor.origin(), client_jar_path(pins)));
}

TEST_F(GameFilesTest, ClientModFallsBackToTheExistingJarOnly) {
    // A refused CDN with no jar on disk ends the launch; the next run has a jar in place and keeps
    // it as it is.
    endpoints.kestrune_cdn = fmt::format("http://127.0.0.1:{}", fakes::refused_port());
    auto without = prepare();
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().rfind("Failed to download Kestrune mod jar and no existing file found: ", 0), 0u)
        << without.error();

    fs::create_directories(mods);
    write_text(mods / "KestruneMixin.jar", fixture.kestrune_mod);
    EXPECT_TRUE(prepare());
    EXPECT_EQ(read_text(mods / "KestruneMixin.jar"), fixture.kestrune_mod);
}

TEST_F(GameFilesTest, ClientModIsReplacedOnlyByAValidJar) {
    fs::create_directories(mods);
    write_text(mods / "KestruneMixin.jar", fixture.kestrune_mod);
    // A 200 answer holding HTML is not a valid jar, so the copy on disk stays.
    services.cdn.on("GET", "/KestruneMixin.jar", Reply::text("<html>maintenance</html>"));
    EXPECT_TRUE(prepare());
    EXPECT_EQ(read_text(mods / "KestruneMixin.jar"), fixture.kestrune_mod);
}

TEST_F(GameFilesTest, ChannelsAndThePurgeKeepOnlyManagedJars) {
    // ReplayMod is off, so every ReplayMod jar counts as unmanaged and is purged.
    settings.enableReplayMod = false;
    // A folder named like a jar survives the purge, as checked below.
    fs::create_directories(mods / "folder.jar");
    // A copy in the data folder is removed as well, not only those in mods.
    write_text(data / "KestruneMixin.jar", "legacy copy in the data folder");
    struct Case {
        const char* name;
        bool survives;
    } planted[] = {
        {"KestruneMixin.jar", false},        // other channel (this run is beta)
        {"Foo.JAR", false},                  // upper-case extension still a jar
        {"quenlark-extras-2.0.jar", false},  // kept by the Quenlark row, purged afterwards
        {"quenlark-1.0.0.jar", false},       // old version of a row
        {"replaymod-old.jar", false},        // ReplayMod disabled
        {"notes.txt", true},
        {"config.json", true},
    };
    for (const auto& p : planted)
        write_text(mods / p.name, "planted");
    // In a beta run the normal KestruneMixin.jar belongs to the other channel and is purged, while
    // KestruneMixinBeta.jar is fetched.
    ASSERT_TRUE(prepare(/*is_beta=*/true));
    for (const auto& p : planted)
        EXPECT_EQ(fs::exists(mods / p.name), p.survives) << p.name;
    EXPECT_TRUE(fs::is_directory(mods / "folder.jar"));
    EXPECT_EQ(read_text(mods / "KestruneMixinBeta.jar"), fixture.kestrune_mod_beta);
    EXPECT_FALSE(fs::exists(data / "KestruneMixin.jar"));

    // Switching back to the normal channel swaps the beta jar for the normal one.
    ASSERT_TRUE(prepare(/*is_beta=*/false));
    EXPECT_FALSE(fs::exists(mods / "KestruneMixinBeta.jar"));
    EXPECT_TRUE(fs::exists(mods / "KestruneMixin.jar"));
}

TEST_F(GameFilesTest, ModrinthFallbackUsesPinnedFilesAndKeepsAVerifiedCopy) {
    settings.enableReplayMod = false;
    // With Modrinth's API refusing connections, each mod comes from its pinned fallback row.
    endpoints.modrinth_api = fmt::format("http://127.0.0.1:{}", fakes::refused_port());
    // The pinned digest in upper case still matches.
    for (auto& mod : pins.modrinth_mods)
        std::transform(mod.fallback_sha512.begin(), mod.fallback_sha512.end(), mod.fallback_sha512.begin(),
                       [](unsigned char c) { return std::toupper(c); });
    fs::create_directories(mods);
    const auto& first = fixture.mods[0];
    // The first mod's fallback copy is already present and matches its pin, so it is not
    // downloaded. The counts below show zero requests for it and one for the second mod.
    write_text(mods / first.fallback_file, first.fallback_data);
    ProgressLog progress;
    ASSERT_TRUE(prepare(false, progress.callback()));

    for (const auto& mod : fixture.mods)
        EXPECT_EQ(read_text(mods / mod.fallback_file), mod.fallback_data) << mod.fallback_file;
    EXPECT_EQ(services.modrinth.count(first.fallback_path), 0u);
    EXPECT_EQ(services.modrinth.count(fixture.mods[1].fallback_path), 1u);
    // Reports only for the downloads that were needed: mods 1..3 at i x 0.25
    // of the mods' share of the bar.
    std::vector<std::pair<std::string, double>> mod_reports;
    // Only reports whose text names a mod's download are kept; the others belong to other steps.
    for (const auto& r : progress.reports)
        for (const auto& mod : fixture.mods)
            if (r.first == "Downloading " + mod.display_name + "...")
                mod_reports.push_back(r);
    EXPECT_EQ(mod_reports,
              (std::vector<std::pair<std::string, double>>{{"Downloading Quenlark...", MODS_SHARE.at(0.25)},
                                                           {"Downloading Wexa...", MODS_SHARE.at(0.5)},
                                                           {"Downloading Skelvan...", MODS_SHARE.at(0.75)}}));
}

TEST_F(GameFilesTest, ModrinthAnswersAreCheckedBeforeUse) {
    settings.enableReplayMod = false;
    const auto& wexa = fixture.mods[2];
    // A lookup naming a path instead of a file name falls back to the pinned row.
    nlohmann::json evil =
        nlohmann::json::array({{{"files",
                                 {{{"filename", "../../escape.jar"},
                                   {"url", services.modrinth.origin() + wexa.fallback_path},
                                   {"primary", true},
                                   {"hashes", {{"sha512", pins.modrinth_mods[2].fallback_sha512}}}}}}}});
    services.modrinth.on("GET", services.modrinth_lookup_path(wexa), Reply::json(evil.dump()));
    // So does one whose digest could never match: it would delete a good copy.
    const auto& quenlark = fixture.mods[1];
    nlohmann::json no_digest = nlohmann::json::array({{{"files",
                                                        {{{"filename", quenlark.latest_file},
                                                          {"url", services.modrinth.origin() + quenlark.fallback_path},
                                                          {"hashes", {{"sha512", ""}}}}}}}});
    services.modrinth.on("GET", services.modrinth_lookup_path(quenlark), Reply::json(no_digest.dump()));
    // Both bad lookups fall back to the pinned rows, so the launch still succeeds.
    ASSERT_TRUE(prepare());
    EXPECT_TRUE(fs::exists(mods / wexa.fallback_file));
    // The file name must not be used as a path: nothing may appear in the data folder or its
    // parent.
    EXPECT_FALSE(fs::exists(data / "escape.jar"));
    EXPECT_FALSE(fs::exists(data.parent_path() / "escape.jar"));
    // Quenlark keeps its pinned fallback file, unchanged.
    EXPECT_EQ(read_text(mods / quenlark.fallback_file), quenlark.fallback_data);

    // A file whose content does not match its SHA-512 is not kept and ends the launch.
    const auto& skelvan = fixture.mods[3];
    // The bytes still start like a jar but differ from the real content, so only the digest check
    // can catch them.
    services.modrinth.on("GET", fmt::format("/data/{}/versions/latest01/{}", skelvan.project_id, skelvan.latest_file),
                         Reply::bytes("PK tampered " + std::string(64, 'x')));
    // Removing the file forces a download of the tampered bytes.
    fs::remove(mods / skelvan.latest_file);
    auto result = prepare();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Security verification failed for Skelvan: SHA-512 mismatch after download.");
    EXPECT_FALSE(fs::exists(mods / skelvan.latest_file));
}

// A host that streams without end writes no more than the size its lookup
// announced, and the launch ends with a text.
TEST_F(GameFilesTest, DownloadsEndAtTheAnnouncedSize) {
    Reply endless = Reply::bytes("");
    endless.filler_bytes = 1ull << 40;
    const auto& skelvan = fixture.mods[3];
    const std::string link = fmt::format("/data/{}/versions/latest01/{}", skelvan.project_id, skelvan.latest_file);
    services.modrinth.on("GET", link, endless);
    // The endless host ends the launch with a size error naming the URL, and no partial file
    // stays.
    auto result = prepare();
    ASSERT_FALSE(result);
    // The bound comes from the size the lookup announced, which is the length of the mod's own
    // data.
    EXPECT_EQ(
        result.error(),
        fmt::format("Failed to download Skelvan from Modrinth: answer too large (body larger than {} bytes) for {}",
                    skelvan.latest_data.size(), services.modrinth.origin() + link));
    EXPECT_FALSE(fs::exists(mods / skelvan.latest_file));

    // The mod is served properly again so the run reaches ReplayMod, whose download gets the
    // endless reply instead.
    services.modrinth.on("GET", link, Reply::bytes(skelvan.latest_data));
    services.github.on("GET", services.replaymod_download_path(fixture.replaymod_tag, fixture.replaymod_file), endless);
    result = prepare();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), fmt::format("Read error during ReplayMod download: answer too large (body larger than {} "
                                          "bytes)",
                                          fixture.replaymod_jar.size()));
    EXPECT_FALSE(fs::exists(mods / fixture.replaymod_file));
    // No temporary download file may remain in mods after either failure.
    for (const auto& entry : fs::directory_iterator(mods))
        EXPECT_FALSE(temporary_file_owner(entry.path().filename().string())) << entry.path();
}

TEST_F(GameFilesTest, ReplayModIsVerifiedAndOtherCopiesRemoved) {
    ASSERT_TRUE(prepare());
    // An extra ReplayMod jar is removed once the verified one is present.
    write_text(mods / "replaymod-old.jar", "an older build");
    services.github.clear_requests();
    ASSERT_TRUE(prepare());
    EXPECT_FALSE(fs::exists(mods / "replaymod-old.jar"));
    EXPECT_EQ(read_text(mods / fixture.replaymod_file), fixture.replaymod_jar);
    // The verified copy already present is kept, so no download request reaches GitHub.
    EXPECT_EQ(services.github.count(services.replaymod_download_path(fixture.replaymod_tag, fixture.replaymod_file)),
              0u);

    // A damaged copy is fetched again.
    write_text(mods / fixture.replaymod_file, "damaged");
    ASSERT_TRUE(prepare());
    EXPECT_EQ(read_text(mods / fixture.replaymod_file), fixture.replaymod_jar);
}

// Without a Content-Length the fractions are computed against REPLAYMOD_ASSUMED_LENGTH. The first
// report sits at the share's start and the last at the jar's size over that length, and the values
// never fall.
TEST_F(GameFilesTest, ReplayModWithoutLengthReportsOnTheAssumedScale) {
    Reply chunked = Reply::bytes(fixture.replaymod_jar);
    chunked.chunked = true;
    services.github.on("GET", services.replaymod_download_path(fixture.replaymod_tag, fixture.replaymod_file), chunked);
    ProgressLog progress;
    ASSERT_TRUE(prepare(false, progress.callback()));
    std::vector<double> fractions;
    for (const auto& r : progress.reports)
        if (r.first == "Downloading ReplayMod...")
            fractions.push_back(r.second);
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_EQ(fractions.front(), REPLAYMOD_SHARE.at(0.0));
    EXPECT_DOUBLE_EQ(fractions.back(), REPLAYMOD_SHARE.at(fixture.replaymod_jar.size() / REPLAYMOD_ASSUMED_LENGTH));
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
}

TEST_F(GameFilesTest, ReplayModFallbackAndMismatch) {
    // A refused release lookup turns to the pinned fallback file; the latest file then must not
    // appear.
    services.github.on("GET", services.replaymod_latest_path(), Reply::text("rate limited", 403));
    ASSERT_TRUE(prepare());
    EXPECT_EQ(read_text(mods / fixture.replaymod_fallback_file), fixture.replaymod_fallback_jar);
    EXPECT_FALSE(fs::exists(mods / fixture.replaymod_file));

    fs::remove(mods / fixture.replaymod_fallback_file);
    std::string expected = std::string(64, 'b');
    // A pin of 64 'b' characters cannot match, so the fresh fallback download fails its SHA-256
    // check and is deleted.
    pins.replaymod_fallback.sha256 = expected;
    auto result = prepare();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              fmt::format("ReplayMod security verification failed! Hash mismatch after download (got {}, expected {}).",
                          fakes::sha256_hex(fixture.replaymod_fallback_jar), expected));
    EXPECT_FALSE(fs::exists(mods / fixture.replaymod_fallback_file));

    // The fallback file answering 404 ends the launch with GitHub's status and the fallback's name
    // in the text.
    services.github.on("GET", services.replaymod_download_path("v2.6.28-1", fixture.replaymod_fallback_file),
                       Reply::not_found());
    result = prepare();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "GitHub returned HTTP status 404 Not Found while downloading ReplayMod-Ornithe");
}

// A folder at the record's name is moved aside with what it holds, and the
// record of verified files is kept again.
TEST_F(GameFilesTest, AFolderAtTheRecordsNameIsMovedAside) {
    // A folder holding a file sits where the record should go.
    fs::create_directories(mods / VERIFIED_FILES_RECORD / "inside");
    ASSERT_TRUE(prepare());
    EXPECT_TRUE(nlohmann::json::parse(read_text(mods / VERIFIED_FILES_RECORD), nullptr, false).is_object());
    // Exactly one folder is kept aside under the record's name, with its content inside.
    const auto kept = testing::kept_aside(mods, std::string(VERIFIED_FILES_RECORD));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(fs::exists(kept[0] / "inside"));
}

TEST_F(GameFilesTest, ReplayModWithoutAPinnedDigestKeepsOnlyARecordedCopy) {
    // With no pin for the fallback file, only a copy recorded as verified may be used.
    pins.replaymod_fallback.sha256.clear();
    // GitHub still answers here, so the latest release is downloaded and recorded.
    ASSERT_TRUE(prepare());
    const std::string fallback_error =
        fmt::format("Failed to download ReplayMod-Ornithe: no SHA-256 is pinned for {} and no verified copy is present",
                    fixture.replaymod_fallback_file);

    // GitHub does not answer: the copy verified by the last launch stays.
    services.github.on("GET", services.replaymod_latest_path(), Reply::text("rate limited", 403));
    services.github.clear_requests();
    ASSERT_TRUE(prepare());
    EXPECT_EQ(read_text(mods / fixture.replaymod_file), fixture.replaymod_jar);
    EXPECT_EQ(services.github.requests().size(), 1u);  // the lookup only

    // Without the record nothing vouches for it: it is neither used, nor
    // deleted, nor replaced by a download nothing can check.
    fs::remove(mods / VERIFIED_FILES_RECORD);
    // With no record, the present copy is not trusted and the launch fails, leaving that copy
    // untouched.
    auto result = prepare();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), fallback_error);
    EXPECT_EQ(read_text(mods / fixture.replaymod_file), fixture.replaymod_jar);
    // Nor is the unpinned fallback file downloaded.
    EXPECT_FALSE(fs::exists(mods / fixture.replaymod_fallback_file));

    // A record that is not JSON counts as none.
    write_text(mods / VERIFIED_FILES_RECORD, "{\"truncated");
    result = prepare();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), fallback_error);
}

}  // namespace kestrune::testing
