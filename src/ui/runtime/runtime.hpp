// The Elm runtime: owns the application state and runs the cycle
// init -> update -> subscriptions -> view, inside a window or headless.
//
// Index:
//   WindowOptions       how the window is created
//   Host                what runtime actions reach (the window, or a test host)
//   Driver              the window loop's view of a running program
//   Program, Runtime    the application's four functions and their driver
//   run_window          the SDL event loop (window.cpp)
//   render_offscreen    a frame drawn into memory without a display
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "ui/runtime/executor.hpp"
#include "ui/runtime/frame.hpp"
#include "ui/runtime/input_feed.hpp"
#include "ui/runtime/subscription.hpp"
#include "ui/runtime/task.hpp"
#include "ui/runtime/timers.hpp"

namespace kestrune::ui {

struct WindowOptions {
    std::string title = "Kestrune";
    int width = 900;
    int height = 600;
    bool resizable = false;
    bool decorated = false;
    // The icon as an encoded image (PNG), asked for on a thread of its own
    // once the first frame is shown: choosing it may take a while (the
    // desktop's theme is asked by running a program). Unset, empty or
    // undecodable leaves the window without one.
    std::function<std::vector<std::uint8_t>()> icon;
    // How HideToTray puts the window away, given the window's minimise for a
    // desktop without a tray host. Unset: the window is minimised.
    std::function<void(const std::function<void()>& minimise)> hide_to_tray;
};

class Host {
  public:
    virtual ~Host() = default;
    virtual void wake() = 0;  // any thread
    virtual void write_clipboard(const std::string& text) = 0;
    virtual void begin_drag() = 0;
    virtual std::optional<std::uint32_t> window_id() const = 0;
    virtual void show_window() = 0;
    virtual void hide_window() = 0;
    // Hosts without a tray simply hide the window.
    virtual void hide_to_tray() { hide_window(); }
    virtual void exit(int code) = 0;
};

class Driver {
  public:
    virtual ~Driver() = default;
    virtual void start(Host& host) = 0;
    // After this no thread reaches the host any more (it may be destroyed).
    virtual void stop() = 0;
    // Timers, streams and queued messages through update; true when any
    // message was handled (the state may have changed).
    virtual bool process(Clock::time_point now) = 0;
    virtual std::optional<Clock::time_point> next_deadline() const = 0;
    virtual void draw(Frame& frame) = 0;
    virtual void window_event(const WindowEvent& event) = 0;
};

// How long Driver::process handles messages before it lets the window draw
// and read input: the message under way goes to its end.
inline constexpr std::chrono::milliseconds PROCESS_BUDGET{12};
// How many messages the runtime takes from one stream at a time.
inline constexpr std::size_t STREAM_BATCH = 64;

// Ends the process without running destructors (threads may still be
// running), from any thread: a write of a file of ours under way on another
// thread lands first, within a bound, then what is buffered for the console
// goes out (common/console.hpp, end_process).
[[noreturn]] void exit_at_once(int code);

// Opens the window and runs `driver` until the process exits. Returns only
// when the window cannot start, with the reason.
Status run_window(const WindowOptions& options, Driver& driver);

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width*height*4, rows top to bottom
};

// Starts `driver` against a host without a window and draws `frames` frames
// into a software surface. Needs no display.
Result<Image> render_offscreen(Driver& driver, int width, int height, int frames = 2);

// A window without a display: `driver` started against a host that has none,
// its frames drawn into a software surface, the pointer and the keyboard fed
// to them as the real window feeds them. For tests that drive a view frame
// by frame.
class OffscreenWindow {
  public:
    static Result<std::unique_ptr<OffscreenWindow>> open(Driver& driver, int width, int height);
    ~OffscreenWindow();
    OffscreenWindow(const OffscreenWindow&) = delete;
    OffscreenWindow& operator=(const OffscreenWindow&) = delete;

    // Key, text and pointer events as the window gets them between two
    // frames (a frame is 1/60 s long).
    InputFeed& input();
    // One frame: due work processed, the next input changes fed, the view
    // drawn.
    void draw_frame();
    // Frames as the window loop draws them after input: frames while input
    // changes wait, then one more. The number drawn.
    int settle();
    // True while the canvas asks for another frame (a face still to bake).
    bool wants_redraw() const;
    // What the last frame drew, where, for a test to point at.
    const std::vector<DrawnItem>& drawn() const;
    Image image() const;

  private:
    struct Parts;
    explicit OffscreenWindow(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};
Status write_png(const std::string& path, const Image& image);

template <class State, class Msg>
struct Program {
    std::function<std::pair<State, Task<Msg>>()> init;
    std::function<Task<Msg>(State&, Msg)> update;
    std::function<Subscriptions<Msg>(const State&)> subscriptions;
    std::function<Element<Msg>(const State&)> view;
};

// Wake-ups come from worker threads and streams at any time; they go through
// this relay so that none reaches a host that has gone away.
class WakeRelay {
  public:
    void set(Host* host) {
        std::lock_guard lock(mutex_);
        host_ = host;
    }
    void wake() {
        std::lock_guard lock(mutex_);
        if (host_)
            host_->wake();
    }

  private:
    std::mutex mutex_;
    Host* host_ = nullptr;
};

template <class State, class Msg>
class Runtime final : public Driver {
  public:
    explicit Runtime(Program<State, Msg> program, std::size_t quick_threads = 4)
        : program_(std::move(program)),
          queue_(std::make_shared<MessageQueue<Msg>>()),
          executor_(queue_, quick_threads) {}

    ~Runtime() override { stop(); }

    void start(Host& host) override {
        host_ = &host;
        relay_->set(&host);
        queue_->set_waker([relay = relay_] { relay->wake(); });
        auto [state, task] = program_.init();
        state_.emplace(std::move(state));
        Clock::time_point now = Clock::now();
        perform(std::move(task), now);
        resubscribe(now);
    }

    bool process(Clock::time_point now) override {
        bool handled = false;
        for (const auto& kind : timers_.due(now)) {
            if (auto it = tick_messages_.find(kind); it != tick_messages_.end()) {
                handle(it->second(), now);
                handled = true;
            }
        }
        for (auto id : timers_.due_once(now)) {
            auto it = delayed_.find(id);
            if (it == delayed_.end())
                continue;
            Msg message = std::move(it->second);
            delayed_.erase(it);
            handle(std::move(message), now);
            handled = true;
        }
        // What the view emitted in the last frame is handled whole before the
        // next frame is drawn: that frame must show, and take its input
        // against, the state the user's last input made.
        while (!emitted_.empty()) {
            Msg message = std::move(emitted_.front());
            emitted_.pop_front();
            handle(std::move(message), now);
            handled = true;
        }
        // The rest is handled one message at a time for at most
        // PROCESS_BUDGET, so that one busy source (a connection that keeps its
        // channel full) or one slow kind of message cannot starve drawing and
        // input: what is left waits, in order, for the next call, after the
        // window's frame. The window's own messages (what jobs answered, the
        // window's events) go before what the streams gave: a click is not
        // held behind a backlog of frames. A stream is read again only once
        // what it gave has been handled, a few messages at a time, so what
        // the window has taken and not handled stays small: a flood waits in
        // its source.
        const auto started = Clock::now();
        for (;;) {
            if (own_.empty())
                for (auto& m : queue_->drain())
                    own_.push_back(std::move(m));
            if (own_.empty() && streamed_.empty())
                take_from_streams();
            if (own_.empty() && streamed_.empty())
                return handled;
            if (!own_.empty()) {
                Msg message = std::move(own_.front());
                own_.pop_front();
                handle(std::move(message), now);
            } else {
                Streamed next = std::move(streamed_.front());
                streamed_.pop_front();
                handle(std::move(next.message), now);
                next.from->handled();
            }
            handled = true;
            if (Clock::now() - started >= PROCESS_BUDGET)
                break;
        }
        relay_->wake();
        return handled;
    }

    void stop() override {
        relay_->set(nullptr);
        for (auto& [id, source] : streams_)
            source->detach();
        streams_.clear();
    }

    std::optional<Clock::time_point> next_deadline() const override { return timers_.next_deadline(); }

    void draw(Frame& frame) override {
        Ui<Msg> ui(frame);
        Element<Msg> element = program_.view(*state_);
        if (element.draw)
            element.draw(ui);
        bool emitted = false;
        for (auto& m : ui.take_emitted()) {
            emitted_.push_back(std::move(m));
            emitted = true;
        }
        if (emitted)
            relay_->wake();
    }

    void window_event(const WindowEvent& event) override {
        if (window_listener_) {
            if (auto m = window_listener_(event))
                queue_->push(std::move(*m));
        }
    }

    const State& state() const { return *state_; }
    MessageQueue<Msg>& queue() { return *queue_; }

  private:
    void take_from_streams() {
        for (auto& [id, source] : streams_) {
            for (auto& m : source->take(STREAM_BATCH))
                streamed_.push_back(Streamed{source, std::move(m)});
        }
    }

    void handle(Msg message, Clock::time_point now) {
        perform(program_.update(*state_, std::move(message)), now);
        resubscribe(now);
    }

    void perform(Task<Msg> task, Clock::time_point now) {
        for (auto& d : task.take_delayed())
            delayed_.emplace(timers_.once(now + d.delay), std::move(d.message));
        for (auto& a : executor_.spawn(std::move(task))) {
            std::visit(
                [&](auto& act) {
                    using A = std::decay_t<decltype(act)>;
                    if constexpr (std::is_same_v<A, action::WriteClipboard>)
                        host_->write_clipboard(act.text);
                    else if constexpr (std::is_same_v<A, action::DragWindow>)
                        host_->begin_drag();
                    else if constexpr (std::is_same_v<A, action::ShowWindow>)
                        host_->show_window();
                    else if constexpr (std::is_same_v<A, action::HideWindow>)
                        host_->hide_window();
                    else if constexpr (std::is_same_v<A, action::HideToTray>)
                        host_->hide_to_tray();
                    else if constexpr (std::is_same_v<A, action::Exit>)
                        host_->exit(act.code);
                    else
                        queue_->push(act.reply(host_->window_id()));
                },
                a);
        }
    }

    void resubscribe(Clock::time_point now) {
        Subscriptions<Msg> subs = program_.subscriptions(*state_);

        std::vector<TimerSet::Declared> declared;
        tick_messages_.clear();
        for (const auto& t : subs.timers()) {
            declared.push_back({t.kind, t.period});
            tick_messages_.emplace(t.kind, t.on_tick);  // the first declaration of a kind wins
        }
        timers_.declare(declared, now);

        std::map<std::string, std::shared_ptr<EventStream<Msg>>> next;
        for (const auto& s : subs.streams()) {
            if (!s.source || next.count(s.id))
                continue;
            next.emplace(s.id, s.source);
        }
        for (auto& [id, source] : streams_) {
            auto it = next.find(id);
            if (it == next.end() || it->second != source)
                source->detach();
        }
        for (auto& [id, source] : next) {
            auto it = streams_.find(id);
            if (it == streams_.end() || it->second != source) {
                source->attach([relay = relay_] { relay->wake(); });
                relay_->wake();  // items sent before the attach are picked up too
            }
        }
        streams_ = std::move(next);
        window_listener_ = subs.window_listener();
    }

    Program<State, Msg> program_;
    std::shared_ptr<MessageQueue<Msg>> queue_;
    Executor<Msg> executor_;
    Host* host_ = nullptr;
    std::shared_ptr<WakeRelay> relay_ = std::make_shared<WakeRelay>();
    std::optional<State> state_;
    TimerSet timers_;
    std::map<std::string, std::function<Msg()>> tick_messages_;
    std::map<std::uint64_t, Msg> delayed_;  // by the id of their one-shot timer
    std::map<std::string, std::shared_ptr<EventStream<Msg>>> streams_;
    // Emitted by the view's last drawing.
    std::deque<Msg> emitted_;
    // Taken from the queue and the streams, not handled yet: the budget ran
    // out. A stream's messages keep it alive until they are handled.
    struct Streamed {
        std::shared_ptr<EventStream<Msg>> from;
        Msg message;
    };
    std::deque<Msg> own_;
    std::deque<Streamed> streamed_;
    typename Subscriptions<Msg>::WindowListener window_listener_;
};

}  // namespace kestrune::ui
