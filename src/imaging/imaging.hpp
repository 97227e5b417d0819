// The launcher's one image decoder and encoder. Every image that arrives from
// outside (server icons, skins, capes, avatars) is decoded here: PNG, JPEG and
// WebP only, its size read from the header first, and refused before any
// pixel memory is taken when it announces more than a bounded pixel count.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace kestrune::imaging {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width*height*4, rows top to bottom

    bool operator==(const Pixels&) const = default;
};

// 4096 x 4096: far above any skin, cape or icon, and 64 MiB of RGBA at most.
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 4096ull * 4096ull;

enum class ImageFormat { Png, Jpeg, Webp };

// The format named by the first bytes; an error for anything else.
Result<ImageFormat> sniff_image_format(std::span<const std::uint8_t> encoded);

struct ImageSize {
    int width = 0;
    int height = 0;
};

// The size the header announces; nothing is decoded.
Result<ImageSize> read_image_size(std::span<const std::uint8_t> encoded);

// 8-bit RGBA. An error for other formats, broken data, and images whose header
// announces more than `max_pixels` pixels (checked before decoding).
Result<Pixels> decode_image(std::span<const std::uint8_t> encoded, std::uint64_t max_pixels = MAX_IMAGE_PIXELS);

// 8-bit RGBA PNG.
Result<std::vector<std::uint8_t>> encode_png(const Pixels& pixels);

// A transparent image of the given size.
Pixels blank_pixels(int width, int height);

// Scales by nearest neighbour: pixel art and QR codes stay sharp.
Pixels resize_nearest(const Pixels& source, int width, int height);

}  // namespace kestrune::imaging
