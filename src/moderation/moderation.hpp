// Moderation and friends at the outside services: the account's ban and
// restriction status and chat reports at the maker's web site, a player's
// name by uuid and uuid by typed name at the game vendor's public services,
// the friend request by name, and a friend's avatar. Every call blocks; the
// application core runs each in a job and wraps its result in the job's
// message. Only the report carries a token.
//
// Index:
//   ban status   ban_status_url, fetch_ban_status
//   reports      ReportRequest, report_body, submit_report
//   players      PlayerLookup, lookup_player_name, send_friend_request_by_name, fetch_friend_avatar
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/endpoints.hpp"
#include "profile/profile.hpp"
#include "records/ban.hpp"
#include "social/social_client.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// Ban status

inline constexpr std::chrono::seconds BAN_STATUS_TIMEOUT{5};

// <site>/api/bans?uuid=<uuid without dashes>.
std::string ban_status_url(std::string_view uuid, const net::Endpoints& endpoints);

// Errors: the client's text, "HTTP error <status text>", or the decoding error.
Result<PlayerBanInfo> fetch_ban_status(const std::string& uuid, const net::Endpoints& endpoints);

// ---------------------------------------------------------------------------
// Reports

inline constexpr std::chrono::seconds REPORT_TIMEOUT{8};

// A report of one chat message; the reporter's three fields are the session's.
struct ReportRequest {
    std::string reporter_uuid;
    std::string reporter_name;
    std::string token;
    std::string reported_name;
    std::string reported_uuid;  // left out of the body when empty
    std::string message_id;     // left out of the body when empty
    std::string reason;
};

// The compact JSON body, keys in byte order.
std::string report_body(const ReportRequest& report);

// POST <site>/api/reports with "Authorization: Bearer <token>". The site's own
// "message" or "error" text when it gives one, else "Report submitted
// successfully." or "Failed to submit report"; "Network error: ..." when
// nothing came back.
Result<std::string> submit_report(const ReportRequest& report, const net::Endpoints& endpoints);

// ---------------------------------------------------------------------------
// Players

// A uuid (as the caller holds it) with the player's name.
struct PlayerLookup {
    std::string uuid;
    std::string name;

    bool operator==(const PlayerLookup&) const = default;
};

// The name behind a uuid at the session service. Nothing (and no request for
// what is not a player uuid) on any failure: the uuid keeps standing for itself.
std::optional<PlayerLookup> lookup_player_name(const std::string& uuid, const net::Endpoints& endpoints);

// Looks the typed name up at the name service (percent-encoded, as one path
// segment) and queues one FRIEND_REQUEST on the social client: to the uuid
// found, or to the typed name itself when the lookup fails, so the server
// decides. Gives (target, typed name) for the name list and the avatar.
PlayerLookup send_friend_request_by_name(const std::string& name,
                                         const SocialClientHandle& client,
                                         const net::Endpoints& endpoints);

// The avatar of a friend whose name was just looked up (see fetch_avatar).
std::optional<PlayerAvatar> fetch_friend_avatar(const std::string& uuid,
                                                const std::string& name,
                                                const net::Endpoints& endpoints,
                                                const std::filesystem::path& data_folder);

}  // namespace kestrune
