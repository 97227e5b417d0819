// Code points of the icon font the views draw as glyphs, and the one error red
// they share with the error text style.
#pragma once

#include "ui/style/styles.hpp"

namespace kestrune::views {

inline constexpr char32_t GLYPH_ARROW_RIGHT = 0xF061;
inline constexpr char32_t GLYPH_BAN = 0xF05E;
inline constexpr char32_t GLYPH_CHECK = 0xF00C;
inline constexpr char32_t GLYPH_CHECK_DOUBLE = 0xF560;
inline constexpr char32_t GLYPH_CLOUD_UPLOAD = 0xF0C2;
inline constexpr char32_t GLYPH_COMMENTS = 0xF086;
inline constexpr char32_t GLYPH_COPY = 0xF0C5;
inline constexpr char32_t GLYPH_FLAG = 0xF024;
inline constexpr char32_t GLYPH_HISTORY = 0xF1DA;
inline constexpr char32_t GLYPH_LOCK = 0xF023;
inline constexpr char32_t GLYPH_NEXT = 0xF054;
inline constexpr char32_t GLYPH_PREV = 0xF053;
inline constexpr char32_t GLYPH_REFRESH = 0xF2F1;
inline constexpr char32_t GLYPH_SPINNER = 0xF110;
inline constexpr char32_t GLYPH_SWITCH = 0xF362;
inline constexpr char32_t GLYPH_WARNING = 0xF071;
inline constexpr char32_t GLYPH_XMARK = 0xF00D;

// The error red: the dark theme's pale red, a deep red on the light theme.
inline ui::Color error_red() {
    return ui::error_text_color().color.value_or(ui::rgb8(248, 113, 113));
}

}  // namespace kestrune::views
