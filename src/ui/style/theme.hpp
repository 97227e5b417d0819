// The two process-wide values every style reads: the theme name and the
// accent palette. Reader-writer locked so a style may be evaluated from any
// thread; in practice the UI thread is the only reader and writer.
#pragma once

#include <string>
#include <string_view>

#include "ui/style/color.hpp"

namespace kestrune::ui {

// Default accent pair: the blue that any unknown accent name also gives.
inline constexpr Color DEFAULT_ACCENT = rgb(0.22f, 0.65f, 0.95f);
inline constexpr Color DEFAULT_ACCENT_SECONDARY = rgb(0.35f, 0.75f, 1.0f);

// True only when the stored theme name is exactly "light".
bool is_light_theme();
void set_theme_mode(std::string_view mode);

// The primary colour of the named accent; names are compared byte for byte.
Color accent_color_by_name(std::string_view name);
// The secondary (hover) tone of the named accent.
Color accent_secondary_by_name(std::string_view name);
void set_accent_color(std::string_view name);
Color current_accent_color();
Color current_accent_secondary();

}  // namespace kestrune::ui
