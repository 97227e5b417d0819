#include "imaging/imaging.hpp"

#include <gtest/gtest.h>

#include "image_fixtures/image_fixtures.hpp"

namespace kestrune {
namespace {

using testing::Bytes;
using testing::Rgba;

TEST(Imaging, DecodesEachFormatToRgba) {
    const Rgba teal{0, 128, 128, 255};
    struct Case {
        const char* name;
        Bytes bytes;
        imaging::ImageFormat format;
        int tolerance;  // JPEG is lossy
    };
    const Case cases[] = {
        {"png", testing::png_bytes(3, 2, teal), imaging::ImageFormat::Png, 0},
        {"jpeg", testing::jpeg_bytes(3, 2, teal), imaging::ImageFormat::Jpeg, 8},
        {"webp", testing::webp_bytes(3, 2, teal), imaging::ImageFormat::Webp, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(*imaging::sniff_image_format(c.bytes), c.format);
        auto size = imaging::read_image_size(c.bytes);
        ASSERT_TRUE(size.ok()) << size.error();
        EXPECT_EQ(size->width, 3);
        EXPECT_EQ(size->height, 2);
        auto pixels = imaging::decode_image(c.bytes);
        ASSERT_TRUE(pixels.ok()) << pixels.error();
        ASSERT_EQ(pixels->rgba.size(), 3u * 2u * 4u);
        Rgba corner = testing::pixel_at(*pixels, 2, 1);
        EXPECT_NEAR(corner.r, teal.r, c.tolerance);
        EXPECT_NEAR(corner.g, teal.g, c.tolerance);
        EXPECT_NEAR(corner.b, teal.b, c.tolerance);
        EXPECT_EQ(corner.a, 255);
    }
}

TEST(Imaging, RefusesWhatItCannotOrMustNotDecode) {
    Bytes png = testing::png_bytes(4, 4);
    Bytes truncated(png.begin(), png.begin() + 40);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error_part;
    };
    // The announced sizes would take gigabytes; the header check refuses them
    // before any pixel buffer exists.
    const Case cases[] = {
        {"png 100000 x 100000", testing::png_announcing(100000, 100000), "image too large: 100000 x 100000"},
        {"jpeg 65535 x 65535", testing::jpeg_announcing(65535, 65535), "image too large: 65535 x 65535"},
        {"webp 16384 x 16384", testing::webp_announcing(16384, 16384), "image too large: 16384 x 16384"},
        {"gif", testing::gif_bytes(), "not a PNG, JPEG or WebP image"},
        {"bare RIFF", testing::as_bytes(std::string("RIFF\x10\0\0\0WAVEfmt ", 16)), "not a PNG, JPEG or WebP"},
        {"empty", Bytes{}, "not a PNG, JPEG or WebP image"},
        {"truncated png", truncated, "cannot decode image"},
        {"png signature only", Bytes(png.begin(), png.begin() + 8), "cannot read the PNG header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pixels = imaging::decode_image(c.bytes);
        ASSERT_FALSE(pixels.ok());
        EXPECT_NE(pixels.error().find(c.error_part), std::string::npos) << pixels.error();
    }
}

TEST(Imaging, PixelBoundIsInclusive) {
    Bytes png = testing::png_bytes(4, 4);
    EXPECT_TRUE(imaging::decode_image(png, 16).ok());
    EXPECT_FALSE(imaging::decode_image(png, 15).ok());
}

TEST(Imaging, PngRoundTripKeepsEveryChannel) {
    imaging::Pixels pixels = testing::solid_pixels(2, 2, {10, 20, 30, 255});
    testing::set_pixel(pixels, 1, 0, {200, 100, 50, 0});
    testing::set_pixel(pixels, 0, 1, {1, 2, 3, 128});
    auto png = imaging::encode_png(pixels);
    ASSERT_TRUE(png.ok()) << png.error();
    auto back = imaging::decode_image(*png);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, pixels);

    EXPECT_FALSE(imaging::encode_png(imaging::Pixels{2, 2, {}}).ok());
}

}  // namespace
}  // namespace kestrune
