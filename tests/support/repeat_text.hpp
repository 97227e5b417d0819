// Long texts for tests: `unit` repeated until the text holds at least
// `bytes` bytes, always whole units (a character is never cut).
#pragma once

#include <string>
#include <string_view>

namespace kestrune::testing {

inline std::string repeat_text(std::string_view unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes)
        out += unit;
    return out;
}

}  // namespace kestrune::testing
