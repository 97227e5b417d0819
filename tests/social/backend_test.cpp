/*
 * Tests how the social client checks on and recovers its backend, against a fake API, a fake
 * websocket and a fake Microsoft sign-in chain. The Backend bundle starts each case with a healthy
 * API and builds a config that points every endpoint at the fakes. Health checks ask for /health
 * and, when that does not answer well, the root; probe_backend only decides what the caller should
 * do next; reconnect_social_if_needed connects only when health answers and the client has no open
 * queue. The last test renews a game session from a refresh token and checks the message given for
 * an expired grant.
 */
#include <gtest/gtest.h>

#include "fakes/fake_websocket.hpp"
#include "fakes/health_fakes.hpp"
#include "fakes/microsoft_fakes.hpp"
#include "social/backend.hpp"
#include "social_test_support.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using fakes::FakeWebSocket;
using fakes::KestruneFakes;
using fakes::Reply;
using testing::ConsoleCapture;
using testing::EventLog;
using testing::eventually;

constexpr const char* UUID = "0123456789abcdef0123456789abcdef";
constexpr const char* TOKEN = "game-access-token";

struct Backend {
    KestruneFakes api;
    FakeWebSocket socket;
    ConsoleCapture console;

    Backend() { up(); }
    // Healthy: /health answers with JSON, so the root's 404 is never asked for.
    void up() { fakes::set_health_answers(api, Reply::json(R"({"status":"ok"})"), Reply::text("", 404)); }
    // Both routes fail with server errors, so every check reports the backend as down.
    void down() { fakes::set_health_answers(api, Reply::text("", 503), Reply::text("", 502)); }

    // A one-second health timeout, which the stall case below depends on.
    SocialConfig config() const {
        SocialConfig config;
        config.endpoints = api.endpoints();
        config.endpoints.kestrune_websocket = socket.origin();
        config.heartbeat_interval = 1h;
        config.health_timeout = 1000ms;
        return config;
    }
};

TEST(BackendHealth, Answers) {
    struct Case {
        const char* name;
        Reply health;
        Reply root;
        bool up;
        std::size_t requests;  // "/health" alone, or both
    };
    auto stall = Reply::json("{}");
    // A three-second delay against the one-second limit, so the stalled /health counts as no
    // answer and the root is asked.
    stall.delay = 3000ms;  // well past the 1-s limit (a loaded machine may take some hundred ms to answer)
    // A root that answers at all, even with 401, shows the backend is up; only a root that fails
    // with a 5xx status after /health has also failed counts as down.
    const std::vector<Case> cases = {
        {"healthy", Reply::json("{}"), Reply::text("", 500), true, 1},
        {"no health route, root answers", Reply::text("", 404), Reply::text("hi"), true, 2},
        {"both fail", Reply::text("", 503), Reply::text("", 503), false, 2},
        {"health stalls, root refuses the caller", stall, Reply::text("", 401), true, 2},
        {"root is a server error", Reply::text("", 404), Reply::text("", 500), false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Backend backend;
        fakes::set_health_answers(backend.api, c.health, c.root);
        EXPECT_EQ(check_backend_health(backend.config()), c.up);
        auto requests = backend.api.api.requests();
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(requests[0].path, "/health");
        if (c.requests == 2) {
            EXPECT_EQ(requests[1].path, "/");
        }
        // Health requests are plain GETs with the client's own user agent and x-kestrune header,
        // and they never carry an authorization header.
        for (const auto& request : requests) {
            EXPECT_EQ(request.method, "GET");
            EXPECT_EQ(request.header("user-agent"), "Kestrune/2.1.0");
            EXPECT_EQ(request.header("x-kestrune"), "true");
            EXPECT_EQ(request.header("authorization"), "");
        }
    }

    // A port that refuses connections: both the direct check and the task form report down.
    SocialConfig unreachable;
    unreachable.endpoints.kestrune_api = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    unreachable.health_timeout = 300ms;
    EXPECT_FALSE(check_backend_health(unreachable));
    EXPECT_FALSE(check_backend_task(unreachable));
}

// A client with a live connection to the backend's socket.
SocialClientHandle connected_client(const Backend& backend, const std::shared_ptr<EventLog>& log) {
    auto client = new_social_client();
    connect_social(client, backend.config(), UUID, TOKEN, log->sink());
    // The first event on the log is the connect.
    EXPECT_TRUE(log->wait_count(1));
    return client;
}

TEST(BackendProbe, Table) {
    enum class Client { SignedOut, Connected, NotConnected };
    struct Case {
        bool up;
        Client client;
        bool offline_at_tick;
        ProbeResult result;
    };
    // Up and signed in but not connected asks for a backend check; up and offline at the tick,
    // when connected or signed out, reports BackendUp; down and not offline reports BackendDown;
    // every other row is Noop.
    const Case cases[] = {
        {true, Client::NotConnected, false, ProbeResult::CheckBackend},
        {true, Client::NotConnected, true, ProbeResult::CheckBackend},
        {true, Client::Connected, true, ProbeResult::BackendUp},
        {true, Client::Connected, false, ProbeResult::Noop},
        {true, Client::SignedOut, true, ProbeResult::BackendUp},
        {true, Client::SignedOut, false, ProbeResult::Noop},
        {false, Client::NotConnected, true, ProbeResult::Noop},
        {false, Client::Connected, true, ProbeResult::Noop},
        {false, Client::SignedOut, false, ProbeResult::BackendDown},
        {false, Client::Connected, false, ProbeResult::BackendDown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "up " << c.up << ", client " << static_cast<int>(c.client) << ", offline "
                                          << c.offline_at_tick);
        Backend backend;
        auto log = EventLog::make();
        auto client = c.client == Client::Connected ? connected_client(backend, log) : new_social_client();
        if (!c.up)
            backend.down();
        const auto generation = client->generation();
        // The last argument is whether someone is signed in, false only for the signed-out client.
        EXPECT_EQ(probe_backend(client, backend.config(), c.offline_at_tick, c.client != Client::SignedOut), c.result);
        // The probe only looks; connecting is the reconnect task's job.
        EXPECT_EQ(client->generation(), generation);
    }
}

TEST(BackendReconnect, ConnectsOnlyWhenUpAndNoConnectionIsAlive) {
    Backend backend;
    auto log = EventLog::make();

    // Absent queue: one connect.
    auto client = new_social_client();
    EXPECT_TRUE(reconnect_social_if_needed(client, backend.config(), UUID, TOKEN, log->sink()));
    ASSERT_TRUE(log->wait_count(1));
    EXPECT_EQ(client->generation(), 1u);

    // Open queue: nothing, however often it is asked.
    EXPECT_TRUE(reconnect_social_if_needed(client, backend.config(), UUID, TOKEN, log->sink()));
    EXPECT_TRUE(reconnect_social_if_needed(client, backend.config(), UUID, TOKEN, log->sink()));
    EXPECT_EQ(client->generation(), 1u);

    // The server goes away: the connection ends and its queue closes.
    backend.socket.cut(0);
    ASSERT_TRUE(log->wait_count(2));
    ASSERT_TRUE(eventually([&] { return !client->has_open_queue(); }));

    // While the backend is down nothing connects.
    backend.down();
    // Down: false is returned and the generation stays at 1.
    EXPECT_FALSE(reconnect_social_if_needed(client, backend.config(), UUID, TOKEN, log->sink()));
    EXPECT_EQ(client->generation(), 1u);

    // Once health answers, one connect brings it back.
    backend.up();
    EXPECT_TRUE(reconnect_social_if_needed(client, backend.config(), UUID, TOKEN, log->sink()));
    ASSERT_TRUE(log->wait_count(3));
    EXPECT_EQ(client->generation(), 2u);
    // Each event name carries the generation it belongs to.
    EXPECT_EQ(log->names(), (std::vector<std::string>{"Connected@1", "Disconnected@1", "Connected@2"}));
    EXPECT_TRUE(backend.socket.wait_connections(2));
}

TEST(BackendRefresh, RenewsTheSessionThroughTheSignInChain) {
    fakes::MicrosoftFakes microsoft;
    auto session = refresh_token_for_social(microsoft.endpoints(), fakes::FAKE_PROFILE_ID, "old-refresh");
    ASSERT_TRUE(session.ok()) << session.error();
    EXPECT_EQ(session->uuid, fakes::FAKE_PROFILE_ID);
    EXPECT_EQ(session->access_token, fakes::FAKE_GAME_TOKEN);
    EXPECT_EQ(microsoft.token_requests().size(), 1u);

    // An invalid_grant answer to the refresh token must become the sign-in-again message, not a
    // generic failure.
    microsoft.token_answers("refresh_token", {fakes::MicrosoftFakes::token_error("invalid_grant")});
    auto expired = refresh_token_for_social(microsoft.endpoints(), fakes::FAKE_PROFILE_ID, "old-refresh");
    ASSERT_FALSE(expired.ok());
    EXPECT_EQ(expired.error(), "Session expired. Please log in again.");
}

}  // namespace
}  // namespace kestrune
