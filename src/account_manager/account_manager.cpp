// Index
//   1. Paths and small helpers
//   2. The lock and the record of replaced refresh tokens
//   3. update_accounts_file
//   4. Loading
//   5. Saving: the whole list, a sign-in, a rotation, a session
//   6. The legacy auth.properties
#include "account_manager/account_manager.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "common/console.hpp"
#include "common/fs.hpp"
#include "common/owned_write.hpp"
#include "logger/logger.hpp"
#include "security/token_cipher.hpp"
#include "strings/utf8.hpp"

namespace kestrune {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// 1. Paths and small helpers
// ---------------------------------------------------------------------------

namespace {

constexpr std::string_view NAME_SUFFIX = ".name";
constexpr std::string_view TOKEN_SUFFIX = ".token";
constexpr std::string_view ACCESS_TOKEN_SUFFIX = ".accessToken";

fs::path legacy_file_path() {
    return app_data_dir(APP_DIR_NAME) / "auth.properties";
}

// Something at the name, a link leading nowhere included: only a name with
// nothing at it is a store that was never written.
bool file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

}  // namespace

std::vector<std::string> listed_uuids(const PropertiesMap& map) {
    std::vector<std::string> out;
    auto it = map.find("accounts");
    if (it == map.end() || it->second.empty())
        return out;
    std::string_view rest = it->second;
    while (true) {
        size_t comma = rest.find(',');
        out.emplace_back(trim_unicode_white_space(rest.substr(0, comma)));
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

namespace {

std::string value_of(const PropertiesMap& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

std::string join_uuids(const std::vector<std::string>& uuids) {
    std::string out;
    for (const auto& uuid : uuids) {
        if (!out.empty())
            out += ',';
        out += uuid;
    }
    return out;
}

// A stored token as plain text, without the stderr line of decrypt_string:
// this is bookkeeping, not a load.
std::string plain_token(std::string_view stored) {
    if (stored.substr(0, ENC_PREFIX.size()) != ENC_PREFIX)
        return std::string(stored);
    auto opened = open_encrypted_value(machine_key(), stored);
    return opened ? std::move(opened).value() : std::string(stored);
}

}  // namespace

fs::path accounts_file_path() {
    return app_data_dir(APP_DIR_NAME) / "accounts.properties";
}

bool is_valid_uuid(std::string_view uuid) {
    return !uuid.empty() && std::all_of(uuid.begin(), uuid.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
    });
}

// ---------------------------------------------------------------------------
// 2. The lock and the record of replaced refresh tokens
// ---------------------------------------------------------------------------

namespace {

using Digest = std::array<unsigned char, 32>;

struct DigestHash {
    size_t operator()(const Digest& digest) const {
        size_t out;
        std::copy_n(digest.begin(), sizeof out, reinterpret_cast<unsigned char*>(&out));
        return out;
    }
};

// Refresh tokens are kept here only as digests: enough to recognise an old
// token when an outdated in-memory list tries to write it back.
struct Store {
    std::mutex mutex;
    std::unordered_map<std::string, std::unordered_set<Digest, DigestHash>> replaced_tokens;
};

Store& store() {
    static Store instance;
    return instance;
}

Digest digest_of(std::string_view text) {
    Digest out{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), out.data(), &length, EVP_sha256(), nullptr);
    return out;
}

// Caller holds the lock.
bool was_replaced(const std::string& uuid, std::string_view token) {
    auto it = store().replaced_tokens.find(uuid);
    return it != store().replaced_tokens.end() && it->second.count(digest_of(token)) > 0;
}

std::optional<std::string> uuid_of_token_key(const std::string& key) {
    if (key.size() <= TOKEN_SUFFIX.size() ||
        key.compare(key.size() - TOKEN_SUFFIX.size(), TOKEN_SUFFIX.size(), TOKEN_SUFFIX) != 0)
        return std::nullopt;
    return key.substr(0, key.size() - TOKEN_SUFFIX.size());
}

// Caller holds the lock. Notes every refresh token that a write replaced by a
// different one, whoever made the change.
void remember_replaced_tokens(const PropertiesMap& before, const PropertiesMap& after) {
    for (const auto& [key, old_value] : before) {
        auto uuid = uuid_of_token_key(key);
        auto now = after.find(key);
        if (!uuid || old_value.empty() || now == after.end() || now->second == old_value)
            continue;
        std::string old_plain = plain_token(old_value);
        if (old_plain != plain_token(now->second))
            store().replaced_tokens[*uuid].insert(digest_of(old_plain));
    }
}

// ---------------------------------------------------------------------------
// 3. update_accounts_file
// ---------------------------------------------------------------------------

// Caller holds the lock. An unreadable file is moved aside whole rather
// than written over, so what it held can still be recovered by hand.
Result<PropertiesMap> read_for_update(const fs::path& path, std::optional<UnreadableFile>* kept_aside = nullptr) {
    if (!file_exists(path))
        return PropertiesMap{};
    auto map = read_properties(path);
    if (map)
        return map;
    UnreadableFile file = keep_unreadable_file(path, map.error());
    if (kept_aside)
        *kept_aside = file;
    if (!file.kept)
        return make_error(fmt::format("unreadable accounts file {} ({}) could not be kept aside: {}", path.string(),
                                      map.error(), file.not_kept));
    log("DEBUG",
        fmt::format("[AccountManager] Unreadable accounts file kept as {}: {}", file.kept->string(), map.error()));
    return PropertiesMap{};
}

}  // namespace

Status update_accounts_file(const std::function<void(PropertiesMap&)>& change) {
    fs::path path = accounts_file_path();
    // The whole cycle is one write for the end of the process: a cycle that
    // has read the file also writes it.
    const OwnedWrite write;
    if (!write)
        return make_error(fmt::format("cannot write {}: the launcher is ending", path.string()));
    std::lock_guard<std::mutex> lock(store().mutex);
    auto map = read_for_update(path);
    if (!map)
        return make_error(map.error());
    PropertiesMap before = *map;
    change(*map);
    if (*map == before)
        return {};
    Status written = write_properties(path, *map, ACCOUNTS_FILE_HEADER);
    if (written)
        remember_replaced_tokens(before, *map);
    return written;
}

// ---------------------------------------------------------------------------
// 4. Loading
// ---------------------------------------------------------------------------

namespace {

// The listed accounts that have a name and a token, in the order of "accounts".
std::vector<Account> accounts_in(const PropertiesMap& map) {
    std::vector<Account> accounts;
    for (const auto& uuid : listed_uuids(map)) {
        std::string name = value_of(map, uuid + std::string(NAME_SUFFIX));
        std::string token = value_of(map, uuid + std::string(TOKEN_SUFFIX));
        if (name.empty() || token.empty())
            continue;
        accounts.push_back(Account{uuid, std::move(name), decrypt_string(token), std::nullopt});
    }
    log("DEBUG", fmt::format("[AccountManager] Loaded {} account(s).", accounts.size()));
    return accounts;
}

}  // namespace

std::vector<Account> load_accounts() {
    fs::path path = accounts_file_path();
    log("DEBUG", fmt::format("[AccountManager] Loading accounts from {}", path.string()));
    if (!file_exists(path)) {
        log("DEBUG", "[AccountManager] No accounts file found.");
        return {};
    }
    auto map = read_properties(path);
    if (!map) {
        console_error_line(fmt::format("Failed to read accounts: {}", map.error()));
        log("DEBUG", fmt::format("[AccountManager] Error reading accounts properties: {}", map.error()));
        return {};
    }
    return accounts_in(*map);
}

AccountStoreLoad load_account_store() {
    fs::path path = accounts_file_path();
    log("DEBUG", fmt::format("[AccountManager] Loading accounts from {}", path.string()));
    AccountStoreLoad load;
    std::lock_guard<std::mutex> lock(store().mutex);
    if (!file_exists(path)) {
        log("DEBUG", "[AccountManager] No accounts file found.");
        return load;
    }
    auto map = read_for_update(path, &load.unreadable);
    if (load.unreadable) {
        console_error_line(fmt::format("Failed to read accounts: {}", load.unreadable->reason));
        log("DEBUG", fmt::format("[AccountManager] Error reading accounts properties: {}", load.unreadable->reason));
    }
    if (!map)
        return load;
    load.accounts = accounts_in(*map);
    const std::string active = value_of(*map, "active");
    for (const Account& account : load.accounts) {
        if (!active.empty() && account.uuid == active) {
            load.active = account;
            break;
        }
    }
    return load;
}

std::optional<Account> load_active_account() {
    fs::path path = accounts_file_path();
    if (!file_exists(path))
        return std::nullopt;
    auto map = read_properties(path);
    if (!map)
        return std::nullopt;
    std::string active = value_of(*map, "active");
    if (active.empty())
        return std::nullopt;
    for (auto& account : load_accounts())
        if (account.uuid == active)
            return std::move(account);
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// 5. Saving: the whole list, a sign-in, a rotation, a session
// ---------------------------------------------------------------------------

namespace {

// Caller holds the lock. Sets one account's name and token (unless the token
// is one this process has seen replaced and the file holds its successor) and,
// for the active account, the given access token.
void put_account(PropertiesMap& map,
                 const Account& account,
                 std::string_view active_uuid,
                 std::optional<std::string_view> access_token) {
    map[account.uuid + std::string(NAME_SUFFIX)] = account.name;
    std::string token_key = account.uuid + std::string(TOKEN_SUFFIX);
    bool outdated = was_replaced(account.uuid, account.refresh_token) && !value_of(map, token_key).empty();
    if (outdated)
        log("DEBUG", fmt::format("[AccountManager] Keeping the newer stored refresh token of {}", account.uuid));
    else
        map[token_key] = encrypt_string(account.refresh_token);
    if (account.uuid == active_uuid && access_token)
        map[account.uuid + std::string(ACCESS_TOKEN_SUFFIX)] = encrypt_string(*access_token);
}

const Status& report_save(const Status& saved) {
    if (saved) {
        log("DEBUG", "[AccountManager] Accounts saved successfully.");
        return saved;
    }
    console_error_line(fmt::format("Failed to save accounts: {}", saved.error()));
    log("DEBUG", fmt::format("[AccountManager] Failed to save accounts: {}", saved.error()));
    return saved;
}

bool is_listed(const PropertiesMap& map, std::string_view uuid) {
    auto uuids = listed_uuids(map);
    return std::find(uuids.begin(), uuids.end(), uuid) != uuids.end();
}

// A uuid goes in front of ".name" only when it can't change which key it makes.
std::vector<const Account*> storable(const std::vector<Account>& accounts) {
    std::vector<const Account*> out;
    for (const auto& account : accounts) {
        if (is_valid_uuid(account.uuid)) {
            out.push_back(&account);
            continue;
        }
        console_error_line(fmt::format("Skipping account with invalid uuid \"{}\"", account.uuid));
        log("DEBUG", fmt::format("[AccountManager] Skipping account with invalid uuid {:?}", account.uuid));
    }
    return out;
}

}  // namespace

Status store_accounts(const std::vector<Account>& accounts,
                      std::string_view active_uuid,
                      std::optional<std::string_view> access_token) {
    fs::path path = accounts_file_path();
    log("DEBUG", fmt::format("[AccountManager] Saving {} account(s), active_uuid='{}' to {}", accounts.size(),
                             active_uuid, path.string()));
    std::vector<const Account*> kept = storable(accounts);
    Status saved = update_accounts_file([&](PropertiesMap& map) {
        std::vector<std::string> previous = listed_uuids(map);
        std::vector<std::string> uuids;
        for (const Account* account : kept)
            uuids.push_back(account->uuid);
        map["active"] = std::string(active_uuid);
        map["accounts"] = join_uuids(uuids);
        for (const Account* account : kept)
            put_account(map, *account, active_uuid, access_token);

        // A logged-out account's sealed tokens do not stay behind.
        for (const auto& gone : previous) {
            if (!is_valid_uuid(gone) || std::find(uuids.begin(), uuids.end(), gone) != uuids.end())
                continue;
            std::string prefix = gone + ".";
            std::erase_if(map, [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
        }
    });
    return report_save(saved);
}

void save_accounts(const std::vector<Account>& accounts,
                   std::string_view active_uuid,
                   std::optional<std::string_view> access_token) {
    (void)store_accounts(accounts, active_uuid, access_token);
}

Status store_signed_in_account(const Account& account, std::optional<std::string_view> access_token) {
    log("DEBUG",
        fmt::format("[AccountManager] Saving signed-in account {} to {}", account.uuid, accounts_file_path().string()));
    if (storable({account}).empty())
        return make_error(fmt::format("an account with the uuid \"{}\" cannot be stored", account.uuid));
    Status saved = update_accounts_file([&](PropertiesMap& map) {
        std::vector<std::string> uuids = listed_uuids(map);
        std::erase(uuids, account.uuid);
        uuids.push_back(account.uuid);
        map["accounts"] = join_uuids(uuids);
        map["active"] = account.uuid;
        put_account(map, account, account.uuid, access_token);
    });
    return report_save(saved);
}

void add_signed_in_account(const Account& account, std::optional<std::string_view> access_token) {
    (void)store_signed_in_account(account, access_token);
}

bool store_rotated_refresh_token(std::string_view uuid, std::string_view refresh_token) {
    bool stored = false;
    Status saved = update_accounts_file([&](PropertiesMap& map) {
        std::string id(uuid);
        if (!is_valid_uuid(id) || !is_listed(map, id) || value_of(map, id + std::string(NAME_SUFFIX)).empty() ||
            value_of(map, id + std::string(TOKEN_SUFFIX)).empty())
            return;
        map[id + std::string(TOKEN_SUFFIX)] = encrypt_string(refresh_token);
        stored = true;
    });
    if (stored || !saved)
        report_save(saved);
    return stored && saved;
}

Status store_session_access_token(std::string_view uuid, std::string_view access_token) {
    bool stored_here = false;
    Status saved = update_accounts_file([&](PropertiesMap& map) {
        const std::string id(uuid);
        // Signed out while its game was being prepared (or never stored):
        // made active, it would name an account the file no longer lists, and
        // the next start would show nobody although others are listed.
        if (!is_valid_uuid(id) || !is_listed(map, id) || value_of(map, id + std::string(NAME_SUFFIX)).empty() ||
            value_of(map, id + std::string(TOKEN_SUFFIX)).empty()) {
            log("DEBUG",
                fmt::format("[AccountManager] Session of {} not saved: the account is no longer stored", uuid));
            return;
        }
        // A save of the accounts as the file lists them, told in the words of
        // save_accounts; counted under the lock, like the change itself.
        size_t stored = 0;
        for (const auto& listed : listed_uuids(map))
            if (!value_of(map, listed + std::string(NAME_SUFFIX)).empty() &&
                !value_of(map, listed + std::string(TOKEN_SUFFIX)).empty())
                ++stored;
        log("DEBUG", fmt::format("[AccountManager] Saving {} account(s), active_uuid='{}' to {}", stored, uuid,
                                 accounts_file_path().string()));
        map["active"] = id;
        map[id + std::string(ACCESS_TOKEN_SUFFIX)] = encrypt_string(access_token);
        stored_here = true;
    });
    if (stored_here || !saved)
        report_save(saved);
    return saved;
}

// ---------------------------------------------------------------------------
// 6. The legacy auth.properties
// ---------------------------------------------------------------------------

std::optional<std::string> take_legacy_refresh_token(std::optional<UnreadableFile>* kept_aside) {
    fs::path path = legacy_file_path();
    if (!file_exists(path))
        return std::nullopt;
    auto map = read_properties(path);
    if (!map) {
        // It may hold the only copy of a sign-in: kept whole, never deleted
        // unread.
        UnreadableFile file = keep_unreadable_file(path, map.error());
        log("DEBUG", file.kept ? fmt::format("[AccountManager] Unreadable legacy account file kept as {}: {}",
                                             file.kept->string(), file.reason)
                               : fmt::format("[AccountManager] Unreadable legacy account file {} ({}) stays: {}",
                                             path.string(), file.reason, file.not_kept));
        if (kept_aside)
            *kept_aside = std::move(file);
        return std::nullopt;
    }
    std::error_code ignored;
    fs::remove(path, ignored);
    std::string token = value_of(*map, "refreshToken");
    if (token.empty())
        return std::nullopt;
    return token;
}

}  // namespace kestrune
