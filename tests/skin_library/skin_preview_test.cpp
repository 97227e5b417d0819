/*
 * Tests the pictures drawn from texture files: render_skin_preview lays the parts of a skin sheet
 * onto a front view that is 16 by 32 pixels and enlarged eightfold to 128 by 256, is_skin_image
 * tells which downloads may become the selected skin, and render_cape_preview cuts a cape's front
 * face into a 50 by 80 picture. Each skin test draws a sheet whose parts each carry their own
 * colour, turns the preview back into its small canvas, and probes canvas pixels. Together the
 * probes fix where each part lands, how overlays cover and blend, how old 64 by 32 sheets mirror
 * their right limbs, how slim arms narrow, and which sizes are accepted.
 */
#include <gtest/gtest.h>

#include "image_fixtures/image_fixtures.hpp"
#include "skin_library/skin_library.hpp"

namespace kestrune {
namespace {

using testing::Rgba;

// Fully transparent; it also marks canvas pixels that no part covers.
const Rgba CLEAR{0, 0, 0, 0};
const Rgba HEAD{200, 0, 0, 255};
const Rgba HAT{0, 0, 200, 255};
const Rgba BODY{0, 200, 0, 255};
const Rgba RIGHT_ARM{200, 200, 0, 255};
// Colours the arm's first column so that a mirrored copy shows which side it came from.
const Rgba ARM_EDGE{255, 128, 0, 255};
const Rgba LEFT_ARM{0, 200, 200, 255};
const Rgba RIGHT_LEG{100, 100, 100, 255};
const Rgba LEG_EDGE{50, 0, 100, 255};
const Rgba LEFT_LEG{150, 50, 0, 255};
const Rgba TROUSERS{255, 255, 255, 255};

// A sheet with each part in its own colour; the arm's and leg's first
// column are marked so mirroring shows. The hat covers only the head's
// top-left pixel, the left trouser leg only its top-left pixel.
imaging::Pixels sheet(int width, int height) {
    // Sheet regions: head front at (8, 8), hat at (40, 8), body at (20, 20), right arm at (44,
    // 20), right leg at (4, 20); the separate left limbs at (36, 52) and (20, 52) and the trouser
    // pixel at (4, 52) only fit on a sheet at least 64 high.
    imaging::Pixels p = testing::solid_pixels(width, height, CLEAR);
    testing::fill_rect(p, 8, 8, 8, 8, HEAD);
    testing::set_pixel(p, 40, 8, HAT);
    testing::fill_rect(p, 20, 20, 8, 12, BODY);
    testing::fill_rect(p, 44, 20, 4, 12, RIGHT_ARM);
    testing::fill_rect(p, 44, 20, 1, 12, ARM_EDGE);
    testing::fill_rect(p, 4, 20, 4, 12, RIGHT_LEG);
    testing::fill_rect(p, 4, 20, 1, 12, LEG_EDGE);
    if (height >= 64) {
        testing::fill_rect(p, 36, 52, 4, 12, LEFT_ARM);
        testing::fill_rect(p, 20, 52, 4, 12, LEFT_LEG);
        testing::set_pixel(p, 4, 52, TROUSERS);
    }
    return p;
}

// The preview as the 16 x 32 canvas it was enlarged from.
imaging::Pixels preview_canvas(const imaging::Pixels& skin, bool slim) {
    // A failed render returns empty pixels, and expect_probes then stops at its width check.
    auto png = render_skin_preview(testing::png_bytes(skin), slim);
    if (!png)
        return {};
    auto preview = imaging::decode_image(*png);
    EXPECT_TRUE(preview.ok());
    EXPECT_EQ(preview->width, 128);
    EXPECT_EQ(preview->height, 256);
    imaging::Pixels canvas = imaging::blank_pixels(16, 32);
    // Each pixel is read at offset 3 in its block; the equal opposite corners confirm that the
    // block is one flat colour.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x) {
            // Each canvas pixel is an 8 x 8 block.
            EXPECT_EQ(testing::pixel_at(*preview, x * 8, y * 8), testing::pixel_at(*preview, x * 8 + 7, y * 8 + 7));
            testing::set_pixel(canvas, x, y, testing::pixel_at(*preview, x * 8 + 3, y * 8 + 3));
        }
    return canvas;
}

struct Probe {
    int x, y;
    Rgba colour;
};

void expect_probes(const imaging::Pixels& canvas, std::initializer_list<Probe> probes) {
    ASSERT_EQ(canvas.width, 16);
    for (const Probe& p : probes) {
        Rgba got = testing::pixel_at(canvas, p.x, p.y);
        EXPECT_EQ(got, p.colour) << "at " << p.x << ", " << p.y << ": " << int(got.r) << " " << int(got.g) << " "
                                 << int(got.b) << " " << int(got.a);
    }
}

TEST(SkinPreview, ModernSheet) {
    // Canvas layout that the probes fix: the head covers x 4 to 11, y 0 to 7; the body x 4 to 11,
    // y 8 to 19; the right arm x 0 to 3 and the left arm x 12 to 15 on the same rows; the right
    // leg x 4 to 7 and the left leg x 8 to 11, y 20 to 31.
    expect_probes(preview_canvas(sheet(64, 64), false), {
                                                            {4, 0, HAT},   // an opaque hat pixel covers the head
                                                            {5, 0, HEAD},  // a transparent one leaves it visible
                                                            {11, 7, HEAD},
                                                            {4, 8, BODY},
                                                            {0, 8, ARM_EDGE},
                                                            {3, 19, RIGHT_ARM},
                                                            {12, 8, LEFT_ARM},  // its own region, not a mirror
                                                            {15, 19, LEFT_ARM},
                                                            {4, 20, LEG_EDGE},
                                                            {7, 31, RIGHT_LEG},
                                                            {8, 20, TROUSERS},
                                                            {9, 20, LEFT_LEG},
                                                            {0, 0, CLEAR},
                                                        });
}

TEST(SkinPreview, LegacySheetMirrorsTheRightLimbs) {
    // A 64 by 32 sheet has no left limbs, so the right ones are mirrored: the arm's edge column
    // lands at x 0 on the right and x 15 on the left, and the leg's at x 4 and x 11.
    expect_probes(preview_canvas(sheet(64, 32), false), {
                                                            {4, 0, HAT},
                                                            {5, 0, HEAD},
                                                            {0, 8, ARM_EDGE},
                                                            {1, 8, RIGHT_ARM},
                                                            {15, 8, ARM_EDGE},  // mirrored: the edge is outside
                                                            {12, 8, RIGHT_ARM},
                                                            {4, 20, LEG_EDGE},
                                                            {11, 20, LEG_EDGE},
                                                            {8, 20, RIGHT_LEG},
                                                        });
}

TEST(SkinPreview, SlimArmsAreThreePixelsWide) {
    // The right arm moves in to x 1 to 3 beside the body and the left takes x 12 to 14, leaving
    // columns 0 and 15 clear.
    expect_probes(preview_canvas(sheet(64, 64), true), {
                                                           {0, 8, CLEAR},
                                                           {1, 8, ARM_EDGE},
                                                           {3, 8, RIGHT_ARM},
                                                           {12, 8, LEFT_ARM},
                                                           {14, 8, LEFT_ARM},
                                                           {15, 8, CLEAR},
                                                       });
}

TEST(SkinPreview, HalfTransparentOverlayBlendsOverWhatIsBeneath) {
    imaging::Pixels skin = sheet(64, 64);
    // Blue at alpha 128 over the red head: red falls to 200 × 127 / 255, about 100, blue rises to
    // 255 × 128 / 255 = 128, and the result stays opaque.
    testing::set_pixel(skin, 41, 8, {0, 0, 255, 128});
    Rgba blended = testing::pixel_at(preview_canvas(skin, false), 5, 0);
    EXPECT_NEAR(blended.r, 100, 1);
    EXPECT_NEAR(blended.b, 128, 1);
    EXPECT_EQ(blended.a, 255);
}

TEST(SkinPreview, SheetSizes) {
    // 64 by 32, 64 by 64, 64 by 128 and 128 by 128 are drawn; a height of 48, a width of 32 or 63
    // and a height of 31 are refused, as are GIF data and three stray bytes.
    const struct {
        int width, height;
        bool accepted;
    } cases[] = {
        {64, 32, true},  {64, 64, true},  {64, 128, true}, {128, 128, true},
        {64, 48, false}, {32, 32, false}, {63, 64, false}, {64, 31, false},
    };
    for (const auto& c : cases) {
        auto preview = render_skin_preview(testing::png_bytes(testing::solid_pixels(c.width, c.height, HEAD)), false);
        EXPECT_EQ(preview.has_value(), c.accepted) << c.width << " x " << c.height;
    }
    EXPECT_FALSE(render_skin_preview(testing::gif_bytes(), false));
    EXPECT_FALSE(render_skin_preview(Bytes{1, 2, 3}, false));
}

// What may become the selected skin: a sheet the profile service takes. An
// answer that is no picture (an error page, a few bytes) or a picture of
// another size is not one, even where a preview could be drawn from it.
TEST(SkinImage, OnlyPicturesOfASkinsSize) {
    // Only 64 by 64 and 64 by 32 count as skins, even though a preview can be drawn from a 128 by
    // 128 or 64 by 128 sheet.
    const struct {
        int width, height;
        bool skin;
    } cases[] = {
        {64, 64, true}, {64, 32, true}, {128, 128, false}, {64, 128, false}, {32, 32, false}, {64, 48, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_skin_image(testing::png_bytes(c.width, c.height, HEAD)), c.skin) << c.width << " x " << c.height;
    Bytes cut = testing::png_bytes(64, 64, HEAD);
    // Keeping half of a valid PNG's bytes gives a picture that cannot be read in full, which must
    // be refused.
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(is_skin_image(cut)) << "a picture cut short";
    EXPECT_FALSE(is_skin_image(Bytes(18, 'x'))) << "an 18-byte answer";
    EXPECT_FALSE(is_skin_image(Bytes{}));
}

TEST(CapePreview, CutsTheFrontFace) {
    const Rgba MARK_START{255, 0, 0, 255};
    const Rgba MARK_END{0, 255, 0, 255};
    // The front face sits at (1, 1), 10 by 16, on a 64 by 32 texture and at twice those numbers on
    // 128 by 64; 22 by 17 is the smallest size accepted, and 21 by 17 and 22 by 16 are refused.
    const struct {
        int width, height;
        int x, y, w, h;  // the part that fills the preview
    } cases[] = {
        {64, 32, 1, 1, 10, 16},
        {128, 64, 2, 2, 20, 32},
        {22, 17, 1, 1, 10, 16},
        {640, 100, 0, 0, 640, 100},  // 17u exceeds the height: the whole texture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        imaging::Pixels texture = testing::solid_pixels(c.width, c.height, {0, 0, 0, 255});
        testing::set_pixel(texture, c.x, c.y, MARK_START);
        // The source pixel that nearest-neighbour scaling puts in the last preview pixel.
        testing::set_pixel(texture, c.x + 49 * c.w / 50, c.y + 79 * c.h / 80, MARK_END);
        auto png = render_cape_preview(testing::png_bytes(texture));
        ASSERT_TRUE(png);
        auto preview = imaging::decode_image(*png);
        ASSERT_TRUE(preview.ok());
        ASSERT_EQ(preview->width, 50);
        ASSERT_EQ(preview->height, 80);
        EXPECT_EQ(testing::pixel_at(*preview, 0, 0), MARK_START);
        EXPECT_EQ(testing::pixel_at(*preview, 49, 79), MARK_END);
    }
    EXPECT_FALSE(render_cape_preview(testing::png_bytes(21, 17)));
    EXPECT_FALSE(render_cape_preview(testing::png_bytes(22, 16)));
    EXPECT_FALSE(render_cape_preview(testing::gif_bytes()));
}

}  // namespace
}  // namespace kestrune
