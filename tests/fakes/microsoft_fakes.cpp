/*
 * Stands up five local fake servers for the Microsoft sign-in chain and fills them with routes
 * that answer a successful sign-in. Token answers are kept per grant type in a map of queues
 * guarded by mutex_. The authorize redirect is read from a field at request time, so tests can
 * change both after construction, and install_defaults puts both back. endpoints() hands the five
 * origins to the code under test.
 */
#include "fakes/microsoft_fakes.hpp"

#include <nlohmann/json.hpp>

namespace kestrune::fakes {

MicrosoftFakes::MicrosoftFakes() {
    install_defaults();
}

void MicrosoftFakes::install_defaults() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        authorize_redirect_ = login.origin() + "/oauth20_desktop.srf?code=" + FAKE_AUTH_CODE + "&lc=1033";
        // With the queues emptied, every grant type falls back to the default tokens in
        // next_token_answer.
        token_answers_.clear();
    }

    // The answer is picked by the form parameter grant_type, so each grant type has its own queue.
    login.on("POST", "/oauth20_token.srf",
             [this](const RecordedRequest& request) { return next_token_answer(request.param("grant_type")); });
    login.on("POST", "/oauth20_connect.srf",
             Reply::json(nlohmann::json{
                 {"device_code", "device-code-1"},
                 {"user_code", "ABCD1234"},
                 {"verification_uri", device_page.origin() + "/link"},
                 {"interval", 5},
                 {"expires_in",
                  900}}.dump()));
    // The redirect is read under the lock on each request, so a later set_authorize_redirect takes
    // effect without registering the route again.
    login.on("GET", "/oauth20_authorize.srf", [this](const RecordedRequest&) {
        std::lock_guard<std::mutex> lock(mutex_);
        return Reply::redirect(authorize_redirect_);
    });
    login.on("GET", "/oauth20_desktop.srf",
             Reply{200, "<html><body>Desktop redirect reached</body></html>", "text/html"});

    xbox.on("POST", "/user/authenticate",
            Reply::json(R"({"IssueInstant":"2026-01-01T00:00:00Z","Token":"xbl-token",)"
                        R"("DisplayClaims":{"xui":[{"uhs":"user-hash-7"}]}})"));
    xsts.on("POST", "/xsts/authorize",
            Reply::json(R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"user-hash-7"}]}})"));
    // Its access token is FAKE_GAME_TOKEN, the one the profile change routes below require.
    game.on("POST", "/authentication/login_with_xbox",
            Reply::json(std::string(R"({"username":"x","access_token":")") + FAKE_GAME_TOKEN +
                        R"(","token_type":"Bearer","expires_in":86400})"));
    const std::string profile =
        nlohmann::json{{"id", FAKE_PROFILE_ID}, {"name", FAKE_PROFILE_NAME}, {"skins", nlohmann::json::array()}}.dump();
    game.on("GET", "/minecraft/profile", Reply::json(profile));
    // Changes of the profile's looks answer with the profile, for the holder
    // of the game token only.
    auto change = [profile](const RecordedRequest& request) {
        if (request.header("authorization") != std::string("Bearer ") + FAKE_GAME_TOKEN)
            return Reply::json(R"({"error":"UNAUTHORIZED"})", 401);
        return Reply::json(profile);
    };
    // One handler, copied into four routes, each answering with the same profile JSON.
    game.on("POST", "/minecraft/profile/skins", change);
    game.on("DELETE", "/minecraft/profile/skins/active", change);
    game.on("PUT", "/minecraft/profile/capes/active", change);
    game.on("DELETE", "/minecraft/profile/capes/active", change);
}

net::Endpoints MicrosoftFakes::endpoints() const {
    net::Endpoints e;
    e.microsoft_login = login.origin();
    e.microsoft_device_page = device_page.origin();
    e.xbox_user_auth = xbox.origin();
    e.xsts = xsts.origin();
    e.game_services = game.origin();
    return e;
}

Reply MicrosoftFakes::tokens(const std::string& access_token, const std::string& refresh_token) {
    return Reply::json(nlohmann::json{
        {"token_type", "bearer"},
        {"expires_in", 86400},
        {"access_token", access_token},
        {"refresh_token",
         refresh_token}}.dump());
}

Reply MicrosoftFakes::token_error(const std::string& error) {
    return Reply::json(nlohmann::json{{"error", error}, {"error_description", "fake: " + error}}.dump(), 400);
}

void MicrosoftFakes::token_answers(const std::string& grant_type, std::vector<Reply> replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces any earlier queue of this grant type; an empty vector leaves an empty queue, which
    // gives the default tokens.
    token_answers_[grant_type] = std::deque<Reply>(replies.begin(), replies.end());
}

void MicrosoftFakes::set_authorize_redirect(const std::string& location) {
    std::lock_guard<std::mutex> lock(mutex_);
    authorize_redirect_ = location;
}

Reply MicrosoftFakes::next_token_answer(const std::string& grant_type) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = token_answers_.find(grant_type);
    // Example: answers [A, B] give A, then B on every later call, since a front reply is popped
    // only when another reply is behind it.
    if (it == token_answers_.end() || it->second.empty())
        return tokens("ms-access-token", "ms-refresh-token");
    Reply reply = it->second.front();
    if (it->second.size() > 1)
        it->second.pop_front();
    return reply;
}

}  // namespace kestrune::fakes
