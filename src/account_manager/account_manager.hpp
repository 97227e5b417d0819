// The account store: accounts.properties in the data folder, with each
// account's refresh token (and the active account's access token) sealed
// under the machine key, plus the take-over of the older auth.properties.
//
// Every read-change-write of accounts.properties in this process goes through
// update_accounts_file, which holds one lock for the whole cycle, so that the
// UI's saves, token refreshes, the migrator and a launch never lose each
// other's accounts or tokens. Reads take no lock: writes are atomic renames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.hpp"
#include "common/result.hpp"
#include "config/properties.hpp"

namespace kestrune {

struct Account {
    std::string uuid;
    std::string name;
    std::string refresh_token;                        // plain in memory
    std::optional<std::vector<std::uint8_t>> avatar;  // PNG, memory only
};

inline constexpr std::string_view ACCOUNTS_FILE_HEADER = "Kestrune Multi-Accounts";

std::filesystem::path accounts_file_path();

// The accounts in the order of "accounts"; a listed uuid without a name or a
// token is skipped. Never fails: a missing or unreadable file gives none.
std::vector<Account> load_accounts();

// The account named by "active", when there is one.
std::optional<Account> load_active_account();

// What the start found in accounts.properties, read once.
struct AccountStoreLoad {
    std::vector<Account> accounts;
    std::optional<Account> active;
    // Something stood at the name that could not be read: no accounts, and
    // it was moved aside whole (when it could be) before anything writes
    // the store anew.
    std::optional<UnreadableFile> unreadable;
};
AccountStoreLoad load_account_store();

// The refresh token of the older single-account auth.properties, which is
// deleted once looked at, token or not. One that cannot be read is not
// deleted but moved aside whole, and said in `kept_aside` (when given).
std::optional<std::string> take_legacy_refresh_token(std::optional<UnreadableFile>* kept_aside = nullptr);

// Writes the list as the new truth: "accounts", "active", each account's name
// and sealed refresh token, and the sealed access token of the active account
// when one is given. Keys nobody here knows survive; the keys of accounts that
// were listed and no longer are (a logout) are removed. A refresh token that
// this process has seen replaced on disk (a rotation, a migration, a newer
// sign-in) is never written back over its successor. A failure goes to the
// log and standard error, and comes back for the window to say.
Status store_accounts(const std::vector<Account>& accounts,
                      std::string_view active_uuid,
                      std::optional<std::string_view> access_token = std::nullopt);
// The same for callers with nothing to tell: a failure is logged only.
void save_accounts(const std::vector<Account>& accounts,
                   std::string_view active_uuid,
                   std::optional<std::string_view> access_token = std::nullopt);

// A completed sign-in, as one locked step: the account replaces any entry of
// the same uuid, goes to the end of the list and becomes active. A failure
// is logged and given back (a uuid that cannot be a key is one).
Status store_signed_in_account(const Account& account, std::optional<std::string_view> access_token);
// The same, the failure logged only.
void add_signed_in_account(const Account& account, std::optional<std::string_view> access_token);

// A refresh whose service handed out a new refresh token: stores it for a
// listed account and changes nothing else (which account is active is the
// user's choice, not the refresh's). False (and nothing written) when the
// account is not stored (an empty uuid, a logged-out account).
bool store_rotated_refresh_token(std::string_view uuid, std::string_view refresh_token);

// A launch's session: for a stored account (listed, with a name and a
// token), "active" becomes the uuid and its sealed access token is written.
// An account no longer stored (signed out while its game was prepared) is
// neither made active nor brought back: nothing changes, and the log says
// why. Logged as save_accounts logs a save of the stored list, but as one
// locked step, so that an account added meanwhile is not dropped by a list
// read before it. A failure is logged and given back.
Status store_session_access_token(std::string_view uuid, std::string_view access_token);

// Reads the file (no keys when it is missing; an unreadable file is first
// moved aside whole, keep_unreadable_file), lets `change` edit
// the map and writes it back with the store's header, 0600, through a
// temporary file, all under the store's lock; a change that changes nothing
// writes nothing. `change` must not call back into
// the store's writers (the lock is not recursive). The cycle is one
// OwnedWrite: the end of the process waits for it whole, and once the end
// has begun it fails without reading.
Status update_accounts_file(const std::function<void(PropertiesMap&)>& change);

// The uuids of "accounts" in order: split at every ",", each piece trimmed of
// white space; empty pieces and repeats stay.
std::vector<std::string> listed_uuids(const PropertiesMap& map);

// Hex digits and dashes only: what may go in front of ".name" as a key.
bool is_valid_uuid(std::string_view uuid);

}  // namespace kestrune
