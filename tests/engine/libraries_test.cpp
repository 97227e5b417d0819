// Libraries with their mirrors, the natives jar, the class path and the assets.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "engine_test_support.hpp"
#include "support/console_capture.hpp"

namespace kestrune::testing {

namespace fs = std::filesystem;
using fakes::GameServices;
using fakes::Reply;

// Drives prepare_libraries and reaches the seven download slots of the first vanilla library. Slot
// 0 is the vendor host, and slots 1 to 6 share the mirrors host.
class LibrariesTest : public GameFilesTest {
  protected:
    const std::string lib = std::string(VANILLA_LIBRARIES[0]);  // netty-1.6.jar

    Result<std::string> libraries(const ProgressCallback& progress = {}) {
        return prepare_libraries(data, settings, progress, endpoints);
    }
    // Requests that mirror m (0..6) got for `lib`.
    size_t mirror_hits(int m) {
        // Slots are told apart on the shared host by mirror_path(m, lib).
        const auto& server = m == 0 ? services.vendor : services.mirrors;
        return server.count(GameServices::mirror_path(m, lib));
    }
    void mirror_answers(int m, Reply reply) {
        auto& server = m == 0 ? services.vendor : services.mirrors;
        server.on("GET", GameServices::mirror_path(m, lib), reply);
    }
    void refuse_mirror(int m) {
        endpoints.library_mirrors[m] = fmt::format("http://127.0.0.1:{}/m{}/", fakes::refused_port(), m + 1);
    }
};

// The class path is client.jar, then every vanilla library that is not a natives jar, then the
// loader libraries, joined by ':'.
TEST_F(LibrariesTest, ClassPathListsClientAndLibrariesInTableOrderWithoutNatives) {
    ProgressLog progress;
    auto class_path = libraries(progress.callback());
    ASSERT_TRUE(class_path) << class_path.error();

    std::vector<std::string> expected = {(data / "client.jar").string()};
    for (auto path : VANILLA_LIBRARIES)
        if (path.find("natives") == std::string_view::npos)
            expected.push_back(library_path(data, path).string());
    for (const auto& library : LOADER_LIBRARIES)
        expected.push_back(library_path(data, library.maven_path).string());
    EXPECT_EQ(*class_path, fmt::format("{}", fmt::join(expected, ":")));
    // Index 0 is client.jar, which this loop leaves out of the jar check.
    for (size_t i = 1; i < expected.size(); ++i)
        EXPECT_TRUE(is_valid_jar(expected[i])) << expected[i];
    EXPECT_FALSE(fs::exists(library_path(data, VANILLA_LIBRARIES[25])));  // natives-windows skipped

    // 44 libraries handled: the last one reports 43/46 and progress never reaches 1.
    ASSERT_EQ(progress.reports.size(), 44u);
    EXPECT_EQ(progress.reports.front().first, "Downloading library: netty-1.6.jar");
    EXPECT_DOUBLE_EQ(progress.reports.back().second, 43.0 / 46.0);
    EXPECT_EQ(progress.reports.back().first, "Downloading library: fabric-loader-0.19.5.jar");

    // Valid jars are never fetched again.
    services.vendor.clear_requests();
    services.repos.clear_requests();
    ASSERT_TRUE(libraries());
    EXPECT_EQ(services.vendor.requests().size() + services.repos.requests().size(), 0u);
}

// Slot 0 answers 404 and slot 1 refuses the connection. Slot 2 sends bytes starting with PK but
// too short to be a jar. Slot 3 succeeds, so slots 4 to 6 are never asked.
TEST_F(LibrariesTest, MirrorsAreTriedInOrderUntilOneHasAValidJar) {
    mirror_answers(0, Reply::not_found());
    refuse_mirror(1);
    mirror_answers(2, Reply::bytes("PK but far too short"));
    // Mirror 4 (index 3) serves the fixture's jar.
    auto class_path = libraries();
    ASSERT_TRUE(class_path) << class_path.error();
    EXPECT_EQ(read_text(library_path(data, lib)), fixture.libraries.at(lib));
    // Slot 1 has no count to check, because its requests went to the refused port.
    EXPECT_EQ(mirror_hits(0), 1u);
    EXPECT_EQ(mirror_hits(2), 1u);
    EXPECT_EQ(mirror_hits(3), 1u);
    for (int m = 4; m < 7; ++m)
        EXPECT_EQ(mirror_hits(m), 0u) << "mirror " << m + 1;
}

// In the first case slots 0 to 5 answer 503 and slot 6 answers 404. The parentheses then hold the
// last slot's 404 and address, so the last error is the one reported. In the second case every
// slot sends a non-jar, and the parentheses stay empty.
TEST_F(LibrariesTest, AllMirrorsFailingEndsTheLaunchWithTheLastError) {
    struct Case {
        const char* name;
        Reply last;
        std::string text_in_parentheses;
    } cases[] = {
        {"last mirror 404", Reply::not_found(),
         "HTTP 404 Not Found for " + services.mirrors.origin() + GameServices::mirror_path(6, lib)},
        {"every mirror sends a non-jar", Reply::bytes("<html>not a jar</html> padded to more than 32 bytes"), ""},
    };
    for (const auto& c : cases) {
        for (int m = 0; m < 7; ++m)
            mirror_answers(m, c.text_in_parentheses.empty() ? c.last : (m == 6 ? c.last : Reply::text("", 503)));
        auto class_path = libraries();
        ASSERT_FALSE(class_path) << c.name;
        EXPECT_EQ(class_path.error(), fmt::format("Offline and missing library: {} ({})", lib, c.text_in_parentheses))
            << c.name;
        EXPECT_FALSE(fs::exists(library_path(data, lib))) << c.name;
    }
}

// A local file starting with PK but too short counts as broken and is overwritten with the
// fixture's jar.
TEST_F(LibrariesTest, CorruptLibraryIsReplaced) {
    fs::path local = library_path(data, lib);
    fs::create_directories(local.parent_path());
    write_text(local, "PK too short");
    ASSERT_TRUE(libraries());
    EXPECT_EQ(read_text(local), fixture.libraries.at(lib));
}

// Loader library 4 comes only from the repository's /releases/ path. A 404 or a 64-byte non-jar
// ends the run with a message naming it, no file is kept, and mirror slot 1 gets no request for
// it.
TEST_F(LibrariesTest, LoaderLibraryFailuresEndTheLaunch) {
    const std::string loader = std::string(LOADER_LIBRARIES[4].maven_path);  // Ornithe
    struct Case {
        Reply reply;
        std::string error;
    } cases[] = {
        {Reply::not_found(), fmt::format("Failed to download Ornithe library {}: HTTP 404 Not Found for {}/releases/{}",
                                         loader, services.repos.origin(), loader)},
        {Reply::bytes(std::string(64, 'x')), "Downloaded Ornithe library is invalid JAR: " + loader},
    };
    for (const auto& c : cases) {
        services.repos.on("GET", "/releases/" + loader, c.reply);
        auto class_path = libraries();
        ASSERT_FALSE(class_path);
        EXPECT_EQ(class_path.error(), c.error);
        EXPECT_FALSE(fs::exists(library_path(data, loader)));
        // Loader libraries have no mirrors.
        EXPECT_EQ(services.mirrors.count("/m2/" + loader), 0u);
    }
}

// An existing native whose size matches the jar entry is kept unread, and one of another size is
// rewritten. libshadow.so, META-INF and notes.txt are not extracted.
TEST_F(LibrariesTest, NativesTakeTopLevelLibrariesAndKeepSameLengthFiles) {
    const auto& names = fixture.native_names;  // liblwjgl64.so, libopenal64.so, libjinput-linux64.so
    fs::path natives = data / "natives";
    fs::create_directories(natives);
    // Same length as the entry, other bytes: kept. Other length: rewritten.
    std::string same_length(2000 + names[0].size(), 's');
    write_text(natives / names[0], same_length);
    write_text(natives / names[1], "short");
    ASSERT_TRUE(libraries());

    EXPECT_EQ(read_text(natives / names[0]), same_length);
    EXPECT_EQ(fs::file_size(natives / names[1]), 2000 + names[1].size());
    EXPECT_NE(read_text(natives / names[1]), "short");
    EXPECT_TRUE(fs::exists(natives / names[2]));
    EXPECT_FALSE(fs::exists(natives / "libshadow.so"));
    EXPECT_FALSE(fs::exists(natives / "META-INF"));
    EXPECT_FALSE(fs::exists(natives / "notes.txt"));
}

// The vendor host serves the natives jar as PK followed by 100 bytes of 0x01. Extraction fails,
// and the error ends the run.
TEST_F(LibrariesTest, BrokenNativesJarEndsTheLaunch) {
    std::string natives_jar = std::string(VANILLA_LIBRARIES[26]);
    // A valid signature but no readable archive behind it.
    mirror_answers(0, Reply::not_found());
    services.vendor.on("GET", "/" + natives_jar, Reply::bytes("PK" + std::string(100, '\x01')));
    auto class_path = libraries();
    ASSERT_FALSE(class_path);
    EXPECT_EQ(class_path.error().rfind("Failed to extract natives: ", 0), 0u) << class_path.error();
}

// Objects live at objects/<first two hex>/<hash>, the same layout the fake asset host's paths use.
class AssetsTest : public GameFilesTest {
  protected:
    fs::path objects = game / "assets" / "objects";
    fs::path object_path(const std::string& hash) { return objects / hash.substr(0, 2) / hash; }
    // Runs the asset step pinned to the fixture's index SHA-1. It returns nothing, so tests judge
    // it by files and requests.
    void assets(const ProgressCallback& progress = {}) {
        prepare_assets(game, settings, progress, endpoints, pins.asset_index_sha1);
    }
};

// Each distinct object is requested once even though the index names some twice, and the stored
// bytes must match. Progress opens with one "Checking assets..." report at 0, then one report per
// object.
TEST_F(AssetsTest, EveryDistinctObjectIsFetchedOnceAndVerified) {
    ASSERT_GT(fixture.asset_index_entries, fixture.asset_objects.size());  // the index names some twice
    ProgressLog progress;
    assets(progress.callback());
    for (const auto& [hash, data] : fixture.asset_objects) {
        EXPECT_EQ(read_text(object_path(hash)), data);
        EXPECT_EQ(services.assets.count(fmt::format("/{}/{}", hash.substr(0, 2), hash)), 1u);
    }
    EXPECT_EQ(services.assets.requests().size(), fixture.asset_objects.size());
    EXPECT_EQ(progress.reports.front(), std::make_pair(std::string("Checking assets..."), 0.0));
    // With N objects the later reports read 0, 1/N, up to (N-1)/N, so progress never reaches 1
    // here.
    ASSERT_EQ(progress.reports.size(), 1 + fixture.asset_objects.size());
    // Objects come from several workers at once: the fraction counts those
    // started, so it grows whichever worker reports first.
    for (size_t i = 1; i < progress.reports.size(); ++i)
        EXPECT_DOUBLE_EQ(progress.reports[i].second, static_cast<double>(i - 1) / fixture.asset_objects.size());

    // Present objects are trusted by their existence alone.
    services.assets.clear_requests();
    // The damaged object would fail a hash check, yet the second run still sends no request.
    write_text(object_path(fixture.asset_objects.begin()->first), "damaged but present");
    assets();
    EXPECT_EQ(services.assets.requests().size(), 0u);
}

// Served bytes that do not hash to the object's name are dropped. The last object is still stored,
// so one bad object does not stop the rest.
TEST_F(AssetsTest, ObjectWithWrongContentIsNotStored) {
    const std::string& hash = fixture.asset_objects.begin()->first;
    services.assets.on("GET", fmt::format("/{}/{}", hash.substr(0, 2), hash), Reply::bytes("tampered"));
    assets();
    EXPECT_FALSE(fs::exists(object_path(hash)));
    EXPECT_TRUE(fs::exists(object_path(std::prev(fixture.asset_objects.end())->first)));
}

// The size the index lists bounds what an object's host may write: one that
// streams without end ends at once and leaves nothing.
TEST_F(AssetsTest, ObjectLongerThanItsListedSizeIsNotStored) {
    const std::string& hash = fixture.asset_objects.begin()->first;
    Reply endless = Reply::bytes("");
    // 2^40 filler bytes is far beyond any size the index lists for this object.
    endless.filler_bytes = 1ull << 40;
    services.assets.on("GET", fmt::format("/{}/{}", hash.substr(0, 2), hash), endless);
    assets();
    EXPECT_FALSE(fs::exists(object_path(hash)));
    // No file under objects may have a name that temporary_file_owner recognizes as a temporary.
    for (const auto& entry : fs::recursive_directory_iterator(objects))
        EXPECT_FALSE(temporary_file_owner(entry.path().filename().string())) << entry.path();
    EXPECT_TRUE(fs::exists(object_path(std::prev(fixture.asset_objects.end())->first)));
}

// With the index answering 503, the step reports the offline error, writes no index file and asks
// for no object.
TEST_F(AssetsTest, MissingIndexLetsTheLaunchGoOnWithoutAssets) {
    services.vendor.on("GET", std::string(ASSET_INDEX_PATH), Reply::text("", 503));
    kestrune::testing::ErrorLines error_lines;
    assets();
    std::string err = error_lines.take();
    EXPECT_NE(err.find("Offline and missing asset index: HTTP 503 Service Unavailable for "), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(game / "assets" / "indexes" / "1.8.json"));
    EXPECT_EQ(services.assets.requests().size(), 0u);
}

// The asset step in a child process, killed with SIGKILL after `kill_after`
// unless that is empty; returns when the child is gone.
void run_install(const std::vector<std::string>& args, std::optional<std::chrono::microseconds> kill_after) {
    // Builds a null-terminated argv of pointers into the strings of args, which must outlive the
    // spawn. posix_spawn takes char* const*, hence the const_cast.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn uses argv[0] as a path and does not search PATH, so args[0] must name the
    // executable's location.
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // If the child has already exited, it is not yet reaped, so its pid cannot have been reused by
    // the time kill is sent.
    if (kill_after) {
        std::this_thread::sleep_for(*kill_after);
        ::kill(pid, SIGKILL);
    }
    // waitpid reaps the child, so each round starts only after the previous child is gone. The
    // exit status is not checked.
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// A kill shows where an install can stop; after one, the test damages a
// present object whenever the install has not vouched for them, as a power
// cut could (objects are renamed into place before the batch is flushed).
TEST_F(AssetsTest, InstallsKilledAtRandomPointsNeverTrustABrokenObject) {
    // The helper program's path comes from ASSET_INSTALL_CHILD; the test fails at once when it is
    // unset.
    const char* child = std::getenv("ASSET_INSTALL_CHILD");
    ASSERT_NE(child, nullptr);
    // A 2 ms delay on each answer stretches the install, so kills land at many different points.
    services.set_answer_delay(std::chrono::milliseconds(2));
    auto args_for = [&](const fs::path& game_folder) {
        return std::vector<std::string>{child, game_folder.string(), endpoints.vendor_metadata, endpoints.vendor_assets,
                                        pins.asset_index_sha1};
    };
    // One whole install elsewhere, to spread the kills over its length.
    TempDir timing;
    auto start = std::chrono::steady_clock::now();
    run_install(args_for(timing.path()), std::nullopt);
    // Kill delays are drawn from 0 to 6/5 of this length. For example, 500000 µs gives up to
    // 600000 µs, so some rounds end before the kill.
    auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(fs::exists(timing / "assets/objects" / std::string(ASSET_OBJECTS_MARKER)));

    // The marker's presence after a round shows the install vouched for the objects it wrote.
    const fs::path marker = objects / std::string(ASSET_OBJECTS_MARKER);
    auto present = [&] {
        std::set<std::string> found;
        for (const auto& [hash, data] : fixture.asset_objects)
            if (fs::exists(object_path(hash)))
                found.insert(hash);
        return found;
    };
    // A fixed seed repeats the kill times and picks from run to run with the same standard
    // library.
    std::mt19937 random(15);
    // Returns a uniformly chosen member. Callers must pass a non-empty set, since size() - 1 wraps
    // around on an empty one.
    auto pick = [&](const std::set<std::string>& hashes) {
        return *std::next(hashes.begin(), std::uniform_int_distribution<size_t>(0, hashes.size() - 1)(random));
    };
    int cut_short = 0;
    for (int round = 0; round < 30; ++round) {
        auto before = present();
        run_install(args_for(game),
                    std::chrono::microseconds(std::uniform_int_distribution<long>(0, whole.count() * 6 / 5)(random)));
        auto after = present();
        // No marker means the install was cut short. One present object is then damaged, so the
        // next round must not take it on trust.
        if (!fs::exists(marker)) {
            ++cut_short;
            if (!after.empty()) {
                std::string hash = pick(after);
                // Zero bytes of the same length are damage that a size check alone would not
                // catch.
                write_text(object_path(hash), std::string(fixture.asset_objects.at(hash).size(), '\0'));
            }
            continue;
        }
        // Trusted: nothing was added unless the install went through.
        EXPECT_TRUE(after == before || after.size() == fixture.asset_objects.size()) << "round " << round;
        // Every present object must hold exactly the fixture's bytes.
        for (const auto& hash : after)
            EXPECT_EQ(read_text(object_path(hash)), fixture.asset_objects.at(hash)) << "round " << round;
        // Work for the next round, with the marker in place.
        for (int i = 0; i < 10 && !after.empty(); ++i) {
            std::string gone = pick(after);
            fs::remove(object_path(gone));
            after.erase(gone);
        }
    }
    // At least one of the 30 rounds must be killed before the marker appears, or the damage path
    // goes untested.
    EXPECT_GT(cut_short, 0);

    // The next start completes: every object present, matching, vouched for,
    // and no temporary file left behind.
    assets();
    // The marker is checked only after this wait, so the check does not depend on when flushing
    // happens.
    wait_for_asset_flush();
    EXPECT_TRUE(fs::exists(marker));
    for (const auto& [hash, data] : fixture.asset_objects)
        EXPECT_EQ(read_text(object_path(hash)), data) << hash;
    for (const auto& entry : fs::recursive_directory_iterator(objects)) {
        // Any regular file other than the marker or a known object name counts as a leftover.
        bool known = entry.path() == marker || fixture.asset_objects.count(entry.path().filename().string());
        EXPECT_TRUE(known || !entry.is_regular_file()) << entry.path();
    }
}

// Only 40-character lower-case hex hashes are kept, each once, and spaces around the colon are
// allowed. The upper-case and 39-character hashes are dropped. The expected order puts b before a,
// which is ascending text order rather than order of appearance.
TEST(AssetHashes, CollectsDistinctLowerCaseHashes) {
    std::string a(40, 'a'), b = "0123456789abcdef0123456789abcdef01234567";
    std::string text =
        fmt::format(R"({{"objects": {{"x": {{"hash" :  "{0}"}}, "y": {{"hash":"{1}"}}, "z": {{"hash": "{0}"}},)"
                    R"( "u": {{"hash": "{2}"}}, "s": {{"hash": "{3}"}}}}}})",
                    a, b, std::string(40, 'A'), std::string(39, 'a'));
    EXPECT_EQ(asset_hashes(text), (std::vector<std::string>{b, a}));
}

// a is listed with 10 and 12, so it keeps 12. b keeps 7, since the negative and quoted sizes are
// ignored, and so is the entry that is not an object. Text that is not an index, or objects given
// as an array, yields an empty map.
TEST(AssetSizes, ListsTheLargestSizeOfEachHash) {
    std::string a(40, 'a'), b(40, 'b');
    std::string text =
        fmt::format(R"({{"objects": {{"x": {{"hash": "{0}", "size": 10}}, "y": {{"hash": "{1}", "size": 7}},)"
                    R"( "z": {{"hash": "{0}", "size": 12}}, "n": {{"hash": "{1}", "size": -1}},)"
                    R"( "s": {{"hash": "{1}", "size": "9"}}, "w": 3}}}})",
                    a, b);
    EXPECT_EQ(asset_sizes(text), (std::map<std::string, std::uint64_t>{{a, 12}, {b, 7}}));
    EXPECT_TRUE(asset_sizes("not an index").empty());
    EXPECT_TRUE(asset_sizes(R"({"objects": []})").empty());
}

}  // namespace kestrune::testing
