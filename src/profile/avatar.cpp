// Avatars: the head image of a player from the public services, kept for
// 600 s in <data folder>/avatars so the launcher asks at most once per player
// in that time, and used stale when the network is down.
#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "logger/logger.hpp"
#include "profile/profile.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::array<char, 4> PNG_SIGNATURE = {'\x89', 'P', 'N', 'G'};

bool starts_with_png_signature(std::string_view bytes) {
    return bytes.size() >= PNG_SIGNATURE.size() &&
           std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), bytes.begin());
}

// Younger than the cache age and not from the future. An unreadable time counts as stale.
bool is_fresh(const fs::path& file) {
    std::error_code ec;
    auto written = fs::last_write_time(file, ec);
    if (ec)
        return false;
    auto age = std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::now() - written);
    return age.count() >= 0 && age < AVATAR_CACHE_AGE;
}

// One source: a PNG that arrived whole with a success status, else nothing.
std::optional<std::string> download_png(const std::string& url) {
    net::HttpRequest request;
    request.url = url;
    request.headers = {{"Cache-Control", "no-cache"}};
    request.timeout = AVATAR_TIMEOUT;
    request.connect_timeout = AVATAR_TIMEOUT;
    request.max_body_bytes = AVATAR_MAX_BYTES;
    auto response = net::send(request);
    if (!response || !response->is_success() || !starts_with_png_signature(response->body))
        return std::nullopt;
    return std::move(response->body);
}

}  // namespace

bool is_player_uuid(std::string_view text) {
    auto all_hex = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return hex_value(c) >= 0; });
    };
    if (text.size() == 32)
        return all_hex(text);
    if (text.size() != 36)
        return false;
    for (size_t dash : {8, 13, 18, 23}) {
        if (text[dash] != '-')
            return false;
    }
    return all_hex(text.substr(0, 8)) && all_hex(text.substr(9, 4)) && all_hex(text.substr(14, 4)) &&
           all_hex(text.substr(19, 4)) && all_hex(text.substr(24));
}

std::optional<fs::path> avatar_cache_path(const fs::path& data_folder, std::string_view uuid) {
    if (!is_player_uuid(uuid))
        return std::nullopt;
    return data_folder / "avatars" / fmt::format("{}.png", uuid);
}

std::optional<PlayerAvatar> fetch_avatar(const std::string& uuid,
                                         const std::string& name,
                                         const net::Endpoints& endpoints,
                                         const fs::path& data_folder) {
    auto to_avatar = [&](const std::string& png) { return PlayerAvatar{uuid, Bytes(png.begin(), png.end())}; };

    // Friend uuids come from social frames and, after a failed lookup, are a
    // typed name: only a real uuid may name a file.
    std::optional<fs::path> cache = avatar_cache_path(data_folder, uuid);
    std::optional<std::string> fallback;
    if (cache) {
        ensure_dir(cache->parent_path());
        // Read by a background worker of a few: anything at the name but a
        // head-sized regular file is a miss, never a wait or a huge read.
        FileRefusal why = FileRefusal::None;
        auto cached = read_small_file(*cache, AVATAR_MAX_BYTES, why);
        if (!cached && why != FileRefusal::Missing && first_notice(cache->string()))
            log("DEBUG", fmt::format("[Avatar] Cached head unusable, fetching it again: {}", cached.error()));
        if (cached && starts_with_png_signature(*cached)) {
            if (is_fresh(*cache))
                return to_avatar(*cached);
            fallback = std::move(cached).value();
        }
    }

    std::string bare = uuid;
    std::erase(bare, '-');
    const std::string sources[] = {
        fmt::format("{}/avatar/{}/32", endpoints.avatars, net::url_encode(bare)),
        fmt::format("{}/helm/{}/32.png", endpoints.skins, net::url_encode(name)),
    };
    for (const auto& url : sources) {
        if (auto png = download_png(url)) {
            // The first PNG that arrives replaces whatever is at the cache's
            // name, a folder too, or the cache would miss for good; a cache
            // that cannot be written only costs a download next time.
            if (cache)
                (void)write_file_atomic_over_folder(*cache, *png);
            return to_avatar(*png);
        }
    }
    if (fallback)
        return to_avatar(*fallback);
    return std::nullopt;
}

}  // namespace kestrune
