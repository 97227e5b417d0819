// What the social tests share: an event sink that records, the console lines
// captured, and waiting on a condition without fixed sleeps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "social/commands.hpp"
#include "social/social_types.hpp"

namespace kestrune::testing {

// Waits up to 20 s for the condition.
inline bool eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// Events of every connection of a test; the sink holds the log, so a
// connection that outlives the test writes into a live object.
class EventLog : public std::enable_shared_from_this<EventLog> {
  public:
    static std::shared_ptr<EventLog> make() { return std::make_shared<EventLog>(); }

    SocialEventSink sink() {
        return [self = shared_from_this()](SocialEvent event) {
            std::lock_guard lock(self->mutex_);
            self->events_.push_back(std::move(event));
        };
    }

    std::vector<SocialEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // "Connected", "Disconnected", "Message:<json>", "Error:<text>", each with "@<generation>".
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& event : events())
            out.push_back(describe(event));
        return out;
    }

    static std::string describe(const SocialEvent& event) {
        std::string name = std::visit(
            [](const auto& kind) -> std::string {
                using K = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<K, social_event::Connected>)
                    return "Connected";
                else if constexpr (std::is_same_v<K, social_event::Disconnected>)
                    return "Disconnected";
                else if constexpr (std::is_same_v<K, social_event::Message>)
                    return "Message:" + kind.value.dump();
                else
                    return "Error:" + kind.text;
            },
            event.kind);
        return name + "@" + std::to_string(event.generation);
    }

    bool wait_count(std::size_t count) const {
        return eventually([&] { return events().size() >= count; });
    }

  private:
    mutable std::mutex mutex_;
    std::vector<SocialEvent> events_;
};

// Captures the social console lines for the life of the object.
class ConsoleCapture {
  public:
    ConsoleCapture() : lines_(std::make_shared<Lines>()) {
        set_social_console_writer([lines = lines_](std::string_view line) {
            std::lock_guard lock(lines->mutex);
            lines->items.emplace_back(line);
        });
    }
    ~ConsoleCapture() { set_social_console_writer({}); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(lines_->mutex);
        return lines_->items;
    }
    bool has(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line)
                return true;
        return false;
    }
    bool wait_for(const std::string& line) const {
        return eventually([&] { return has(line); });
    }

  private:
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> items;
    };
    std::shared_ptr<Lines> lines_;
};

}  // namespace kestrune::testing
