// Styled boxes (background, border, shadow, rounded corners) rasterised on
// the CPU with smooth edges into a texture kept across frames, and drawn as
// one unscaled image. The software renderer fills large rounded polygons
// slowly (every triangle of a fan touches the whole box); an unscaled image
// is its fastest path.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>

#include "ui/runtime/frame.hpp"
#include "ui/style/styles.hpp"

namespace kestrune::ui::kit {

struct BoxLook {
    std::optional<Color> fill;
    Border border;  // its radius rounds the box
    Shadow shadow;
};

// Room the shadow needs around the box on every side, in whole pixels.
int box_margin(const BoxLook& look);
// Rasterises a w x h box into a (w + 2m) x (h + 2m) RGBA image, m = box_margin.
void fill_box(std::uint8_t* rgba, int w, int h, const BoxLook& look);
// Makes what lies outside a rounded rectangle of `radius` transparent, with
// a smooth edge (a radius of half the smaller side or more: a circle).
void clip_rounded(std::uint8_t* rgba, int w, int h, float radius);
// Boxes taller than this are drawn from a short box's texture (see draw_box).
inline constexpr int TALL_BOX = 1024;
// Draws the box over `r` (whole pixels); nothing when it would be invisible.
void draw_box(Frame& frame, ImDrawList* dl, const ImRect& r, const BoxLook& look);

}  // namespace kestrune::ui::kit
