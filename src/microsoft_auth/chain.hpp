// The Xbox Live chain that turns a Microsoft token into a game session, and
// the refresh that renews a session from a stored refresh token.
#pragma once

#include <string>

#include "common/result.hpp"
#include "net/endpoints.hpp"
#include "records/auth_result.hpp"

namespace kestrune::microsoft_auth {

// Xbox Live user authentication, XSTS, the game-services sign-in and the
// profile, each with AUTH_HTTP_TIMEOUT. `ms_refresh_token` is only carried
// into the result. Error texts are relied on by the application core.
Result<AuthResult> login_with_microsoft_token(const net::Endpoints& endpoints,
                                              const std::string& ms_access_token,
                                              const std::string& ms_refresh_token);

// Trades the refresh token for a new pair (REFRESH_HTTP_TIMEOUT), stores a
// rotated refresh token for the account `uuid` before running the chain, and
// runs the chain. An empty or unknown uuid stores nothing.
Result<AuthResult> refresh_account(const net::Endpoints& endpoints,
                                   const std::string& uuid,
                                   const std::string& refresh_token);

// Game profile ids become properties keys, query values and command-line
// arguments: only hexadecimal digits and dashes are accepted.
bool is_valid_profile_id(std::string_view id);

}  // namespace kestrune::microsoft_auth
