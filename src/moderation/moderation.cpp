/*
 * Wraps four blocking HTTP exchanges made through net::send: a ban-status GET at the site, a
 * report POST carrying a bearer token, a name-by-uuid GET at the session server, and a
 * uuid-by-name GET that ends in a friend request on the social client. Each one builds its
 * HttpRequest from the Endpoints record it is given, so a test can point it at local hosts.
 * Answers are read through string_member, which accepts only a JSON object whose member is a
 * string. A failure becomes either an error Result that carries text for the user or an empty
 * optional.
 */
#include "moderation/moderation.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "net/http.hpp"
#include "records/outside_json.hpp"

namespace kestrune {

// Index
//   Ban status
//   Reports
//   Players

namespace {

// Removes every '-', so "ab-cd-ef" becomes "abcdef"; a uuid that has no dashes passes through
// unchanged.
std::string without_dashes(std::string_view uuid) {
    std::string bare(uuid);
    std::erase(bare, '-');
    return bare;
}

// The member `key` of a JSON object text when it is a string.
std::optional<std::string> string_member(const std::string& body, const char* key) {
    // Whatever parse_outside_json yields that is not an object, an array or a bare string for
    // example, gives nothing, so the caller falls back to its own default.
    nlohmann::json json = records::parse_outside_json(body);
    if (!json.is_object())
        return std::nullopt;
    auto it = json.find(key);
    // A missing member and a member of another type, such as a number, are treated alike.
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// ---------------------------------------------------------------------------
// Ban status

std::string ban_status_url(std::string_view uuid, const net::Endpoints& endpoints) {
    // The dashes are removed before encoding, so the dashed and bare forms of one uuid produce the
    // same query.
    return fmt::format("{}/api/bans?uuid={}", endpoints.kestrune_site, net::url_encode(without_dashes(uuid)));
}

Result<PlayerBanInfo> fetch_ban_status(const std::string& uuid, const net::Endpoints& endpoints) {
    net::HttpRequest request;
    request.url = ban_status_url(uuid, endpoints);
    // The connection and the whole exchange share the same bound of five seconds.
    request.timeout = BAN_STATUS_TIMEOUT;
    request.connect_timeout = BAN_STATUS_TIMEOUT;
    auto response = net::send(request);
    // Each of the three stages fails with its own text: the transport's error as the client gave
    // it, a non-success status, or the decoder's reason.
    if (!response)
        return make_error(response.error());
    if (!response->is_success())
        return make_error(fmt::format("HTTP error {}", response->status_text()));
    auto info = parse_ban_info(response->body);
    if (!info)
        return make_error(fmt::format("error decoding response body: {}", info.error()));
    return info;
}

// ---------------------------------------------------------------------------
// Reports

std::string report_body(const ReportRequest& report) {
    // nlohmann's object keeps its keys sorted: the wire order.
    nlohmann::json body = {
        {"action", "submit"},
        {"category", "Friends Chat"},
        {"reason", report.reason},
        {"reportedUsername", report.reported_name},
        {"reporterUsername", report.reporter_name},
        {"reporterUuid", report.reporter_uuid},
        {"serverIp", "Friends Chat"},
        {"token", report.token},
    };
    // These optional keys are added after construction, but because the object sorts its keys they
    // still land in byte order among the others.
    if (!report.message_id.empty())
        body["messageId"] = report.message_id;
    if (!report.reported_uuid.empty())
        body["reportedUuid"] = report.reported_uuid;
    // An indent of -1 gives the compact form with no spaces or newlines. The replace handler
    // substitutes invalid UTF-8 in typed fields such as reason instead of throwing, so a malformed
    // reason is still sent.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::string> submit_report(const ReportRequest& report, const net::Endpoints& endpoints) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = endpoints.kestrune_site + "/api/reports";
    // The token travels twice: in this header and as the body's "token" member.
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + report.token}};
    request.body = report_body(report);
    request.timeout = REPORT_TIMEOUT;
    request.connect_timeout = REPORT_TIMEOUT;
    auto response = net::send(request);
    if (!response)
        return make_error(fmt::format("Network error: {}", response.error()));
    // A success shows the site's "message" string when it has one; an error status is handled the
    // same way with the site's "error" string.
    if (response->is_success())
        return string_member(response->body, "message").value_or("Report submitted successfully.");
    // The site's own words ("Too many reports ...") decide what the user is told.
    return make_error(string_member(response->body, "error").value_or("Failed to submit report"));
}

// ---------------------------------------------------------------------------
// Players

std::optional<PlayerLookup> lookup_player_name(const std::string& uuid, const net::Endpoints& endpoints) {
    // Uuids come from social frames: only a real one becomes part of the path.
    if (!is_player_uuid(uuid))
        return std::nullopt;
    net::HttpRequest request;
    // The session path takes the uuid without dashes, but the result below keeps the caller's
    // form, so a dashed uuid maps back to itself.
    request.url = fmt::format("{}/session/minecraft/profile/{}", endpoints.session_server, without_dashes(uuid));
    auto response = net::send(request);
    // A transport failure and a non-success status both give nothing, and the caller cannot tell
    // them apart.
    if (!response || !response->is_success())
        return std::nullopt;
    auto name = string_member(response->body, "name");
    if (!name)
        return std::nullopt;
    return PlayerLookup{uuid, std::move(*name)};
}

PlayerLookup send_friend_request_by_name(const std::string& name,
                                         const SocialClientHandle& client,
                                         const net::Endpoints& endpoints) {
    net::HttpRequest request;
    // The typed name is free user text, so it is percent-encoded and cannot add path segments or a
    // query.
    request.url = fmt::format("{}/users/profiles/minecraft/{}", endpoints.name_lookup, net::url_encode(name));
    auto response = net::send(request);
    std::optional<std::string> id;
    // A transport failure, a bad status or a missing "id" each leave id empty.
    if (response && response->is_success())
        id = string_member(response->body, "id");
    // When no id came back the typed name stands in as the target, so typing "Steve" with the
    // service down gives {"Steve", "Steve"} and the server decides.
    PlayerLookup target{id.value_or(name), name};
    // A null handle skips the send but still returns the target, so the caller can still list the
    // name.
    if (client)
        client->send_message(command_text(social_command::FriendRequest{target.uuid}));
    return target;
}

std::optional<PlayerAvatar> fetch_friend_avatar(const std::string& uuid,
                                                const std::string& name,
                                                const net::Endpoints& endpoints,
                                                const std::filesystem::path& data_folder) {
    // Passes its arguments unchanged to fetch_avatar.
    return fetch_avatar(uuid, name, endpoints, data_folder);
}

}  // namespace kestrune
