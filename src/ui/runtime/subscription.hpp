// What app_subscription declares: timers, the window-event listener and
// external event streams. The runtime keeps whatever is declared again and
// stops what is no longer declared.
//
// Index:
//   WindowEvent     the window events the application can listen to
//   EventStream     a source of messages pushed from other threads
//   Channel         an unbounded channel and the stream that reads it
//   Subscriptions   the batch app_subscription returns
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/runtime/timers.hpp"

namespace kestrune::ui {

struct WindowEvent {
    // FirstFrame comes once, when the first frame has been presented: what
    // the first frame need not wait for starts from there.
    enum class Kind {
        FocusGained,
        FocusLost,
        Shown,
        Hidden,
        Exposed,
        Moved,
        Minimized,
        Restored,
        Enter,
        Leave,
        FirstFrame,
        Other
    };
    Kind kind = Kind::Other;
    std::uint32_t window_id = 0;
};

// Something outside the UI (the social connection) that produces messages.
// The runtime attaches a waker while the stream is subscribed and takes the
// pending messages on the UI thread, a few at a time: it asks again only
// once it has handled what it took, so what a fast source sends waits in the
// source (and a source that can hold back its producer does so).
template <class Msg>
class EventStream {
  public:
    virtual ~EventStream() = default;
    virtual void attach(std::function<void()> wake) = 0;
    virtual void detach() = 0;
    // At most `most` of the pending messages, the oldest first.
    virtual std::vector<Msg> take(std::size_t most) = 0;
    // One message taken from this stream has been handled (in the order
    // they were taken).
    virtual void handled() {}
};

// An unbounded multi-producer channel. Sending never blocks; a closed
// channel refuses new items.
template <class T>
class Channel {
  public:
    bool send(T item) {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return false;
            items_.push_back(std::move(item));
            wake = wake_;
        }
        if (wake)
            wake();
        return true;
    }

    void close() {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            wake = wake_;
        }
        if (wake)
            wake();
    }

    void set_wake(std::function<void()> wake) {
        std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
    }

    // At most `most` of the pending items, the oldest first, and whether
    // the channel is closed and now empty.
    std::pair<std::vector<T>, bool> take(std::size_t most) {
        std::lock_guard lock(mutex_);
        const std::size_t n = std::min(most, items_.size());
        std::vector<T> out(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.begin() + n));
        items_.erase(items_.begin(), items_.begin() + n);
        return {std::move(out), closed_ && items_.empty()};
    }

  private:
    std::mutex mutex_;
    std::deque<T> items_;
    bool closed_ = false;
    std::function<void()> wake_;
};

// Reads a channel as a stream: each item becomes `map(item)`; once the
// channel is closed and empty, `on_closed` is delivered a single time.
// `on_handled`, when set, is told of each item once its message has been
// handled (a producer that waits for room learns of it there).
template <class Msg, class T>
class ChannelStream : public EventStream<Msg> {
  public:
    ChannelStream(std::shared_ptr<Channel<T>> channel,
                  std::function<Msg(T)> map,
                  std::function<Msg()> on_closed,
                  std::function<void()> on_handled = {})
        : channel_(std::move(channel)),
          map_(std::move(map)),
          on_closed_(std::move(on_closed)),
          on_handled_(std::move(on_handled)) {}

    void attach(std::function<void()> wake) override { channel_->set_wake(std::move(wake)); }
    void detach() override { channel_->set_wake({}); }

    std::vector<Msg> take(std::size_t most) override {
        auto [items, closed] = channel_->take(most);
        std::vector<Msg> out;
        out.reserve(items.size() + 1);
        for (auto& item : items)
            out.push_back(map_(std::move(item)));
        items_out_ += items.size();
        if (closed && !closed_reported_ && out.size() < most) {
            closed_reported_ = true;
            if (on_closed_)
                out.push_back(on_closed_());
        }
        return out;
    }

    // The closing message comes after every item: while items are out, the
    // message handled is one of them.
    void handled() override {
        if (items_out_ == 0)
            return;
        --items_out_;
        if (on_handled_)
            on_handled_();
    }

  private:
    std::shared_ptr<Channel<T>> channel_;
    std::function<Msg(T)> map_;
    std::function<Msg()> on_closed_;
    std::function<void()> on_handled_;
    std::size_t items_out_ = 0;  // taken, not handled yet
    bool closed_reported_ = false;
};

template <class Msg>
class Subscriptions {
  public:
    struct Timer {
        std::string kind;
        Clock::duration period;
        std::function<Msg()> on_tick;
    };
    struct Stream {
        std::string id;
        std::shared_ptr<EventStream<Msg>> source;
    };
    using WindowListener = std::function<std::optional<Msg>(const WindowEvent&)>;

    Subscriptions& every(std::string kind, Clock::duration period, std::function<Msg()> on_tick) {
        timers_.push_back(Timer{std::move(kind), period, std::move(on_tick)});
        return *this;
    }

    Subscriptions& stream(std::string id, std::shared_ptr<EventStream<Msg>> source) {
        streams_.push_back(Stream{std::move(id), std::move(source)});
        return *this;
    }

    Subscriptions& window_events(WindowListener listener) {
        window_listener_ = std::move(listener);
        return *this;
    }

    const std::vector<Timer>& timers() const { return timers_; }
    const std::vector<Stream>& streams() const { return streams_; }
    const WindowListener& window_listener() const { return window_listener_; }

  private:
    std::vector<Timer> timers_;
    std::vector<Stream> streams_;
    WindowListener window_listener_;
};

}  // namespace kestrune::ui
