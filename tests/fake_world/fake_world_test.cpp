// The fake world as a launcher meets it: the endpoints file it is pointed at,
// the device-code sign-in, and ports that stay the same from run to run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "fakes/fake_world.hpp"
#include "microsoft_auth/device_code.hpp"
#include "net/http.hpp"
#include "support/temp_env.hpp"
#include "updater/updater.hpp"

namespace kestrune::fakes {
namespace {

// A fake answers every client that comes at once, each on a thread of its
// own (started as they come), and a request it holds does not hold the others.
TEST(FakeServer, ServesClientsAtOnce) {
    constexpr int CLIENTS = 12;
    FakeServer server;
    std::mutex lock;
    std::condition_variable arrived_cv;
    int arrived = 0;
    server.on("GET", "/together", [&](const RecordedRequest&) {
        std::unique_lock guard(lock);
        ++arrived;
        arrived_cv.notify_all();
        const bool all = arrived_cv.wait_for(guard, std::chrono::seconds(30), [&] { return arrived >= CLIENTS; });
        return Reply::text(all ? "together" : "alone");
    });
    std::vector<std::string> answers(CLIENTS);
    std::vector<std::thread> clients;
    for (int i = 0; i < CLIENTS; ++i)
        clients.emplace_back([&, i] {
            auto r = net::send({.url = server.origin() + "/together"});
            answers[i] = r ? r->body : r.error();
        });
    for (auto& client : clients)
        client.join();
    for (const auto& answer : answers)
        EXPECT_EQ(answer, "together");
    // Once they have ended, one more is answered at once.
    server.on("GET", "/alone", Reply::text("here"));
    auto r = net::send({.url = server.origin() + "/alone"});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->body, "here");
}

TEST(FakeWorld, EndpointsFileReadsBackAsTheLauncherReadsIt) {
    FakeWorld world(FakeWorldOptions{true, 8});
    testing::TempDir dir;
    const net::OutsideWorld written = world.outside_world();
    ASSERT_TRUE(write_endpoints_file(dir / "endpoints", written));
    auto read = net::load_endpoints_file(dir / "endpoints");
    ASSERT_TRUE(read) << read.error();
    for (const auto& field : endpoint_fields()) {
        EXPECT_EQ(read->endpoints.*(field.member), written.endpoints.*(field.member)) << field.name;
        // Nothing points away from this machine.
        auto url = net::parse_url(read->endpoints.*(field.member));
        ASSERT_TRUE(url) << field.name;
        EXPECT_TRUE(net::is_loopback_host(url->host)) << field.name << " " << url->host;
    }
    EXPECT_EQ(read->endpoints.library_mirrors, written.endpoints.library_mirrors);
    EXPECT_EQ(read->endpoints.library_mirrors.size(), 7u);
    // A field added to the record but not to the table would keep its
    // production address in every "local" run.
    EXPECT_EQ(sizeof(net::Endpoints), sizeof(std::string) * endpoint_fields().size() + sizeof(std::vector<std::string>))
        << "net::Endpoints has a field that endpoint_fields() does not list";

    // The synthetic game's digests replace the production ones, row by row.
    const net::GameFilePins& pins = read->pins;
    EXPECT_EQ(pins.client_jar_sha1, sha1_hex(world.game_fixture->client_jar));
    EXPECT_EQ(pins.asset_index_sha1, sha1_hex(world.game_fixture->asset_index));
    ASSERT_EQ(pins.modrinth_mods.size(), written.pins.modrinth_mods.size());
    for (std::size_t i = 0; i < pins.modrinth_mods.size(); ++i) {
        EXPECT_EQ(pins.modrinth_mods[i].project_id, written.pins.modrinth_mods[i].project_id);
        EXPECT_EQ(pins.modrinth_mods[i].fallback_path, written.pins.modrinth_mods[i].fallback_path);
        EXPECT_EQ(pins.modrinth_mods[i].fallback_sha512, written.pins.modrinth_mods[i].fallback_sha512);
    }
    EXPECT_EQ(pins.replaymod_owner, FIXTURE_REPLAYMOD_OWNER);
    EXPECT_EQ(pins.replaymod_fallback.sha256, written.pins.replaymod_fallback.sha256);
}

TEST(FakeWorld, DeviceCodeIsApprovedOnTheSecondPoll) {
    FakeWorld world(FakeWorldOptions{false});
    net::Endpoints endpoints = world.endpoints();
    auto code = microsoft_auth::request_device_code(endpoints);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(code->user_code, FAKE_USER_CODE);
    int sleeps = 0;
    auto result = microsoft_auth::poll_device_code_token(endpoints, *code, [&](std::chrono::seconds) { ++sleeps; });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->name, FAKE_PROFILE_NAME);
    EXPECT_EQ(sleeps, 2);
    // The launcher finds itself up to date.
    EXPECT_EQ(check_for_launcher_update("2.1.0", endpoints), std::nullopt);
}

TEST(FakeWorld, FixedPortsCountUpAndAPortInUseIsRefused) {
    FakeServer holder;
    {
        FixedPorts taken(holder.port());
        EXPECT_THROW(FakeServer clash, std::runtime_error);
    }
    // Counting up from a free port; another program may hold one, so a few starts are tried.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int first = 20000 + (holder.port() * 7 + attempt * 101) % 30000;
        try {
            FixedPorts ports(first);
            FakeServer a;
            FakeServer b;
            EXPECT_EQ(a.port(), first);
            EXPECT_EQ(b.port(), first + 1);
            return;
        } catch (const std::runtime_error&) {
        }
    }
    FAIL() << "no two free ports in a row";
}

}  // namespace
}  // namespace kestrune::fakes
