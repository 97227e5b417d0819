#include "ui/runtime/timers.hpp"

#include <algorithm>

namespace kestrune::ui {

void TimerSet::declare(const std::vector<Declared>& timers, Clock::time_point now) {
    std::vector<Running> next;
    for (const auto& d : timers) {
        if (d.period <= Clock::duration::zero())
            continue;  // a zero period would spin the loop
        if (std::any_of(next.begin(), next.end(), [&](const Running& r) { return r.kind == d.kind; }))
            continue;
        auto old = std::find_if(timers_.begin(), timers_.end(), [&](const Running& r) { return r.kind == d.kind; });
        if (old != timers_.end() && old->period == d.period)
            next.push_back(*old);
        else
            next.push_back(Running{d.kind, d.period, now + d.period});
    }
    timers_ = std::move(next);
}

std::vector<std::string> TimerSet::due(Clock::time_point now) {
    std::vector<std::string> fired;
    for (auto& t : timers_) {
        if (t.next > now)
            continue;
        fired.push_back(t.kind);
        auto missed = (now - t.next) / t.period + 1;
        t.next += missed * t.period;
    }
    return fired;
}

std::optional<Clock::time_point> TimerSet::next_deadline() const {
    std::optional<Clock::time_point> earliest;
    for (const auto& t : timers_) {
        if (!earliest || t.next < *earliest)
            earliest = t.next;
    }
    return earliest;
}

}  // namespace kestrune::ui
