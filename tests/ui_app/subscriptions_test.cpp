// Which timers run in which state, what window events become, and the backend
// tick through the real runtime on a made-up clock.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <optional>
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
    auto items = app.social_stream->take(16);
    ASSERT_EQ(items.size(), 1u);
    const auto* received = as<msg::SocialEventReceived>(items[0]);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->event.generation, 3u);
    EXPECT_EQ(std::get<social_event::Error>(received->event.kind).text, "refused");
    app.social_events->close();
    items = app.social_stream->take(16);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(as<msg::Noop>(items[0]));
}

// As a connection reads: an event in, then the next frame read only once
// the window has room for it.
void read_as_a_connection(SocialEventChannel& channel, SocialEvent event, std::atomic<int>* delivered = nullptr) {
    channel.deliver(std::move(event));
    if (delivered)
        delivered->fetch_add(1);
    std::promise<void> room;
    std::future<void> ready = room.get_future();
    channel.when_room([&room] { room.set_value(); });
    ready.wait();
}

// A connection faster than the window's handling, through the runtime: what
// the connection has sent and the window has not handled yet (in the channel
// or taken by the window) stays under the bound at every turn of the loop, so
// the connection waits; every event arrives, once, in order; and a message of
// the window's own still goes before the backlog. The events weigh nothing
// here: the bound by bytes has a case of its own below.
TEST(Subscriptions, AFloodingConnectionWaitsForTheWindowAndLosesNothing) {
    struct Flood {
        std::shared_ptr<SocialEventChannel> channel = std::make_shared<SocialEventChannel>();
        std::shared_ptr<ui::EventStream<AppMessage>> stream = make_social_stream(channel);
        std::vector<std::uint64_t> generations;
        std::optional<std::size_t> own_handled_after;  // events handled before the window's message
    };
    ui::Program<Flood, AppMessage> program;
    program.init = [] { return std::pair<Flood, Task>{Flood{}, Task::none()}; };
    program.update = [](Flood& s, AppMessage m) {
        if (const auto* received = as<msg::SocialEventReceived>(m)) {
            s.generations.push_back(received->event.generation);
            std::this_thread::sleep_for(20us);  // slower than the connection
        } else if (as<msg::WindowFocused>(m)) {
            s.own_handled_after = s.generations.size();
        }
        return Task::none();
    };
    program.subscriptions = [](const Flood& s) {
        Subscriptions subs;
        subs.stream("social", s.stream);
        return subs;
    };
    program.view = [](const Flood&) { return Element{}; };
    ui::Runtime<Flood, AppMessage> runtime(program, 1);
    testing::QuietHost host;
    runtime.start(host);

    constexpr std::uint64_t EVENTS = 12 * SOCIAL_EVENTS_WAITING;
    std::atomic<int> sent{0};
    std::thread connection([channel = runtime.state().channel, &sent] {
        for (std::uint64_t i = 0; i < EVENTS; ++i)
            read_as_a_connection(*channel, SocialEvent{social_event::Connected{}, i, "a1"}, &sent);
    });
    std::size_t most_unhandled = 0;
    std::optional<std::size_t> own_pushed_at;
    const auto deadline = ui::Clock::now() + 120s;
    while (runtime.state().generations.size() < EVENTS && ui::Clock::now() < deadline) {
        const std::size_t handled = runtime.state().generations.size();
        if (!own_pushed_at && handled >= EVENTS / 2) {
            own_pushed_at = handled;
            runtime.queue().push(msg::WindowFocused{});
        }
        runtime.process(ui::Clock::now());
        most_unhandled = std::max<std::size_t>(most_unhandled, sent.load() - runtime.state().generations.size());
    }
    connection.join();
    EXPECT_LE(most_unhandled, SOCIAL_EVENTS_WAITING);
    // The connection was faster, and waited.
    EXPECT_GE(most_unhandled, SOCIAL_EVENTS_WAITING / 2);
    const auto& got = runtime.state().generations;
    ASSERT_EQ(got.size(), EVENTS);
    for (std::uint64_t i = 0; i < EVENTS; ++i)
        ASSERT_EQ(got[i], i) << "out of order or lost";
    ASSERT_TRUE(own_pushed_at && runtime.state().own_handled_after);
    EXPECT_EQ(*runtime.state().own_handled_after, *own_pushed_at);
}

// Large frames count by their bytes: a few megabytes of them wait at most,
// however few they are, and one larger than the bound still goes through.
TEST(Subscriptions, LargeFramesWaitByTheirBytes) {
    auto channel = std::make_shared<SocialEventChannel>();
    auto stream = make_social_stream(channel);
    constexpr std::size_t FRAME = 1 << 20;
    std::atomic<int> sent{0};
    std::thread connection([&] {
        SocialEvent huge{social_event::Connected{}, 0, "a1", 3 * SOCIAL_BYTES_WAITING};
        read_as_a_connection(*channel, huge, &sent);
        for (std::uint64_t i = 1; i <= 20; ++i)
            read_as_a_connection(*channel, SocialEvent{social_event::Connected{}, i, "a1", FRAME}, &sent);
    });
    std::uint64_t next = 0;
    int most_waiting = 0;
    while (next <= 20) {
        std::this_thread::sleep_for(5ms);
        const int waiting = sent.load() - static_cast<int>(next);
        most_waiting = std::max(most_waiting, waiting);
        for (const auto& item : stream->take(1)) {
            const auto* received = as<msg::SocialEventReceived>(item);
            ASSERT_TRUE(received);
            EXPECT_EQ(received->event.generation, next++);
            stream->handled();
        }
    }
    connection.join();
    EXPECT_LE(most_waiting, static_cast<int>(SOCIAL_BYTES_WAITING / FRAME));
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
