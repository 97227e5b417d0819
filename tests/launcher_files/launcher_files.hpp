// What the launcher's own files mean, read through the launcher's own
// readers, and what a later state of them lost. A file that still parses can
// have lost everything it held (an accounts file without its accounts, a
// skins.json reset to "[]", settings back to their defaults, a record of
// verified mods that forgot its entries); comparing what the readers make of
// the files before and after shows such a loss where comparing syntax cannot.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "net/endpoints.hpp"
#include "records/saved_skin.hpp"

namespace kestrune::testing {

struct LauncherFiles {
    struct StoredAccount {
        std::string uuid;
        std::string name;
        bool operator==(const StoredAccount&) const = default;
    };

    // accounts.properties: the accounts the launcher loads, and the active one.
    std::vector<StoredAccount> accounts;
    std::optional<std::string> active;
    // skins.json
    std::vector<SavedSkinEntry> skins;
    // launcher.properties, when there is one. The start-on-boot switch is
    // the autostart entry's, not the file's: it is left at its default.
    std::optional<LauncherSettings> settings;
    // mods/kestrune-verified.json: name to digest, and which of those the
    // file in mods/ still matches.
    std::map<std::string, std::string> verified;
    std::map<std::string, bool> verified_present;
};

// Reads the files under `app_data` (the folder holding .kestrune), with
// APPDATA pointed at it for the call. Reading can write nothing that the
// launcher's own next start would not.
LauncherFiles read_launcher_files(const std::filesystem::path& app_data);

// One text per loss, naming the file and what went; empty when `after`
// holds everything `before` did. The same accounts (uuids, names, the active
// one), the same saved skins, the same settings values, and every verified
// mod entry kept or replaced by a verified version of the same mod. A
// refresh token may rotate; tokens are not compared.
std::vector<std::string> lost_meaning(const LauncherFiles& before,
                                      const LauncherFiles& after,
                                      const net::GameFilePins& pins);

}  // namespace kestrune::testing
