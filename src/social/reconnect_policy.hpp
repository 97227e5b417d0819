// When the social connection may be opened again. Whoever asks for a
// connection (the reconnection chain's wait, a visit of the social page, a
// silent token refresh) asks here first, so that one rule holds for all of
// them: after a connection ends, the next one waits; a connection that ends
// soon after it opened (or never opened) doubles the wait up to the longest,
// one that lasted starts over; and never more than SOCIAL_OPENINGS_PER_MINUTE
// connections are opened in any minute. The wait announced when a connection
// ends is the wait kept.
//
// A plain value: the time comes in, the decision goes out, no clock or
// thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "social/social_config.hpp"

namespace kestrune {

// Connections opened in any minute, whoever asked for them.
inline constexpr std::size_t SOCIAL_OPENINGS_PER_MINUTE = 6;

class ReconnectPolicy {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::milliseconds;

    // A connection was opened (or its opening was tried) at `now`.
    void attempted(TimePoint now);
    // The connection opened at `now`.
    void opened(TimePoint now);
    // The connection ended at `now`, or failed to open: the wait before the
    // next one, from `now`. Each connection ends once.
    Duration ended(TimePoint now);

    // How long until a connection may be opened; zero when it may be now.
    Duration wait_left(TimePoint now) const;
    // The social page was opened while no connection is alive: whether a
    // connection may be tried at once. Within a wait, once until the wait's
    // own connection (a try that fails makes the wait start again, longer,
    // but gives no second try), and never past the minute's count.
    bool take_visit_try(TimePoint now);

    // Connections in a row that ended soon after they opened, or never did.
    std::uint32_t quick_drops() const { return quick_drops_; }

  private:
    // The earliest time at which one more opening keeps the minute's count.
    std::optional<TimePoint> minute_allows_at() const;

    std::uint32_t quick_drops_ = 0;
    std::optional<TimePoint> opened_at_;
    std::optional<TimePoint> next_at_;  // no connection before this, but a visit's try
    bool visit_try_taken_ = false;      // in the current wait
    bool visit_try_opening_ = false;    // the connection that ends next is that try
    std::deque<TimePoint> openings_;    // the latest, at most SOCIAL_OPENINGS_PER_MINUTE
};

// The wait after `quick_drops` connections in a row that ended soon after
// they opened: SOCIAL_RECONNECT_DELAY, doubled for each after the first, up
// to SOCIAL_RECONNECT_MAX_DELAY.
std::chrono::milliseconds social_backoff(std::uint32_t quick_drops);

}  // namespace kestrune
