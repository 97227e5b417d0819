#include "microsoft_auth/migration.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "account_manager/account_manager.hpp"
#include "config/properties.hpp"
#include "logger/logger.hpp"
#include "microsoft_auth/chain.hpp"
#include "security/token_cipher.hpp"

namespace kestrune::microsoft_auth {

namespace {

// The value of a key, empty when absent.
std::string property(const PropertiesMap& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// What one successful migration wants in the file, and what the file held
// when the migrator read it, so that a newer write by someone else wins.
struct MigratedAccount {
    std::string stored_uuid;  // the uuid the account was listed under
    std::string uuid;         // the profile the refresh signed in to
    std::string name;
    std::string refresh_token;
    std::string access_token;
    std::string started_refresh_token;  // the token the migrator refreshed
};

// The file's token for `uuid` is still the one refreshed (or the rotation
// that refresh_account stored, or none): nobody signed in anew meanwhile.
bool holds_migrated_token(const PropertiesMap& map, const std::string& uuid, const MigratedAccount& done) {
    std::string current = decrypt_string(property(map, uuid + ".token"));
    return current.empty() || current == done.started_refresh_token || current == done.refresh_token;
}

// The account signed in to another profile than the one it was listed under:
// the listing moves to that profile, and the old entries, whose token is now
// kept (sealed) under the new uuid, leave the file instead of staying behind
// in clear.
void move_listing(PropertiesMap& map, const MigratedAccount& done) {
    std::vector<std::string> uuids = listed_uuids(map);
    // A logout or a newer sign-in meanwhile has the last word.
    if (std::find(uuids.begin(), uuids.end(), done.stored_uuid) == uuids.end() ||
        !holds_migrated_token(map, done.stored_uuid, done))
        return;
    bool listed = std::find(uuids.begin(), uuids.end(), done.uuid) != uuids.end();
    std::string accounts;
    for (const auto& uuid : uuids) {
        std::string kept = uuid;
        if (uuid == done.stored_uuid) {
            if (listed)
                continue;
            kept = done.uuid;
            listed = true;
        }
        accounts += (accounts.empty() ? "" : ",") + kept;
    }
    map["accounts"] = accounts;
    if (property(map, "active") == done.stored_uuid)
        map["active"] = done.uuid;
    if (property(map, done.uuid + ".name").empty())
        map[done.uuid + ".name"] = done.name;
    for (const char* suffix : {".name", ".token", ".accessToken"})
        map.erase(done.stored_uuid + suffix);
}

void apply(PropertiesMap& map, const MigratedAccount& done) {
    const std::string token_key = done.uuid + ".token";
    const std::string access_key = done.uuid + ".accessToken";
    if (holds_migrated_token(map, done.uuid, done))
        map[token_key] = encrypt_string(done.refresh_token);
    // Only fill an access token entry that is still missing or blank.
    if (is_blank(property(map, access_key)))
        map[access_key] = encrypt_string(done.access_token);
    if (done.uuid != done.stored_uuid)
        move_listing(map, done);
}

}  // namespace

void migrate_account_tokens(const net::Endpoints& endpoints) {
    const auto path = accounts_file_path();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return;
    auto working = read_properties(path);
    if (!working)
        return;
    std::vector<Account> accounts = load_accounts();

    std::vector<MigratedAccount> migrated;
    for (const Account& account : accounts) {
        if (!is_blank(property(*working, account.uuid + ".accessToken")))
            continue;
        if (account.refresh_token.size() < MIGRATION_MIN_TOKEN_LEN)
            continue;
        log("DEBUG", fmt::format("[AccountMigrator] Migrating account {} ({}) to generate accessToken...", account.name,
                                 account.uuid));
        auto result = refresh_account(endpoints, account.uuid, account.refresh_token);
        if (!result) {
            log("DEBUG", fmt::format("[AccountMigrator] Failed to migrate account {} ({}): {}", account.name,
                                     account.uuid, result.error()));
            continue;
        }
        log("DEBUG", fmt::format("[AccountMigrator] Successfully migrated account {} ({}) with fresh access token!",
                                 result->name, result->uuid));
        // The chain checks the profile id, so it is safe as a key prefix.
        migrated.push_back({account.uuid, result->uuid, result->name, result->refresh_token, result->access_token,
                            account.refresh_token});
    }
    if (migrated.empty())
        return;

    Status saved = update_accounts_file([&](PropertiesMap& map) {
        for (const auto& done : migrated)
            apply(map, done);
    });
    if (!saved)
        log("DEBUG", fmt::format("[AccountMigrator] Failed to save migrated accounts: {}", saved.error()));
    log("DEBUG", "[AccountMigrator] Finished saving migrated accounts with access tokens.");
}

}  // namespace kestrune::microsoft_auth
