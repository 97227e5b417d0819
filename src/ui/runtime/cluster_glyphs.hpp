// Glyphs for the text units ImGui cannot bake itself (see
// strings/text_clusters.hpp): an emoji from the colour emoji font, where
// that font draws the whole sequence as one glyph (HarfBuzz reads its
// ligature tables), else the unit's characters from the face's own fonts in
// monochrome, else the replacement mark. The canvas bakes the result into
// the atlas under the unit's stand-in character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::ui {

// Debian's fonts-noto-color-emoji: colour bitmaps at one fixed size, scaled
// here to the text size.
inline constexpr const char* COLOUR_EMOJI_FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// A font file mapped read-only once per process and kept: FreeType and
// HarfBuzz read only the tables they need, nothing is copied to the heap, and
// every build hands the same bytes to every face. Empty when the file cannot
// be mapped, which is said once.
std::span<std::uint8_t> mapped_font_file(const std::string& path);

struct ClusterGlyph {
    int width = 0;
    int height = 0;
    float left = 0;  // from the pen to the bitmap's left edge
    float top = 0;   // from the baseline up to the bitmap's top edge
    float advance = 0;
    bool colour = false;             // keeps its own colours (not tinted by the text colour)
    bool replacement = false;        // no font has it: the replacement mark
    std::vector<std::uint8_t> rgba;  // width*height pixels, straight alpha
};

// The marks one cluster draws at most: its base and the first marks over it,
// as text engines draw a run of combining marks (the limit of Unicode's
// stream-safe text format). A real script stacks a handful; a base with a
// megabyte of marks would otherwise cost a glyph, and a shaping, each.
inline constexpr std::size_t MAX_CLUSTER_MARKS = 30;

// The text as drawn: each character with at most MAX_CLUSTER_MARKS marks
// after it (combining and enclosing marks, variation selectors, skin tones,
// tags, joiners and what they join). `text` itself when nothing is left
// out, as for nearly every text; else a copy in `storage`.
std::string_view cap_cluster_marks(std::string_view text, std::string& storage);

// The glyph of one unit at a face of `size` pixels (ImGui's size: ascent
// plus descent of the first font of `chain`), whose fonts are `chain` in
// lookup order; `colour_font` is tried first for emoji (empty: none). Only
// the unit's base and first MAX_CLUSTER_MARKS marks are drawn.
ClusterGlyph render_cluster(std::string_view cluster,
                            float size,
                            const std::vector<std::string>& chain,
                            const std::string& colour_font = COLOUR_EMOJI_FONT);

}  // namespace kestrune::ui
