/*
 * Checks the imaging decoder against images the fixtures build in memory. It covers format
 * sniffing, header size reading and decoding to RGBA for PNG, JPEG and WebP, and for every PNG
 * layout it checks that decode_image matches stb_image pixel for pixel. Other tests measure peak
 * resident memory around a decode to show that PNG data past the last row, or a header announcing
 * a huge size, costs little, and they match error fragments for inputs that must be refused. The
 * picture tests take each PictureKind's bounds from picture_bounds and check that decode_picture
 * keeps, scales or refuses accordingly, and that picture_bytes returns the input unchanged,
 * re-encodes it or refuses it.
 */
#include "imaging/imaging.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <stb/stb_image.h>

#include "image_fixtures/image_fixtures.hpp"
#include "support/memory_probe.hpp"

namespace kestrune {
namespace {

using testing::Bytes;
using testing::Rgba;

// What the decoder before gave for the same bytes.
imaging::Pixels stb_pixels(const Bytes& bytes) {
    // On failure p is returned as it stands; the width assertion in the layout test is what
    // catches a file stb could not read.
    imaging::Pixels p;
    int channels = 0;
    // The desired channel count of 4 makes stb convert every layout to RGBA, matching
    // decode_image's output; channels receives the file's own count and is not used afterwards.
    stbi_uc* data =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &p.width, &p.height, &channels, 4);
    if (!data)
        return p;
    // The size is widened to size_t before multiplying so it cannot overflow int; for example, 13
    // x 7 gives 364 bytes.
    p.rgba.assign(data, data + static_cast<std::size_t>(p.width) * p.height * 4);
    // The copy is taken before the buffer stb allocated is freed.
    stbi_image_free(data);
    return p;
}

// Each format is built at 3 x 2; pixel (2, 1) is the last one, so a short or shifted buffer shows
// up there.
TEST(Imaging, DecodesEachFormatToRgba) {
    const Rgba teal{0, 128, 128, 255};
    struct Case {
        const char* name;
        Bytes bytes;
        imaging::ImageFormat format;
        // This is the allowed difference for each colour channel; 0 demands exact values.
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
        // 3 x 2 pixels at 4 bytes each give 24 bytes.
        ASSERT_EQ(pixels->rgba.size(), 3u * 2u * 4u);
        Rgba corner = testing::pixel_at(*pixels, 2, 1);
        EXPECT_NEAR(corner.r, teal.r, c.tolerance);
        EXPECT_NEAR(corner.g, teal.g, c.tolerance);
        EXPECT_NEAR(corner.b, teal.b, c.tolerance);
        // Alpha is compared exactly even for JPEG, which carries no alpha and must decode opaque.
        EXPECT_EQ(corner.a, 255);
    }
}

// Comparing whole Pixels with stb's result covers width, height and every byte, for each
// combination of colour type, depth, interlacing and tRNS.
TEST(Imaging, EveryPngLayoutGivesThePixelsItGaveBefore) {
    struct Case {
        const char* name;
        int width, height;
        testing::PngLayout layout;
    };
    // Odd sizes leave some interlace passes empty and some rows partly filled.
    const Case cases[] = {
        {"palette 8", 13, 7, {PNG_COLOR_TYPE_PALETTE, 8}},
        {"palette 1", 13, 7, {PNG_COLOR_TYPE_PALETTE, 1}},
        {"palette 4 tRNS", 13, 7, {PNG_COLOR_TYPE_PALETTE, 4, false, true}},
        {"grey 8", 13, 7, {PNG_COLOR_TYPE_GRAY, 8}},
        {"grey 2", 13, 7, {PNG_COLOR_TYPE_GRAY, 2}},
        {"grey 4 tRNS", 13, 7, {PNG_COLOR_TYPE_GRAY, 4, false, true}},
        {"grey 16 tRNS", 13, 7, {PNG_COLOR_TYPE_GRAY, 16, false, true}},
        {"grey+alpha 8", 13, 7, {PNG_COLOR_TYPE_GRAY_ALPHA, 8}},
        {"grey+alpha 16", 13, 7, {PNG_COLOR_TYPE_GRAY_ALPHA, 16}},
        {"rgb 8", 13, 7, {PNG_COLOR_TYPE_RGB, 8}},
        {"rgb 8 tRNS", 13, 7, {PNG_COLOR_TYPE_RGB, 8, false, true}},
        {"rgb 16", 13, 7, {PNG_COLOR_TYPE_RGB, 16}},
        {"rgba 8", 13, 7, {PNG_COLOR_TYPE_RGBA, 8}},
        {"rgba 16", 13, 7, {PNG_COLOR_TYPE_RGBA, 16}},
        {"interlaced rgba 8", 13, 7, {PNG_COLOR_TYPE_RGBA, 8, true}},
        {"interlaced palette 2 tRNS", 13, 7, {PNG_COLOR_TYPE_PALETTE, 2, true, true}},
        {"interlaced grey 16", 13, 7, {PNG_COLOR_TYPE_GRAY, 16, true}},
        {"interlaced rgb 8 tRNS", 64, 32, {PNG_COLOR_TYPE_RGB, 8, true, true}},
        {"interlaced 1 x 1", 1, 1, {PNG_COLOR_TYPE_RGBA, 8, true}},
        {"interlaced 3 x 1", 3, 1, {PNG_COLOR_TYPE_GRAY_ALPHA, 8, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes png = testing::png_layout_bytes(c.width, c.height, c.layout);
        const imaging::Pixels expected = stb_pixels(png);
        // This guards the reference itself: had stb failed on the file, equality below would prove
        // nothing.
        ASSERT_EQ(expected.width, c.width);
        auto pixels = imaging::decode_image(png);
        ASSERT_TRUE(pixels.ok()) << pixels.error();
        EXPECT_EQ(*pixels, expected);
    }
}

// A few kilobytes of PNG can inflate to gigabytes past its last row; the
// decoder takes the announced rows and leaves the rest unread.
TEST(Imaging, PngImageDataPastTheLastRowCostsNothing) {
    // Without a resettable peak the measurement would include everything the process touched
    // before, so the test is skipped instead.
    if (!testing::reset_peak_resident())
        GTEST_SKIP() << "the kernel does not let this process reset its peak memory";
    // MiB is uint64, so even 1024 * MiB is computed without overflow.
    constexpr std::uint64_t MiB = 1 << 20;
    for (const std::uint64_t inflated : {MiB, 64 * MiB, 512 * MiB, 1024 * MiB}) {
        // The trace shows the size in MiB, for example 64.
        SCOPED_TRACE(inflated / MiB);
        const Bytes bomb = testing::png_inflate_bomb(inflated);
        // The peak is reset after the bomb is built, so the memory spent building it is not
        // counted against the decode.
        ASSERT_TRUE(testing::reset_peak_resident());
        const std::int64_t before = testing::resident_bytes();
        auto pixels = imaging::decode_image(bomb);
        // taken is the peak during the decode minus the resident size just before it.
        const std::int64_t taken = testing::peak_resident_bytes() - before;
        ASSERT_TRUE(pixels.ok()) << pixels.error();
        // The bomb's rows are zeros, so the decoded image must equal blank_pixels of that size.
        EXPECT_EQ(*pixels, imaging::blank_pixels(64, 64));
        // A 64 x 64 RGBA image is 16 KiB; from the 64 MiB case on, inflating the whole stream
        // would exceed 8 MiB.
        EXPECT_LT(taken, static_cast<std::int64_t>(8 * MiB));
    }

    // Nor is it read: cut a few hundred bytes into its image data, past the
    // few its rows need, the picture is the same.
    const Bytes bomb = testing::png_inflate_bomb(64 * MiB);
    // That is 41 bytes: 8 of signature, 25 for IHDR (length, type, 13 data bytes, CRC), then the
    // first IDAT's length and type.
    const std::size_t image_data = 8 + 25 + 8;  // signature, IHDR, IDAT's length and type
    // Only 600 compressed bytes follow, so the chunk's end and CRC are missing; decoding still
    // succeeds because nothing past the rows is read.
    auto head = imaging::decode_image(Bytes(bomb.begin(), bomb.begin() + image_data + 600));
    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(*head, imaging::blank_pixels(64, 64));
}

// Each case names a fragment that must appear in the error, so messages can gain detail without
// breaking the test.
TEST(Imaging, RefusesWhatItCannotOrMustNotDecode) {
    Bytes png = testing::png_bytes(4, 4);
    // Forty bytes end just past the 33 of signature and IHDR.
    Bytes truncated(png.begin(), png.begin() + 40);
    // The default layout is 8-bit RGBA with varied samples, so its compressed data is large and
    // cutting the file in half lands inside it.
    const Bytes noisy = testing::png_layout_bytes(32, 32, {});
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
        {"png cut in its header", Bytes(png.begin(), png.begin() + 28),
         "cannot decode image: the data ends before the image does"},
        {"png cut in its image data", Bytes(noisy.begin(), noisy.begin() + noisy.size() / 2),
         "cannot decode image: the data ends before the image does"},
        // 64 rows of 257 bytes would be 16448.
        {"png stream ending before the last row", testing::png_inflate_bomb(16000), "cannot decode image: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pixels = imaging::decode_image(c.bytes);
        ASSERT_FALSE(pixels.ok());
        EXPECT_NE(pixels.error().find(c.error_part), std::string::npos) << pixels.error();
    }
}

// A 4 x 4 image has 16 pixels: it is accepted at a bound of 16 and refused at 15, so the bound
// counts pixels and is compared with <=.
TEST(Imaging, PixelBoundIsInclusive) {
    Bytes png = testing::png_bytes(4, 4);
    EXPECT_TRUE(imaging::decode_image(png, 16).ok());
    EXPECT_FALSE(imaging::decode_image(png, 15).ok());
}

// Pixels with alpha 0 and 128 carry nonzero colour, so exact equality after the round trip shows
// that colour under transparency is kept.
TEST(Imaging, PngRoundTripKeepsEveryChannel) {
    imaging::Pixels pixels = testing::solid_pixels(2, 2, {10, 20, 30, 255});
    testing::set_pixel(pixels, 1, 0, {200, 100, 50, 0});
    testing::set_pixel(pixels, 0, 1, {1, 2, 3, 128});
    auto png = imaging::encode_png(pixels);
    ASSERT_TRUE(png.ok()) << png.error();
    auto back = imaging::decode_image(*png);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, pixels);

    // A 2 x 2 image needs 16 bytes, and an empty rgba buffer must be refused.
    EXPECT_FALSE(imaging::encode_png(imaging::Pixels{2, 2, {}}).ok());
}

// Every kind of picture keeps at most its own size, and one whose header
// announces far more is refused before a pixel is decoded, even when the
// file is 2 KB: what a decode takes is measured, not assumed.
TEST(Pictures, EachKindIsRefusedOrDecodedWithinItsSize) {
    // If this is false, refusals and sizes are still checked; only the memory expectations are
    // left out, and the test ends in a skip.
    const bool measured = testing::reset_peak_resident();
    const Bytes one_bit = testing::png_one_bit(4096, 4096);
    // The file stays under 4 KB, so a refusal below comes from its announced size, not from its
    // length.
    ASSERT_LT(one_bit.size(), 4096u);
    // Decoded without a kind the same file succeeds, so refusing it as a picture comes from the
    // kind's bounds.
    ASSERT_TRUE(imaging::decode_image(one_bit).ok()) << "the 1-bit picture is a real one";
    const Bytes announcing = testing::png_announcing(4096, 4096);
    const Bytes webp_announcing = testing::webp_announcing(4096, 4096);
    struct Kind {
        imaging::PictureKind kind;
        int own_width, own_height;  // the kind's own size, kept as it is
        // A pixel over the kept box either side is scaled into it; skins and
        // capes are refused, their box being the largest allowed.
        bool scaled;
    };
    const Kind kinds[] = {
        {imaging::PictureKind::ServerIcon, 64, 64, true}, {imaging::PictureKind::Head, 32, 32, true},
        {imaging::PictureKind::Skin, 64, 64, false},      {imaging::PictureKind::Skin, 64, 32, false},
        {imaging::PictureKind::Cape, 64, 32, false},      {imaging::PictureKind::Preview, 128, 256, true},
    };
    for (const Kind& k : kinds) {
        // kept is the box a picture is stored within, and largest is the most it may announce; the
        // cases are built from these values, not from constants.
        const imaging::PictureBounds bounds = imaging::picture_bounds(k.kind);
        struct Case {
            const char* name;
            Bytes bytes;
            bool refused;
        };
        const Case cases[] = {
            {"own size", testing::png_bytes(k.own_width, k.own_height), false},
            {"a pixel over the kept box", testing::png_bytes(bounds.kept.width + 1, bounds.kept.height + 1), !k.scaled},
            {"a pixel wider than the largest allowed", testing::png_announcing(bounds.largest.width + 1, 1), true},
            {"4096 x 4096", announcing, true},
            {"1-bit 4096 x 4096 of 2 KB", one_bit, true},
            {"WebP announcing 4096 x 4096", webp_announcing, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << imaging::picture_kind_name(k.kind) << ", " << c.name);
            if (measured) {
                ASSERT_TRUE(testing::reset_peak_resident());
            }
            const std::int64_t before = testing::resident_bytes();
            auto pixels = imaging::decode_picture(c.bytes, k.kind);
            const std::int64_t taken = testing::peak_resident_bytes() - before;
            if (measured) {
                // 4 << 20 is 4 MiB; 4096 x 4096 at 4 bytes a pixel would be 64 MiB, so decoding
                // any refused case whole would exceed it.
                EXPECT_LT(taken, std::int64_t{4} << 20);
            }
            if (c.refused) {
                ASSERT_FALSE(pixels.ok());
                // Refusals by kind carry this wording, unlike the plain "image too large" of
                // decode_image.
                EXPECT_NE(pixels.error().find("image too large for"), std::string::npos) << pixels.error();
                continue;
            }
            ASSERT_TRUE(pixels.ok()) << pixels.error();
            EXPECT_LE(pixels->width, bounds.kept.width);
            EXPECT_LE(pixels->height, bounds.kept.height);
            // The buffer must match the reported size exactly; for example, 64 x 32 gives 8192
            // bytes.
            EXPECT_EQ(pixels->rgba.size(), static_cast<std::size_t>(pixels->width) * pixels->height * 4);
            // Only this case keeps its dimensions; the only other accepted case is the one past
            // the kept box, which must have been scaled.
            if (std::string_view(c.name) == "own size") {
                EXPECT_EQ(pixels->width, k.own_width);
                EXPECT_EQ(pixels->height, k.own_height);
            } else {
                // Scaled to fill the box on one side, not shrunk further.
                EXPECT_TRUE(pixels->width == bounds.kept.width || pixels->height == bounds.kept.height)
                    << pixels->width << " x " << pixels->height;
            }
        }
    }
    if (!measured)
        GTEST_SKIP() << "the kernel does not let this process reset its peak memory: what each decode takes was not "
                        "checked (the refusals and sizes were)";
}

TEST(Pictures, LargerThanKeptIsScaledKeepingItsProportionsAndColours) {
    const Rgba teal{0, 128, 128, 255};
    // 256 x 128 into the 64 x 64 icon box scales by a quarter to 64 x 32, keeping 2:1; the far
    // corner catches edge pixels altered by scaling.
    auto icon = imaging::decode_picture(testing::png_bytes(256, 128, teal), imaging::PictureKind::ServerIcon);
    ASSERT_TRUE(icon.ok()) << icon.error();
    EXPECT_EQ(icon->width, 64);
    EXPECT_EQ(icon->height, 32);
    EXPECT_EQ(testing::pixel_at(*icon, 63, 31), teal);
    // The head's own size is 32, yet a 100 x 100 WebP comes out 64 wide, so its kept box is 64
    // wide.
    auto head = imaging::decode_picture(testing::webp_bytes(100, 100, teal), imaging::PictureKind::Head);
    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(head->width, 64);
    EXPECT_EQ(testing::pixel_at(*head, 0, 0), teal);
}

// What is kept in memory for a picture is at most a small PNG of its size:
// the bytes as they came when they are that already, else re-encoded.
TEST(Pictures, KeptBytes) {
    // This is already a small PNG of the head's own size, so it is returned byte for byte.
    const Bytes head = testing::png_bytes(32, 32, {1, 2, 3, 255});
    auto same = imaging::picture_bytes(head, imaging::PictureKind::Head);
    ASSERT_TRUE(same.ok()) << same.error();
    EXPECT_EQ(*same, head);

    Bytes padded = head;
    // The trailing megabyte must not be kept: the result is re-encoded below 32 * 32 * 8 = 8192
    // bytes and decodes to the same pixels.
    padded.resize(head.size() + (1 << 20), 0);  // a megabyte after the picture
    auto trimmed = imaging::picture_bytes(padded, imaging::PictureKind::Head);
    ASSERT_TRUE(trimmed.ok()) << trimmed.error();
    EXPECT_LT(trimmed->size(), 32u * 32u * 8u);
    EXPECT_EQ(*imaging::decode_image(*trimmed), *imaging::decode_image(head));

    // At 300 x 300 the picture is scaled into the head's box, 64 wide, and encoded.
    auto scaled = imaging::picture_bytes(testing::png_bytes(300, 300), imaging::PictureKind::Head);
    ASSERT_TRUE(scaled.ok()) << scaled.error();
    EXPECT_EQ(imaging::read_image_size(*scaled)->width, 64);

    // The one-bit 4096 x 4096 picture exceeds the head's bounds, and a GIF is not an accepted
    // format, so both are refused.
    EXPECT_FALSE(imaging::picture_bytes(testing::png_one_bit(4096, 4096), imaging::PictureKind::Head).ok());
    EXPECT_FALSE(imaging::picture_bytes(testing::gif_bytes(), imaging::PictureKind::Head).ok());
}

}  // namespace
}  // namespace kestrune
