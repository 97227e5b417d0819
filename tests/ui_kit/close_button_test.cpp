// The window's close button: its glyph follows the button's style, grey at
// rest and white on the red of a hover.
#include <gtest/gtest.h>

#include "ui/app/app.hpp"
#include "ui/kit/harness.hpp"

namespace kestrune {
namespace {

// Pixels of the close button that are (nearly) white, and that are a neutral
// grey like the resting glyph's (its edges are blended, so a range).
struct GlyphPixels {
    int white = 0;
    int grey = 0;
};

GlyphPixels glyph_pixels(const ui::kit::Harness<AppMessage>& h, const ui::Rect& r) {
    GlyphPixels count;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.bottom()); ++y) {
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.right()); ++x) {
            auto p = h.pixel(x, y);
            count.white += p[0] > 240 && p[1] > 240 && p[2] > 240;
            count.grey += p[0] >= 130 && p[0] <= 190 && p[0] == p[1] && p[1] == p[2];
        }
    }
    return count;
}

TEST(CloseButton, GlyphIsGreyAtRestAndWhiteWhenHovered) {
    ui::kit::Harness<AppMessage> h(900, 600, [] { return view(LauncherApp{}); });
    h.render();
    const auto* close = h.find("close");
    ASSERT_TRUE(close);
    const ui::Rect r = close->rect;

    GlyphPixels rest = glyph_pixels(h, r);
    EXPECT_GT(rest.grey, 3);
    EXPECT_EQ(rest.white, 0);

    h.hover(r.x + r.w / 2, r.y + r.h / 2);
    GlyphPixels hovered = glyph_pixels(h, r);
    EXPECT_GT(hovered.white, 3);
    EXPECT_EQ(hovered.grey, 0);
}

}  // namespace
}  // namespace kestrune
