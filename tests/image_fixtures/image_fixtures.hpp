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

// Small, valid-looking files whose headers claim width x height.
Bytes png_announcing(std::uint32_t width, std::uint32_t height);
Bytes jpeg_announcing(std::uint16_t width, std::uint16_t height);
Bytes webp_announcing(int width, int height);  // at most 16384 each

std::string as_string(const Bytes& bytes);
Bytes as_bytes(const std::string& text);

}  // namespace kestrune::testing
