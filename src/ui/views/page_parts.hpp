// Small pieces the pages share: the builders' names, the light flag's
// secondary colour, glyph and icon shorthands, the links the pages open, and
// the clock readings the views pass to their helpers.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "ui/app/app.hpp"
#include "ui/app/app_styles.hpp"
#include "ui/app/input_glue.hpp"
#include "ui/kit/assets.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/style/styles.hpp"
#include "ui/views/glyphs.hpp"
#include "ui/views/links.hpp"

namespace kestrune::views {

using K = ui::kit::Kit<AppMessage>;
namespace kit = ui::kit;

inline constexpr float LIGHT_FAINT_MARK_ALPHA = 0.55f;

// Secondary texts of the pages that take the light flag: the muted colour in
// the light theme (both are the same there), the secondary one otherwise.
inline ui::TextStyle secondary_or_muted(bool light) {
    return light ? ui::muted_text_color() : ui::secondary_text_color();
}

// A glyph of the icon font.
inline Element glyph(char32_t code_point, float size, ui::Color color) {
    return kit::icon_glyph(code_point, size, color);
}

// An embedded white icon, inverted where it stands on a light surface (the
// light theme's cards).
inline Element icon(ui::EmbeddedImage image, float size, bool invert) {
    return kit::icon_image(image, size, invert);
}

// The same on an accent fill: inverted where the accent's labels are dark.
inline Element accent_icon(ui::EmbeddedImage image, float size) {
    return kit::icon_image(image, size, ui::dark_ink_on_accent());
}

// Whether a white icon is inverted on a button that is filled with the
// accent when `on_accent` is set and otherwise takes the theme.
inline bool invert_icon(bool on_accent, bool light) {
    return on_accent ? ui::dark_ink_on_accent() : light;
}

// A glyph's colour on a button: the accent's label ink on the accent, white
// on the dark theme's veils; on the light theme's faint buttons white
// vanishes, so the theme's text colour.
inline ui::Color on_button_color(bool on_accent, bool light) {
    if (on_accent)
        return ui::on_accent_color();
    if (!light)
        return ui::WHITE;
    return ui::primary_text_color().color.value_or(ui::WHITE);
}

// A faint mark (sent check, report flag) over the page's own background.
// Black at the dark theme's strength is under 3:1 on the light theme's white
// (2.4): there it is at least half black.
inline ui::Color faint_mark_color(bool light, float alpha) {
    return light ? ui::BLACK.with_alpha(std::max(alpha, LIGHT_FAINT_MARK_ALPHA)) : ui::WHITE.with_alpha(alpha);
}

// Items of a row centred vertically.
inline Element centred_row(std::vector<Element> items) {
    return K::row(std::move(items)).center_y();
}

inline Element hspace(float width) {
    return kit::horizontal_space(width);
}
inline Element vspace(float height) {
    return kit::vertical_space(height);
}

// The wall clock as the views read it for countdowns and day labels.
inline std::chrono::system_clock::time_point wall_clock_now() {
    return std::chrono::system_clock::now();
}

}  // namespace kestrune::views
