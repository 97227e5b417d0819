// Files built into the program (see assets/embed.cmake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrune::ui {

// 250x250 RGBA PNGs of the logo mark: white for a dark desktop, dark grey
// for a light one.
std::span<const std::uint8_t> icon_white_png();
std::span<const std::uint8_t> icon_dark_png();

// Font Awesome 6.7.2 Solid (TrueType); empty when the build had no copy.
std::span<const std::uint8_t> icon_font_ttf();

}  // namespace kestrune::ui
