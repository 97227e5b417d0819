// Image handles: what an image element shows. A handle names its pixels
// once and for all, so the drawn texture can be cached under its id.
// Handles made from encoded bytes are keyed by their content: a view that
// builds an avatar from the same bytes every frame gets the same handle, so
// nothing is decoded, scaled or uploaded again.
//
// Pictures decoded on demand live in a picture store bounded in bytes, not
// in their handles: a page of heads or icons costs what is on screen, the
// least recently drawn go first, and a picture that comes back into view is
// decoded again from what its handle keeps (bytes, a file).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "imaging/imaging.hpp"

namespace kestrune::ui::kit {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width*height*4, rows top to bottom
};

// Decoded pictures by key (a handle's id), bounded in bytes: each one
// found or kept counts as drawn, and the least recently drawn leave first.
// Any thread.
class PictureStore {
  public:
    explicit PictureStore(std::size_t max_bytes);
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    // The pixels under the key, now the most recently drawn; nothing once
    // they were let go.
    std::shared_ptr<const Pixels> find(std::uint64_t key);
    // Keeps the pixels under the key (replacing what was there) and lets
    // the least recently drawn go until the store is within its bound. A
    // picture larger than the whole bound is handed back but not kept.
    std::shared_ptr<const Pixels> insert(std::uint64_t key, Pixels pixels);
    void erase(std::uint64_t key);
    // Whether the key's pixels are kept, without counting as drawn.
    bool contains(std::uint64_t key) const;

    std::size_t bytes() const;
    std::size_t entries() const;
    std::size_t max_bytes() const { return max_bytes_; }

  private:
    struct Entry {
        std::uint64_t key;
        std::shared_ptr<const Pixels> pixels;
    };
    const std::size_t max_bytes_;
    mutable std::mutex mutex_;
    std::list<Entry> order_;  // most recently drawn first
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;
};

// Room for a few hundred heads and icons at their kinds' sizes, and the
// library's previews on screen.
inline constexpr std::size_t PICTURE_STORE_BYTES = 32u << 20;
// The process's store, which every handle decoded on demand uses unless
// given another.
std::shared_ptr<PictureStore> picture_store();

// Encoded bytes (PNG, JPEG...) or RGBA pixels. Copies of a handle share one
// source, one decoded image and one texture.
class ImageHandle {
  public:
    // Makes the pixels again after the store let them go; nothing when
    // there is no picture (remembered: it is not asked again).
    using Loader = std::function<std::optional<Pixels>()>;

    ImageHandle() = default;

    // Refers to bytes that live as long as the program (embedded images):
    // nothing is copied, and they are decoded on first use.
    static ImageHandle from_static(std::span<const std::uint8_t> encoded);
    // Decoded at once, through a bounded process-wide cache keyed by the
    // SHA-256 of the bytes: the same bytes give the same handle while they
    // stay in the cache. Bytes that are not an image give an empty handle,
    // which the view can replace with an icon.
    static ImageHandle from_bytes(std::span<const std::uint8_t> encoded);
    // Keeps the bytes and decodes them when the image is laid out or drawn
    // (again, once the store let the pixels go): made when an image arrives
    // (a friend's head), its handle then names it for good, and an image
    // never shown is never decoded. Bytes that are not an image lay out and
    // draw as an empty handle does. With a kind, decoded within its bounds.
    static ImageHandle from_encoded(std::vector<std::uint8_t> encoded);
    static ImageHandle from_encoded(std::vector<std::uint8_t> encoded, imaging::PictureKind kind);
    // Owns its pixels for as long as it lives.
    static ImageHandle from_pixels(Pixels pixels);
    // Pixels made by `load` when first laid out or drawn, kept in `store`,
    // and made again when they come back into view after the store let them
    // go. `load` runs on the thread that asks, without any lock held.
    static ImageHandle from_loader(Loader load, std::shared_ptr<PictureStore> store = picture_store());
    // Pixels made elsewhere, off the window's thread (a file read and
    // decoded by a job): while they are not in `store`, the first ask calls
    // `request` (once, on the asking thread, without any lock held) and
    // finds nothing; keep() hands them over, and once the store let them go
    // the next ask requests them again. One never handed over (it could not
    // be made) is not requested again.
    static ImageHandle from_request(std::function<void()> request,
                                    std::shared_ptr<PictureStore> store = picture_store());

    bool empty() const { return !source_; }
    // Unique per source for the life of the process (never reused).
    std::uint64_t id() const;
    // The encoded bytes it was made from (none for pixels).
    std::span<const std::uint8_t> encoded() const {
        return source_ ? source_->encoded : std::span<const std::uint8_t>();
    }
    // Decodes when not in the store; absent when the bytes are not an image.
    std::shared_ptr<const Pixels> pixels() const;
    // Hands over pixels already made (on a worker thread, say) so that the
    // first draw does not make them again.
    void keep(Pixels pixels) const;
    // Whether the pixels are in hand now, without making or requesting them.
    bool ready() const;
    bool operator==(const ImageHandle& other) const { return source_ == other.source_; }

  private:
    class ByteCache;
    friend std::size_t image_cache_entries();

    struct Source {
        std::uint64_t id = 0;
        std::span<const std::uint8_t> encoded;
        std::vector<std::uint8_t> owned;  // from_encoded: what `encoded` views
        std::optional<imaging::PictureKind> kind;
        Loader load;                                 // from_loader
        std::function<void()> request;               // from_request
        mutable std::atomic<bool> requested{false};  // from_request: asked, not handed over yet
        std::shared_ptr<const Pixels> own_pixels;    // from_pixels
        std::shared_ptr<PictureStore> store;         // everything else
        mutable std::atomic<bool> failed{false};     // nothing to decode: not tried again

        ~Source();
    };
    static ImageHandle on_demand(std::shared_ptr<Source> source);
    std::shared_ptr<const Source> source_;
};

// The bounds of from_bytes' cache: the least recently asked entries go
// first when either is passed.
inline constexpr std::size_t IMAGE_CACHE_ENTRIES = 256;
inline constexpr std::size_t IMAGE_CACHE_PIXEL_BYTES = 64u << 20;
// Entries in from_bytes' cache now (undecodable bytes count too).
std::size_t image_cache_entries();

// Decodes encoded bytes into RGBA. Every image the toolkit shows is decoded
// here; with a kind, within its bounds.
std::optional<Pixels> decode_image(std::span<const std::uint8_t> encoded);
std::optional<Pixels> decode_image(std::span<const std::uint8_t> encoded, imaging::PictureKind kind);
// Images decoded by decode_image so far in the process (for tests and benchmarks).
std::uint64_t image_decodes();
// Scales to width x height: filtered, or nearest neighbour (sharp pixel art, QR codes).
Pixels resize_image(const Pixels& source, int width, int height, bool nearest);
// Every colour channel becomes 255 minus itself; alpha is kept.
Pixels invert_colours(Pixels pixels);

}  // namespace kestrune::ui::kit
