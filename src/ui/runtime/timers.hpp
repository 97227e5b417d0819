// Periodic timers declared by the application's subscriptions. A timer is
// known by its kind; declared again with the same period it keeps its phase,
// with another period it starts over from the moment of the change.
#pragma once

#include <chrono>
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

    std::optional<Clock::time_point> next_deadline() const;
    bool empty() const { return timers_.empty(); }

  private:
    struct Running {
        std::string kind;
        Clock::duration period;
        Clock::time_point next;
    };
    std::vector<Running> timers_;
};

}  // namespace kestrune::ui
