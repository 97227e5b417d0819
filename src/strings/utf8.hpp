// UTF-8 helpers shared by the properties files, the settings and the text
// lookup: validity, code point walking and trimming of Unicode white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune {

// Decodes one code point at `pos` and advances it; false (pos unchanged) on an
// invalid, overlong or surrogate sequence.
bool decode_utf8(std::string_view text, size_t& pos, char32_t& code_point);

bool is_valid_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

// Valid UTF-8 with each byte that starts no valid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// The characters with the Unicode White_Space property. U+FEFF is not one.
bool is_unicode_white_space(char32_t code_point);

// Removes Unicode white space from both ends. Invalid UTF-8 is trimmed only of
// what precedes or follows its first and last valid white-space run.
std::string_view trim_unicode_white_space(std::string_view text);

// `text` when it holds at most `max_bytes` bytes; otherwise its first bytes up
// to `max_bytes`, ending before a character rather than inside one, and "…".
std::string cut_utf8(std::string_view text, size_t max_bytes);

// ASCII letters A-Z folded to lower case; every other byte compared exactly.
bool equals_ascii_ci(std::string_view a, std::string_view b);

}  // namespace kestrune
