// Which timers run in which state, what window events become, and the backend
// tick through the real runtime on a made-up clock.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "ui/runtime/runtime.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::as;
using Timers = std::map<std::string, ui::Clock::duration>;

Timers timers_of(const LauncherApp& app) {
    Timers out;
    Subscriptions subs = app_subscription(app);
    for (const auto& t : subs.timers())
        out.emplace(t.kind, t.period);
    return out;
}

TEST(Subscriptions, TimersFollowTheState) {
    const Timers always = {{"backend", 25s}, {"clock", 1s}};
    auto with = [&](Timers extra) {
        Timers t = always;
        for (auto& [k, v] : extra)
            t[k] = v;
        return t;
    };
    struct Case {
        const char* name;
        std::function<void(LauncherApp&)> state;
        Timers expected;
    } cases[] = {
        {"home, animations and FPS counter off, nothing busy", [](LauncherApp&) {}, always},
        {"hidden in the tray: no animation, no ban refresh",
         [](LauncherApp& a) {
             a.hidden_to_tray = true;
             a.settings.enableAnimations = a.login_in_progress = true;
             a.current_account = Account{"a1", "Alex", "r", std::nullopt};
         },
         always},
        {"a sign-in runs, even behind a modal", [](LauncherApp& a) { a.login_in_progress = a.settings_open = true; },
         with({{"animation", 33ms}})},
        {"a launch runs", [](LauncherApp& a) { a.launch_busy = true; }, with({{"animation", 33ms}})},
        {"a server list loads", [](LauncherApp& a) { a.servers_loading = a.servers_open = true; },
         with({{"animation", 33ms}})},
        {"home with animations", [](LauncherApp& a) { a.settings.enableAnimations = true; },
         with({{"animation", 33ms}})},
        {"animations behind the report modal",
         [](LauncherApp& a) {
             a.settings.enableAnimations = true;
             a.report = ReportTarget{};
         },
         always},
        {"FPS counter on the home page", [](LauncherApp& a) { a.fps_counter_on = true; }, with({{"animation", 150ms}})},
        {"FPS counter behind the settings page", [](LauncherApp& a) { a.fps_counter_on = a.settings_open = true; },
         always},
        {"the server browser's discover tab", [](LauncherApp& a) { a.servers_open = true; },
         with({{"animation", 150ms}})},
        {"the server browser's recent tab",
         [](LauncherApp& a) { a.servers_open = a.recent_tab = a.fps_counter_on = true; }, always},
        {"backend offline", [](LauncherApp& a) { a.backend_status = BackendStatus::Offline; },
         Timers{{"backend", 8s}, {"clock", 1s}}},
        {"an account is selected",
         [](LauncherApp& a) {
             a.current_account = Account{"a1", "Alex", "r", std::nullopt};
         },
         with({{"ban_refresh", 120s}})},
    };
    AppFixture f;
    const LauncherApp base = f.app();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherApp app = base;
        c.state(app);
        EXPECT_EQ(timers_of(app), c.expected);
        auto subs = app_subscription(app);
        EXPECT_TRUE(subs.window_listener());
        ASSERT_EQ(subs.streams().size(), 1u);
        EXPECT_EQ(subs.streams()[0].id, "social");
        EXPECT_EQ(subs.streams()[0].source, base.social_stream);  // the same stream for the window's life
    }
}

TEST(Subscriptions, WindowEvents) {
    using Kind = ui::WindowEvent::Kind;
    // Shown and restored count as focus: a window brought back need not get
    // the focus on Linux, and must not stay hidden or blank.
    for (Kind kind : {Kind::FocusGained, Kind::Shown, Kind::Restored})
        EXPECT_TRUE(as<msg::WindowFocused>(*map_window_event({kind, 5}))) << static_cast<int>(kind);
    EXPECT_TRUE(as<msg::FirstFrameShown>(*map_window_event({Kind::FirstFrame, 5})));
    for (Kind kind : {Kind::FocusLost, Kind::Moved, Kind::Exposed, Kind::Hidden, Kind::Minimized, Kind::Other}) {
        auto m = map_window_event({kind, 5});
        ASSERT_TRUE(m && as<msg::WindowIdReceived>(*m));
        EXPECT_EQ(as<msg::WindowIdReceived>(*m)->id, 5u);
    }
}

TEST(Subscriptions, SocialChannelFeedsTheStream) {
    AppFixture f;
    LauncherApp app = f.app();
    social_event_sender(app)(SocialEvent{social_event::Error{"refused"}, 3, "a1"});
    auto items = app.social_stream->take();
    ASSERT_EQ(items.size(), 1u);
    const auto* received = as<msg::SocialEventReceived>(items[0]);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->event.generation, 3u);
    EXPECT_EQ(std::get<social_event::Error>(received->event.kind).text, "refused");
    app.social_events->close();
    items = app.social_stream->take();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(as<msg::Noop>(items[0]));
}

// A connection that floods the channel is held back once the window has
// SOCIAL_EVENTS_WAITING of its events to take: what the window takes at a
// time stays near that, and every event arrives, in order.
TEST(Subscriptions, AFloodingConnectionWaitsForTheWindowAndLosesNothing) {
    AppFixture f;
    LauncherApp app = f.app();
    constexpr std::uint64_t EVENTS = 3 * SOCIAL_EVENTS_WAITING + 7;
    std::thread connection([sink = social_event_sender(app)] {
        for (std::uint64_t i = 0; i < EVENTS; ++i)
            sink(SocialEvent{social_event::Connected{}, i, "a1"});
    });
    std::uint64_t next = 0;
    std::size_t largest = 0;
    while (next < EVENTS) {
        auto items = app.social_stream->take();
        largest = std::max(largest, items.size());
        for (const auto& item : items) {
            const auto* received = as<msg::SocialEventReceived>(item);
            ASSERT_TRUE(received);
            EXPECT_EQ(received->event.generation, next++);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    connection.join();
    // A window that stalls longer than SOCIAL_EVENT_WAIT lets a few more in.
    EXPECT_LE(largest, SOCIAL_EVENTS_WAITING + 16);
}

// The backend timer switches to 8 s at the moment the backend is found
// offline, instead of finishing its 25-s round first.
TEST(Subscriptions, BackendTickEightSecondsAfterGoingOffline) {
    AppFixture f;
    int backend_ticks = 0;
    ui::Program<LauncherApp, AppMessage> program{f.init(false),
                                                 [&](LauncherApp& app, AppMessage m) {
                                                     if (as<msg::BackendTick>(m))
                                                         ++backend_ticks;
                                                     return update_app(app, std::move(m));
                                                 },
                                                 app_subscription, view};
    ui::Runtime<LauncherApp, AppMessage> runtime(program, 1);
    testing::QuietHost host;
    runtime.start(host);
    const auto started = ui::Clock::now();

    const auto offline_at = started + 10s;
    runtime.queue().push(msg::BackendHealthResult{false});
    runtime.process(offline_at);
    runtime.process(offline_at + 8s - 1ms);
    EXPECT_EQ(backend_ticks, 0);
    runtime.process(offline_at + 8s);
    EXPECT_EQ(backend_ticks, 1);
    runtime.process(offline_at + 16s);
    EXPECT_EQ(backend_ticks, 2);
}

}  // namespace
}  // namespace kestrune
