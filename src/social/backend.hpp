// Whether the maker's backend answers, and the tasks that keep the social
// connection alive around that answer: the periodic probe, the reconnect
// after a good answer and the silent token refresh. Each is a plain blocking
// function whose result the application turns into its message; none keeps
// state between calls, so the application decides how they chain.
#pragma once

#include <string>

#include "common/result.hpp"
#include "net/endpoints.hpp"
#include "records/auth_result.hpp"
#include "social/social_client.hpp"
#include "social/social_config.hpp"

namespace kestrune {

// GET "/health" on the API host, then "/" when that gives no 2xx: up when
// "/health" answers 2xx or "/" answers below 500. Every request carries the
// launcher's User-Agent and "X-Kestrune: true" and is limited to
// config.health_timeout. Never fails; any error counts as down.
bool check_backend_health(const SocialConfig& config);

// The start-up and retry check: yields BackendHealthResult(up).
bool check_backend_task(const SocialConfig& config);

// When the backend is up and the client has no live connection, connects.
// Yields BackendHealthResult(up).
bool reconnect_social_if_needed(const SocialClientHandle& client,
                                const SocialConfig& config,
                                const std::string& uuid,
                                const std::string& access_token,
                                SocialEventSink sink);

enum class ProbeResult {
    CheckBackend,  // CheckBackend
    BackendUp,     // BackendHealthResult(true)
    BackendDown,   // BackendHealthResult(false)
    Noop,          // Noop
};

// The tick's probe. `offline_at_tick`: backend_status was 2 (offline) when
// the tick arrived; `signed_in`: a session exists.
//   up, signed in and not connected   -> CheckBackend
//   up, otherwise                     -> BackendUp when offline, else Noop
//   down                              -> Noop when offline, else BackendDown
ProbeResult probe_backend(const SocialClientHandle& client,
                          const SocialConfig& config,
                          bool offline_at_tick,
                          bool signed_in);

// Renews the session for the social connection: refresh_account of the
// sign-in chain (blocking; run it as a blocking job). A failure of the
// worker itself gives "Thread pool crashed".
Result<AuthResult> refresh_token_for_social(const net::Endpoints& endpoints,
                                            const std::string& uuid,
                                            const std::string& refresh_token);

}  // namespace kestrune
