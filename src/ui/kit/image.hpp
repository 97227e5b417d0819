// Image handles: what an image element shows. A handle names its pixels
// once and for all, so the drawn texture can be cached under its id.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune::ui::kit {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width*height*4, rows top to bottom
};

// Encoded bytes (PNG, JPEG...) decoded on first use, or RGBA pixels. Copies
// of a handle share one source, one decoded image and one texture.
class ImageHandle {
  public:
    ImageHandle() = default;

    // Refers to bytes that live as long as the program (embedded images):
    // nothing is copied.
    static ImageHandle from_static(std::span<const std::uint8_t> encoded);
    static ImageHandle from_bytes(std::vector<std::uint8_t> encoded);
    static ImageHandle from_pixels(Pixels pixels);

    bool empty() const { return !source_; }
    // Unique per source for the life of the process (never reused).
    std::uint64_t id() const;
    // Decodes once; absent when the bytes are not an image.
    const Pixels* pixels() const;
    bool operator==(const ImageHandle& other) const { return source_ == other.source_; }

  private:
    struct Source {
        std::uint64_t id = 0;
        std::span<const std::uint8_t> encoded;
        std::vector<std::uint8_t> owned;
        mutable std::once_flag decoded_once;
        mutable std::optional<Pixels> decoded;
    };
    std::shared_ptr<const Source> source_;
};

// Decodes encoded bytes into RGBA.
std::optional<Pixels> decode_image(std::span<const std::uint8_t> encoded);
// Scales to width x height: filtered, or nearest neighbour (sharp pixel art, QR codes).
Pixels resize_image(const Pixels& source, int width, int height, bool nearest);
// Every colour channel becomes 255 minus itself; alpha is kept.
Pixels invert_colours(Pixels pixels);

}  // namespace kestrune::ui::kit
