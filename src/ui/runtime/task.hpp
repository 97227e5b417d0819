// Tasks: what update_app hands back to the runtime. A task is a plain value
// (tests look inside it): zero or more jobs, each ending in exactly one
// message, plus runtime actions that only the UI thread can perform.
//
// Index:
//   Job       a named closure that runs off the UI thread
//   actions   clipboard, window drag, window id, show/hide, hide to the tray, exit
//   Task      the batch of both, with the constructors update_app uses;
//             a message delivered after a delay (served by the runtime's
//             timers, so no thread sleeps for it)
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "common/thread.hpp"

namespace kestrune::ui {

// Each kind has a bounded lane of threads of its own (executor.hpp), so no
// kind can starve another. Quick: work that only hands something over (a
// command queued on the social client). Blocking: work that waits on the
// network, a child process or the user (a sign-in, a launch, an upload, a
// dialog, opening a link). Background: many small fetches started together
// (a friend list's names and heads), which must never hold up a sign-in or
// a launch.
enum class JobKind { Quick, Blocking, Background };

template <class Msg>
struct Job {
    std::string name;
    JobKind kind = JobKind::Quick;
    std::function<Msg()> work;
    // Turns an exception escaping `work` into the job's one message, so a
    // failing job is still answered.
    std::function<Msg(std::string)> on_error;

    // Runs the job on the calling thread (the executor's workers, or a test
    // that drives a job against a fake server).
    Msg run() const {
        try {
            return work();
        } catch (...) {
            return on_error(current_exception_message());
        }
    }
};

namespace action {
struct WriteClipboard {
    std::string text;
};
// Moves the window with the mouse while the left button stays down, as a
// title bar would. An absent id means the main window.
struct DragWindow {
    std::optional<std::uint32_t> window_id;
};
struct ShowWindow {};
struct HideWindow {};
// Close to the tray: the window goes to the tray (minimised on a desktop
// without one, so it can always be found again) and the launcher gives its
// spare memory back while it waits there.
struct HideToTray {};
// Ends the process at once: the log is flushed, nothing else is saved.
struct Exit {
    int code = 0;
};
template <class Msg>
struct QueryWindowId {
    std::function<Msg(std::optional<std::uint32_t>)> reply;
};
}  // namespace action

template <class Msg>
using Action = std::variant<action::WriteClipboard,
                            action::DragWindow,
                            action::ShowWindow,
                            action::HideWindow,
                            action::HideToTray,
                            action::Exit,
                            action::QueryWindowId<Msg>>;

template <class Msg>
class Task {
  public:
    struct Delayed {
        std::chrono::steady_clock::duration delay;
        Msg message;
    };

    Task() = default;

    static Task none() { return Task(); }

    // A message that is delivered as if a job had produced it at once.
    static Task done(Msg message) {
        Task t;
        t.ready_.push_back(std::move(message));
        return t;
    }

    // `message` once `delay` has passed. Waiting costs no thread: the runtime
    // keeps it with its timers.
    static Task after(std::chrono::steady_clock::duration delay, Msg message) {
        Task t;
        t.delayed_.push_back(Delayed{delay, std::move(message)});
        return t;
    }

    static Task job(std::string name,
                    std::function<Msg()> work,
                    std::function<Msg(std::string)> on_error,
                    JobKind kind = JobKind::Quick) {
        Task t;
        t.jobs_.push_back(Job<Msg>{std::move(name), kind, std::move(work), std::move(on_error)});
        return t;
    }

    // The usual shape: work that yields a value or an error text, and one
    // mapping of that result to a message. An exception becomes an error
    // result carrying its text.
    template <class T, class Work, class ToMsg>
    static Task attempt(std::string name, Work work, ToMsg to_msg, JobKind kind = JobKind::Quick) {
        return job(
            std::move(name), [work = std::move(work), to_msg]() -> Msg { return to_msg(Result<T>(work())); },
            [to_msg](std::string error) -> Msg { return to_msg(Result<T>(make_error(std::move(error)))); }, kind);
    }

    static Task perform(Action<Msg> a) {
        Task t;
        t.actions_.push_back(std::move(a));
        return t;
    }

    static Task batch(std::vector<Task> tasks) {
        Task t;
        for (auto& part : tasks)
            t.append(std::move(part));
        return t;
    }

    Task& append(Task other) {
        for (auto& j : other.jobs_)
            jobs_.push_back(std::move(j));
        for (auto& a : other.actions_)
            actions_.push_back(std::move(a));
        for (auto& m : other.ready_)
            ready_.push_back(std::move(m));
        for (auto& d : other.delayed_)
            delayed_.push_back(std::move(d));
        return *this;
    }

    bool empty() const { return jobs_.empty() && actions_.empty() && ready_.empty() && delayed_.empty(); }
    const std::vector<Job<Msg>>& jobs() const { return jobs_; }
    const std::vector<Action<Msg>>& actions() const { return actions_; }
    const std::vector<Msg>& ready() const { return ready_; }
    const std::vector<Delayed>& delayed() const { return delayed_; }

    std::vector<std::string> job_names() const {
        std::vector<std::string> names;
        for (const auto& j : jobs_)
            names.push_back(j.name);
        return names;
    }

    // For the executor: takes the parts out.
    std::vector<Job<Msg>> take_jobs() { return std::exchange(jobs_, {}); }
    std::vector<Action<Msg>> take_actions() { return std::exchange(actions_, {}); }
    std::vector<Msg> take_ready() { return std::exchange(ready_, {}); }
    std::vector<Delayed> take_delayed() { return std::exchange(delayed_, {}); }

  private:
    std::vector<Job<Msg>> jobs_;
    std::vector<Action<Msg>> actions_;
    std::vector<Msg> ready_;
    std::vector<Delayed> delayed_;
};

}  // namespace kestrune::ui
