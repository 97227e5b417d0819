/*
 * Implements image handles and the two caches behind them. A handle is a shared pointer to a
 * Source that holds either its pixels or what it can rebuild them from: static or owned bytes, a
 * loader, or a request callback. pixels() first looks in the source's PictureStore, then decodes,
 * loads or requests, and keeps the result there under the source's id. PictureStore is an LRU list
 * plus a hash index under one mutex, bounded in bytes, and a Source erases its id from it when the
 * last handle goes. from_bytes goes through ByteCache, a second LRU keyed by SHA-256 that decodes
 * eagerly and is bounded by entry count and pixel bytes.
 */
#include "ui/kit/image.hpp"

#include "imaging/imaging.hpp"

#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <list>
#include <unordered_map>

namespace kestrune::ui::kit {

namespace {

// The pre-increment makes the first id 1, leaving 0 for the empty handle in id(). The counter is
// atomic, so handles made on any thread get distinct ids.
std::uint64_t next_image_id() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

using Digest = std::array<std::uint8_t, 32>;

// One-shot OpenSSL digest; the written length is not read back because a SHA-256 digest always
// fills the 32-byte array.
Digest sha256(std::span<const std::uint8_t> bytes) {
    Digest d{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), d.data(), &length, EVP_sha256(), nullptr);
    return d;
}

struct DigestHash {
    // The digest is already evenly spread, so its first size_t's worth of bytes serves directly as
    // the bucket hash.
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

    // The bytes are hashed before locking, so the mutex covers only the list and index work. On a
    // hit, splice moves the entry to the front in constant time, and the index iterator stays
    // valid.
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
        // When decoding fails, made stays empty and is still stored below, so the same undecodable
        // bytes are not decoded again while their entry is cached.
        if (auto pixels = decode_image(encoded))
            made = from_pixels(std::move(*pixels));
        std::lock_guard lock(mutex_);
        // Checked again after relocking: a racing thread may have stored these bytes meanwhile,
        // and returning its handle keeps one handle per content.
        if (auto it = index_.find(digest); it != index_.end())
            return it->second->handle;
        // Here a non-empty made can only come from from_pixels, so own_pixels is set whenever
        // source_ is.
        std::size_t bytes = made.source_ ? made.source_->own_pixels->rgba.size() : 0;
        order_.push_front(Entry{digest, made, bytes});
        index_.emplace(digest, order_.begin());
        pixel_bytes_ += bytes;
        // Evicts from the back until both bounds hold, but never the entry just added: a single
        // picture larger than the 64 MiB bound stays as the only entry.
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
    // pixel_bytes is stored so that eviction subtracts exactly what the insert added.
    struct Entry {
        Digest digest;
        ImageHandle handle;  // empty: the bytes are not an image
        std::size_t pixel_bytes;
    };
    std::mutex mutex_;
    std::list<Entry> order_;
    // List iterators survive splices and erases of other entries, which is what keeps this index
    // correct.
    std::unordered_map<Digest, std::list<Entry>::iterator, DigestHash> index_;
    std::size_t pixel_bytes_ = 0;
};

std::size_t image_cache_entries() {
    return ImageHandle::ByteCache::instance().entries();
}

// ---------------------------------------------------------------------------
// Picture store

PictureStore::PictureStore(std::size_t max_bytes) : max_bytes_(max_bytes) {}

// A hit moves the entry to the front, so each find counts as a draw for eviction.
std::shared_ptr<const Pixels> PictureStore::find(std::uint64_t key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end())
        return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->pixels;
}

// The shared copy is made before taking the lock, so moving the pixels into it happens outside the
// mutex.
std::shared_ptr<const Pixels> PictureStore::insert(std::uint64_t key, Pixels pixels) {
    auto kept = std::make_shared<const Pixels>(std::move(pixels));
    const std::size_t size = kept->rgba.size();
    std::lock_guard lock(mutex_);
    // A replaced entry is removed first, so bytes_ stays the exact sum of the kept sizes.
    if (auto it = index_.find(key); it != index_.end()) {
        bytes_ -= it->second->pixels->rgba.size();
        order_.erase(it->second);
        index_.erase(it);
    }
    // By this point any old entry under the key is gone. The caller still gets the pixels for this
    // draw, but the next ask decodes again.
    if (size > max_bytes_)
        return kept;
    order_.push_front(Entry{key, kept});
    index_.emplace(key, order_.begin());
    bytes_ += size;
    // The new entry is at the front and no larger than the bound, so the loop empties the back and
    // stops before reaching it.
    while (bytes_ > max_bytes_) {
        bytes_ -= order_.back().pixels->rgba.size();
        index_.erase(order_.back().key);
        order_.pop_back();
    }
    return kept;
}

void PictureStore::erase(std::uint64_t key) {
    // Declared before the lock_guard, so it is destroyed after the mutex is released; freeing the
    // last reference to large pixels does not hold the lock.
    std::shared_ptr<const Pixels> gone;  // freed outside the lock
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end())
        return;
    bytes_ -= it->second->pixels->rgba.size();
    gone = std::move(it->second->pixels);
    order_.erase(it->second);
    index_.erase(it);
}

// Unlike find, this does not splice, so checking readiness does not keep a picture in the store.
bool PictureStore::contains(std::uint64_t key) const {
    std::lock_guard lock(mutex_);
    return index_.contains(key);
}

std::size_t PictureStore::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t PictureStore::entries() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

std::shared_ptr<PictureStore> picture_store() {
    // Never torn down: handles held by threads that outlive main still
    // leave it when they go.
    static auto* store = new std::shared_ptr<PictureStore>(std::make_shared<PictureStore>(PICTURE_STORE_BYTES));
    // Each caller gets its own shared_ptr copy, which keeps the store alive as long as that caller
    // holds it.
    return *store;
}

// ---------------------------------------------------------------------------
// Handles

ImageHandle::Source::~Source() {
    // The store is null for from_pixels sources, which keep their pixels themselves.
    if (store)
        store->erase(id);
}

// Every lazily made source gets a fresh id here and falls back to the process store when none was
// given.
ImageHandle ImageHandle::on_demand(std::shared_ptr<Source> source) {
    source->id = next_image_id();
    if (!source->store)
        source->store = picture_store();
    ImageHandle h;
    h.source_ = std::move(source);
    return h;
}

ImageHandle ImageHandle::from_static(std::span<const std::uint8_t> encoded) {
    auto source = std::make_shared<Source>();
    source->encoded = encoded;
    return on_demand(std::move(source));
}

ImageHandle ImageHandle::from_encoded(std::vector<std::uint8_t> encoded) {
    auto source = std::make_shared<Source>();
    source->owned = std::move(encoded);
    // The span views the vector inside the Source; the Source lives behind a shared_ptr and is
    // never moved, so the span stays valid.
    source->encoded = source->owned;
    return on_demand(std::move(source));
}

ImageHandle ImageHandle::from_encoded(std::vector<std::uint8_t> encoded, imaging::PictureKind kind) {
    auto source = std::make_shared<Source>();
    source->owned = std::move(encoded);
    source->encoded = source->owned;
    source->kind = kind;
    return on_demand(std::move(source));
}

ImageHandle ImageHandle::from_loader(Loader load, std::shared_ptr<PictureStore> store) {
    auto source = std::make_shared<Source>();
    source->load = std::move(load);
    source->store = std::move(store);
    return on_demand(std::move(source));
}

ImageHandle ImageHandle::from_request(std::function<void()> request, std::shared_ptr<PictureStore> store) {
    auto source = std::make_shared<Source>();
    source->request = std::move(request);
    source->store = std::move(store);
    return on_demand(std::move(source));
}

ImageHandle ImageHandle::from_bytes(std::span<const std::uint8_t> encoded) {
    return ByteCache::instance().get(encoded);
}

// No store is set: these pixels live exactly as long as the source does.
ImageHandle ImageHandle::from_pixels(Pixels pixels) {
    auto source = std::make_shared<Source>();
    source->id = next_image_id();
    source->own_pixels = std::make_shared<const Pixels>(std::move(pixels));
    ImageHandle h;
    h.source_ = std::move(source);
    return h;
}

std::uint64_t ImageHandle::id() const {
    return source_ ? source_->id : 0;
}

// The checks run in this order: owned pixels, then the store, then the remembered failure, then a
// request, and last a load or decode. Only the last step does real work, and its result goes back
// into the store under the source's id.
std::shared_ptr<const Pixels> ImageHandle::pixels() const {
    if (!source_)
        return nullptr;
    const Source& s = *source_;
    if (s.own_pixels)
        return s.own_pixels;
    if (auto kept = s.store->find(s.id))
        return kept;
    // Bytes that were not a picture once are not one the next frame.
    if (s.failed.load())
        return nullptr;
    if (s.request) {
        // exchange lets exactly one asker call request; every later ask finds nothing until keep()
        // clears the flag.
        if (!s.requested.exchange(true))
            s.request();
        return nullptr;
    }
    // A loader comes first, then decoding bounded by the picture kind, and last plain decoding of
    // the bytes.
    std::optional<Pixels> made = s.load   ? s.load()
                                 : s.kind ? decode_image(s.encoded, *s.kind)
                                          : decode_image(s.encoded);
    // A loader that returns nothing is remembered as a failure too, so it is not run again on each
    // frame.
    if (!made) {
        s.failed.store(true);
        return nullptr;
    }
    // insert hands the pixels back even when they are too large to keep, so this draw still gets
    // them.
    return s.store->insert(s.id, std::move(*made));
}

void ImageHandle::keep(Pixels pixels) const {
    // Empty handles and from_pixels handles have no store, so there is nothing to hand over to.
    if (!source_ || !source_->store)
        return;
    source_->store->insert(source_->id, std::move(pixels));
    // After the insert: an ask in between finds the pixels, not a second
    // request.
    source_->requested.store(false);
}

bool ImageHandle::ready() const {
    if (!source_)
        return false;
    // Uses contains rather than find, so asking does not count as a draw.
    return source_->own_pixels || source_->store->contains(source_->id);
}

namespace {
std::atomic<std::uint64_t> decodes{0};
}  // namespace

std::uint64_t image_decodes() {
    return decodes.load();
}

namespace {
// Moves the decoded buffer into the kit's Pixels; a failed result becomes nullopt.
std::optional<Pixels> to_kit(Result<imaging::Pixels> decoded) {
    if (!decoded)
        return std::nullopt;
    return Pixels{decoded->width, decoded->height, std::move(decoded->rgba)};
}
}  // namespace

std::optional<Pixels> decode_image(std::span<const std::uint8_t> encoded) {
    ++decodes;
    // One decoder for everything that is drawn: it knows the formats we
    // accept and refuses oversized images before taking their memory.
    return to_kit(imaging::decode_image(encoded));
}

std::optional<Pixels> decode_image(std::span<const std::uint8_t> encoded, imaging::PictureKind kind) {
    ++decodes;
    return to_kit(imaging::decode_picture(encoded, kind));
}

Pixels resize_image(const Pixels& source, int width, int height, bool nearest) {
    Pixels out;
    out.width = width;
    out.height = height;
    // The buffer is sized first, so an empty source gives a fully transparent image of the asked
    // size.
    out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0)
        return out;
    // Same size: the pixels are copied rather than run through a scaler.
    if (width == source.width && height == source.height) {
        out.rgba = source.rgba;
        return out;
    }
    if (nearest) {
        auto scaled = imaging::resize_nearest(imaging::Pixels{source.width, source.height, source.rgba}, width, height);
        out.rgba = std::move(scaled.rgba);
        return out;
    }
    auto scaled = imaging::resize_filtered(imaging::Pixels{source.width, source.height, source.rgba}, width, height);
    out.rgba = std::move(scaled.rgba);
    return out;
}

Pixels invert_colours(Pixels pixels) {
    // i + 3 < size stops at whole pixels, so any trailing partial pixel is left as it is.
    for (std::size_t i = 0; i + 3 < pixels.rgba.size(); i += 4) {
        pixels.rgba[i] = 255 - pixels.rgba[i];
        pixels.rgba[i + 1] = 255 - pixels.rgba[i + 1];
        pixels.rgba[i + 2] = 255 - pixels.rgba[i + 2];
    }
    return pixels;
}

}  // namespace kestrune::ui::kit
