// How long a text from outside can be by its form, whatever the message
// around it allows: a uuid, a time or an id is short, and one of megabytes
// is not one at all. The readers refuse such a field rather than cut it: a
// cut id or time would name something else.
//
// Index
//   bounds          the three forms and their lengths
//   field readers   a record's text field read within its form's bound
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "records/reader.hpp"

namespace kestrune {

// 32 hex digits, or 36 with the dashes. Only the length is held against a
// uuid field: a friend request whose lookup failed names its target by the
// typed name (16 characters at most), and the readers take that too.
inline constexpr std::size_t UUID_MAX_BYTES = 36;
// An RFC 3339 date-time is 35 characters at the most ("2024-05-01T12:30:45.
// 123456789+02:00"); room for a longer spelling of one.
inline constexpr std::size_t TIME_MAX_BYTES = 64;
// The server's ids (a message, a friendship, an alert, a history cursor) and
// its short words (a friendship's status, a ban's duration).
inline constexpr std::size_t ID_MAX_BYTES = 256;

// A form and its bound, with the form's name for an error.
struct TextBound {
    std::size_t max_bytes;
    std::string_view form;  // "a uuid", "a time", "an id"
};

inline constexpr TextBound UUID_TEXT{UUID_MAX_BYTES, "a uuid"};
inline constexpr TextBound TIME_TEXT{TIME_MAX_BYTES, "a time"};
inline constexpr TextBound ID_TEXT{ID_MAX_BYTES, "an id"};

namespace records {

// A text of at most `bound.max_bytes`; a longer one is the error "invalid
// length {bytes}, expected {form} of at most {max} bytes". An optional one may
// be null, as any optional field.
Fail read_bounded(Source& s, std::string& out, TextBound bound);
Fail read_bounded(Source& s, std::optional<std::string>& out, TextBound bound);

template <class T>
FieldRef bounded_field(std::string_view key, T& target, TextBound bound, Need need) {
    return FieldRef{key, {}, need, [&target, bound](Source& s) { return read_bounded(s, target, bound); }};
}

}  // namespace records
}  // namespace kestrune
