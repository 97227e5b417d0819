/*
 * Decides how long to wait before the next social connection from the times the caller passes in.
 * ended turns the connection's lifetime into a backoff via social_backoff and raises it to
 * whatever the per-minute cap allows; wait_left and take_visit_try read that same deadline, so
 * every requester sees one answer. Callers report attempted for each opening and opened and ended
 * for each connection.
 */
#include "social/reconnect_policy.hpp"

#include <algorithm>
#include <utility>

namespace kestrune {

namespace {
// The window over which SOCIAL_OPENINGS_PER_MINUTE is counted.
constexpr std::chrono::minutes MINUTE{1};
}  // namespace

std::chrono::milliseconds social_backoff(std::uint32_t quick_drops) {
    auto delay = SOCIAL_RECONNECT_DELAY;
    // Doubling stops once the cap is reached, so a long run of drops cannot overflow; e.g. 3 quick
    // drops double twice, giving 4 × SOCIAL_RECONNECT_DELAY unless that exceeds the cap. Counts of
    // 0 and 1 both give the base delay.
    for (std::uint32_t i = 1; i < quick_drops && delay < SOCIAL_RECONNECT_MAX_DELAY; ++i)
        delay *= 2;
    return std::min(delay, SOCIAL_RECONNECT_MAX_DELAY);
}

void ReconnectPolicy::attempted(TimePoint now) {
    openings_.push_back(now);
    // Only the latest few openings matter for the minute's count; older ones are dropped.
    while (openings_.size() > SOCIAL_OPENINGS_PER_MINUTE)
        openings_.pop_front();
}

void ReconnectPolicy::opened(TimePoint now) {
    opened_at_ = now;
}

ReconnectPolicy::Duration ReconnectPolicy::ended(TimePoint now) {
    // Clearing opened_at_ makes a connection that never reported opened count as a quick drop.
    const auto opened_at = std::exchange(opened_at_, std::nullopt);
    const bool lasted = opened_at && now - *opened_at >= SOCIAL_LASTING_CONNECTION;
    // A lasting connection resets the count to 1, so the next wait is the base delay again.
    quick_drops_ = lasted ? 1 : quick_drops_ + 1;
    TimePoint next = now + social_backoff(quick_drops_);
    if (auto allowed = minute_allows_at())
        next = std::max(next, *allowed);
    next_at_ = next;
    // If the ending connection was not a visit's try, a fresh try is available in the new wait; if
    // it was, the try stays taken, so a failed try brings no second one.
    if (!std::exchange(visit_try_opening_, false))
        visit_try_taken_ = false;
    return std::chrono::duration_cast<Duration>(next - now);
}

std::optional<ReconnectPolicy::TimePoint> ReconnectPolicy::minute_allows_at() const {
    if (openings_.size() < SOCIAL_OPENINGS_PER_MINUTE)
        return std::nullopt;
    // The oldest of the latest few leaves the minute then.
    return openings_.front() + MINUTE;
}

ReconnectPolicy::Duration ReconnectPolicy::wait_left(TimePoint now) const {
    TimePoint at = now;
    if (next_at_)
        at = std::max(at, *next_at_);
    if (auto allowed = minute_allows_at())
        at = std::max(at, *allowed);
    // Rounded up: a wait of a few microseconds is still a wait.
    return std::chrono::ceil<Duration>(at - now);
}

bool ReconnectPolicy::take_visit_try(TimePoint now) {
    // With no wait left, any caller may connect and the try is not used up.
    if (wait_left(now) == Duration::zero())
        return true;
    if (visit_try_taken_)
        return false;
    if (auto allowed = minute_allows_at(); allowed && *allowed > now)
        return false;
    visit_try_taken_ = visit_try_opening_ = true;
    return true;
}

}  // namespace kestrune
