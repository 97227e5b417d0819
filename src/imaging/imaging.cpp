#include "imaging/imaging.hpp"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include <fmt/format.h>

namespace kestrune::imaging {

namespace {

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin() + at);
}

bool starts_with_text(std::span<const std::uint8_t> bytes, std::string_view text, std::size_t at = 0) {
    return starts_with(bytes, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), at);
}

const char* stb_reason() {
    const char* reason = stbi_failure_reason();
    return reason ? reason : "unknown error";
}

Result<Pixels> decode_with_stb(std::span<const std::uint8_t> encoded, ImageSize announced) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* data = stbi_load_from_memory(encoded.data(), static_cast<int>(encoded.size()), &w, &h, &channels, 4);
    if (!data)
        return make_error(fmt::format("cannot decode image: {}", stb_reason()));
    // The header was checked against the bound; a decoder that came back with
    // another size read something else than what was checked.
    if (w != announced.width || h != announced.height) {
        stbi_image_free(data);
        return make_error("cannot decode image: size differs from its header");
    }
    Pixels p;
    p.width = w;
    p.height = h;
    p.rgba.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(data);
    return p;
}

Result<Pixels> decode_with_webp(std::span<const std::uint8_t> encoded, ImageSize announced) {
    Pixels p;
    p.width = announced.width;
    p.height = announced.height;
    p.rgba.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4);
    const int stride = p.width * 4;
    if (!WebPDecodeRGBAInto(encoded.data(), encoded.size(), p.rgba.data(), p.rgba.size(), stride))
        return make_error("cannot decode image: broken or animated WebP data");
    return p;
}

std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 8) | b[at + 1];
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (be16(b, at) << 16) | be16(b, at + 2);
}

// The signature, then the IHDR chunk: length, "IHDR", width, height.
Result<ImageSize> png_size(std::span<const std::uint8_t> png) {
    if (png.size() < 24 || !starts_with_text(png, "IHDR", 12))
        return make_error("cannot read the PNG header");
    const std::uint32_t width = be32(png, 16);
    const std::uint32_t height = be32(png, 20);
    if (width > INT_MAX || height > INT_MAX)
        return make_error("cannot read the PNG header: size out of range");
    return ImageSize{static_cast<int>(width), static_cast<int>(height)};
}

Result<ImageSize> webp_size(std::span<const std::uint8_t> webp) {
    ImageSize size;
    if (!WebPGetInfo(webp.data(), webp.size(), &size.width, &size.height))
        return make_error("cannot read the WebP header");
    return size;
}

// Walks the segments up to the first start-of-frame marker, which holds the size.
Result<ImageSize> jpeg_size(std::span<const std::uint8_t> jpeg) {
    std::size_t pos = 2;
    while (pos + 1 < jpeg.size()) {
        if (jpeg[pos] != 0xFF)
            return make_error("cannot read the JPEG header: broken segment");
        const std::uint8_t marker = jpeg[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        pos += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue;  // markers without a length
        if (marker == 0xD9 || marker == 0xDA)
            break;  // end of image or scan data before any frame
        if (pos + 2 > jpeg.size())
            break;
        const std::uint32_t length = be16(jpeg, pos);
        if (length < 2)
            return make_error("cannot read the JPEG header: broken segment");
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || pos + 7 > jpeg.size())
                break;
            return ImageSize{static_cast<int>(be16(jpeg, pos + 5)), static_cast<int>(be16(jpeg, pos + 3))};
        }
        pos += length;
    }
    return make_error("cannot read the JPEG header: no frame");
}

}  // namespace

Result<ImageFormat> sniff_image_format(std::span<const std::uint8_t> encoded) {
    if (starts_with(encoded, PNG_SIGNATURE))
        return ImageFormat::Png;
    if (encoded.size() >= 3 && encoded[0] == 0xFF && encoded[1] == 0xD8 && encoded[2] == 0xFF)
        return ImageFormat::Jpeg;
    if (starts_with_text(encoded, "RIFF") && starts_with_text(encoded, "WEBP", 8))
        return ImageFormat::Webp;
    return make_error("not a PNG, JPEG or WebP image");
}

Result<ImageSize> read_image_size(std::span<const std::uint8_t> encoded) {
    auto format = sniff_image_format(encoded);
    if (!format)
        return make_error(format.error());
    // stb and libwebp take an int length.
    if (encoded.size() > static_cast<std::size_t>(INT_MAX))
        return make_error("image data too large");
    Result<ImageSize> size = *format == ImageFormat::Png    ? png_size(encoded)
                             : *format == ImageFormat::Jpeg ? jpeg_size(encoded)
                                                            : webp_size(encoded);
    if (size && (size->width <= 0 || size->height <= 0))
        return make_error("image has no pixels");
    return size;
}

Result<Pixels> decode_image(std::span<const std::uint8_t> encoded, std::uint64_t max_pixels) {
    auto size = read_image_size(encoded);
    if (!size)
        return make_error(size.error());
    const std::uint64_t count = static_cast<std::uint64_t>(size->width) * static_cast<std::uint64_t>(size->height);
    if (count > max_pixels)
        return make_error(
            fmt::format("image too large: {} x {} pixels (at most {} allowed)", size->width, size->height, max_pixels));
    if (*sniff_image_format(encoded) == ImageFormat::Webp)
        return decode_with_webp(encoded, *size);
    return decode_with_stb(encoded, *size);
}

Result<std::vector<std::uint8_t>> encode_png(const Pixels& pixels) {
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.rgba.size() != static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height) * 4 ||
        pixels.width > INT_MAX / 4)
        return make_error("cannot encode PNG: bad pixel buffer");
    std::vector<std::uint8_t> out;
    auto append = [](void* context, void* data, int size) {
        auto* sink = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        sink->insert(sink->end(), bytes, bytes + size);
    };
    if (!stbi_write_png_to_func(append, &out, pixels.width, pixels.height, 4, pixels.rgba.data(), pixels.width * 4))
        return make_error("cannot encode PNG");
    return out;
}

Pixels blank_pixels(int width, int height) {
    Pixels p;
    p.width = std::max(width, 0);
    p.height = std::max(height, 0);
    p.rgba.assign(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4, 0);
    return p;
}

Pixels resize_nearest(const Pixels& source, int width, int height) {
    Pixels out = blank_pixels(width, height);
    if (out.rgba.empty() || source.width <= 0 || source.height <= 0)
        return out;
    for (int y = 0; y < out.height; ++y) {
        const auto sy = static_cast<std::size_t>(static_cast<long long>(y) * source.height / out.height);
        for (int x = 0; x < out.width; ++x) {
            const auto sx = static_cast<std::size_t>(static_cast<long long>(x) * source.width / out.width);
            const std::uint8_t* s = &source.rgba[(sy * static_cast<std::size_t>(source.width) + sx) * 4];
            std::memcpy(&out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + x) * 4], s, 4);
        }
    }
    return out;
}

}  // namespace kestrune::imaging
