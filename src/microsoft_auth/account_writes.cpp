/*
 * Replaces a stored account's refresh token inside update_accounts_file's locked read-change-write
 * and offers a key lookup that reads absent as empty. The change callback only raises `stored`
 * when it writes the map. A failed write is logged at DEBUG and returns false.
 */
#include "microsoft_auth/account_writes.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "account_manager/account_manager.hpp"
#include "logger/logger.hpp"
#include "security/token_cipher.hpp"

namespace kestrune::microsoft_auth {

std::string property(const PropertiesMap& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

bool save_rotated_refresh_token(const std::string& uuid, const std::string& refresh_token) {
    if (!is_valid_uuid(uuid))
        return false;
    bool stored = false;
    Status saved = update_accounts_file([&](PropertiesMap& map) {
        const std::string token_key = uuid + ".token";
        const auto listed = listed_uuids(map);
        // An account that is not listed, or has no name or no token, is left untouched, so
        // `stored` stays false.
        if (std::find(listed.begin(), listed.end(), uuid) == listed.end() || property(map, uuid + ".name").empty() ||
            property(map, token_key).empty())
            return;
        // Kept encrypted on disk, never in plain text.
        map[token_key] = encrypt_string(refresh_token);
        stored = true;
    });
    if (!saved) {
        log("DEBUG", fmt::format("[Auth] Failed to store the rotated refresh token of {}: {}", uuid, saved.error()));
        return false;
    }
    return stored;
}

}  // namespace kestrune::microsoft_auth
