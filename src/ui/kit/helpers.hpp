// Small pieces the views share: icon glyphs, embedded images through two
// process-wide handle caches (one inverts icons for the light theme), the
// loading spinner, and a few text filters and predicates.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ui/kit/element.hpp"

namespace kestrune::ui::kit {

// A glyph of the icon font at `size` px (line height 1.3) in `color`.
// Code points outside U+F000..U+FFFF show the replacement mark.
Leaf icon_glyph(char32_t glyph, float size, Color color);

// Handles for embedded images, keyed by the bytes' address: the same image
// always gives the same handle, and nothing is decoded or copied per frame.
ImageHandle cached_image_handle(std::span<const std::uint8_t> bytes);
// As above; with `invert` the colours are inverted once (alpha kept), for
// white icons shown on the light theme. Undecodable bytes fall back to a
// handle on the bytes themselves.
ImageHandle cached_icon_handle(std::span<const std::uint8_t> bytes, bool invert);

// The image at size x size, centred in a box of that size.
Leaf image_sized(std::span<const std::uint8_t> bytes, float size);
// The icon at size x size (inverted when asked), centred in a box of that size.
Leaf icon_image(std::span<const std::uint8_t> bytes, float size, bool invert);
// The icon at 16 x 16, centred in a box that fills the space it is given.
Leaf icon_image_16(std::span<const std::uint8_t> bytes, bool invert);

// The loading spinner: a faint ring and one accent arc that turns with
// `angle_degrees`.
struct SpinnerGeometry {
    float centre_x = 0, centre_y = 0;
    float radius = 0;
    float dash = 0;         // arc length
    float gap = 0;          // then this much empty path
    float dash_offset = 0;  // whole pixels into the pattern at the path's start
};
SpinnerGeometry spinner_geometry(const Rect& bounds, float angle_degrees);
void draw_loading_spinner(const Painter& painter, std::string_view accent_name, float angle_degrees);
// A canvas of size x size drawing the spinner.
Leaf loading_spinner(std::string accent_name, float angle_degrees, float size);

// The first n characters (UTF-8 sequences, never split).
std::string take_chars(std::string_view text, std::size_t n);
// The ASCII digits of the text, in order.
std::string keep_digits(std::string_view text);

// Whether a saved skin belongs to the account `uuid`: its optional
// `account_uuid` must be present and equal byte for byte.
template <class Entry>
bool id_matches(const Entry& entry, std::string_view uuid) {
    return entry.account_uuid.has_value() && *entry.account_uuid == uuid;
}

}  // namespace kestrune::ui::kit
