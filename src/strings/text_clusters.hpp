// How drawn text is cut into the units a glyph stands for. Dear ImGui as
// Debian builds it holds characters in 16 bits, so anything it cannot hold
// as it is (a character beyond U+FFFF, an emoji sequence that one glyph
// draws, a byte that starts no valid UTF-8 sequence) travels to it as one
// stand-in character per unit. The units are cut here, with no font and no
// ImGui, so that layout, drawing and editing agree on them.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrune {

// The stand-in characters: a block of the private use area that no face
// draws (the icon font starts at U+F000). Private use characters that a
// text really holds in this block are sent as stand-ins too, so that what
// comes back from ImGui maps back to exactly the text that went in.
inline constexpr char32_t STAND_IN_FIRST = 0xE000;
inline constexpr char32_t STAND_IN_LAST = 0xEFFF;

struct TextCluster {
    std::size_t length = 0;  // bytes, at least 1 inside the text
    // ImGui can hold and draw it as it is: one valid character of the basic
    // plane, not one that draws as an emoji, not an invisible on its own.
    bool plain = true;
};

// The unit that starts at byte `pos` (< text.size()): a character with what
// extends it (variation selectors, skin-tone modifiers, a keycap mark, tag
// characters, a joiner and the character it joins), a pair of regional
// indicators (a flag), or one invalid byte.
TextCluster next_text_cluster(std::string_view text, std::size_t pos);

// Whether every unit of the text is plain (no stand-in needed).
bool is_plain_text(std::string_view text);

}  // namespace kestrune
