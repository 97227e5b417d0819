// Instants as the pages read them from the services' texts (ban expiries,
// chat times) and the local calendar they are shown in. The local time zone
// is the process's (TZ), read through the C library.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::views {

using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// "YYYY-MM-DDTHH:MM:SS[.fraction]" followed by "Z" or "+HH:MM"/"-HH:MM"
// ("t" or a blank may stand for "T"). Fractions below a millisecond are
// dropped.
std::optional<Instant> parse_rfc3339(std::string_view text);

// A chat message's time: trimmed, then RFC 3339, else the same date and time
// without a zone (a blank or "T" between them, with or without a fraction),
// taken as UTC. Nothing for an empty or unreadable text.
std::optional<Instant> parse_chat_timestamp(std::string_view text);

// The instant's calendar date and "HH:MM" (or "HH:MM:SS") in the local time
// zone.
std::chrono::year_month_day local_date(Instant instant);
std::string local_clock_text(Instant instant, bool seconds = false);

Instant to_instant(std::chrono::system_clock::time_point time);

}  // namespace kestrune::views
