/*
 * Takes snapshots of what the launcher's own files mean and reports what a later snapshot lost.
 * read_launcher_files points APPDATA at a folder and collects, through the launcher's loaders, its
 * accounts, the active account, saved skins, settings and verified-mod record. lost_meaning runs
 * four comparers in turn, each appending texts to one shared list. Each comparer walks only what
 * `before` held, so anything new in `after` is never reported.
 */
#include "launcher_files/launcher_files.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "account_manager/account_manager.hpp"
#include "common/fs.hpp"
#include "engine/game_files.hpp"
#include "skin_library/skin_library.hpp"
#include "support/temp_env.hpp"

namespace kestrune::testing {

namespace fs = std::filesystem;

namespace {

std::string describe(const LauncherFiles::StoredAccount& account) {
    return fmt::format("{} ({})", account.uuid, account.name);
}

void compare_accounts(const LauncherFiles& before, const LauncherFiles& after, std::vector<std::string>& lost) {
    for (const auto& account : before.accounts) {
        // Accounts are matched by uuid alone, so a rename shows up as a changed name rather than a
        // lost account.
        auto same = std::find_if(after.accounts.begin(), after.accounts.end(),
                                 [&](const auto& a) { return a.uuid == account.uuid; });
        if (same == after.accounts.end())
            lost.push_back(fmt::format("accounts.properties: the account {} is gone", describe(account)));
        else if (same->name != account.name)
            lost.push_back(
                fmt::format("accounts.properties: the account {} is now named {}", describe(account), same->name));
    }
    // Only reported when `before` had an active account; a missing active account in `after`
    // prints as "none".
    if (before.active && before.active != after.active)
        lost.push_back(fmt::format("accounts.properties: the active account {} became {}", *before.active,
                                   after.active.value_or("none")));
}

void compare_skins(const LauncherFiles& before, const LauncherFiles& after, std::vector<std::string>& lost) {
    for (const auto& skin : before.skins) {
        auto same =
            std::find_if(after.skins.begin(), after.skins.end(), [&](const auto& s) { return s.id == skin.id; });
        // Skins are matched by id; when one is found, the whole entry is compared, so any changed
        // field counts as a loss.
        if (same == after.skins.end())
            lost.push_back(fmt::format("skins.json: the saved skin {} ({}) is gone", skin.id, skin.name));
        else if (!(*same == skin))
            lost.push_back(fmt::format("skins.json: the saved skin {} ({}) changed", skin.id, skin.name));
    }
}

void compare_settings(const LauncherFiles& before, const LauncherFiles& after, std::vector<std::string>& lost) {
    if (!before.settings)
        return;
    if (!after.settings) {
        lost.push_back("launcher.properties: gone");
        return;
    }
    // Compared as a whole; this can only work because read_launcher_files resets startOnBoot on
    // both sides before the comparison.
    if (!(*before.settings == *after.settings))
        lost.push_back("launcher.properties: the settings' values changed");
}

void compare_verified(const LauncherFiles& before,
                      const LauncherFiles& after,
                      const net::GameFilePins& pins,
                      std::vector<std::string>& lost) {
    const std::string record = fmt::format("mods/{}", VERIFIED_FILES_RECORD);
    // The at() lookups below rely on read_launcher_files filling verified_present for every key of
    // verified.
    for (const auto& [name, digest] : before.verified) {
        // An entry whose file was already gone is the launch's to forget.
        if (!before.verified_present.at(name))
            continue;
        auto kept = after.verified.find(name);
        if (kept != after.verified.end() && kept->second == digest)
            continue;
        // Replaced: another version of the same mod, recorded and present.
        bool replaced = false;
        // A lost entry is excused only by a name that is new since `before`, that the pins map to
        // the same mod, and whose file matches its recorded digest. For example, fastmod-1.0.jar
        // dropped and fastmod-2.0.jar recorded with its real digest is a replacement; the same 2.0
        // entry with a wrong digest has verified_present false, so 1.0 is reported as gone.
        for (const auto& [other, other_digest] : after.verified) {
            if (other != name && !before.verified.count(other) && same_managed_mod(pins, name, other) &&
                after.verified_present.at(other)) {
                replaced = true;
                break;
            }
        }
        if (replaced)
            continue;
        lost.push_back(kept == after.verified.end()
                           ? fmt::format("{}: the entry of {} is gone", record, name)
                           : fmt::format("{}: the entry of {} changed its digest", record, name));
    }
}

}  // namespace

LauncherFiles read_launcher_files(const fs::path& app_data) {
    ScopedEnv appdata("APPDATA", app_data.c_str());
    LauncherFiles files;
    for (const auto& account : load_accounts())
        files.accounts.push_back({account.uuid, account.name});
    if (auto active = load_active_account())
        files.active = active->uuid;
    files.skins = load_skin_library();
    std::error_code ec;
    if (fs::exists(settings_path(), ec)) {
        files.settings = load_settings();
        // Cleared so that the autostart state, which this file does not hold, never shows up as a
        // settings difference.
        files.settings->startOnBoot = false;
    }
    const fs::path mods = app_data_dir(APP_DIR_NAME) / "mods";
    files.verified = read_verified_files(mods);
    // Records, for each entry, whether its jar in mods/ still matches the recorded digest.
    for (const auto& [name, digest] : files.verified)
        files.verified_present[name] = verified_file_matches(mods, name, digest);
    return files;
}

std::vector<std::string> lost_meaning(const LauncherFiles& before,
                                      const LauncherFiles& after,
                                      const net::GameFilePins& pins) {
    std::vector<std::string> lost;
    compare_accounts(before, after, lost);
    compare_skins(before, after, lost);
    compare_settings(before, after, lost);
    compare_verified(before, after, pins, lost);
    return lost;
}

}  // namespace kestrune::testing
