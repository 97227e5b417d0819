#include "image_fixtures/image_fixtures.hpp"

#include <stb/stb_image_write.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace kestrune::testing {

namespace {

void append(void* context, void* data, int size) {
    auto* sink = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    sink->insert(sink->end(), bytes, bytes + size);
}

void put_be32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 24);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[at + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 3] = static_cast<std::uint8_t>(value);
}

}  // namespace

imaging::Pixels solid_pixels(int width, int height, Rgba colour) {
    imaging::Pixels p = imaging::blank_pixels(width, height);
    fill_rect(p, 0, 0, width, height, colour);
    return p;
}

void set_pixel(imaging::Pixels& pixels, int x, int y, Rgba colour) {
    std::uint8_t* px = &pixels.rgba[(static_cast<std::size_t>(y) * pixels.width + x) * 4];
    px[0] = colour.r;
    px[1] = colour.g;
    px[2] = colour.b;
    px[3] = colour.a;
}

Rgba pixel_at(const imaging::Pixels& pixels, int x, int y) {
    const std::uint8_t* px = &pixels.rgba[(static_cast<std::size_t>(y) * pixels.width + x) * 4];
    return Rgba{px[0], px[1], px[2], px[3]};
}

void fill_rect(imaging::Pixels& pixels, int x, int y, int width, int height, Rgba colour) {
    for (int row = y; row < y + height; ++row)
        for (int col = x; col < x + width; ++col)
            set_pixel(pixels, col, row, colour);
}

Bytes png_bytes(const imaging::Pixels& pixels) {
    auto png = imaging::encode_png(pixels);
    if (!png)
        throw std::runtime_error(png.error());
    return *png;
}

Bytes png_bytes(int width, int height, Rgba colour) {
    return png_bytes(solid_pixels(width, height, colour));
}

Bytes jpeg_bytes(int width, int height, Rgba colour) {
    imaging::Pixels p = solid_pixels(width, height, colour);
    Bytes out;
    if (!stbi_write_jpg_to_func(append, &out, width, height, 4, p.rgba.data(), 90))
        throw std::runtime_error("cannot write JPEG");
    return out;
}

Bytes webp_bytes(int width, int height, Rgba colour) {
    imaging::Pixels p = solid_pixels(width, height, colour);
    std::uint8_t* data = nullptr;
    std::size_t size = WebPEncodeLosslessRGBA(p.rgba.data(), width, height, width * 4, &data);
    if (size == 0)
        throw std::runtime_error("cannot write WebP");
    Bytes out(data, data + size);
    WebPFree(data);
    return out;
}

Bytes gif_bytes() {
    // GIF89a, 1 x 1, one black pixel.
    static const std::uint8_t gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00,
                                       0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    return Bytes(std::begin(gif), std::end(gif));
}

Bytes png_announcing(std::uint32_t width, std::uint32_t height) {
    // Signature (8), then IHDR: length (4), "IHDR" (4), width, height, ... , CRC.
    Bytes png = png_bytes(1, 1);
    put_be32(png, 16, width);
    put_be32(png, 20, height);
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17));
    put_be32(png, 29, crc);
    return png;
}

Bytes jpeg_announcing(std::uint16_t width, std::uint16_t height) {
    Bytes jpeg = jpeg_bytes(8, 8);
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // start of frame: length, precision, height, width
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    }
    throw std::runtime_error("no start of frame in the JPEG");
}

Bytes webp_announcing(int width, int height) {
    // Lossless: "RIFF" size "WEBP" "VP8L" size, 0x2F, then 14 bits of width - 1
    // and 14 bits of height - 1, little-endian, followed by alpha and version bits.
    Bytes webp = webp_bytes(1, 1);
    if (webp.size() < 25 || webp[20] != 0x2F)
        throw std::runtime_error("not a lossless WebP");
    std::uint32_t bits = webp[21] | (webp[22] << 8) | (webp[23] << 16) | (static_cast<std::uint32_t>(webp[24]) << 24);
    bits &= ~0x0FFFFFFFu;
    bits |= static_cast<std::uint32_t>(width - 1) & 0x3FFF;
    bits |= (static_cast<std::uint32_t>(height - 1) & 0x3FFF) << 14;
    for (int i = 0; i < 4; ++i)
        webp[21 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return webp;
}

std::string as_string(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

Bytes as_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace kestrune::testing
