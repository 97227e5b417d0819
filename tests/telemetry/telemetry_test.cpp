/*
 * Tests the telemetry functions against fake HTTP servers in a temporary home: date formatting,
 * mod detection, payload contents under each consent switch, the masked record in launcher.log,
 * status and error handling, consent gating of spawned sends, refusal to write through anything
 * but a regular launcher.log, and the bounded queue that feeds one sending thread. Each TEST_F
 * gets a fresh TelemetrySend fixture, so the home folder, the fakes and their endpoints live for
 * one test only. Spawned sends run on other threads, so those tests poll with eventually() until
 * the fakes or the log show the effect, before the fixture's folders go away.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "fakes/kestrune_fakes.hpp"
#include "support/console_capture.hpp"
#include "support/temp_env.hpp"
#include "telemetry/telemetry.hpp"

namespace kestrune {
namespace {

using nlohmann::json;
using testing::read_text;
using testing::ScopedHome;
using testing::write_text;
namespace fs = std::filesystem;

// TOKEN is the value the log test checks never appears in launcher.log, only its masked form.
constexpr const char* UUID = "0123456789abcdef0123456789abcdef";
constexpr const char* TOKEN = "secret-game-token-123";

// Waits on a condition, never on a fixed sleep.
template <class F>
bool eventually(F condition) {
    // Polls every 10 ms for up to 20 seconds; the last check after the loop gives a condition that
    // turned true during the final sleep one more chance.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Day counts times 86400 seconds map to YYYY-MM-DD: the cases pin a leap day, the last second of a
// day (86399 stays on the same date), 2100 as a century year without February 29, and negative
// times, where both -1 second and -400 days give 1970-01-01, never an earlier date.
TEST(TelemetryDate, CivilDates) {
    struct Case {
        std::int64_t seconds;
        const char* date;
    };
    const Case cases[] = {
        {19782LL * 86400, "2024-02-29"},
        {11322LL * 86400, "2000-12-31"},
        {11322LL * 86400 + 86399, "2000-12-31"},
        {0, "1970-01-01"},
        {-1, "1970-01-01"},
        {-400LL * 86400, "1970-01-01"},
        {59LL * 86400, "1970-03-01"},
        {1095LL * 86400, "1972-12-31"},
        {1096LL * 86400, "1973-01-01"},
        {47540LL * 86400, "2100-02-28"},  // 2100 is no leap year
        {47541LL * 86400, "2100-03-01"},
    };
    // The streamed seconds name the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(telemetry_date(c.seconds), c.date) << c.seconds;
}

// Only a=TRUE and "b=true " count, so case and a trailing space are accepted while yes and truee
// are not; two jars each for quenlark and wexa still give one capitalised name each, the
// upper-case .JAR extension is accepted, and other.jar adds nothing.
TEST(TelemetryMods, ConfigSwitchesAndJars) {
    ScopedHome home;
    fs::path data = home.data_dir();
    fs::create_directories(data / "mods");
    write_text(data / "kestrune.cfg", "a=TRUE\nb=true \nc=yes\nd=truee\n");
    for (const char* name : {"quenlark-1.1.0.jar", "Quenlark-2.jar", "wexa-.jar", "wexa-1.0.JAR", "other.jar"})
        write_text(data / "mods" / name, "PK");
    auto mods = telemetry_mods(data);
    // Sorted because the expected list is compared in order and the function's own order is not
    // what is tested.
    std::sort(mods.begin(), mods.end());
    EXPECT_EQ(mods, (std::vector<std::string>{"Quenlark", "Wexa", "a", "b"}));
}

// An empty home, with no config or mods folder, yields an empty list rather than an error.
TEST(TelemetryMods, NothingThereGivesNothing) {
    ScopedHome home;
    EXPECT_TRUE(telemetry_mods(home.data_dir()).empty());
}

// endpoints is initialised from fakes, which is declared before it; it is a copy, so a test can
// point it elsewhere (as the refused-port test does) without touching the fakes.
class TelemetrySend : public ::testing::Test {
  protected:
    ScopedHome home;
    fakes::KestruneFakes fakes;
    net::Endpoints endpoints = fakes.endpoints();
};

// One jar so the mods switch has something to report; each case clears the recorded requests so
// exactly one request belongs to it.
TEST_F(TelemetrySend, PayloadFollowsTheSwitches) {
    fs::create_directories(home.data_dir() / "mods");
    write_text(home.data_dir() / "mods" / "wexa-2.jar", "PK");
    struct Case {
        bool hardware, usage, mods;
    };
    const Case cases[] = {
        {true, false, false}, {false, true, false}, {false, false, true}, {true, true, true}, {false, false, false}};
    for (const auto& c : cases) {
        fakes.api.clear_requests();
        ASSERT_TRUE(send_telemetry(UUID, TOKEN, c.hardware, c.usage, c.mods, endpoints).ok());
        auto requests = fakes.telemetry_requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests[0];
        SCOPED_TRACE(r.body);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_EQ(r.header("user-agent"), "Kestrune/2.0.1");
        EXPECT_EQ(r.header("x-kestrune"), "true");
        json body = json::parse(r.body);
        // A denied switch turns each of its fields into the string "Denied", except mods, which
        // becomes an empty array; token and uuid are sent in every case.
        EXPECT_EQ(body["deviceType"], c.hardware ? "linux" : "Denied");
        EXPECT_EQ(body["launcherVersion"], c.usage ? "2.1.0" : "Denied");
        EXPECT_EQ(body["clientVersion"], c.usage ? "Kestrune" : "Denied");
        if (c.usage)
            EXPECT_EQ(body["lastLaunchDate"].get<std::string>().size(), 10u);
        else
            EXPECT_EQ(body["lastLaunchDate"], "Denied");
        EXPECT_EQ(body["mods"], c.mods ? json::array({"Wexa"}) : json::array());
        EXPECT_EQ(body["token"], TOKEN);
        EXPECT_EQ(body["uuid"], UUID);
        // Compact, keys sorted.
        EXPECT_EQ(r.body.rfind(R"({"clientVersion":)", 0), 0u);
        EXPECT_EQ(r.body.find(' '), std::string::npos);
    }
}

// Two sends give six log lines, three per send, with the token masked in the logged request and
// the response code and body each on their own line; the file is readable and writable by its
// owner only.
TEST_F(TelemetrySend, LauncherLogKeepsTheRecordWithTheTokenMasked) {
    fakes.set_telemetry_answer(fakes::Reply::json(R"({"stored":true})", 201));
    ASSERT_TRUE(send_telemetry(UUID, TOKEN, true, true, true, endpoints).ok());
    ASSERT_TRUE(send_telemetry(UUID, TOKEN, false, false, false, endpoints).ok());
    std::string log = read_text(home.data_dir() / "launcher.log");
    EXPECT_EQ(log.find(TOKEN), std::string::npos);
    EXPECT_NE(log.find(R"("token":"[REDACTED]")"), std::string::npos);
    EXPECT_NE(log.find("[Telemetry] Response Code: 201 Created\n"), std::string::npos);
    EXPECT_NE(log.find("[Telemetry] Response Body: {\"stored\":true}\n"), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6);
    EXPECT_EQ(fs::status(home.data_dir() / "launcher.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A 500 reply still counts as sent; only a send whose connection is refused returns an error, and
// that error carries a message.
TEST_F(TelemetrySend, AnyStatusCountsAsSentButNoAnswerIsAnError) {
    fakes.set_telemetry_answer(fakes::Reply::text("nope", 500));
    EXPECT_TRUE(send_telemetry(UUID, TOKEN, true, true, true, endpoints).ok());
    endpoints.kestrune_api = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    auto failed = send_telemetry(UUID, TOKEN, true, true, true, endpoints);
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().empty());
}

// The enabled switch decides alone: whether the question was shown is only
// stored, so the defaults (never asked, switch on) send.
TEST_F(TelemetrySend, ConsentIsTheEnabledSwitch) {
    struct Case {
        bool asked, enabled, sends;
    };
    const Case cases[] = {{false, false, false}, {false, true, true}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        LauncherSettings settings;
        settings.telemetryAsked = c.asked;
        settings.telemetryEnabled = c.enabled;
        EXPECT_EQ(spawn_telemetry_send(UUID, TOKEN, settings, endpoints), c.sends) << c.asked << c.enabled;
    }
    // Default settings send, matching "never asked, switch on" in the cases above.
    EXPECT_TRUE(spawn_telemetry_send(UUID, TOKEN, LauncherSettings{}, endpoints));
    // The consented sends arrive; the others started nothing.
    EXPECT_TRUE(eventually([&] { return fakes.telemetry_requests().size() == 3; }));
    EXPECT_EQ(fakes.telemetry_requests().size(), 3u);
    // The threads' last step, before the test's folders go away.
    EXPECT_TRUE(eventually([&] {
        std::string log = read_text(home.data_dir() / "launcher.log");
        return std::count(log.begin(), log.end(), '\n') == 9;
    }));
}

// The spawned thread takes its switches from the settings: hardware off gives a Denied deviceType,
// usage on gives the real version; waiting for launcher.log lets the thread finish before
// teardown.
TEST_F(TelemetrySend, SpawnedSendCarriesTheSwitches) {
    LauncherSettings settings;
    settings.telemetryAsked = true;
    settings.telemetryHardware = false;
    settings.telemetryUsage = true;
    settings.telemetryMods = false;
    ASSERT_TRUE(spawn_telemetry_send(UUID, TOKEN, settings, endpoints));
    ASSERT_TRUE(eventually([&] { return fakes.telemetry_requests().size() == 1; }));
    json body = json::parse(fakes.telemetry_requests()[0].body);
    EXPECT_EQ(body["deviceType"], "Denied");
    EXPECT_EQ(body["launcherVersion"], "2.1.0");
    EXPECT_TRUE(eventually([&] { return fs::exists(home.data_dir() / "launcher.log"); }));
}

// A 404 still returns ok; the status is printed to standard output, and the DELETE body is compact
// JSON with token before uuid.
TEST_F(TelemetrySend, DeleteSendsTheBodyAndPrintsTheStatus) {
    fakes.set_telemetry_answer(fakes::Reply::text("", 404));
    kestrune::testing::ConsoleLines output(ConsoleStream::Out);
    Status done = delete_telemetry(UUID, TOKEN, endpoints);
    std::string out = output.take();
    EXPECT_TRUE(done.ok());
    EXPECT_EQ(out, "Telemetry delete requested. Response Code: 404 Not Found\n");
    auto requests = fakes.telemetry_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "DELETE");
    EXPECT_EQ(requests[0].body, std::string(R"({"token":")") + TOKEN + R"(","uuid":")" + UUID + R"("})");
    EXPECT_EQ(requests[0].header("x-kestrune"), "true");
}

// Nothing is returned to check, so only the request's arrival shows the spawned delete ran.
TEST_F(TelemetrySend, SpawnedDeleteReachesTheApi) {
    spawn_telemetry_delete(UUID, TOKEN, endpoints);
    EXPECT_TRUE(eventually([&] { return fakes.telemetry_requests().size() == 1; }));
}

// launcher.log is written only as a regular file of the data folder: a FIFO
// there would hold the sending thread until someone reads it, a link would
// be written through to wherever it leads.
TEST_F(TelemetrySend, ALauncherLogThatIsNoFileOfOursIsLeftAlone) {
    // Each case plants something at launcher.log and an empty file outside the data folder, sends
    // on a separate thread so a blocked open cannot hang the test, then checks that the send
    // returned and succeeded, the outside file stayed empty and the planted thing kept its type.
    const fs::path log = home.data_dir() / "launcher.log";
    const fs::path outside = home.root() / "outside.txt";
    struct Case {
        const char* name;
        void (*plant)(const fs::path& log, const fs::path& outside);
        fs::file_type kept;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); }, fs::file_type::fifo},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, fs::file_type::directory},
        {"a link to a file outside the data folder",
         [](const fs::path& at, const fs::path& to) { fs::create_symlink(to, at); }, fs::file_type::symlink},
    };
    fs::create_directories(home.data_dir());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears the previous case's FIFO, folder or link; on a link it removes the
        // link itself, not its target.
        fs::remove_all(log);
        write_text(outside, "");
        c.plant(log, outside);
        std::atomic<bool> done{false};
        Status sent;
        std::thread sender([&] {
            sent = send_telemetry(UUID, TOKEN, true, true, true, endpoints);
            done = true;
        });
        const bool returned = eventually([&] { return done.load(); });
        // If the send hung opening the FIFO, opening a reader lets that open complete so join can
        // return; O_NONBLOCK keeps this open from waiting for a writer in turn.
        if (!returned) {
            // A reader lets a writer that waits on the FIFO go.
            int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
            sender.join();
            ::close(reader);
        } else {
            sender.join();
        }
        EXPECT_TRUE(returned) << "the send waited on launcher.log";
        EXPECT_TRUE(sent.ok());
        EXPECT_EQ(read_text(outside), "");
        // symlink_status judges a link as a link instead of following it to the outside file.
        EXPECT_EQ(fs::symlink_status(log).type(), c.kept);
    }
}

// Each entry under /proc/self/task is one thread of this process.
int thread_count() {
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Requests wait for one thread, in the order asked; past the bound they are
// dropped and said, never a thread each.
TEST_F(TelemetrySend, ABurstOfRequestsWaitsForOneThread) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    fakes.api.on("POST", "/api/telemetry", [&](const fakes::RecordedRequest&) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        return fakes::Reply::json("{}");
    });
    struct Release {
        std::mutex& mutex;
        std::condition_variable& released;
        bool& release;
        void now() {
            {
                std::lock_guard lock(mutex);
                release = true;
            }
            released.notify_all();
        }
        ~Release() { now(); }
    } answer{mutex, released, release};
    kestrune::testing::ErrorLines error_lines;
    const int before = thread_count();

    // The first is in flight, held by the server; the rest wait or are dropped.
    LauncherSettings settings;
    // Once the first request reaches the server it has left the queue, so the next 99 calls meet a
    // full set of waiting places.
    ASSERT_TRUE(spawn_telemetry_send("uuid-0", TOKEN, settings, endpoints));
    ASSERT_TRUE(eventually([&] { return fakes.telemetry_requests().size() == 1; }));
    int queued = 1;
    int peak = thread_count();
    for (int i = 1; i < 100; ++i) {
        queued += spawn_telemetry_send("uuid-" + std::to_string(i), TOKEN, settings, endpoints);
        peak = std::max(peak, thread_count());
    }
    // Accepted calls are the one in flight plus TELEMETRY_REQUESTS_WAITING queued; every other
    // call returns false, and the expected message below puts that bound at 8.
    EXPECT_EQ(queued, 1 + static_cast<int>(TELEMETRY_REQUESTS_WAITING));
    // At most one thread more than before: the single sender, never a thread per request.
    EXPECT_LE(peak, before + 1);
    const std::string errors = error_lines.take();
    // rfind with position 0 checks that the captured error output begins with this line.
    EXPECT_EQ(errors.rfind("Telemetry send skipped: 8 requests already wait\n", 0), 0u) << errors;

    answer.now();
    // After release the queue drains; requests must arrive as uuid-0, uuid-1 and so on, so the
    // queue keeps call order and the accepted calls are the earliest ones.
    ASSERT_TRUE(eventually([&] { return telemetry_idle(); }));
    auto requests = fakes.telemetry_requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(queued));
    for (int i = 0; i < queued; ++i)
        EXPECT_EQ(json::parse(requests[i].body)["uuid"], "uuid-" + std::to_string(i));
}

}  // namespace
}  // namespace kestrune
