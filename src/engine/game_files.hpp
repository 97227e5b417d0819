// The whole file preparation before a game start: client jar, client mod,
// Modrinth mods, ReplayMod, the mods purge, then libraries and assets.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "config/settings.hpp"
#include "engine/files.hpp"
#include "engine/libraries.hpp"
#include "net/endpoints.hpp"

namespace kestrune {

// The pins live beside the addresses: one record of what the launcher trusts,
// which an endpoints file may replace for a local fake world.
using net::GameFilePins;
using net::ModrinthMod;
using net::ReplayModRelease;

// The record of the files in mods/ that passed their check (a lookup's digest
// or a pin): their names and digests. A recorded file is kept when its lookup
// fails and no digest is pinned for it, rather than deleted or replaced by a
// download nobody can check.
inline constexpr const char* VERIFIED_FILES_RECORD = "kestrune-verified.json";

// The record of a mods/ folder as a launch reads it: file name to
// "<kind>:<lower-case hex>". Empty when there is none or it cannot be read;
// names that are not plain jar names are left out.
std::map<std::string, std::string> read_verified_files(const std::filesystem::path& mods);
// Whether mods/<name> is present and its digest is the recorded one.
bool verified_file_matches(const std::filesystem::path& mods, const std::string& name, const std::string& recorded);
// Whether two file names of mods/ are versions of one managed mod (a Modrinth
// row of the pins, or ReplayMod), whichever the newer.
bool same_managed_mod(const GameFilePins& pins, const std::string& first, const std::string& second);

// Without a repository owner there is no ReplayMod source: the step is left
// out and the game starts without ReplayMod.
bool replaymod_source_configured(const GameFilePins& pins);

// The client jar's address path (its SHA-1 is part of it).
std::string client_jar_path(const GameFilePins& pins);
// The ReplayMod repository's release-download path of a tag and file.
std::string replaymod_download_path(const GameFilePins& pins, const std::string& tag, const std::string& file);

inline constexpr const char* REPLAYMOD_REPOSITORY = "ReplayMod-LegacyFabric";
// Progress scale of a ReplayMod download whose length is not announced.
inline constexpr double REPLAYMOD_ASSUMED_LENGTH = 15'000'000.0;

// The share of the game-files bar that each step fills with its own
// fraction, after what a fresh install moves: the assets are most of it, the
// client mod next to nothing.
struct ProgressShare {
    double from = 0, to = 1;
    double at(double fraction) const { return from + fraction * (to - from); }
};
inline constexpr ProgressShare CLIENT_MOD_SHARE{0.0, 0.05};
inline constexpr ProgressShare MODS_SHARE{0.05, 0.15};
inline constexpr ProgressShare REPLAYMOD_SHARE{0.15, 0.25};
inline constexpr ProgressShare LIBRARIES_SHARE{0.25, 0.45};
inline constexpr ProgressShare ASSETS_SHARE{0.45, 1.0};

// Steps 1 to 7 in order; the class-path text, or the error text that ends the launch.
// `progress` gets each step's own text with one fraction over all the steps,
// which never goes back.
Result<std::string> prepare_game_files(const std::filesystem::path& data_folder,
                                       bool is_beta,
                                       const LauncherSettings& settings,
                                       const ProgressCallback& progress,
                                       const net::Endpoints& endpoints = net::endpoints(),
                                       const GameFilePins& pins = net::game_file_pins());

}  // namespace kestrune
