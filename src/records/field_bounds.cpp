/*
 * Reads a text field within a length bound and refuses a longer one with an invalid_length error
 * rather than cutting it. The optional form reads null as absent and otherwise reads as the
 * required form does.
 */
#include "records/field_bounds.hpp"

#include <fmt/format.h>

namespace kestrune::records {

Fail read_bounded(Source& s, std::string& out, TextBound bound) {
    std::string text;
    KESTRUNE_RECORDS_TRY(s.string(text));
    if (text.size() > bound.max_bytes)
        return invalid_length(text.size(), fmt::format("{} of at most {} bytes", bound.form, bound.max_bytes));
    // out is written only after the check, so a refused text leaves it unchanged.
    out = std::move(text);
    return {};
}

Fail read_bounded(Source& s, std::optional<std::string>& out, TextBound bound) {
    bool was_null = false;
    KESTRUNE_RECORDS_TRY(s.null(was_null));
    if (was_null) {
        out.reset();
        return {};
    }
    std::string text;
    KESTRUNE_RECORDS_TRY(read_bounded(s, text, bound));
    out = std::move(text);
    return {};
}

}  // namespace kestrune::records
