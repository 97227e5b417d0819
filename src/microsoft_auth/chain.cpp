// Index
//   [SECTION] Helpers
//   [SECTION] The Xbox Live chain
//   [SECTION] Refresh

#include "microsoft_auth/chain.hpp"

#include <optional>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "account_manager/account_manager.hpp"
#include "common/owned_write.hpp"
#include "microsoft_auth/constants.hpp"
#include "microsoft_auth/service_json.hpp"
#include "net/http.hpp"

namespace kestrune::microsoft_auth {

using nlohmann::json;

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

namespace {

// One step of the chain: the request's failure and a body that is not JSON
// are reported with the step's own wording.
struct StepTexts {
    const char* request_failed;
    const char* not_json;
};

Result<json> run_step(const net::HttpRequest& request, const StepTexts& texts) {
    auto response = net::send(request);
    if (!response)
        return make_error(fmt::format(fmt::runtime(texts.request_failed), response.error()));
    auto body = parse_service_json(response->body);
    if (!body)
        return make_error(fmt::format(fmt::runtime(texts.not_json), body.error()));
    return body;
}

net::HttpRequest json_post(std::string url, const json& body, bool with_accept) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"Content-Type", "application/json"}};
    if (with_accept)
        request.headers.emplace_back("Accept", "application/json");
    request.body = body.dump();
    request.timeout = AUTH_HTTP_TIMEOUT;
    return request;
}

std::optional<std::string> user_hash(const json& answer) {
    if (!answer.is_object())
        return std::nullopt;
    auto claims = answer.find("DisplayClaims");
    if (claims == answer.end() || !claims->is_object())
        return std::nullopt;
    auto xui = claims->find("xui");
    if (xui == claims->end() || !xui->is_array() || xui->empty())
        return std::nullopt;
    return string_field(xui->front(), "uhs");
}

}  // namespace

bool is_valid_profile_id(std::string_view id) {
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-')
            return false;
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] The Xbox Live chain
//-----------------------------------------------------------------------------

Result<AuthResult> login_with_microsoft_token(const net::Endpoints& endpoints,
                                              const std::string& ms_access_token,
                                              const std::string& ms_refresh_token) {
    // 1. Xbox Live user authentication: the Microsoft token is the ticket as is.
    json xbox_body = {
        {"Properties", {{"AuthMethod", "RPS"}, {"RpsTicket", ms_access_token}, {"SiteName", XBOX_SITE_NAME}}},
        {"RelyingParty", XBOX_RELYING_PARTY},
        {"TokenType", "JWT"},
    };
    auto xbox = run_step(json_post(endpoints.xbox_user_auth + "/user/authenticate", xbox_body, true),
                         {"Xbox Live auth failed: {}", "Failed to parse Xbox response: {}"});
    if (!xbox)
        return make_error(xbox.error());
    auto xbox_token = string_field(*xbox, "Token");
    if (!xbox_token)
        return make_error("Missing Xbox Token");
    auto uhs = user_hash(*xbox);
    if (!uhs)
        return make_error("Missing Xbox user hash");

    // 2. XSTS authorisation for the game services.
    json xsts_body = {
        {"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", json::array({*xbox_token})}}},
        {"RelyingParty", GAME_RELYING_PARTY},
        {"TokenType", "JWT"},
    };
    auto xsts = run_step(json_post(endpoints.xsts + "/xsts/authorize", xsts_body, true),
                         {"XSTS auth failed: {}", "Failed to parse XSTS response: {}"});
    if (!xsts)
        return make_error(xsts.error());
    auto xsts_token = string_field(*xsts, "Token");
    if (!xsts_token)
        return make_error("Missing XSTS Token");

    // 3. Game services sign-in with the Xbox identity.
    json game_body = {{"identityToken", fmt::format("XBL3.0 x={};{}", *uhs, *xsts_token)}};
    auto game = run_step(json_post(endpoints.game_services + "/authentication/login_with_xbox", game_body, false),
                         {"Minecraft auth failed: {}", "Failed to parse Minecraft auth response: {}"});
    if (!game)
        return make_error(game.error());
    auto game_token = string_field(*game, "access_token");
    if (!game_token)
        return make_error("Missing Minecraft access_token");

    // 4. The profile.
    net::HttpRequest profile_request;
    profile_request.url = endpoints.game_services + "/minecraft/profile";
    profile_request.headers = {{"Authorization", "Bearer " + *game_token}};
    profile_request.timeout = AUTH_HTTP_TIMEOUT;
    auto profile = run_step(profile_request, {"Profile fetch failed: {}", "Failed to parse profile response: {}"});
    if (!profile)
        return make_error(profile.error());
    auto id = string_field(*profile, "id");
    if (!id)
        return make_error("Missing profile id");
    auto name = string_field(*profile, "name");
    if (!name)
        return make_error("Missing profile name");
    if (!is_valid_profile_id(*id))
        return make_error("Invalid profile id");

    return AuthResult{*id, *name, *game_token, ms_refresh_token};
}

//-----------------------------------------------------------------------------
// [SECTION] Refresh
//-----------------------------------------------------------------------------

Result<AuthResult> refresh_account(const net::Endpoints& endpoints,
                                   const std::string& uuid,
                                   const std::string& refresh_token) {
    // The service voids the old refresh token as soon as it takes the
    // request, answer or not: from then until the new one is stored, the end
    // of the process waits (within its bound), or the next start would have
    // to sign in again. Once the end has begun the request is not sent, and
    // the old token stays good. A token of no stored account has nothing to
    // keep.
    std::optional<OwnedWrite> rotation;
    if (!uuid.empty()) {
        rotation.emplace();
        if (!*rotation)
            return make_error("Token refresh failed: the launcher is ending");
    }
    auto response = post_form(token_endpoint(endpoints),
                              {{"client_id", std::string(MICROSOFT_CLIENT_ID)},
                               {"refresh_token", refresh_token},
                               {"grant_type", "refresh_token"},
                               {"redirect_uri", login_redirect_uri(endpoints)},
                               {"scope", std::string(XBOX_LIVE_SCOPE)}},
                              REFRESH_HTTP_TIMEOUT);
    if (!response)
        return make_error("Token refresh failed: " + response.error());
    auto answer = parse_service_json(response->body);
    if (!answer)
        return make_error("Failed to parse refresh response: " + answer.error());

    // The error is looked at first: an answer with both fails.
    if (auto error = string_field(*answer, "error")) {
        if (*error == "invalid_grant")
            return make_error("Session expired. Please log in again.");
        return make_error("Refresh failed: " + *error);
    }
    auto access_token = string_field(*answer, "access_token");
    if (!access_token)
        return make_error("Missing access_token in refresh response");
    std::string new_refresh = string_field(*answer, "refresh_token").value_or(refresh_token);

    // On disk before the chain runs: the old token may already be void, so a
    // chain failure must not lose the new one.
    if (new_refresh != refresh_token)
        store_rotated_refresh_token(uuid, new_refresh);
    rotation.reset();

    return login_with_microsoft_token(endpoints, *access_token, new_refresh);
}

}  // namespace kestrune::microsoft_auth
