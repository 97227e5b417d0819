// Image handles: what an image element shows. A handle names its pixels
// once and for all, so the drawn texture can be cached under its id.
// Handles made from encoded bytes are keyed by their content: a view that
// builds an avatar from the same bytes every frame gets the same handle, so
// nothing is decoded, scaled or uploaded again.
#pragma once

#include <cstddef>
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

// Encoded bytes (PNG, JPEG...) or RGBA pixels. Copies of a handle share one
// source, one decoded image and one texture.
class ImageHandle {
  public:
    ImageHandle() = default;

    // Refers to bytes that live as long as the program (embedded images):
    // nothing is copied, and they are decoded on first use.
    static ImageHandle from_static(std::span<const std::uint8_t> encoded);
    // Decoded at once, through a bounded process-wide cache keyed by the
    // SHA-256 of the bytes: the same bytes give the same handle while they
    // stay in the cache. Bytes that are not an image give an empty handle,
    // which the view can replace with an icon.
    static ImageHandle from_bytes(std::span<const std::uint8_t> encoded);
    // Keeps the bytes and decodes them once, when the image is first laid
    // out or drawn: made when an image arrives (a friend's head), its
    // handle then names it for good, and an image never shown is never
    // decoded. Bytes that are not an image lay out and draw as an empty
    // handle does.
    static ImageHandle from_encoded(std::vector<std::uint8_t> encoded);
    static ImageHandle from_pixels(Pixels pixels);

    bool empty() const { return !source_; }
    // Unique per source for the life of the process (never reused).
    std::uint64_t id() const;
    // The encoded bytes it was made from (none for pixels).
    std::span<const std::uint8_t> encoded() const {
        return source_ ? source_->encoded : std::span<const std::uint8_t>();
    }
    // Decodes once; absent when the bytes are not an image.
    const Pixels* pixels() const;
    bool operator==(const ImageHandle& other) const { return source_ == other.source_; }

  private:
    class ByteCache;
    friend std::size_t image_cache_entries();

    struct Source {
        std::uint64_t id = 0;
        std::span<const std::uint8_t> encoded;
        std::vector<std::uint8_t> owned;  // from_encoded: what `encoded` views
        mutable std::once_flag decoded_once;
        mutable std::optional<Pixels> decoded;
    };
    std::shared_ptr<const Source> source_;
};

// The bounds of from_bytes' cache: the least recently asked entries go
// first when either is passed.
inline constexpr std::size_t IMAGE_CACHE_ENTRIES = 256;
inline constexpr std::size_t IMAGE_CACHE_PIXEL_BYTES = 64u << 20;
// Entries in from_bytes' cache now (undecodable bytes count too).
std::size_t image_cache_entries();

// Decodes encoded bytes into RGBA. Every image the toolkit shows is decoded
// here.
std::optional<Pixels> decode_image(std::span<const std::uint8_t> encoded);
// Images decoded by decode_image so far in the process (for tests and benchmarks).
std::uint64_t image_decodes();
// Scales to width x height: filtered, or nearest neighbour (sharp pixel art, QR codes).
Pixels resize_image(const Pixels& source, int width, int height, bool nearest);
// Every colour channel becomes 255 minus itself; alpha is kept.
Pixels invert_colours(Pixels pixels);

}  // namespace kestrune::ui::kit
