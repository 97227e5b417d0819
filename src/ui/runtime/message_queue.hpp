// The one inbox of the UI thread: jobs, timers and streams post here from any
// thread, and a waker nudges the event loop so it never has to poll.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kestrune::ui {

template <class Msg>
class MessageQueue {
  public:
    // Called after every push, outside the lock (the window posts an SDL event).
    void set_waker(std::function<void()> waker) {
        std::lock_guard lock(mutex_);
        waker_ = std::move(waker);
    }

    void push(Msg message) {
        std::function<void()> waker;
        {
            std::lock_guard lock(mutex_);
            items_.push_back(std::move(message));
            waker = waker_;
        }
        ready_.notify_all();
        if (waker)
            waker();
    }

    // Everything queued so far, in arrival order.
    std::vector<Msg> drain() {
        std::lock_guard lock(mutex_);
        std::vector<Msg> out(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
        items_.clear();
        return out;
    }

    // For a loop without a window (tests, tools): the next message, or nothing
    // when none arrives within `timeout`.
    std::optional<Msg> wait_pop(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout, [&] { return !items_.empty(); }))
            return std::nullopt;
        Msg message = std::move(items_.front());
        items_.pop_front();
        return message;
    }

    bool empty() const {
        std::lock_guard lock(mutex_);
        return items_.empty();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Msg> items_;
    std::function<void()> waker_;
};

}  // namespace kestrune::ui
