#include <algorithm>
#include <cmath>

#include "skin_library/skin_library.hpp"

namespace kestrune {

namespace {

// Source-over on straight (not premultiplied) 8-bit RGBA.
void blend_pixel(std::uint8_t* dst, const std::uint8_t* src) {
    const float sa = src[3] / 255.0f;
    if (sa <= 0.0f)
        return;
    const float da = dst[3] / 255.0f;
    const float out_a = sa + da * (1.0f - sa);
    for (int c = 0; c < 3; ++c) {
        const float value = (src[c] * sa + dst[c] * da * (1.0f - sa)) / out_a;
        dst[c] = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
    }
    dst[3] = static_cast<std::uint8_t>(std::lround(out_a * 255.0f));
}

struct Region {
    int x, y, width, height, target_x, target_y;
    bool mirrored = false;
};

std::vector<Region> modern_regions(int arm) {
    return {
        {8, 8, 8, 8, 4, 0},             // head
        {40, 8, 8, 8, 4, 0},            // hat
        {20, 20, 8, 12, 4, 8},          // body
        {20, 36, 8, 12, 4, 8},          // jacket
        {44, 20, arm, 12, 4 - arm, 8},  // right arm
        {44, 36, arm, 12, 4 - arm, 8},  // right sleeve
        {36, 52, arm, 12, 12, 8},       // left arm
        {52, 52, arm, 12, 12, 8},       // left sleeve
        {4, 20, 4, 12, 4, 20},          // right leg
        {4, 36, 4, 12, 4, 20},          // right trouser leg
        {20, 52, 4, 12, 8, 20},         // left leg
        {4, 52, 4, 12, 8, 20},          // left trouser leg
    };
}

// Old sheets have one arm and one leg: the left ones are their mirror images.
std::vector<Region> legacy_regions(int arm) {
    return {
        {8, 8, 8, 8, 4, 0},
        {40, 8, 8, 8, 4, 0},
        {20, 20, 8, 12, 4, 8},
        {44, 20, arm, 12, 4 - arm, 8},
        {44, 20, arm, 12, 12, 8, true},
        {4, 20, 4, 12, 4, 20},
        {4, 20, 4, 12, 8, 20, true},
    };
}

imaging::Pixels crop(const imaging::Pixels& source, int x, int y, int width, int height) {
    imaging::Pixels out = imaging::blank_pixels(width, height);
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* from = &source.rgba[(static_cast<std::size_t>(y + row) * source.width + x) * 4];
        std::copy(from, from + static_cast<std::size_t>(width) * 4,
                  &out.rgba[static_cast<std::size_t>(row) * width * 4]);
    }
    return out;
}

std::optional<Bytes> encode(const imaging::Pixels& pixels) {
    auto png = imaging::encode_png(pixels);
    if (!png)
        return std::nullopt;
    return std::move(*png);
}

}  // namespace

void copy_skin_region(imaging::Pixels& canvas,
                      const imaging::Pixels& sheet,
                      int x,
                      int y,
                      int width,
                      int height,
                      int target_x,
                      int target_y,
                      bool mirrored) {
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > sheet.width || y + height > sheet.height)
        return;
    for (int row = 0; row < height; ++row) {
        const int ty = target_y + row;
        if (ty < 0 || ty >= canvas.height)
            continue;
        for (int col = 0; col < width; ++col) {
            const int tx = target_x + col;
            if (tx < 0 || tx >= canvas.width)
                continue;
            const int sx = mirrored ? x + width - 1 - col : x + col;
            const std::uint8_t* src = &sheet.rgba[(static_cast<std::size_t>(y + row) * sheet.width + sx) * 4];
            std::uint8_t* dst = &canvas.rgba[(static_cast<std::size_t>(ty) * canvas.width + tx) * 4];
            blend_pixel(dst, src);
        }
    }
}

bool is_skin_image(const Bytes& encoded) {
    // The header's size first: a picture of any other size is never decoded.
    auto size = imaging::read_image_size(encoded);
    if (!size || size->width != 64 || (size->height != 64 && size->height != 32))
        return false;
    return imaging::decode_picture(encoded, imaging::PictureKind::Skin).ok();
}

std::optional<imaging::Pixels> render_skin_preview_pixels(const Bytes& png, bool slim) {
    // A sheet larger than a skin's is refused by its header, undecoded.
    auto sheet = imaging::decode_picture(png, imaging::PictureKind::Skin);
    if (!sheet)
        return std::nullopt;
    const bool legacy = sheet->height == 32;
    if (sheet->width < 64 || (!legacy && sheet->height < 64))
        return std::nullopt;
    const int arm = slim ? 3 : 4;
    // Composed at the front view's native 16 x 32, then enlarged: the pixels
    // stay sharp and the resize is small.
    imaging::Pixels canvas = imaging::blank_pixels(16, 32);
    for (const Region& r : legacy ? legacy_regions(arm) : modern_regions(arm))
        copy_skin_region(canvas, *sheet, r.x, r.y, r.width, r.height, r.target_x, r.target_y, r.mirrored);
    return imaging::resize_nearest(canvas, SKIN_PREVIEW_WIDTH, SKIN_PREVIEW_HEIGHT);
}

std::optional<Bytes> render_skin_preview(const Bytes& png, bool slim) {
    auto pixels = render_skin_preview_pixels(png, slim);
    if (!pixels)
        return std::nullopt;
    return encode(*pixels);
}

std::optional<Bytes> render_cape_preview(const Bytes& png) {
    // A texture far larger than a cape's is refused by its header, undecoded.
    auto texture = imaging::decode_picture(png, imaging::PictureKind::Cape);
    if (!texture)
        return std::nullopt;
    const int w = texture->width;
    const int h = texture->height;
    if (w < 22 || h < 17)
        return std::nullopt;
    const int u = std::max(w / 64, 1);
    const imaging::Pixels front = 11 * u <= w && 17 * u <= h ? crop(*texture, u, u, 10 * u, 16 * u) : *texture;
    return encode(imaging::resize_nearest(front, CAPE_PREVIEW_WIDTH, CAPE_PREVIEW_HEIGHT));
}

}  // namespace kestrune
