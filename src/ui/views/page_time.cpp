/*
 * Turns the services' timestamp texts into millisecond instants and shows instants in the local
 * zone. date_and_time reads the fixed-width date and time as UTC and returns where the text goes
 * on. parse_rfc3339 then demands a zone suffix. parse_chat_timestamp, when that fails, accepts the
 * bare date and time as UTC only if nothing follows. local_date and local_clock_text share one
 * localtime_r conversion, so a date and its clock text agree.
 */
#include "ui/views/page_time.hpp"

#include <charconv>
#include <ctime>

#include "strings/utf8.hpp"

namespace kestrune::views {

namespace {

using namespace std::chrono;

// Exactly `count` ASCII digits at `pos`.
bool digits_at(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    // Reject a run that would pass the end: for "2024", pos 0 with count 4 fits, and count 5 does
    // not.
    if (pos + count > text.size())
        return false;
    for (std::size_t i = pos; i < pos + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // Every character was checked as a digit and at most four are read, so the conversion cannot
    // fail or overflow; its result is not inspected.
    std::from_chars(text.data() + pos, text.data() + pos + count, out);
    return true;
}

// "YYYY-MM-DD?HH:MM:SS[.fraction]" at the start of `text`, the separator
// being one of `separators`: the instant as if it were UTC, and where the
// text goes on.
std::optional<std::pair<Instant, std::size_t>> date_and_time(std::string_view text, std::string_view separators) {
    int year, month, day, hour, minute, second;
    // The separators sit at fixed offsets, so shorter text is rejected before any indexing:
    // "2024-03-05T14:07:09" is exactly 19 characters.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || separators.find(text[10]) == std::string_view::npos ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (!digits_at(text, 0, 4, year) || !digits_at(text, 5, 2, month) || !digits_at(text, 8, 2, day) ||
        !digits_at(text, 11, 2, hour) || !digits_at(text, 14, 2, minute) || !digits_at(text, 17, 2, second))
        return std::nullopt;
    // ok() rejects dates that the digit checks let through, such as February 30 or month 13.
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // 60 is a leap second, which the services may send.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::size_t pos = 19;
    milliseconds fraction{0};
    if (pos < text.size() && text[pos] == '.') {
        std::size_t start = ++pos;
        // The first fraction digit counts hundreds of milliseconds: ".5" gives 500 ms and ".1234"
        // gives 123 ms. Once scale reaches 0, later digits are read but add nothing.
        int scale = 100;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            fraction += milliseconds((text[pos] - '0') * scale);
            scale /= 10;
            ++pos;
        }
        // A dot with no digit after it is not a fraction.
        if (pos == start)
            return std::nullopt;
    }
    Instant instant = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) + fraction;
    return std::pair{instant, pos};
}

}  // namespace

std::optional<Instant> parse_rfc3339(std::string_view text) {
    auto parsed = date_and_time(text, "Tt ");
    if (!parsed)
        return std::nullopt;
    auto [instant, pos] = *parsed;
    std::string_view zone = text.substr(pos);
    if (zone == "Z" || zone == "z")
        return instant;
    int oh, om;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !digits_at(zone, 1, 2, oh) ||
        !digits_at(zone, 4, 2, om) || oh > 23 || om > 59)
        return std::nullopt;
    const minutes offset = hours(oh) + minutes(om);
    // A local time is UTC plus its offset, so the offset is undone: "10:00:00+02:00" is 08:00:00
    // UTC.
    return zone[0] == '+' ? instant - offset : instant + offset;
}

std::optional<Instant> parse_chat_timestamp(std::string_view text) {
    text = trim_unicode_white_space(text);
    if (text.empty())
        return std::nullopt;
    if (auto instant = parse_rfc3339(text))
        return instant;
    auto parsed = date_and_time(text, " T");
    // Only a text read to its very end counts, so trailing words or a malformed zone give nothing.
    if (parsed && parsed->second == text.size())
        return parsed->first;
    return std::nullopt;
}

namespace {

std::tm local_tm(Instant instant) {
    // time_t holds whole seconds, so the milliseconds are dropped here.
    const std::time_t seconds = system_clock::to_time_t(time_point_cast<system_clock::duration>(instant));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

}  // namespace

std::chrono::year_month_day local_date(Instant instant) {
    const std::tm local = local_tm(instant);
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
    return year_month_day{std::chrono::year(local.tm_year + 1900),
                          std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                          std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

std::string local_clock_text(Instant instant, bool seconds) {
    const std::tm local = local_tm(instant);
    char buffer[16];
    // strftime returns 0 when the text does not fit, which gives an empty string. "HH:MM:SS" needs
    // 9 of the 16 bytes.
    std::size_t n = std::strftime(buffer, sizeof buffer, seconds ? "%H:%M:%S" : "%H:%M", &local);
    return std::string(buffer, n);
}

Instant to_instant(std::chrono::system_clock::time_point time) {
    return time_point_cast<milliseconds>(time);
}

}  // namespace kestrune::views
