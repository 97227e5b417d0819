/*
 * Builds image files in memory for tests: solid RGBA pixel buffers and their PNG, JPEG and WebP
 * encodings, a fixed GIF, and files whose headers announce sizes they do not hold. It also makes
 * PNGs in chosen bit depths and colour types, and a PNG whose image data inflates to a chosen
 * size. Pixel helpers address Pixels::rgba as four bytes per pixel, row after row, without bounds
 * checks. Layout PNGs go through libpng in write_png_rows, while the announcing and bomb files
 * patch or assemble chunks by hand with big-endian fields and zlib CRCs; failures throw
 * std::runtime_error.
 */
#include "image_fixtures/image_fixtures.hpp"

#include <png.h>
#include <stb/stb_image_write.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <stdexcept>

namespace kestrune::testing {

namespace {

constexpr std::uint8_t PNG_SIGNATURE_BYTES[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Write callback of stb_image_write: appends each piece it is handed to the Bytes passed as
// context.
void append(void* context, void* data, int size) {
    auto* sink = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    sink->insert(sink->end(), bytes, bytes + size);
}

// Overwrites four existing bytes at `at`, most significant first; `at + 3` must lie inside the
// buffer.
void put_be32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 24);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[at + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 3] = static_cast<std::uint8_t>(value);
}

void append_be32(Bytes& bytes, std::uint32_t value) {
    bytes.resize(bytes.size() + 4);
    put_be32(bytes, bytes.size() - 4, value);
}

// A PNG chunk is length, type, data and CRC. The CRC covers the type and the data but not the
// length, so start is taken after the length is written.
void append_chunk(Bytes& png, const char* type, const std::uint8_t* data, std::size_t size) {
    append_be32(png, static_cast<std::uint32_t>(size));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data, data + size);
    append_be32(png, static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(size + 4))));
}

// Samples per pixel for a colour type. A palette pixel is one index, and RGB with alpha, like any
// other value, counts as four.
int channels_of(int colour_type) {
    switch (colour_type) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        default:
            return 4;
    }
}

// The sample of pixel (x, y), channel c, within 0 .. max.
std::uint32_t pattern_sample(int x, int y, int c, std::uint32_t max) {
    // Mixes coordinates and channel so that neighbouring samples differ. Example: x 1, y 2, c 0,
    // max 255 gives (37 + 22 + 0 + 2) % 256 = 61.
    return static_cast<std::uint32_t>(x * 37 + y * 11 + c * 71 + x * y) % (max + 1);
}

// libpng write callback: appends to the Bytes that png_set_write_fn set as the io pointer.
void write_to_bytes(png_structp png, png_bytep data, std::size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void flush_nothing(png_structp) {}

// Plain data only in this frame: libpng leaves it by longjmp on error.
bool write_png_rows(Bytes* out,
                    int width,
                    int height,
                    const PngLayout& layout,
                    png_bytepp rows,
                    const png_color* palette,
                    int palette_size,
                    const png_byte* trans_alpha,
                    const png_color_16* trans_colour) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A libpng error jumps back here; the structs are freed and false is returned, which callers
    // turn into an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, write_to_bytes, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), layout.bit_depth,
                 layout.colour_type, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette)
        png_set_PLTE(png, info, palette, palette_size);
    // Palette transparency takes one alpha per palette entry; other colour types take a single
    // transparent colour and a count of zero.
    if (trans_alpha || trans_colour)
        png_set_tRNS(png, info, trans_alpha, trans_alpha ? palette_size : 0, trans_colour);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

imaging::Pixels solid_pixels(int width, int height, Rgba colour) {
    imaging::Pixels p = imaging::blank_pixels(width, height);
    fill_rect(p, 0, 0, width, height, colour);
    return p;
}

void set_pixel(imaging::Pixels& pixels, int x, int y, Rgba colour) {
    // Pixel (x, y) starts at byte (y * width + x) * 4; with width 64, pixel (2, 1) starts at byte
    // 264. Coordinates must lie inside the image.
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
    // No clipping: the whole rectangle must lie inside the pixels. A zero or negative width or
    // height writes nothing.
    for (int row = y; row < y + height; ++row)
        for (int col = x; col < x + width; ++col)
            set_pixel(pixels, col, row, colour);
}

Bytes png_bytes(const imaging::Pixels& pixels) {
    // The program's own imaging::encode_png does the work; its error becomes an exception.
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
    // Four channels from the RGBA buffer at quality 90; a zero return from stb_image_write means
    // failure.
    if (!stbi_write_jpg_to_func(append, &out, width, height, 4, p.rgba.data(), 90))
        throw std::runtime_error("cannot write JPEG");
    return out;
}

Bytes webp_bytes(int width, int height, Rgba colour) {
    imaging::Pixels p = solid_pixels(width, height, colour);
    std::uint8_t* data = nullptr;
    // Lossless, with a stride of four bytes per pixel. A size of zero means failure; the buffer
    // libwebp allocated is copied and then released with WebPFree.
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
    // Byte offsets: 8 bytes of signature and 4 of length put the type at 12, the width at 16 and
    // the height at 20. The 13 data bytes end at 29, where the CRC sits. The CRC is recomputed
    // over those 17 bytes of type and data, so the changed header still checks out.
    put_be32(png, 16, width);
    put_be32(png, 20, height);
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17));
    put_be32(png, 29, crc);
    return png;
}

Bytes jpeg_announcing(std::uint16_t width, std::uint16_t height) {
    Bytes jpeg = jpeg_bytes(8, 8);
    // Searches for the start-of-frame marker FF C0. The bound i + 9 < size keeps the last width
    // byte at i + 8 inside the file. Height comes before width, each big-endian.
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
    // Offset 20 follows five 4-byte fields: RIFF, its size, WEBP, VP8L and the chunk size.
    // Anything other than 0x2F there means the stream is not lossless.
    if (webp.size() < 25 || webp[20] != 0x2F)
        throw std::runtime_error("not a lossless WebP");
    std::uint32_t bits = webp[21] | (webp[22] << 8) | (webp[23] << 16) | (static_cast<std::uint32_t>(webp[24]) << 24);
    // Keeps the top four bits and clears the 28 bits of the two sizes. Example: width 300 stores
    // 299 in bits 0 to 13.
    bits &= ~0x0FFFFFFFu;
    bits |= static_cast<std::uint32_t>(width - 1) & 0x3FFF;
    bits |= (static_cast<std::uint32_t>(height - 1) & 0x3FFF) << 14;
    for (int i = 0; i < 4; ++i)
        webp[21 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return webp;
}

Bytes png_one_bit(int width, int height) {
    const PngLayout layout{PNG_COLOR_TYPE_GRAY, 1};
    // One row of zero bytes, (width + 7) / 8 long (2 bytes for width 10), is shared by every row
    // pointer, so the image is all black.
    Bytes zeros(static_cast<std::size_t>(width + 7) / 8, 0);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height), zeros.data());
    Bytes out;
    if (!write_png_rows(&out, width, height, layout, rows.data(), nullptr, 0, nullptr, nullptr))
        throw std::runtime_error("cannot write the 1-bit PNG");
    return out;
}

Bytes png_layout_bytes(int width, int height, PngLayout layout) {
    const int channels = channels_of(layout.colour_type);
    // The largest sample of the bit depth, such as 15 for depth 4; 16-bit samples are composed
    // separately below.
    const std::uint32_t max = (1u << layout.bit_depth) - 1;
    // Bits per row rounded up to whole bytes. Example: width 3, three channels, depth 2 gives 18
    // bits, which rounds up to 3 bytes.
    const std::size_t row_bytes = (static_cast<std::size_t>(width) * channels * layout.bit_depth + 7) / 8;
    std::vector<Bytes> rows(static_cast<std::size_t>(height), Bytes(row_bytes, 0));
    for (int y = 0; y < height; ++y) {
        std::size_t bit = 0;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                std::uint32_t value = pattern_sample(x, y, c, max);
                if (layout.bit_depth == 16)  // a low byte unlike the high one
                    value = (pattern_sample(x, y, c, 255) << 8) | pattern_sample(y, x, c + 5, 255);
                // Packs each sample most significant bit first at a running bit position. Samples
                // below 8 bits share bytes, and 16-bit samples land high byte first.
                for (int b = layout.bit_depth - 1; b >= 0; --b, ++bit)
                    if (value >> b & 1)
                        rows[y][bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
            }
        }
    }
    std::vector<png_bytep> row_pointers;
    for (auto& row : rows)
        row_pointers.push_back(row.data());

    const bool palette = layout.colour_type == PNG_COLOR_TYPE_PALETTE;
    // One palette entry per index value, such as 16 for depth 4, each with its own colour and, for
    // transparency, its own alpha.
    const int palette_size = palette ? static_cast<int>(max) + 1 : 0;
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    for (int i = 0; i < palette_size; ++i) {
        colours.push_back(
            {static_cast<png_byte>(i * 53), static_cast<png_byte>(255 - i * 29), static_cast<png_byte>(i * i * 7)});
        alphas.push_back(static_cast<png_byte>(i * 97));
    }
    png_color_16 first{};
    if (layout.transparency && !palette) {
        // The first pixel's own samples, as rows[0] holds them.
        auto sample = [&](int c) {
            if (layout.bit_depth == 16)
                return static_cast<png_uint_16>(rows[0][2 * c] << 8 | rows[0][2 * c + 1]);
            return static_cast<png_uint_16>(pattern_sample(0, 0, c, max));
        };
        first.gray = sample(0);
        first.red = sample(0);
        first.green = sample(1);
        first.blue = sample(2);
    }
    Bytes out;
    if (!write_png_rows(&out, width, height, layout, row_pointers.data(), palette ? colours.data() : nullptr,
                        palette_size, layout.transparency && palette ? alphas.data() : nullptr,
                        layout.transparency && !palette ? &first : nullptr))
        throw std::runtime_error("cannot write the PNG layout");
    return out;
}

Bytes png_inflate_bomb(std::uint64_t inflated) {
    Bytes png(std::begin(PNG_SIGNATURE_BYTES), std::end(PNG_SIGNATURE_BYTES));
    const std::uint8_t header[13] = {0, 0, 0, 64, 0, 0, 0, 64, 8, 6, 0, 0, 0};
    append_chunk(png, "IHDR", header, sizeof header);

    // A full flush forgets all history, so each further megabyte of zeros
    // deflates to the same bytes: they are made once and repeated, and a
    // gigabyte takes milliseconds instead of seconds.
    constexpr uInt MEGABYTE = 1 << 20;
    // Input for every feed call: a megabyte of zeros, of which the last call uses only `rest`
    // bytes.
    const Bytes zeros(MEGABYTE, 0);
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("cannot start deflate");
    auto feed = [&](uInt size, int flush) {
        Bytes out;
        std::uint8_t buffer[1 << 14];
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = size;
        // Deflates into 16 KiB pieces until a piece comes back not full, which means deflate has
        // no more output for this call.
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        return out;
    };
    const std::uint64_t megabytes = inflated / MEGABYTE;
    const auto rest = static_cast<uInt>(inflated % MEGABYTE);
    // The first block opens the stream with the zlib header, so it differs from the blocks after
    // it.
    Bytes compressed = megabytes > 0 ? feed(MEGABYTE, Z_FULL_FLUSH) : Bytes{};
    if (megabytes > 1) {
        // Two more blocks are deflated and compared before the repeated block is copied. Example:
        // 3.5 MiB gives megabytes 3 and rest 512 KiB, so compressed holds the first block plus two
        // copies of the repeated one.
        const Bytes repeated = feed(MEGABYTE, Z_FULL_FLUSH);
        if (feed(MEGABYTE, Z_FULL_FLUSH) != repeated)
            throw std::runtime_error("deflate did not repeat itself");
        for (std::uint64_t i = 1; i < megabytes; ++i)
            compressed.insert(compressed.end(), repeated.begin(), repeated.end());
    }
    // Z_FINISH compresses the rest and ends the stream with an Adler-32 trailer, and that trailer
    // is overwritten below.
    const Bytes end = feed(rest, Z_FINISH);
    deflateEnd(&z);
    compressed.insert(compressed.end(), end.begin(), end.end());
    // The stream's checksum covers every byte, not only those deflate saw.
    const uLong megabyte_sum = adler32(1, zeros.data(), MEGABYTE);
    uLong sum = adler32(0, nullptr, 0);
    for (std::uint64_t i = 0; i < megabytes; ++i)
        sum = adler32_combine(sum, megabyte_sum, MEGABYTE);
    sum = adler32_combine(sum, adler32(1, zeros.data(), rest), rest);
    put_be32(compressed, compressed.size() - 4, static_cast<std::uint32_t>(sum));

    // In IDAT chunks of 64 KiB, as encoders split them.
    for (std::size_t at = 0; at < compressed.size(); at += 1 << 16)
        append_chunk(png, "IDAT", compressed.data() + at, std::min<std::size_t>(1 << 16, compressed.size() - at));
    // IEND carries no data, so its CRC covers only the type.
    append_chunk(png, "IEND", nullptr, 0);
    return png;
}

std::string as_string(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

Bytes as_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace kestrune::testing
