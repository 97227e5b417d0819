// Once per start: accounts stored by older versions (a refresh token but no
// access token entry) get a fresh token pair through the sign-in chain.
#pragma once

#include <cstddef>

#include "net/endpoints.hpp"

namespace kestrune::microsoft_auth {

// Refresh tokens shorter than this are never tried.
inline constexpr std::size_t MIGRATION_MIN_TOKEN_LEN = 20;

// Blocks for as long as its refreshes take. Writes only the entries it
// changed, under the account store's lock, so that a sign-in or refresh that
// happened meanwhile is kept. An account whose refresh signs in to another
// profile is listed under that profile from then on, and its old entries,
// token included, leave the file.
void migrate_account_tokens(const net::Endpoints& endpoints);

}  // namespace kestrune::microsoft_auth
