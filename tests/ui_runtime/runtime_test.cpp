// The runtime cycle without a window: actions reach the host, timers and
// streams become messages through update, subscriptions come and go, and a
// view can be rendered offscreen.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <variant>

#include "support/temp_env.hpp"
#include "ui/runtime/runtime.hpp"

namespace kestrune::ui {
namespace {

using namespace std::chrono_literals;

struct Tick {};
struct StreamItem {
    std::string text;
};
struct StreamClosed {};
struct Clicked {};
struct SetWatch {
    bool on;
};
using Msg = std::variant<Tick, StreamItem, StreamClosed, Clicked, SetWatch>;

struct State {
    int ticks = 0;
    std::size_t items_before_tick = 0;  // at the last tick
    std::vector<std::string> items;
    int closed = 0;
    int clicks = 0;
    bool watch = true;
    std::shared_ptr<Channel<std::string>> channel = std::make_shared<Channel<std::string>>();
    std::shared_ptr<EventStream<Msg>> stream;
};

class FakeHost : public Host {
  public:
    void wake() override { ++wakes; }
    void write_clipboard(const std::string& text) override { clipboard = text; }
    void begin_drag() override { ++drags; }
    std::optional<std::uint32_t> window_id() const override { return 7; }
    void show_window() override {}
    void hide_window() override {}
    void exit(int code) override { exit_code = code; }

    std::atomic<int> wakes{0};
    std::string clipboard;
    int drags = 0;
    std::optional<int> exit_code;
};

Program<State, Msg> test_program() {
    Program<State, Msg> p;
    p.init = [] {
        State s;
        s.stream = std::make_shared<ChannelStream<Msg, std::string>>(
            s.channel, [](std::string t) -> Msg { return StreamItem{std::move(t)}; },
            []() -> Msg { return StreamClosed{}; });
        auto task = Task<Msg>::batch(
            {Task<Msg>::perform(action::WriteClipboard{"code-123"}), Task<Msg>::perform(action::DragWindow{})});
        return std::pair<State, Task<Msg>>{std::move(s), std::move(task)};
    };
    p.update = [](State& s, Msg m) -> Task<Msg> {
        if (std::holds_alternative<Tick>(m)) {
            ++s.ticks;
            s.items_before_tick = s.items.size();
        }
        if (auto* item = std::get_if<StreamItem>(&m)) {
            s.items.push_back(item->text);
            // A source that never runs dry: each item costs a while and
            // brings the next.
            if (item->text == "busy") {
                std::this_thread::sleep_for(5ms);
                s.channel->send("busy");
            }
            if (item->text.starts_with("slow"))
                std::this_thread::sleep_for(3ms);
        }
        if (std::holds_alternative<StreamClosed>(m))
            ++s.closed;
        if (auto* w = std::get_if<SetWatch>(&m))
            s.watch = w->on;
        if (std::holds_alternative<Clicked>(m)) {
            ++s.clicks;
            return Task<Msg>::perform(action::Exit{3});
        }
        return {};
    };
    p.subscriptions = [](const State& s) {
        Subscriptions<Msg> subs;
        subs.every("clock", 1s, [] { return Msg(Tick{}); });
        if (s.watch)
            subs.stream("social", s.stream);
        return subs;
    };
    p.view = [](const State&) {
        return Element<Msg>{[](Ui<Msg>& ui) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ui.frame().size());
            ImGui::Begin("##t", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PushFont(ui.frame().font(24, FontWeight::Bold));
            ImGui::TextUnformatted("Kestrune \xef\x80\x8d");
            ImGui::PopFont();
            ImGui::End();
            ui.emit(Clicked{});
        }};
    };
    return p;
}

TEST(Runtime, ActionsTimersAndStreamsFlowThroughUpdate) {
    Runtime<State, Msg> runtime(test_program(), 1);
    FakeHost host;
    auto t0 = Clock::now();
    runtime.start(host);
    EXPECT_EQ(host.clipboard, "code-123");
    EXPECT_EQ(host.drags, 1);

    // A timer tick arrives only once its period has passed.
    runtime.process(t0 + 10ms);
    EXPECT_EQ(runtime.state().ticks, 0);
    ASSERT_TRUE(runtime.next_deadline());
    EXPECT_TRUE(runtime.process(*runtime.next_deadline()));
    EXPECT_EQ(runtime.state().ticks, 1);

    // Items sent from another thread wake the loop and arrive in order.
    int wakes_before = host.wakes.load();
    std::thread sender([ch = runtime.state().channel] {
        ch->send("hello");
        ch->send("world");
    });
    sender.join();
    EXPECT_GT(host.wakes.load(), wakes_before);
    runtime.process(Clock::now());
    EXPECT_EQ(runtime.state().items, (std::vector<std::string>{"hello", "world"}));

    // No longer declared: the stream is detached and its items wait in the
    // channel; declared again, they are picked up.
    runtime.queue().push(SetWatch{false});
    runtime.process(Clock::now());
    wakes_before = host.wakes.load();
    runtime.state().channel->send("later");
    EXPECT_EQ(host.wakes.load(), wakes_before);
    runtime.process(Clock::now());
    EXPECT_EQ(runtime.state().items.size(), 2u);
    runtime.queue().push(SetWatch{true});
    runtime.process(Clock::now());
    runtime.process(Clock::now());
    EXPECT_EQ(runtime.state().items.back(), "later");

    // Closing the channel is reported once.
    runtime.state().channel->close();
    runtime.process(Clock::now());
    runtime.process(Clock::now());
    EXPECT_EQ(runtime.state().closed, 1);
}

// A source that keeps its channel full holds the loop for a moment at most
// (PROCESS_BUDGET), then lets the window draw and read input, and wakes it
// again for the rest.
TEST(Runtime, ABusySourceLetsTheWindowDrawBetweenBatches) {
    Runtime<State, Msg> runtime(test_program(), 1);
    FakeHost host;
    runtime.start(host);
    runtime.state().channel->send("busy");
    EXPECT_TRUE(runtime.process(Clock::now()));
    // Each item takes 5 ms: the budget's 12 ms end the call after a third at most.
    const std::size_t first = runtime.state().items.size();
    EXPECT_GE(first, 1u);
    EXPECT_LE(first, static_cast<std::size_t>(PROCESS_BUDGET / 5ms) + 1);
    runtime.process(Clock::now());
    EXPECT_GT(runtime.state().items.size(), first);
}

// One stream holding many slow messages at once holds the loop for about the
// budget too: the rest wait, in order, for the next calls, and the window's
// own message (a click's) goes before them.
TEST(Runtime, SlowMessagesOfOneStreamAreHandledWithinTheBudgetInOrder) {
    Runtime<State, Msg> runtime(test_program(), 1);
    FakeHost host;
    runtime.start(host);
    std::vector<std::string> sent;
    for (int i = 0; i < 20; ++i)
        sent.push_back("slow" + std::to_string(i));
    for (const auto& text : sent)
        runtime.state().channel->send(text);
    const int wakes = host.wakes.load();
    runtime.process(Clock::now());
    const std::size_t first = runtime.state().items.size();
    EXPECT_GE(first, 1u);
    EXPECT_LE(first, static_cast<std::size_t>(PROCESS_BUDGET / 3ms) + 1);
    EXPECT_GT(host.wakes.load(), wakes);  // the rest is asked for

    runtime.queue().push(Tick{});
    runtime.process(Clock::now());
    EXPECT_EQ(runtime.state().ticks, 1);
    EXPECT_EQ(runtime.state().items_before_tick, first);
    for (int call = 0; call < 20 && runtime.state().items.size() < sent.size(); ++call)
        runtime.process(Clock::now());
    EXPECT_EQ(runtime.state().items, sent);
}

// A delayed message waits on the runtime's clock, not on a thread: it is
// delivered by process() once its time has come, survives the subscriptions
// being declared again meanwhile, and arrives in time order.
TEST(Runtime, DelayedMessagesArriveWhenTheirTimeHasCome) {
    auto program = test_program();
    auto base_init = program.init;
    program.init = [base_init] {
        auto [state, task] = base_init();
        task.append(Task<Msg>::after(3s, StreamItem{"late"}));
        task.append(Task<Msg>::after(500ms, StreamItem{"early"}));
        return std::pair<State, Task<Msg>>{std::move(state), std::move(task)};
    };
    Runtime<State, Msg> runtime(program, 1);
    FakeHost host;
    auto t0 = Clock::now();
    runtime.start(host);
    auto started = Clock::now();

    runtime.queue().push(SetWatch{false});  // declares the subscriptions again
    runtime.process(t0 + 400ms);
    EXPECT_TRUE(runtime.state().items.empty());
    // The loop sleeps until the earlier one.
    ASSERT_TRUE(runtime.next_deadline());
    EXPECT_LE(*runtime.next_deadline(), started + 500ms);
    // Both due in one pass: in time order, not in the order they were asked for.
    runtime.process(started + 10s);
    EXPECT_EQ(runtime.state().items, (std::vector<std::string>{"early", "late"}));
    runtime.process(started + 20s);
    EXPECT_EQ(runtime.state().items.size(), 2u);
}

TEST(Runtime, NothingReachesTheHostAfterStop) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto program = test_program();
    auto base_init = program.init;
    program.init = [base_init, released] {
        auto [state, task] = base_init();
        task.append(Task<Msg>::job(
            "slow",
            [released] {
                released.wait();
                return Msg(Tick{});
            },
            [](std::string) { return Msg(Tick{}); }, JobKind::Blocking));
        return std::pair<State, Task<Msg>>{std::move(state), std::move(task)};
    };
    Runtime<State, Msg> runtime(program, 1);
    auto channel = std::make_shared<Channel<std::string>>();
    {
        FakeHost host;
        runtime.start(host);
        channel = runtime.state().channel;
        runtime.stop();
    }  // the host is gone; a late job and a late stream item must not touch it
    release.set_value();
    channel->send("late");
    auto m = runtime.queue().wait_pop(30s);
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::holds_alternative<Tick>(*m));
}

TEST(Runtime, OffscreenRenderDrawsTheViewAndQueuesItsMessages) {
    Runtime<State, Msg> runtime(test_program(), 1);
    auto image = render_offscreen(runtime, 320, 200);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->rgba.size(), 320u * 200 * 4);
    // The view emitted a click each frame; the first one was handled while rendering.
    EXPECT_GE(runtime.state().clicks, 1);

    // The window background and the text differ: some pixels are bright.
    int bright = 0;
    for (std::size_t i = 0; i < image->rgba.size(); i += 4)
        bright += image->rgba[i] > 200 && image->rgba[i + 1] > 200;
    EXPECT_GT(bright, 20);

    testing::TempDir dir;
    auto path = (dir / "view.png").string();
    ASSERT_TRUE(write_png(path, *image));
    EXPECT_GT(std::filesystem::file_size(path), 100u);
}

}  // namespace
}  // namespace kestrune::ui
