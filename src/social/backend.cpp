/*
 * Decides whether the social backend's API host is reachable and turns that verdict into connect
 * and probe decisions. health_request sends one GET with the launcher's headers, using the
 * configured health timeout for both connecting and the whole request. check_backend_health tries
 * /health and falls back to the root, and the reconnect and probe functions rest on its verdict.
 * Each check may send up to two requests.
 */
#include "social/backend.hpp"

#include <string_view>

#include "logger/logger.hpp"
#include "microsoft_auth/chain.hpp"
#include "net/http.hpp"

namespace kestrune {

namespace {

// One GET on the API host; the body is not looked at.
Result<net::HttpResponse> health_request(const SocialConfig& config, std::string_view path) {
    std::string_view base = config.endpoints.kestrune_api;
    // Only one trailing '/' is removed, so a base ending in '/' does not produce "//health".
    if (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    net::HttpRequest request;
    request.url = std::string(base) + std::string(path);
    request.headers = {{"User-Agent", "Kestrune/" + std::string(LAUNCHER_VERSION)}, {"X-Kestrune", "true"}};
    request.timeout = config.health_timeout;
    request.connect_timeout = config.health_timeout;
    return net::send(request);
}

}  // namespace

bool check_backend_health(const SocialConfig& config) {
    auto health = health_request(config, "/health");
    if (health && health->is_success())
        return true;
    // Some deployments have no health route: any answer of the host that is
    // not a server error still shows it is up.
    auto root = health_request(config, "/");
    // Any answer below 500 counts as up, for example a 404 from the root; a 5xx or no answer at
    // all counts as down.
    return root && root->status < 500;
}

bool check_backend_task(const SocialConfig& config) {
    return check_backend_health(config);
}

bool reconnect_social_if_needed(const SocialClientHandle& client,
                                const SocialConfig& config,
                                const std::string& uuid,
                                const std::string& access_token,
                                SocialEventSink sink) {
    // A connection is opened only when the host is up; the result is the health verdict, not
    // whether the connection opened.
    const bool up = check_backend_health(config);
    if (up)
        client->connect_unless_open(config, uuid, access_token, std::move(sink));
    return up;
}

ProbeResult probe_backend(const SocialClientHandle& client,
                          const SocialConfig& config,
                          bool offline_at_tick,
                          bool signed_in) {
    const bool connected = signed_in && client->has_open_queue();
    const bool up = check_backend_health(config);
    // Up, signed in and not connected gives CheckBackend. Otherwise an up host gives BackendUp
    // only when the last tick was offline, and a down host gives BackendDown only when it was not,
    // so Noop means nothing changed.
    if (up && signed_in && !connected)
        return ProbeResult::CheckBackend;
    if (up)
        return offline_at_tick ? ProbeResult::BackendUp : ProbeResult::Noop;
    return offline_at_tick ? ProbeResult::Noop : ProbeResult::BackendDown;
}

Result<AuthResult> refresh_token_for_social(const net::Endpoints& endpoints,
                                            const std::string& uuid,
                                            const std::string& refresh_token) {
    // Any exception becomes an error Result, so none leaves this function.
    try {
        return microsoft_auth::refresh_account(endpoints, uuid, refresh_token);
    } catch (...) {
        return make_error("Thread pool crashed");
    }
}

}  // namespace kestrune
