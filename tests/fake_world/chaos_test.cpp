// The hostile world as a plain HTTP client meets it: each chaos mode shows
// its misbehaviour on the planned service only, spares the spared paths,
// and ends with the Chaos that made it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include <httplib.h>

#include "fakes/chaos.hpp"

namespace kestrune::fakes {
namespace {

using namespace std::chrono_literals;

const std::string SERVERS_PATH = "/api/vuvad/servers";

struct Fetched {
    httplib::Error error = httplib::Error::Success;
    int status = 0;
    std::string content_type;
    std::string content_length;
    std::string body;
    std::chrono::duration<double> took{};
};

// A GET that keeps at most `keep` bytes of the body and gives up reading
// after `read_timeout` without a byte.
Fetched fetch(const std::string& origin,
              const std::string& path,
              std::size_t keep = 1 << 20,
              std::chrono::seconds read_timeout = 3s) {
    httplib::Client client(origin);
    client.set_connection_timeout(3s);
    client.set_read_timeout(read_timeout);
    Fetched out;
    const auto start = std::chrono::steady_clock::now();
    // As the launcher's client asks: a compressed answer is welcome.
    auto result = client.Get(
        path, httplib::Headers{{"Accept-Encoding", "gzip, deflate, br"}},
        [&](const httplib::Response& response) {
            out.status = response.status;
            out.content_type = response.get_header_value("Content-Type");
            out.content_length = response.get_header_value("Content-Length");
            return true;
        },
        [&](const char* data, size_t length) {
            out.body.append(data, length);
            return out.body.size() < keep;
        });
    out.took = std::chrono::steady_clock::now() - start;
    out.error = result.error();
    return out;
}

TEST(Chaos, PlansReadAsFakeWorldTakesThem) {
    auto every = parse_chaos("stall");
    ASSERT_TRUE(every) << every.error();
    EXPECT_EQ(every->mode, ChaosMode::Stall);
    EXPECT_TRUE(every->covers("skins") && every->covers("kestrune_websocket"));

    auto some = parse_chaos("500:kestrune_api,library_mirrors");
    ASSERT_TRUE(some) << some.error();
    EXPECT_EQ(some->mode, ChaosMode::Error500);
    EXPECT_TRUE(some->covers("library_mirrors"));
    EXPECT_FALSE(some->covers("skins"));

    for (ChaosMode mode : chaos_modes()) {
        auto named = parse_chaos(chaos_mode_name(mode));
        ASSERT_TRUE(named) << chaos_mode_name(mode);
        EXPECT_EQ(named->mode, mode);
    }

    struct Bad {
        const char* text;
        const char* says;
    };
    for (const Bad& bad : {Bad{"", "unknown chaos mode \"\""}, Bad{"flood", "unknown chaos mode \"flood\""},
                           Bad{"cut:", "unknown service \"\""}, Bad{"cut:skins,,xsts", "unknown service \"\""},
                           Bad{"cut:nowhere", "unknown service \"nowhere\""}}) {
        auto plan = parse_chaos(bad.text);
        ASSERT_FALSE(plan) << bad.text;
        EXPECT_NE(plan.error().find(bad.says), std::string::npos) << plan.error();
        // The message lists what would have been right.
        EXPECT_NE(plan.error().find("one of"), std::string::npos) << plan.error();
    }
}

// Each mode on the maker's API, "/health" spared: the server list shows the
// misbehaviour, the health check answers, and the skins host, not planned,
// answers as usual.
TEST(Chaos, EachModeShowsOnThePlannedServiceOnly) {
    FakeWorld world(FakeWorldOptions{false});
    world.players.skins.on("GET", "/ok", Reply::text("fine"));
    const std::string real_list = fetch(world.kestrune.api.origin(), SERVERS_PATH).body;
    ASSERT_FALSE(real_list.empty());

    struct Case {
        ChaosMode mode;
        std::function<void(const Fetched&)> check;
    };
    const std::vector<Case> cases = {
        {ChaosMode::Refuse, [](const Fetched& f) { EXPECT_EQ(f.error, httplib::Error::Connection); }},
        {ChaosMode::Error500,
         [](const Fetched& f) {
             EXPECT_EQ(f.error, httplib::Error::Success);
             EXPECT_EQ(f.status, 500);
         }},
        {ChaosMode::Stall,
         [](const Fetched& f) {
             EXPECT_EQ(f.error, httplib::Error::Read);
             EXPECT_EQ(f.status, 0) << "a stalled request was answered";
         }},
        {ChaosMode::Garbage,
         [&](const Fetched& f) {
             EXPECT_EQ(f.error, httplib::Error::Success);
             EXPECT_EQ(f.status, 200);
             EXPECT_EQ(f.content_type, "application/json");
             EXPECT_EQ(f.body.size(), real_list.size());
             EXPECT_NE(f.body, real_list);
         }},
        {ChaosMode::Cut,
         [&](const Fetched& f) {
             EXPECT_NE(f.error, httplib::Error::Success) << "a cut body read as whole";
             EXPECT_EQ(f.content_length, std::to_string(real_list.size()));
             EXPECT_EQ(f.body, real_list.substr(0, real_list.size() / 2));
         }},
        {ChaosMode::Slow,
         [&](const Fetched& f) {
             // Three bytes are kept: the first comes at once, the others a second apart.
             EXPECT_EQ(f.status, 200);
             EXPECT_EQ(f.body, real_list.substr(0, 3));
             EXPECT_GE(f.took, 1.5s);
         }},
        {ChaosMode::Huge,
         [](const Fetched& f) {
             EXPECT_EQ(f.status, 200);
             EXPECT_TRUE(f.content_length.empty()) << "an endless body with a length";
             EXPECT_GE(f.body.size(), std::size_t(16) << 20);
         }},
        {ChaosMode::Tls,
         [](const Fetched& f) {
             // The server is there and speaks TLS, with a certificate no one trusts.
             EXPECT_EQ(f.error, httplib::Error::SSLServerVerification);
         }},
    };
    ASSERT_EQ(cases.size(), chaos_modes().size());

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(chaos_mode_name(c.mode)));
        {
            ChaosPlan plan{c.mode, {"kestrune_api"}, {"/health"}};
            Chaos chaos(world, plan);
            const net::Endpoints e = chaos.endpoints();
            const std::size_t keep = c.mode == ChaosMode::Slow ? 3 : c.mode == ChaosMode::Huge ? (16u << 20) : 1 << 20;
            c.check(fetch(e.kestrune_api, SERVERS_PATH, keep, c.mode == ChaosMode::Slow ? 3s : 1s));
            if (c.mode != ChaosMode::Refuse && c.mode != ChaosMode::Tls) {
                Fetched health = fetch(e.kestrune_api, "/health");
                EXPECT_EQ(health.status, 200) << "a spared path misbehaved";
                EXPECT_EQ(chaos.misbehaving_servers(), std::vector<std::string>{"kestrune_api"});
            }
            EXPECT_EQ(e.skins, world.endpoints().skins);
            EXPECT_EQ(fetch(e.skins, "/ok").body, "fine") << "a service out of the plan misbehaved";
        }
        // The chaos ends with its object: the real list again, at the real address.
        Fetched after = fetch(world.endpoints().kestrune_api, SERVERS_PATH);
        EXPECT_EQ(after.status, 200);
        EXPECT_EQ(after.body, real_list);
    }
}

// Without a list every address moves or misbehaves, the social socket's too.
TEST(Chaos, WithoutAListEveryServiceMisbehaves) {
    FakeWorld world(FakeWorldOptions{true, 4});
    {
        Chaos chaos(world, ChaosPlan{ChaosMode::Tls});
        const net::Endpoints e = chaos.endpoints();
        for (const auto& field : endpoint_fields()) {
            const std::string& address = e.*(field.member);
            EXPECT_TRUE(address.rfind("https://", 0) == 0 || address.rfind("wss://", 0) == 0)
                << field.name << " " << address;
        }
        for (const auto& mirror : e.library_mirrors)
            EXPECT_EQ(mirror.rfind("https://", 0), 0u) << mirror;
        // Repository paths survive the move.
        EXPECT_EQ(e.fabric_repo.back(), '/');
    }
    {
        Chaos chaos(world, ChaosPlan{ChaosMode::Error500});
        std::vector<std::string> all;
        for (const auto& [name, server] : world.http_servers())
            all.push_back(name);
        EXPECT_EQ(chaos.misbehaving_servers(), all);
        // The social socket's upgrade is answered 500 too.
        std::string socket = chaos.endpoints().kestrune_websocket;
        ASSERT_EQ(socket.rfind("ws://", 0), 0u) << socket;
        EXPECT_EQ(fetch("http://" + socket.substr(5), "/").status, 500);
    }
}

}  // namespace
}  // namespace kestrune::fakes
