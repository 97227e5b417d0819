/*
 * Sets up the maker's site and API fakes, with a not-banned answer and a small JSON telemetry
 * answer from construction, and points endpoints at them.
 */
#include "fakes/kestrune_fakes.hpp"

#include <fmt/format.h>

namespace kestrune::fakes {

KestruneFakes::KestruneFakes() {
    set_ban_answer(ban_answer(false, false));
    set_telemetry_answer(Reply::json(R"({"ok":true})"));
}

void KestruneFakes::set_ban_answer(Reply reply) {
    site.on("GET", "/api/bans", std::move(reply));
}

// The fields banned and isBetaTester are always present; restrictions and reason are appended as
// raw JSON only when non-empty. For example, ban_answer(true, false) gives
// {"banned":true,"isBetaTester":false}.
Reply KestruneFakes::ban_answer(bool banned,
                                bool beta_tester,
                                const std::string& restrictions_json,
                                const std::string& reason_json) {
    std::string body = fmt::format(R"({{"banned":{},"isBetaTester":{})", banned, beta_tester);
    if (!restrictions_json.empty())
        body += fmt::format(R"(,"restrictions":{})", restrictions_json);
    if (!reason_json.empty())
        body += fmt::format(R"(,"reason":{})", reason_json);
    body += "}";
    return Reply::json(body);
}

void KestruneFakes::set_telemetry_answer(Reply reply) {
    api.on("*", "/api/telemetry", std::move(reply));
}

// Only the site and API fields are replaced; every other address in `base` is kept.
net::Endpoints KestruneFakes::endpoints(net::Endpoints base) const {
    base.kestrune_site = site.origin();
    base.kestrune_api = api.origin();
    return base;
}

}  // namespace kestrune::fakes
