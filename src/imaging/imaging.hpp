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
// Scales with a filter that weighs by alpha, so transparent edges do not
// darken when shrunk.
Pixels resize_filtered(const Pixels& source, int width, int height);

// ---------------------------------------------------------------------------
// Pictures by what they are for
//
// A picture from outside is only ever shown small: a header may announce
// 4096 x 4096 in a 2 KB file, and keeping that for a 32-pixel head would cost
// 64 MiB. Each kind keeps at most its own size, and one whose header goes far
// beyond it is refused before any pixel is decoded.

enum class PictureKind {
    ServerIcon,  // 64 x 64, as the game's own server icons
    Head,        // a player's head: asked for at 32 x 32, drawn at 20 to 40
    Skin,        // a skin sheet: 64 x 64, or the older 64 x 32; read for previews, never scaled
    Cape,        // a cape texture: 64 x 32; read for its preview, never scaled
    Preview,     // a skin library preview as drawn from a sheet: 128 x 256
};

struct PictureBounds {
    ImageSize kept;     // larger pictures are scaled down to fit in this box
    ImageSize largest;  // a header announcing more on either side is refused
    bool nearest;       // pixel art: scaled by nearest neighbour
};

PictureBounds picture_bounds(PictureKind kind);
std::string_view picture_kind_name(PictureKind kind);

// Decoded within the kind's bounds: refused before decoding when the header
// announces more than its largest size, and scaled down to fit its kept size
// when larger than that, so what comes back is never larger than the kind.
Result<Pixels> decode_picture(std::span<const std::uint8_t> encoded, PictureKind kind);

// Bytes that decode_picture accepts, as they should be kept in memory: the
// same bytes when they already hold the kind's size and are small, else the
// PNG of what decode_picture gives (a few kilobytes). An error when refused.
Result<std::vector<std::uint8_t>> picture_bytes(std::span<const std::uint8_t> encoded, PictureKind kind);
// The same for bytes that decode_picture already gave `decoded` for; empty
// when the PNG cannot be made.
std::vector<std::uint8_t> kept_picture_bytes(std::span<const std::uint8_t> encoded, const Pixels& decoded);

}  // namespace kestrune::imaging
