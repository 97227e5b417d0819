// The player's appearance at the outside services: the game profile with its
// capes, skin upload and reset, cape equip and hide, any player's skin by
// name, cape previews, and the 32-pixel head images (avatars) with their
// small disk cache. Every call blocks; the application core runs each in a
// job and wraps its result in that job's message.
//
// Index:
//   profile service   fetch_game_profile, upload_skin, reset_skin, equip_cape, hide_cape
//   public images     download_player_skin, fetch_cape_preview
//   avatars           is_player_uuid, avatar_cache_path, fetch_avatar
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/endpoints.hpp"
#include "net/http.hpp"
#include "records/profile.hpp"
#include "skin_library/skin_library.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// Profile service: every call sends "Authorization: Bearer <token>", the
// session's game access token as the caller copied it.

// GET /minecraft/profile. A profile without "capes" has an empty cape list.
Result<MojangProfile> fetch_game_profile(const std::string& token, const net::Endpoints& endpoints);

// The multipart upload: "variant" ("slim" or "classic") first, then "file" as
// skin.png, image/png. Built apart so its order can be checked.
net::HttpRequest skin_upload_request(const std::string& token,
                                     const Bytes& png,
                                     bool slim,
                                     const net::Endpoints& endpoints);
Status upload_skin(const std::string& token, const Bytes& png, bool slim, const net::Endpoints& endpoints);

// DELETE /minecraft/profile/skins/active.
Status reset_skin(const std::string& token, const net::Endpoints& endpoints);

// PUT {"capeId": id}; gives back the id it was given, so the caller can mark
// that cape active.
Result<std::string> equip_cape(const std::string& token, const std::string& cape_id, const net::Endpoints& endpoints);

// DELETE /minecraft/profile/capes/active.
Status hide_cape(const std::string& token, const net::Endpoints& endpoints);

// ---------------------------------------------------------------------------
// Public images (no token)

// GET <skins>/skin/<name>, the name trimmed and percent-encoded. The bytes come
// back as they arrived; whether they are a usable skin is decided later.
Result<Bytes> download_player_skin(const std::string& name, const net::Endpoints& endpoints);

// The cape's id with its front view; no preview on any failure.
struct CapePreview {
    std::string cape_id;
    std::optional<Bytes> preview;
};
// GET of the texture address exactly as the profile gave it, then
// render_cape_preview of the body.
CapePreview fetch_cape_preview(const std::string& cape_id, const std::string& texture_url);

// ---------------------------------------------------------------------------
// Avatars

inline constexpr std::chrono::seconds AVATAR_TIMEOUT{6};
inline constexpr std::chrono::seconds AVATAR_CACHE_AGE{600};
// A 32-pixel head is a few KiB: the bound of a head fetched and of one read
// from the cache.
inline constexpr std::size_t AVATAR_MAX_BYTES = 1024 * 1024;

// A player uuid as the services write it: 32 hex digits, plain or dashed 8-4-4-4-12.
bool is_player_uuid(std::string_view text);

// <data folder>/avatars/<uuid>.png with the uuid as given; nothing for a text
// that is not a player uuid, which therefore never becomes a file name.
std::optional<std::filesystem::path> avatar_cache_path(const std::filesystem::path& data_folder, std::string_view uuid);

struct PlayerAvatar {
    std::string uuid;  // as the caller passed it
    Bytes png;

    bool operator==(const PlayerAvatar&) const = default;
};

// The head image of a player: the cached one when it is younger than 600 s,
// else the avatar service (by uuid without dashes), then the skin service's
// helm (by name); the first PNG that arrives replaces the cache file. When
// both fail, a stale cached PNG; else nothing. A uuid that is not a player
// uuid skips the cache but still asks both services.
std::optional<PlayerAvatar> fetch_avatar(const std::string& uuid,
                                         const std::string& name,
                                         const net::Endpoints& endpoints,
                                         const std::filesystem::path& data_folder);

}  // namespace kestrune
