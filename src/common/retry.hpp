// How long a failed fetch of something the window merely shows (a server's
// icon, a player's name) is remembered before it is asked for again.
#pragma once

#include <chrono>

namespace kestrune {

// Long enough that a page left open on what keeps failing, or a connection
// that keeps coming back with the same friend list, costs one request per
// visit; short enough that a service that mends is seen the same day.
inline constexpr std::chrono::minutes FAILED_FETCH_RETRY_AFTER{10};

}  // namespace kestrune
