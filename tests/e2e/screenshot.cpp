/*
 * Captures a window's pixels by running xwd into a scratch file, reading the file back and
 * decoding it into an RGBA Screenshot. parse_xwd checks the header against the one layout it
 * decodes and bounds the pixel area before it reads any pixel. It then turns each pixel into 8-bit
 * channels through the header's colour masks. The Screenshot answers single-pixel probes, counts
 * distinct colours and saves itself as a PNG through the UI runtime's image writer.
 */
#include "screenshot.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "support/window_probe.hpp"
#include "ui/runtime/runtime.hpp"

namespace kestrune::testing {

namespace {

// The xwd header is 25 big-endian 32-bit fields, whatever the pixels' order
// (prefixed: <endian.h> has a BYTE_ORDER macro).
enum Field {
    // Each value is the field's index; its byte offset is four times that, so the width sits at
    // bytes 16 to 19.
    F_HEADER_SIZE = 0,
    F_FILE_VERSION = 1,
    F_PIXMAP_FORMAT = 2,
    F_WIDTH = 4,
    F_HEIGHT = 5,
    F_BYTE_ORDER = 7,
    F_BITS_PER_PIXEL = 11,
    F_BYTES_PER_LINE = 12,
    F_RED_MASK = 14,
    F_GREEN_MASK = 15,
    F_BLUE_MASK = 16,
    F_NCOLORS = 19,
    F_FIELD_COUNT = 25,
};

constexpr std::uint32_t XWD_VERSION = 7;
constexpr std::uint32_t Z_PIXMAP = 2;
// Each colour map entry after the header takes this many bytes; the entries are skipped, not read.
constexpr std::size_t COLOUR_ENTRY_SIZE = 12;

// Reads four bytes from `at`, most significant first; callers keep at + 4 within the string.
std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

int channel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0)
        return 0;
    // Shifts the masked bits down and scales them to 0..255. Mask 0x0000F800 with pixel 0x0000A800
    // gives value 21 and top 31, so 21 * 255 / 31 = 172.
    std::uint32_t value = (pixel & mask) >> std::countr_zero(mask);
    std::uint32_t top = mask >> std::countr_zero(mask);
    return static_cast<int>(value * 255 / top);
}

// The pixels of an xwd file; nothing for a layout this reader does not know.
std::optional<Screenshot> parse_xwd(const std::string& bytes) {
    if (bytes.size() < F_FIELD_COUNT * 4)
        return std::nullopt;
    auto field = [&](Field f) { return big_endian(bytes, static_cast<std::size_t>(f) * 4); };
    const std::uint32_t bpp = field(F_BITS_PER_PIXEL);
    if (field(F_FILE_VERSION) != XWD_VERSION || field(F_PIXMAP_FORMAT) != Z_PIXMAP || (bpp != 32 && bpp != 24))
        return std::nullopt;
    const std::uint64_t width = field(F_WIDTH), height = field(F_HEIGHT), stride = field(F_BYTES_PER_LINE);
    // Pixels begin after the header and the colour map; 64-bit sums keep a huge field from
    // wrapping past the size check below.
    const std::uint64_t start =
        std::uint64_t{field(F_HEADER_SIZE)} + std::uint64_t{field(F_NCOLORS)} * COLOUR_ENTRY_SIZE;
    const std::uint64_t step = bpp / 8;
    // Every row must hold width pixels and all rows must lie inside the file, so the loop below
    // never reads past the end.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || stride < width * step ||
        start + stride * height > bytes.size())
        return std::nullopt;
    // Byte order 1 puts each pixel's most significant byte first; any other value is read least
    // significant first.
    const bool most_first = field(F_BYTE_ORDER) == 1;
    const std::uint32_t red = field(F_RED_MASK), green = field(F_GREEN_MASK), blue = field(F_BLUE_MASK);
    Screenshot shot;
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    shot.rgba.resize(width * height * 4);
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x) {
            const std::size_t at = start + y * stride + x * step;
            std::uint32_t pixel = 0;
            for (std::uint64_t i = 0; i < step; ++i) {
                const std::uint32_t byte = static_cast<unsigned char>(bytes[at + i]);
                // With step 3 and bytes 12 34 56, most-first gives 0x123456 and least-first gives
                // 0x563412.
                pixel |= most_first ? byte << (8 * (step - 1 - i)) : byte << (8 * i);
            }
            std::uint8_t* out = &shot.rgba[(y * width + x) * 4];
            out[0] = static_cast<std::uint8_t>(channel(pixel, red));
            out[1] = static_cast<std::uint8_t>(channel(pixel, green));
            out[2] = static_cast<std::uint8_t>(channel(pixel, blue));
            out[3] = 255;
        }
    return shot;
}

}  // namespace

Pixel Screenshot::at(int x, int y) const {
    // Coordinates outside the image read the nearest edge pixel: (-5, 3) reads (0, 3).
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return Pixel{p[0], p[1], p[2]};
}

std::size_t Screenshot::colour_count() const {
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        colours.insert(std::uint32_t{rgba[i]} << 16 | std::uint32_t{rgba[i + 1]} << 8 | rgba[i + 2]);
    return colours.size();
}

bool Screenshot::write_png(const std::filesystem::path& path) const {
    ui::Image image{width, height, rgba};
    return static_cast<bool>(ui::write_png(path.string(), image));
}

std::optional<Screenshot> capture_window(const std::string& window_id, const std::filesystem::path& scratch) {
    if (window_id.empty())
        return std::nullopt;
    // The command's result is not checked: a failed run shows up as a missing or unreadable
    // scratch file.
    run_command(fmt::format("xwd -silent -id {} -out '{}' 2>/dev/null", window_id, scratch.string()));
    auto bytes = read_file(scratch);
    std::error_code ignored;
    // The scratch file goes whether or not it was read; a failed removal is ignored.
    std::filesystem::remove(scratch, ignored);
    return bytes ? parse_xwd(*bytes) : std::nullopt;
}

}  // namespace kestrune::testing
