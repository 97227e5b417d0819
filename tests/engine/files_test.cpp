// Jar checks, digests and the download that never damages its target.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "engine/files.hpp"
#include "fakes/fake_server.hpp"
#include "net/http.hpp"
#include "fakes/game_fixture.hpp"
#include "support/temp_env.hpp"

namespace kestrune::testing {

namespace fs = std::filesystem;
using fakes::FakeServer;
using fakes::Reply;

// A file counts as a jar only when it holds at least 32 bytes and starts with PK; folders and
// missing paths are refused.
TEST(IsValidJar, NeedsThirtyTwoBytesStartingWithPk) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        bool valid;
    } cases[] = {
        {"31 bytes", "PK" + std::string(29, 'x'), false},        {"32 bytes", "PK" + std::string(30, 'x'), true},
        {"no signature", "ZZ" + std::string(60, 'x'), false},    {"empty", "", false},
        {"real zip", fakes::make_zip({{"a.class", "x"}}), true},
    };
    for (const auto& c : cases) {
        write_text(dir / c.name, c.content);
        EXPECT_EQ(is_valid_jar(dir / c.name), c.valid) << c.name;
    }
    fs::create_directories(dir / "folder.jar");
    EXPECT_FALSE(is_valid_jar(dir / "folder.jar"));
    EXPECT_FALSE(is_valid_jar(dir / "missing.jar"));
}

// Checks the file digests against fixed expected values, including a file that spans several
// reads. Also checks that digest_equal ignores case but not length or content.
TEST(Digests, FilesHashToKnownValuesAndCompareIgnoringCase) {
    TempDir dir;
    write_text(dir / "abc", "abc");
    EXPECT_EQ(*sha1_file_hex(dir / "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(*sha256_file_hex(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha512_file_hex(dir / "abc")->substr(0, 16), "ddaf35a193617aba");
    // Larger than one 64 KiB read.
    std::string big(200 * 1024 + 7, 'q');
    write_text(dir / "big", big);
    EXPECT_EQ(*sha256_file_hex(dir / "big"), fakes::sha256_hex(big));
    EXPECT_FALSE(sha256_file_hex(dir / "missing"));

    EXPECT_TRUE(digest_equal("ABCdef", "abcDEF"));
    EXPECT_FALSE(digest_equal("abc", "abcd"));
    EXPECT_FALSE(digest_equal("abd", "abc"));
}

// Each step's own fraction fills its share of one bar; a report below what
// was shown (a step that starts again at 0, a late worker) keeps the bar
// where it was but still says what it does; shares nest.
TEST(StagedProgress, OneBarThatNeverGoesBack) {
    std::vector<std::pair<std::string, double>> shown;
    StagedProgress bar([&](const std::string& text, double fraction) { shown.emplace_back(text, fraction); });
    // first maps its own 0..1 onto 0..0.5 of the bar and second maps onto 0.5..1, so second("b",
    // 0.5) shows 0.75.
    ProgressCallback first = bar.stage(0.0, 0.5), second = bar.stage(0.5, 1.0);
    // inner wraps a third share of 0.5..1 and nested takes its first half, so nested("c", 1.0)
    // lands at 0.75.
    StagedProgress inner(bar.stage(0.5, 1.0));
    ProgressCallback nested = inner.stage(0.0, 0.5);
    first("a", 0.0);
    first("a", 1.0);
    // 0.2 of the first share is 0.1, below the 0.5 already shown, so the bar stays at 0.5 but the
    // text changes.
    first("late", 0.2);
    second("b", 0.0);
    second("b", 0.5);
    nested("c", 1.0);  // half of the second half, below what the bar shows
    second("b", 3.0);  // out of range: the end of its share
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, double>>{
                         {"a", 0.0}, {"a", 0.5}, {"late", 0.5}, {"b", 0.5}, {"b", 0.75}, {"c", 0.75}, {"b", 1.0}}));

    // Nobody reads it: the steps get no callback and build no texts.
    StagedProgress unread{ProgressCallback{}};
    // A bar without a callback hands its stages empty callbacks.
    EXPECT_FALSE(unread.stage(0.0, 1.0));
}

TEST(PlainJarName, RefusesAnythingThatIsNotABareJarFile) {
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {
        {"wexa-1.2.0.jar", true}, {"../wexa.jar", false}, {"mods/wexa.jar", false}, {"..jar", false},
        {".hidden.jar", false},   {"a\\b.jar", false},    {"wexa.zip", false},      {".jar", false},
        {"/etc/evil.jar", false}, {"wexa..1.jar", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_plain_jar_name(c.name), c.plain) << c.name;
}

// Each test writes under a subfolder of its own temporary folder and answers downloads from one
// fake server. leftovers lists that subfolder so a stray temporary file shows.
class DownloadTest : public ::testing::Test {
  protected:
    TempDir dir;
    FakeServer server;
    fs::path target = dir / "sub" / "file.bin";
    const std::string old_content = "the old file, which must survive";

    void put_old() {
        fs::create_directories(target.parent_path());
        write_text(target, old_content);
    }
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(target.parent_path()))
            names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(DownloadTest, FailuresLeaveTheExistingFileByteIdentical) {
    std::string body(300 * 1024, 'n');
    Reply cut = Reply::bytes(body);
    cut.cut_after = 100 * 1024;
    Reply chunked = Reply::bytes(body);
    chunked.chunked = true;
    // Hosts that stream without end, with a good and an error status.
    Reply endless = Reply::bytes("");
    // A 1 TiB filler means only a size cap can end the transfer.
    endless.filler_bytes = 1ull << 40;
    Reply endless_error = endless;
    endless_error.status = 500;
    DownloadOptions bounded;
    bounded.max_bytes = 100 * 1024;
    struct Case {
        const char* name;
        Reply reply;
        DownloadOptions options;
        DownloadFailure kind;
    } cases[] = {
        {"cut transfer", cut, {}, DownloadFailure::Body},
        {"server error", Reply::text("boom", 500), {}, DownloadFailure::Status},
        {"digest mismatch", Reply::bytes(body), {}, DownloadFailure::Mismatch},
        {"rejected content", Reply::bytes(body), {}, DownloadFailure::Rejected},
        {"announced larger than its bound", Reply::bytes(body), bounded, DownloadFailure::TooLarge},
        {"found larger than its bound", chunked, bounded, DownloadFailure::TooLarge},
        {"endless body", endless, {}, DownloadFailure::TooLarge},
        {"endless error page", endless_error, bounded, DownloadFailure::Status},
    };
    // The endless body gets a 4 MiB bound of its own, so the transfer stops there and fails as
    // TooLarge.
    cases[6].options.max_bytes = 4 << 20;
    // Forty zeros as the expected SHA-1 can never match the body.
    cases[2].options.expected = std::make_pair(DigestKind::Sha1, std::string(40, '0'));
    // A body of 'n' bytes lacks the PK start, so the accept check refuses it.
    cases[3].options.accept = [](const fs::path& p) { return is_valid_jar(p); };
    for (auto& c : cases) {
        // Each case starts again from the old file and registers its reply at the same path,
        // replacing the previous case's reply.
        put_old();
        server.on("GET", "/f", c.reply);
        auto failed = download_verified(server.origin() + "/f", target, c.options);
        ASSERT_TRUE(failed) << c.name;
        EXPECT_EQ(failed->kind, c.kind) << c.name << ": " << failed->message;
        if (c.kind == DownloadFailure::TooLarge) {
            EXPECT_NE(failed->message.find("body larger than"), std::string::npos) << failed->message;
        }
        // After every failure the old file must read the same, and no temporary file may remain
        // beside it.
        EXPECT_EQ(read_text(target), old_content) << c.name;
        EXPECT_EQ(leftovers(), std::vector<std::string>{"file.bin"}) << c.name;
    }
    // A world of local fakes that lowers every cap: the download meets its
    // own cap at that percent.
    net::set_caps_percent(10);
    server.on("GET", "/f", endless);
    auto lowered = download_verified(server.origin() + "/f", target, bounded);
    // Caps are restored before any assertion, so a failing check cannot leave them lowered for
    // later tests.
    net::set_caps_percent(100);
    ASSERT_TRUE(lowered);
    EXPECT_EQ(lowered->detail, "answer too large (body larger than 10240 bytes)");
    EXPECT_EQ(read_text(target), old_content);
    // A port that refuses connections fails before any byte arrives, and the old file stays.
    auto refused = download_to_file(fmt::format("http://127.0.0.1:{}/f", fakes::refused_port()), target);
    EXPECT_FALSE(refused);
    EXPECT_EQ(read_text(target), old_content);
}

TEST_F(DownloadTest, StatusErrorNamesStatusAndUrl) {
    server.on("GET", "/missing", Reply::not_found());
    auto status = download_to_file(server.origin() + "/missing", target);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "HTTP 404 Not Found for " + server.origin() + "/missing");
}

// A chunked body with no announced length still meets its digest and bound, lands at the target in
// a new folder and leaves no temporary file.
TEST_F(DownloadTest, VerifiedBodyReplacesTheFileAndCreatesFolders) {
    std::string body(150 * 1024, 'v');
    Reply chunked = Reply::bytes(body);
    chunked.chunked = true;
    server.on("GET", "/f", chunked);
    DownloadOptions options;
    options.expected = std::make_pair(DigestKind::Sha256, fakes::sha256_hex(body));
    // A body exactly as long as announced is within its bound.
    options.max_bytes = body.size();
    std::uint64_t last = 0;
    // The last progress report must count every byte of the chunked body.
    options.progress = [&](std::uint64_t received, std::optional<std::uint64_t>) { last = received; };
    EXPECT_FALSE(download_verified(server.origin() + "/f", target, options));
    EXPECT_EQ(read_text(target), body);
    EXPECT_EQ(last, body.size());
    EXPECT_EQ(leftovers(), std::vector<std::string>{"file.bin"});
}

}  // namespace kestrune::testing
