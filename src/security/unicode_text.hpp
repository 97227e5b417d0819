// The few Unicode operations the machine fingerprint and the cipher need.
#pragma once

#include <string>
#include <string_view>

namespace kestrune {

bool is_valid_utf8(std::string_view text);

// Valid UTF-8 with each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// Full lower-case mapping (U+0130 and the final sigma included) of valid UTF-8.
std::string unicode_lowercase(std::string_view text);

// Drops Unicode White_Space from both ends of valid UTF-8.
std::string unicode_trim(std::string_view text);

}  // namespace kestrune
