// The root view drawn offscreen from a state made as at start.
#include <gtest/gtest.h>

#include <array>

#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

TEST(View, RendersGradientAndTitleBarOffscreen) {
    testing::AppFixture f;
    ui::Runtime<LauncherApp, AppMessage> runtime(
        ui::Program<LauncherApp, AppMessage>{f.init(false), update_app, app_subscription, view});
    auto image = ui::render_offscreen(runtime, 900, 600);
    ASSERT_TRUE(image) << image.error();
    testing::TempDir dir;
    ASSERT_TRUE(ui::write_png((dir / "main.png").string(), *image));

    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = image->rgba.data() + (static_cast<std::size_t>(y) * 900 + x) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // A dark grey gradient: lighter near the top than at the bottom, never black.
    auto upper = pixel(450, 100), lower = pixel(450, 590);
    EXPECT_GT(upper[0], lower[0]);
    EXPECT_GT(lower[0], 0);
    EXPECT_LT(upper[0], 80);
    // The title "Kestrune" and the close glyph are drawn in light text.
    auto light_pixels = [&](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < 36; ++y)
            for (int x = x0; x < x1; ++x)
                n += pixel(x, y)[0] > 150;
        return n;
    };
    EXPECT_GT(light_pixels(10, 120), 30);
    EXPECT_GT(light_pixels(854, 900), 4);
}

}  // namespace
}  // namespace kestrune
