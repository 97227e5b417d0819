/*
 * TimerSet keeps periodic timers, known by kind, and one-shot deadlines, known by id. declare
 * rebuilds the periodic list, keeping a running timer's deadline when its period is unchanged. due
 * and due_once report what has come and either advance it or drop it. next_deadline gives the
 * earliest pending time, or none when both lists are empty.
 */
#include "ui/runtime/timers.hpp"

#include <algorithm>

namespace kestrune::ui {

void TimerSet::declare(const std::vector<Declared>& timers, Clock::time_point now) {
    std::vector<Running> next;
    for (const auto& d : timers) {
        if (d.period <= Clock::duration::zero())
            continue;  // a zero period would spin the loop
        // A kind declared twice keeps its first declaration's period.
        if (std::any_of(next.begin(), next.end(), [&](const Running& r) { return r.kind == d.kind; }))
            continue;
        auto old = std::find_if(timers_.begin(), timers_.end(), [&](const Running& r) { return r.kind == d.kind; });
        // With the same period the old deadline stays, keeping its phase; a new or changed period
        // starts over at now plus one period.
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
        // Period 10 ms, next at 100, now 125: missed = 25/10 + 1 = 3, so next becomes 130, and it
        // fires once.
        auto missed = (now - t.next) / t.period + 1;
        t.next += missed * t.period;
    }
    return fired;
}

std::uint64_t TimerSet::once(Clock::time_point at) {
    std::uint64_t id = next_once_id_++;
    once_.push_back(Once{id, at});
    return id;
}

std::vector<std::uint64_t> TimerSet::due_once(Clock::time_point now) {
    std::vector<Once> due;
    std::erase_if(once_, [&](const Once& o) {
        if (o.at > now)
            return false;
        due.push_back(o);
        return true;
    });
    // Stable, so equal times keep the order they were made in.
    std::stable_sort(due.begin(), due.end(), [](const Once& a, const Once& b) { return a.at < b.at; });
    std::vector<std::uint64_t> ids;
    for (const auto& o : due)
        ids.push_back(o.id);
    return ids;
}

std::optional<Clock::time_point> TimerSet::next_deadline() const {
    std::optional<Clock::time_point> earliest;
    for (const auto& t : timers_) {
        if (!earliest || t.next < *earliest)
            earliest = t.next;
    }
    for (const auto& o : once_) {
        if (!earliest || o.at < *earliest)
            earliest = o.at;
    }
    return earliest;
}

}  // namespace kestrune::ui
