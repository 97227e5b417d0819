// A friend list of thousands of players nobody has named yet, through the
// real runtime against local fakes: the lookups and head fetches it starts
// queue on bounded lanes instead of starting a thread each, and every name
// still arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/fake_websocket.hpp"
#include "net/http.hpp"
#include "social/commands.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// "Threads:" of /proc/self/status.
int threads_now() {
    auto status = read_file("/proc/self/status");
    if (!status)
        return -1;
    auto at = status->find("\nThreads:");
    return at == std::string::npos ? -1 : std::atoi(status->c_str() + at + 9);
}

TEST(BigFriendList, FiveThousandUnnamedFriendsStayOnFewThreadsAndAllGetNames) {
    constexpr int FRIENDS = 5000;
    constexpr int MOST_THREADS = 64;
    const std::string me = "aaaaaaaa-0000-4000-8000-000000000001";
    // The session service names every player "Player-<uuid without dashes>".
    // Its answers are not JSON-typed, so that the fake does not compress
    // each one: its compressor costs more than the launcher's whole work.
    fakes::FakeServer session;
    session.on_prefix("GET", "/session/minecraft/profile/", [](const fakes::RecordedRequest& r) {
        const std::string bare = r.path.substr(r.path.rfind('/') + 1);
        return fakes::Reply::bytes(R"({"id":")" + bare + R"(","name":"Player-)" + bare + R"("})");
    });
    fakes::FakeWebSocket social;
    std::string friends;
    for (int i = 1; i <= FRIENDS; ++i) {
        friends += fmt::format(
            R"({}{{"id":"f{}","status":"ACCEPTED","user1Uuid":"{}","user2Uuid":"{:08x}-0000-4000-8000-{:012x}"}})",
            i == 1 ? "" : ",", i, me, 0x10000000 + i, i);
    }
    // The head services refuse: each head fetch is asked once and ends at once.
    net::Endpoints endpoints = fakes::nowhere_endpoints();
    endpoints.session_server = session.origin();
    endpoints.kestrune_websocket = social.origin();

    // The fakes' own threads are not the launcher's: the server has its
    // thread pool once it has answered, and they are counted out.
    net::HttpRequest warm_up;
    warm_up.url = session.origin() + "/warm-up";
    (void)net::send(warm_up);
    const int fakes_and_test = threads_now() - 1;  // all but this thread, which is the window's

    // The connection echoes every frame it reads: not the 700 KB list.
    set_social_console_writer([](std::string_view) {});
    struct Restore {
        ~Restore() { set_social_console_writer({}); }
    } restore;
    testing::AppFixture f;
    ui::Runtime<LauncherApp, AppMessage> runtime(
        ui::Program<LauncherApp, AppMessage>{f.init(false, endpoints), update_app, app_subscription, view});
    testing::QuietHost host;
    runtime.start(host);
    runtime.queue().push(msg::AuthCompleted{AuthResult{me, "Alex", "acc", "r"}, runtime.state().signin_generation});
    int launcher_threads = 0;
    auto run_until = [&](const std::function<bool()>& done) {
        const auto deadline = ui::Clock::now() + 300s;
        while (!done() && ui::Clock::now() < deadline) {
            runtime.process(ui::Clock::now());
            launcher_threads = std::max(launcher_threads, threads_now() - fakes_and_test);
            std::this_thread::sleep_for(2ms);
        }
    };
    run_until([&] { return social.connections() > 0; });
    ASSERT_EQ(social.connections(), 1u);
    social.send_text(0, R"({"type":"FRIEND_LIST","onlineUuids":[],"friends":[)" + friends + "]}");

    const LauncherApp& app = runtime.state();
    run_until(
        [&] { return app.player_names.size() == FRIENDS && app.names_pending.empty() && app.avatars_pending.empty(); });
    EXPECT_EQ(app.friendships.size(), static_cast<std::size_t>(FRIENDS));
    EXPECT_EQ(app.player_names.size(), static_cast<std::size_t>(FRIENDS));
    EXPECT_EQ(app.player_names.at("10001388-0000-4000-8000-000000001388"), "Player-10001388000040008000000000001388");
    EXPECT_EQ(app.player_names.count(me), 0u);
    // Every head fetch was asked once and has answered (with nothing, here).
    EXPECT_TRUE(app.names_pending.empty() && app.avatars_pending.empty());
    // One lookup per friend: none twice, none for the user.
    EXPECT_EQ(session.requests().size(), static_cast<std::size_t>(FRIENDS) + 1);  // and the warm-up
    EXPECT_GT(launcher_threads, 1);
    EXPECT_LT(launcher_threads, MOST_THREADS);
    std::printf("launcher threads at most: %d\n", launcher_threads);
}

}  // namespace
}  // namespace kestrune
