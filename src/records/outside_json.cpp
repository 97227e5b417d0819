#include "records/outside_json.hpp"

#include "common/text.hpp"

namespace kestrune::records {

namespace {

constexpr std::string_view REPLACEMENT_ESCAPE = "\\uFFFD";

// The code unit of a "\uXXXX" escape at `at`, or -1 when there is none.
long escaped_unit(std::string_view text, std::size_t at) {
    if (text.size() < at + 6 || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    long unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        const int d = hex_value(text[k]);
        if (d < 0)
            return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

bool is_high_surrogate(long unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(long unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::optional<std::string> mend_lone_surrogates(std::string_view text) {
    // Most texts hold no escape of the kind at all.
    if (text.find("\\u") == std::string_view::npos)
        return std::nullopt;
    std::optional<std::string> mended;
    auto replace = [&](std::size_t at) {
        if (!mended)
            mended.emplace(text);
        mended->replace(at, REPLACEMENT_ESCAPE.size(), REPLACEMENT_ESCAPE);
    };
    bool in_string = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            ++i;
            continue;
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        const long unit = escaped_unit(text, i);
        if (unit < 0) {
            i += 2;  // any other escape: the backslash and the letter it escapes
            continue;
        }
        if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
            i += 12;  // a whole pair
            continue;
        }
        if (is_high_surrogate(unit) || is_low_surrogate(unit))
            replace(i);
        i += 6;
    }
    return mended;
}

nlohmann::json parse_outside_json(std::string_view text) {
    if (auto mended = mend_lone_surrogates(text))
        return nlohmann::json::parse(*mended, nullptr, false);
    return nlohmann::json::parse(text, nullptr, false);
}

nlohmann::json parse_outside_json_or_throw(std::string_view text) {
    if (auto mended = mend_lone_surrogates(text))
        return nlohmann::json::parse(*mended);
    return nlohmann::json::parse(text);
}

}  // namespace kestrune::records
