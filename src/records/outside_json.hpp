// JSON from outside the launcher (a social frame, a service's answer) read
// into nlohmann-json values.
//
// A backend that cuts a text inside an emoji sends half of a UTF-16
// surrogate pair as a "\uD83D" escape (JavaScript's JSON.stringify writes a
// cut string exactly so). nlohmann-json refuses the whole document for it,
// which would lose every other message of a chat page; here such an escape
// reads as U+FFFD and the rest is kept. The typed record readers
// (records/reader.hpp) read their own text and keep their own errors.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kestrune::records {

// `text` with every \u escape of a lone surrogate (a high half not followed
// at once by an escaped low half, or a low half not preceded by a high one)
// written as "\uFFFD", inside strings only and escape by escape (so "\\"
// followed by "ud83d" is left alone). Nothing when there is none to mend.
// The mended text has the same length: positions in a parse error still
// point where they did.
std::optional<std::string> mend_lone_surrogates(std::string_view text);

// Parses mended `text`; a discarded value when it is not JSON.
nlohmann::json parse_outside_json(std::string_view text);

// The same, throwing nlohmann::json::parse_error as nlohmann::json::parse
// does, for callers that show its text.
nlohmann::json parse_outside_json_or_throw(std::string_view text);

}  // namespace kestrune::records
