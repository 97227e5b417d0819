#include "imaging/imaging.hpp"

#include <png.h>
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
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

// JPEG only: stb sizes every buffer from the frame header, which was checked.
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

// libpng reports errors by longjmp, so everything it can jump over is plain
// data: no destructor is ever skipped.
struct PngSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
    bool last_call;       // the last png_read_row is running
    bool image_complete;  // every pixel is in the output
    char error[160];
};

void png_read_from_source(png_structp png, png_bytep out, std::size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // After its last row libpng goes on inflating to the end of the stream,
    // a kilobyte at a time, to check that nothing is left: that is where a
    // bomb lies. It gets no more data, and the jump out is taken as success.
    if (source->image_complete)
        png_error(png, "stopped after the last row");
    if (length > source->size - source->pos)
        png_error(png, "the data ends before the image does");
    std::memcpy(out, source->data + source->pos, length);
    source->pos += length;
}

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->error, sizeof source->error, "%s", message);
    png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

// Runs on every row libpng decodes, after its last read for that row.
void png_note_row(png_structp png, png_row_infop, png_bytep) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->last_call)
        source->image_complete = true;
}

// Reads exactly the announced rows into `out` (width * height * 4 bytes) and
// stops there: whatever follows the last row is never inflated, so a stream
// that would inflate to gigabytes costs no more than the picture it announces.
// Only plain data in this frame (see PngSource).
bool read_png_rows(PngSource* source, std::uint8_t* out, std::uint32_t width, std::uint32_t height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, source, png_fail, png_ignore_warning);
    if (!png) {
        std::snprintf(source->error, sizeof source->error, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(source->error, sizeof source->error, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return source->image_complete;
    }
    png_set_read_fn(png, source, png_read_from_source);
    // Image data comes in 128 bytes at a time, so when the image is complete
    // libpng holds at most that much not yet inflated, and its check past the
    // end inflates no more than those bytes hold (a hundred kilobytes or so).
    png_set_compression_buffer_size(png, 128);
    // As lenient as the decoder before: checksums are not checked, and what
    // libpng finds odd but readable is a warning.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_benign_errors(png, 1);
    // Only the chunks that make the pixels are read. Text and colour profiles
    // can be compressed too, and are skipped rather than inflated.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
    if (w != width || h != height)
        png_error(png, "size differs from its header");
    // Everything to 8-bit RGBA, as the decoder before gave it: 16-bit samples
    // keep their high byte, and no gamma is applied.
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_read_user_transform_fn(png, png_note_row);
    // Interlaced passes each fill part of every row, so they write into the
    // whole output, which is still only the announced size.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (png_get_rowbytes(png, info) != stride)
        png_error(png, "unexpected row layout");

    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < height; ++y) {
            source->last_call = pass == passes - 1 && y == height - 1;
            // The last interlace pass holds only odd rows: when the last row
            // is even, it was complete before this call.
            if (source->last_call && passes > 1 && y % 2 == 0)
                source->image_complete = true;
            png_read_row(png, out + y * stride, nullptr);
        }
    }
    // No png_read_end: the rest of the data is left unread.
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Result<Pixels> decode_with_libpng(std::span<const std::uint8_t> encoded, ImageSize announced) {
    Pixels p;
    p.width = announced.width;
    p.height = announced.height;
    p.rgba.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4);
    PngSource source{encoded.data(), encoded.size(), 0, false, false, {}};
    if (!read_png_rows(&source, p.rgba.data(), static_cast<std::uint32_t>(p.width),
                       static_cast<std::uint32_t>(p.height)))
        return make_error(fmt::format("cannot decode image: {}", source.error));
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
    switch (*sniff_image_format(encoded)) {
        case ImageFormat::Png:
            return decode_with_libpng(encoded, *size);
        case ImageFormat::Webp:
            return decode_with_webp(encoded, *size);
        case ImageFormat::Jpeg:
            break;
    }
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

Pixels resize_filtered(const Pixels& source, int width, int height) {
    Pixels out = blank_pixels(width, height);
    if (out.rgba.empty() || source.width <= 0 || source.height <= 0)
        return out;
    if (width == source.width && height == source.height) {
        out.rgba = source.rgba;
        return out;
    }
    stbir_resize_uint8_generic(source.rgba.data(), source.width, source.height, 0, out.rgba.data(), width, height, 0, 4,
                               3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_SRGB, nullptr);
    return out;
}

// ---------------------------------------------------------------------------
// Pictures by what they are for

PictureBounds picture_bounds(PictureKind kind) {
    switch (kind) {
        case PictureKind::ServerIcon:
            // Lists may only have a 128-pixel or full-size logo: up to 512
            // is scaled down, which costs a megabyte for a moment.
            return {{64, 64}, {512, 512}, false};
        case PictureKind::Head:
            return {{64, 64}, {512, 512}, true};
        case PictureKind::Skin:
            // Regions are read at a 64 x 64 sheet's coordinates, so a sheet
            // is never scaled; larger ones are only read for a preview, and
            // only up to eight times a skin's size.
            return {{512, 512}, {512, 512}, true};
        case PictureKind::Cape:
            // Read for its preview, never kept: high-resolution textures
            // up to sixteen times a cape's size are cut at their own scale.
            return {{1024, 512}, {1024, 512}, true};
        case PictureKind::Preview:
            return {{128, 256}, {256, 512}, true};
    }
    return {{64, 64}, {64, 64}, true};
}

std::string_view picture_kind_name(PictureKind kind) {
    switch (kind) {
        case PictureKind::ServerIcon:
            return "a server icon";
        case PictureKind::Head:
            return "a head";
        case PictureKind::Skin:
            return "a skin";
        case PictureKind::Cape:
            return "a cape";
        case PictureKind::Preview:
            return "a preview";
    }
    return "a picture";
}

namespace {

bool fits(ImageSize size, ImageSize box) {
    return size.width <= box.width && size.height <= box.height;
}

// The largest size of the same proportions inside the box, at least a pixel a side.
ImageSize fitted(ImageSize size, ImageSize box) {
    const double scale =
        std::min(static_cast<double>(box.width) / size.width, static_cast<double>(box.height) / size.height);
    return {std::clamp(static_cast<int>(size.width * scale + 0.5), 1, box.width),
            std::clamp(static_cast<int>(size.height * scale + 0.5), 1, box.height)};
}

// The header's size, refused when it goes beyond what the kind allows.
Result<ImageSize> allowed_size(std::span<const std::uint8_t> encoded, const PictureBounds& bounds, PictureKind kind) {
    auto size = read_image_size(encoded);
    if (!size)
        return size;
    if (!fits(*size, bounds.largest))
        return make_error(fmt::format("image too large for {}: {} x {} pixels (at most {} x {})",
                                      picture_kind_name(kind), size->width, size->height, bounds.largest.width,
                                      bounds.largest.height));
    return size;
}

// The kept bytes of a picture at its kind's size are small: a 64 x 64 RGBA
// PNG at its worst is about 17 KB. Anything much larger carries more than
// the picture.
constexpr std::size_t KEPT_BYTES_PER_PIXEL = 8;

}  // namespace

Result<Pixels> decode_picture(std::span<const std::uint8_t> encoded, PictureKind kind) {
    const PictureBounds bounds = picture_bounds(kind);
    auto size = allowed_size(encoded, bounds, kind);
    if (!size)
        return make_error(size.error());
    auto pixels = decode_image(encoded);
    if (!pixels || fits(*size, bounds.kept))
        return pixels;
    const ImageSize kept = fitted(*size, bounds.kept);
    return bounds.nearest ? resize_nearest(*pixels, kept.width, kept.height)
                          : resize_filtered(*pixels, kept.width, kept.height);
}

Result<std::vector<std::uint8_t>> picture_bytes(std::span<const std::uint8_t> encoded, PictureKind kind) {
    auto pixels = decode_picture(encoded, kind);
    if (!pixels)
        return make_error(pixels.error());
    auto kept = kept_picture_bytes(encoded, *pixels);
    if (kept.empty())
        return make_error("cannot encode PNG");
    return kept;
}

std::vector<std::uint8_t> kept_picture_bytes(std::span<const std::uint8_t> encoded, const Pixels& decoded) {
    auto size = read_image_size(encoded);
    const std::size_t small = static_cast<std::size_t>(decoded.width) * decoded.height * KEPT_BYTES_PER_PIXEL + 1024;
    if (size && size->width == decoded.width && size->height == decoded.height && encoded.size() <= small)
        return std::vector<std::uint8_t>(encoded.begin(), encoded.end());
    auto png = encode_png(decoded);
    return png ? std::move(*png) : std::vector<std::uint8_t>();
}

}  // namespace kestrune::imaging
