// JSON from outside the launcher (a social frame, a service's answer) read
// into nlohmann-json values.
//
// A backend that cuts a text inside an emoji sends half of a UTF-16
// surrogate pair as a "\uD83D" escape (JavaScript's JSON.stringify writes a
// cut string exactly so), or, cutting bytes, the first bytes of a UTF-8
// sequence. Both readers refuse the whole document for it, which would lose
// every other message of a chat page or every other server of the list;
// here such a cut character reads as U+FFFD and the rest is kept. Typed
// records from outside (parse_outside_text_as) are read from the mended text
// by the strict record reader, with its own errors and positions.
//
// A reader that knows the bound of a field by its key (records/field_bounds.hpp)
// can have a document refused as soon as a long text stands under such a key,
// before that text is decoded.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "records/field_bounds.hpp"
#include "records/reader.hpp"

namespace kestrune::records {

// `text` with every \u escape of a lone surrogate (a high half not followed
// at once by an escaped low half, or a low half not preceded by a high one)
// written as "\uFFFD", inside strings only and escape by escape (so "\\"
// followed by "ud83d" is left alone). Nothing when there is none to mend.
// The mended text has the same length: positions in a parse error still
// point where they did.
std::optional<std::string> mend_lone_surrogates(std::string_view text);

// `text` with each cut or malformed UTF-8 sequence (a lead byte with fewer
// continuation bytes than it announces, a stray continuation byte, a byte
// that is never UTF-8) written as one U+FFFD, then with its lone surrogates
// mended as above. Nothing when there is nothing to mend. Positions in a
// parse error move only by the width the marks add.
std::optional<std::string> mend_outside_text(std::string_view text);

// Parses mended `text`; a discarded value when it is not JSON.
nlohmann::json parse_outside_json(std::string_view text);

// The bound of a string value standing under `key`; nothing for a key whose
// values are not bounded.
using BoundOfKey = std::optional<TextBound> (*)(std::string_view key);

// A string value found longer than its key's bound.
struct OverBound {
    std::string key;
    std::size_t bytes = 0;  // as written in the document (escapes count whole)
    TextBound bound;
};

// parse_outside_json, but a string value written right after a key, long
// enough to be read apart from the lexer (see outside_json.cpp) and surely
// longer than `bound_of(key)` once decoded, ends the reading before it is
// decoded: `over` says which, and the value is a discarded one. Shorter texts
// and values inside arrays are left to the caller, who checks the tree.
nlohmann::json parse_outside_json(std::string_view text, BoundOfKey bound_of, std::optional<OverBound>& over);

// The same, throwing nlohmann::json::parse_error as nlohmann::json::parse
// does, for callers that show its text.
nlohmann::json parse_outside_json_or_throw(std::string_view text);

// A typed record read from mended `text` (see records/reader.hpp).
template <class T>
Result<T> parse_outside_text_as(std::string_view text) {
    if (auto mended = mend_outside_text(text))
        return parse_text_as<T>(*mended);
    return parse_text_as<T>(text);
}

}  // namespace kestrune::records
