// Images for tests, made on the spot: nothing is read from disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/imaging.hpp"

namespace kestrune::testing {

using Bytes = std::vector<std::uint8_t>;

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

imaging::Pixels solid_pixels(int width, int height, Rgba colour);
void set_pixel(imaging::Pixels& pixels, int x, int y, Rgba colour);
Rgba pixel_at(const imaging::Pixels& pixels, int x, int y);
// Fills width x height pixels starting at (x, y).
void fill_rect(imaging::Pixels& pixels, int x, int y, int width, int height, Rgba colour);

Bytes png_bytes(const imaging::Pixels& pixels);
Bytes png_bytes(int width, int height, Rgba colour = {});
Bytes jpeg_bytes(int width, int height, Rgba colour = {});
Bytes webp_bytes(int width, int height, Rgba colour = {});  // lossless
Bytes gif_bytes();                                          // 1 x 1

// A PNG in any layout libpng writes, with samples that differ from pixel to
// pixel and channel to channel (the whole range of the bit depth, and for 16
// bits a low byte that differs from the high one). Palettes hold 2^depth
// entries. `transparency` adds a tRNS chunk: an alpha per palette entry, or
// for grey and RGB the colour of the first pixel, which recurs.
struct PngLayout {
    int colour_type = 6;  // PNG_COLOR_TYPE_*
    int bit_depth = 8;
    bool interlaced = false;
    bool transparency = false;
};
Bytes png_layout_bytes(int width, int height, PngLayout layout);

// A 64 x 64 8-bit RGBA PNG whose image data inflate to `inflated` bytes of
// zeros: the first 64 * (1 + 64 * 4) are its transparent rows, the rest lies
// past them. A gigabyte takes about a megabyte.
Bytes png_inflate_bomb(std::uint64_t inflated);

// A blank 1-bit greyscale PNG: 4096 x 4096 of it is about 2 KB.
Bytes png_one_bit(int width, int height);

// Small, valid-looking files whose headers claim width x height.
Bytes png_announcing(std::uint32_t width, std::uint32_t height);
Bytes jpeg_announcing(std::uint16_t width, std::uint16_t height);
Bytes webp_announcing(int width, int height);  // at most 16384 each

std::string as_string(const Bytes& bytes);
Bytes as_bytes(const std::string& text);

}  // namespace kestrune::testing
