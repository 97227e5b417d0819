/*
 * Tests the launcher's update check and the updater hand-off. The update check reads
 * launcher_version.txt from a fake server set as the CDN origin and compares it with the current
 * version "2.1.0", returning the remote text only when it is newer; captured stderr lines show
 * what was reported. The staging tests copy the updater, or the agent when it sits beside it, into
 * a KestruneUpdater folder under the local directory and pass that copy to a start callback that
 * the fixture records.
 */
#include "updater/updater.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fakes/fake_server.hpp"
#include "support/console_capture.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using fakes::FakeServer;
using fakes::Reply;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Only the CDN origin is set to the fake server, so every update-check request reaches it.
net::Endpoints cdn_at(const FakeServer& server) {
    net::Endpoints endpoints;
    endpoints.kestrune_cdn = server.origin();
    return endpoints;
}

TEST(UpdateCheck, RemoteVersionAgainstTheCurrentOne) {
    struct Case {
        std::string body;
        std::optional<std::string> newer;
    };
    // Versions are compared part by part as numbers, with missing parts counted as 0. A part that
    // is not a number counts as 0, so "2.1.x" equals 2.1.0, while "2.2.x" is newer because 2 > 1
    // in the second part. A newer answer is returned as the trimmed text, not rebuilt.
    const Case cases[] = {
        {"2.1.1", "2.1.1"},
        {"2.2", "2.2"},
        {"3", "3"},
        {"2.1.0", std::nullopt},
        {"2.1", std::nullopt},
        {"2.0.9", std::nullopt},
        {"2.1.0.1", "2.1.0.1"},  // the current version's missing fourth part is 0
        {"2.1.0.0", std::nullopt},
        {"  2.1.2\r\n", "2.1.2"},          // trimmed, and handed on trimmed
        {"\u00A02.1.3\u3000\n", "2.1.3"},  // of Unicode blanks too
        {"\u20282.1.4\u2029", "2.1.4"},
        {"2.1.0\n", std::nullopt},
        {"2.1.x", std::nullopt},  // x counts as 0
        {"2.2.x", "2.2.x"},
        {"x2.2.0", std::nullopt},
        {"2.1.+1", "2.1.+1"},
        {"2.1.+-1", std::nullopt},  // a sign after "+" is no number
        {"2.1.-1", std::nullopt},
        {"2.1.99999999999", std::nullopt},  // beyond 32 bits counts as 0
        {"2..1", std::nullopt},
        {"", std::nullopt},
        {" \n", std::nullopt},
    };
    FakeServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The route is registered again for each case, so each check reads that case's body.
        server.on("GET", "/launcher_version.txt", Reply::text(c.body));
        // A fresh capture for each case, so take() holds only this call's lines: valid answers,
        // newer or not, print nothing.
        kestrune::testing::ErrorLines error_lines;
        auto newer = check_for_launcher_update("2.1.0", cdn_at(server));
        EXPECT_EQ(error_lines.take(), "");
        EXPECT_EQ(newer, c.newer);
    }
}

TEST(UpdateCheck, AnswersThatAreNotAVersionGiveNothing) {
    struct Case {
        const char* name;
        Reply reply;
        bool reported;  // a line on stderr
    };
    // Only answers that came with status 200 but are not versions are reported. A 404 or a 500
    // gives nothing silently, even when the error page contains "3.0.0". The length cases work as
    // follows: "9." plus 31 ones is 33 characters and is rejected, and the 32-character version
    // below is accepted.
    const Case cases[] = {
        {"404", Reply::not_found(), false},
        {"500 page", Reply::text("<html><body><h1>3.0.0 Internal Server Error</h1></body></html>", 500), false},
        {"html page with 200", Reply::text("<html>9.9.9</html>"), true},
        {"blank inside", Reply::text("9.9.9 beta"), true},
        {"33 characters", Reply::text("9." + std::string(31, '1')), true},
        {"version file far too large", Reply::text("9.9.9" + std::string(MAX_VERSION_FILE_BYTES, ' ')), true},
    };
    FakeServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/launcher_version.txt", c.reply);
        kestrune::testing::ErrorLines error_lines;
        EXPECT_EQ(check_for_launcher_update("2.1.0", cdn_at(server)), std::nullopt);
        std::string err = error_lines.take();
        if (c.reported)
            EXPECT_EQ(err.rfind("Update check failed: ", 0), 0u) << err;
        else
            EXPECT_EQ(err, "");
    }
    // 32 characters is still a version.
    const std::string longest = "9." + std::string(30, '1');
    server.on("GET", "/launcher_version.txt", Reply::text(longest));
    EXPECT_EQ(check_for_launcher_update("2.1.0", cdn_at(server)), longest);
}

TEST(UpdateCheck, StalledServerGivesNothingAfterItsTimeout) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    FakeServer server;
    // The handler blocks for up to 60 s, so only the client's own time-out can end the check
    // first.
    server.on("GET", "/launcher_version.txt", [released](const fakes::RecordedRequest&) {
        released.wait_for(std::chrono::seconds(60));
        return Reply::text("9.9.9");
    });
    kestrune::testing::ErrorLines error_lines;
    auto started = std::chrono::steady_clock::now();
    auto newer = check_for_launcher_update("2.1.0", cdn_at(server));
    auto waited = std::chrono::steady_clock::now() - started;
    std::string err = error_lines.take();
    // The stall is released only after the time is measured and stderr is taken, letting the
    // server thread finish before the server is destroyed.
    release.set_value();

    EXPECT_EQ(newer, std::nullopt);
    EXPECT_EQ(err.rfind("Update check failed: ", 0), 0u) << err;
    EXPECT_NE(err.find("launcher_version.txt"), std::string::npos) << err;
    // Bounds on the time-out itself, not on speed: far below the server's stall.
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
    EXPECT_LT(waited, std::chrono::seconds(40));
}

struct StartedProgram {
    fs::path program;
    std::vector<std::string> args;
};

// Each call to setup() builds an UpdaterSetup with pid 4242. Its start callback captures this
// fixture, so the fixture must outlive any use of that setup. With the default start_result,
// starts succeed, as the first checks expect.
struct StagingFixture {
    TempDir launcher;
    TempDir local;
    std::vector<StartedProgram> started;
    Status start_result;

    UpdaterSetup setup() {
        return UpdaterSetup{launcher.path(), local.path(), 4242,
                            [this](const fs::path& program, const std::vector<std::string>& args) {
                                started.push_back({program, args});
                                return start_result;
                            }};
    }
    fs::path staging() const { return local.path() / "KestruneUpdater"; }
};

TEST(Updater, StagesACopyAndStartsIt) {
    StagingFixture f;
    // Nothing to start without the updater.
    EXPECT_FALSE(stage_and_start_updater(f.setup(), "2.2.0").ok());
    EXPECT_TRUE(f.started.empty());

    write_text(f.launcher / "KestruneUpdater.exe", "updater v1");
    // A stale copy is already in place. The later read_text check shows that staging overwrites
    // it.
    write_text(f.staging() / "KestruneUpdater_staging.exe", "stale copy");
    // Without a version, no "--version" pair is passed.
    auto started = stage_and_start_updater(f.setup(), std::nullopt);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(*started, f.staging() / "KestruneUpdater_staging.exe");
    EXPECT_EQ(read_text(*started), "updater v1");
    ASSERT_EQ(f.started.size(), 1u);
    EXPECT_EQ(f.started[0].program, *started);
    EXPECT_EQ(f.started[0].args,
              (std::vector<std::string>{"--target-dir", f.launcher.path().string(), "--launcher-pid", "4242"}));

    // With the agent beside it, the agent's copy runs, with the same arguments.
    write_text(f.launcher / "KestruneUpdaterAgent.exe", "agent");
    started = stage_and_start_updater(f.setup(), "2.2.0");
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(*started, f.staging() / "KestruneUpdaterAgent_staging.exe");
    EXPECT_EQ(read_text(*started), "agent");
    // Staging the agent leaves the earlier updater copy in place.
    EXPECT_TRUE(fs::exists(f.staging() / "KestruneUpdater_staging.exe"));
    EXPECT_EQ(f.started.back().args, (std::vector<std::string>{"--target-dir", f.launcher.path().string(),
                                                               "--launcher-pid", "4242", "--version", "2.2.0"}));

    // A start that fails is reported back, so the caller can open the site instead.
    f.start_result = make_error("no permission");
    started = stage_and_start_updater(f.setup(), "2.2.0");
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().find("no permission"), std::string::npos);
}

TEST(Updater, FailedStagingCopyStartsNothing) {
    StagingFixture f;
    write_text(f.launcher / "KestruneUpdater.exe", "updater");
    // A file where the staging folder should be: the copy cannot be made.
    write_text(f.staging(), "in the way");
    auto started = stage_and_start_updater(f.setup(), "2.2.0");
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().find("Failed to copy updater to staging"), std::string::npos) << started.error();
    EXPECT_TRUE(f.started.empty());
}

}  // namespace
}  // namespace kestrune
