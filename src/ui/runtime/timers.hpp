// Periodic timers declared by the application's subscriptions, and one-shot
// deadlines (a task's delayed message). A periodic timer is known by its
// kind; declared again with the same period it keeps its phase, with another
// period it starts over from the moment of the change.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::ui {

using Clock = std::chrono::steady_clock;

class TimerSet {
  public:
    struct Declared {
        std::string kind;
        Clock::duration period;
    };

    // Replaces the running set: kinds no longer declared stop, new kinds start
    // (first tick one period after `now`). A kind declared twice counts once.
    void declare(const std::vector<Declared>& timers, Clock::time_point now);

    // The kinds whose deadline has come, in declaration order. Each fires at
    // most once per call even when several periods were missed; its next
    // deadline stays on its original grid.
    std::vector<std::string> due(Clock::time_point now);

    // A deadline that fires once; redeclaring the periodic timers leaves it
    // alone. The id names it in due_once.
    std::uint64_t once(Clock::time_point at);
    // The one-shots whose time has come, earliest first (ties in the order
    // they were made); each is forgotten once reported.
    std::vector<std::uint64_t> due_once(Clock::time_point now);

    // The earliest periodic or one-shot deadline.
    std::optional<Clock::time_point> next_deadline() const;
    bool empty() const { return timers_.empty() && once_.empty(); }

  private:
    struct Running {
        std::string kind;
        Clock::duration period;
        Clock::time_point next;
    };
    struct Once {
        std::uint64_t id;
        Clock::time_point at;
    };
    std::vector<Running> timers_;
    std::vector<Once> once_;
    std::uint64_t next_once_id_ = 1;
};

}  // namespace kestrune::ui
