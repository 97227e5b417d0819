/*
 * Calls the game profile service with the user's bearer token to read the profile, upload or reset
 * a skin, and equip or hide a cape, and fetches public skin images and cape previews without any
 * token. Each profile call builds its request through profile_request, which joins the service's
 * base address to a path and adds the Authorization header; callers then add their own body or
 * headers before sending. Failures take one of three shapes: the transport's own text, the HTTP
 * status alone, or, for skin upload, cape equip and cape hide, the status plus the service's reply
 * text through change_refused.
 */
#include "profile/profile.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "strings/utf8.hpp"

namespace kestrune {

// Index
//   Requests          the bearer header and the profile service's addresses
//   Profile service   profile, skin upload and reset, cape equip and hide
//   Public images     a player's skin by name, cape previews

// ---------------------------------------------------------------------------
// Requests

namespace {

// Every path hangs off the profile path: the active skin is DELETEd to reset it, and the active
// cape is PUT to equip one and DELETEd to hide it.
constexpr std::string_view PROFILE_PATH = "/minecraft/profile";
constexpr std::string_view SKINS_PATH = "/minecraft/profile/skins";
constexpr std::string_view ACTIVE_SKIN_PATH = "/minecraft/profile/skins/active";
constexpr std::string_view ACTIVE_CAPE_PATH = "/minecraft/profile/capes/active";

// No time-out of their own: the HTTP layer's bounded default keeps a stalled
// service from holding a worker for good.
net::HttpRequest profile_request(std::string method,
                                 std::string_view path,
                                 const std::string& token,
                                 const net::Endpoints& endpoints) {
    net::HttpRequest request;
    request.method = std::move(method);
    request.url = endpoints.game_services + std::string(path);
    request.headers = {{"Authorization", "Bearer " + token}};
    return request;
}

Bytes to_bytes(const std::string& body) {
    return Bytes(body.begin(), body.end());
}

// The shape of the three changes whose refusal carries the service's own
// words; an answer without any ends at the status.
Error change_refused(std::string_view what, const net::HttpResponse& response) {
    // The lambda takes unsigned char, so bytes above 0x7F reach std::isspace as non-negative
    // values. An empty body also counts as wordless, since all_of over nothing is true: a body of
    // "  \n" gives "Skin change failed (<status>)" with no trailing colon.
    const bool wordless = std::all_of(response.body.begin(), response.body.end(),
                                      [](unsigned char c) { return std::isspace(c) != 0; });
    if (wordless)
        return make_error(fmt::format("{} ({})", what, response.status_text()));
    // The body is appended whole, however long it is.
    return make_error(fmt::format("{} ({}) : {}", what, response.status_text(), response.body));
}

}  // namespace

// ---------------------------------------------------------------------------
// Profile service

Result<MojangProfile> fetch_game_profile(const std::string& token, const net::Endpoints& endpoints) {
    auto response = net::send(profile_request("GET", PROFILE_PATH, token, endpoints));
    if (!response)
        return make_error(fmt::format("Failed to fetch profile: {}", response.error()));
    // A failed transport and a refusing service are told apart: the first carries the client's
    // error text, the second only the status.
    if (!response->is_success())
        return make_error(fmt::format("Profile request failed: HTTP {}", response->status_text()));
    auto profile = parse_game_profile(response->body);
    if (!profile)
        return make_error(fmt::format("Failed to parse profile: {}", profile.error()));
    return profile;
}

net::HttpRequest skin_upload_request(const std::string& token,
                                     const Bytes& png,
                                     bool slim,
                                     const net::Endpoints& endpoints) {
    net::HttpRequest request = profile_request("POST", SKINS_PATH, token, endpoints);
    // The variant part has no file name and no content type, so it is sent as a plain form field;
    // the file part carries the PNG bytes as a string named skin.png.
    request.multipart = {
        {"variant", slim ? "slim" : "classic", "", ""},
        {"file", std::string(png.begin(), png.end()), "skin.png", "image/png"},
    };
    return request;
}

Status upload_skin(const std::string& token, const Bytes& png, bool slim, const net::Endpoints& endpoints) {
    auto response = net::send(skin_upload_request(token, png, slim, endpoints));
    if (!response)
        return make_error(fmt::format("Network request failed: {}", response.error()));
    if (!response->is_success())
        return change_refused("Skin change failed", *response);
    return {};
}

Status reset_skin(const std::string& token, const net::Endpoints& endpoints) {
    auto response = net::send(profile_request("DELETE", ACTIVE_SKIN_PATH, token, endpoints));
    if (!response)
        return make_error(fmt::format("Network request failed: {}", response.error()));
    // Unlike upload, equip and hide, a refused reset reports only the status, never the service's
    // reply text.
    if (!response->is_success())
        return make_error(fmt::format("Reset skin failed: HTTP {}", response->status_text()));
    return {};
}

Result<std::string> equip_cape(const std::string& token, const std::string& cape_id, const net::Endpoints& endpoints) {
    net::HttpRequest request = profile_request("PUT", ACTIVE_CAPE_PATH, token, endpoints);
    // emplace_back adds the content type after the Authorization header rather than replacing it.
    request.headers.emplace_back("Content-Type", "application/json");
    // With error_handler_t::replace, invalid UTF-8 in cape_id is replaced in the output instead of
    // making dump throw.
    request.body = nlohmann::json{{"capeId", cape_id}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto response = net::send(request);
    if (!response)
        return make_error(fmt::format("Network request failed: {}", response.error()));
    if (!response->is_success())
        return change_refused("Equip cape failed", *response);
    // The result echoes the requested id; nothing is read from the service's answer.
    return cape_id;
}

Status hide_cape(const std::string& token, const net::Endpoints& endpoints) {
    auto response = net::send(profile_request("DELETE", ACTIVE_CAPE_PATH, token, endpoints));
    if (!response)
        return make_error(fmt::format("Network request failed: {}", response.error()));
    if (!response->is_success())
        return change_refused("Unequip cape failed", *response);
    return {};
}

// ---------------------------------------------------------------------------
// Public images

Result<Bytes> download_player_skin(const std::string& name, const net::Endpoints& endpoints) {
    // A typed name is one path segment, whatever it holds ("/", "?", "../").
    net::HttpRequest request;
    // The trimmed name is URL-encoded, so it stays one path segment; the not-found message below
    // still quotes the name as typed.
    request.url = fmt::format("{}/skin/{}", endpoints.skins, net::url_encode(trim_unicode_white_space(name)));
    auto response = net::send(request);
    if (!response)
        return make_error(fmt::format("Network request failed: {}", response.error()));
    if (!response->is_success())
        return make_error(fmt::format("Player skin not found for '{}'", name));
    // The body is returned as received, with no check that it is an image.
    return to_bytes(response->body);
}

CapePreview fetch_cape_preview(const std::string& cape_id, const std::string& texture_url) {
    // A failed or refused download leaves preview empty while the id still comes back, so the
    // caller gets one entry for every cape it asks about.
    CapePreview result{cape_id, std::nullopt};
    net::HttpRequest request;
    request.url = texture_url;
    auto response = net::send(request);
    if (response && response->is_success())
        result.preview = render_cape_preview(to_bytes(response->body));
    return result;
}

}  // namespace kestrune
