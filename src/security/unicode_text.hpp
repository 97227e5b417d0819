// The Unicode operations of the machine fingerprint beyond strings/utf8.hpp.
#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Valid UTF-8 with each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// Full lower-case mapping (U+0130 and the final sigma included).
std::string unicode_lowercase(std::string_view text);

}  // namespace kestrune
