#include "ui/kit/image.hpp"

#include "imaging/imaging.hpp"

#include <openssl/evp.h>
#include <stb/stb_image_resize.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <list>
#include <unordered_map>

namespace kestrune::ui::kit {

namespace {

std::uint64_t next_image_id() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::span<const std::uint8_t> bytes) {
    Digest d{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), d.data(), &length, EVP_sha256(), nullptr);
    return d;
}

struct DigestHash {
    std::size_t operator()(const Digest& d) const {
        std::size_t h;
        std::memcpy(&h, d.data(), sizeof h);
        return h;
    }
};

}  // namespace

// Least recently asked first out; an entry's handle stays valid for whoever
// holds it after it leaves the cache.
class ImageHandle::ByteCache {
  public:
    static ByteCache& instance() {
        static ByteCache cache;
        return cache;
    }

    ImageHandle get(std::span<const std::uint8_t> encoded) {
        Digest digest = sha256(encoded);
        {
            std::lock_guard lock(mutex_);
            if (auto it = index_.find(digest); it != index_.end()) {
                order_.splice(order_.begin(), order_, it->second);
                return it->second->handle;
            }
        }
        // Decoded outside the lock; a racing decoder of the same bytes loses.
        ImageHandle made;
        if (auto pixels = decode_image(encoded))
            made = from_pixels(std::move(*pixels));
        std::lock_guard lock(mutex_);
        if (auto it = index_.find(digest); it != index_.end())
            return it->second->handle;
        std::size_t bytes = made.source_ ? made.source_->decoded->rgba.size() : 0;
        order_.push_front(Entry{digest, made, bytes});
        index_.emplace(digest, order_.begin());
        pixel_bytes_ += bytes;
        while (order_.size() > 1 && (order_.size() > IMAGE_CACHE_ENTRIES || pixel_bytes_ > IMAGE_CACHE_PIXEL_BYTES)) {
            pixel_bytes_ -= order_.back().pixel_bytes;
            index_.erase(order_.back().digest);
            order_.pop_back();
        }
        return made;
    }

    std::size_t entries() {
        std::lock_guard lock(mutex_);
        return order_.size();
    }

  private:
    struct Entry {
        Digest digest;
        ImageHandle handle;  // empty: the bytes are not an image
        std::size_t pixel_bytes;
    };
    std::mutex mutex_;
    std::list<Entry> order_;
    std::unordered_map<Digest, std::list<Entry>::iterator, DigestHash> index_;
    std::size_t pixel_bytes_ = 0;
};

std::size_t image_cache_entries() {
    return ImageHandle::ByteCache::instance().entries();
}

ImageHandle ImageHandle::from_static(std::span<const std::uint8_t> encoded) {
    auto source = std::make_shared<Source>();
    source->id = next_image_id();
    source->encoded = encoded;
    ImageHandle h;
    h.source_ = std::move(source);
    return h;
}

ImageHandle ImageHandle::from_encoded(std::vector<std::uint8_t> encoded) {
    auto source = std::make_shared<Source>();
    source->id = next_image_id();
    source->owned = std::move(encoded);
    source->encoded = source->owned;
    ImageHandle h;
    h.source_ = std::move(source);
    return h;
}

ImageHandle ImageHandle::from_bytes(std::span<const std::uint8_t> encoded) {
    return ByteCache::instance().get(encoded);
}

ImageHandle ImageHandle::from_pixels(Pixels pixels) {
    auto source = std::make_shared<Source>();
    source->id = next_image_id();
    std::call_once(source->decoded_once, [&] { source->decoded = std::move(pixels); });
    ImageHandle h;
    h.source_ = std::move(source);
    return h;
}

std::uint64_t ImageHandle::id() const {
    return source_ ? source_->id : 0;
}

const Pixels* ImageHandle::pixels() const {
    if (!source_)
        return nullptr;
    std::call_once(source_->decoded_once, [&] { source_->decoded = decode_image(source_->encoded); });
    return source_->decoded ? &*source_->decoded : nullptr;
}

namespace {
std::atomic<std::uint64_t> decodes{0};
}  // namespace

std::uint64_t image_decodes() {
    return decodes.load();
}

std::optional<Pixels> decode_image(std::span<const std::uint8_t> encoded) {
    ++decodes;
    // One decoder for everything that is drawn: it knows the formats we
    // accept and refuses oversized images before taking their memory.
    auto decoded = imaging::decode_image(encoded);
    if (!decoded)
        return std::nullopt;
    return Pixels{decoded->width, decoded->height, std::move(decoded->rgba)};
}

Pixels resize_image(const Pixels& source, int width, int height, bool nearest) {
    Pixels out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0)
        return out;
    if (width == source.width && height == source.height) {
        out.rgba = source.rgba;
        return out;
    }
    if (nearest) {
        auto scaled = imaging::resize_nearest(imaging::Pixels{source.width, source.height, source.rgba}, width, height);
        out.rgba = std::move(scaled.rgba);
        return out;
    }
    // Alpha-aware so transparent edges do not darken when shrunk.
    stbir_resize_uint8_generic(source.rgba.data(), source.width, source.height, 0, out.rgba.data(), width, height, 0, 4,
                               3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_SRGB, nullptr);
    return out;
}

Pixels invert_colours(Pixels pixels) {
    for (std::size_t i = 0; i + 3 < pixels.rgba.size(); i += 4) {
        pixels.rgba[i] = 255 - pixels.rgba[i];
        pixels.rgba[i + 1] = 255 - pixels.rgba[i + 1];
        pixels.rgba[i + 2] = 255 - pixels.rgba[i + 2];
    }
    return pixels;
}

}  // namespace kestrune::ui::kit
