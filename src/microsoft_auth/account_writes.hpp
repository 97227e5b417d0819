// The sign-in code's writes to accounts.properties, each one locked
// read-change-write through the account store.
#pragma once

#include <string>
#include <string_view>

#include "config/properties.hpp"

namespace kestrune::microsoft_auth {

// Replaces the refresh token of the stored account `uuid` (listed, with a name
// and a token) and nothing else: which account is active is the user's choice,
// not the refresh's. False when no such account is stored.
bool save_rotated_refresh_token(const std::string& uuid, const std::string& refresh_token);

// The value of a key, empty when absent.
std::string property(const PropertiesMap& map, const std::string& key);

}  // namespace kestrune::microsoft_auth
