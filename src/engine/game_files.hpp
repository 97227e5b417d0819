// The whole file preparation before a game start: client jar, client mod,
// Modrinth mods, ReplayMod, the mods purge, then libraries and assets.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "config/settings.hpp"
#include "engine/files.hpp"
#include "engine/libraries.hpp"
#include "net/endpoints.hpp"

namespace kestrune {

struct ModrinthMod {
    std::string display_name;
    std::string project_id;
    std::string prefix;  // file-name prefix of every version of the mod
    std::string fallback_file;
    std::string fallback_path;  // on the Modrinth content host
    std::string fallback_sha512;
};

struct ReplayModRelease {
    std::string file_name;
    std::string tag;
    std::string sha256;
};

// What the launcher pins: the digests of the files it trusts and the rows it
// falls back to when a lookup service does not answer. Tests and the fake
// world serve their own content and pin its digests here.
struct GameFilePins {
    std::string client_jar_sha1;
    std::string asset_index_sha1;
    std::vector<ModrinthMod> modrinth_mods;
    std::string replaymod_owner;
    ReplayModRelease replaymod_fallback;
};

// The production pins.
const GameFilePins& default_pins();

// The client jar's address path (its SHA-1 is part of it).
std::string client_jar_path(const GameFilePins& pins);
// The ReplayMod repository's release-download path of a tag and file.
std::string replaymod_download_path(const GameFilePins& pins, const std::string& tag, const std::string& file);

inline constexpr const char* REPLAYMOD_REPOSITORY = "ReplayMod-LegacyFabric";
// Progress scale of a ReplayMod download whose length is not announced.
inline constexpr double REPLAYMOD_ASSUMED_LENGTH = 15'000'000.0;

// Steps 1 to 7 in order; the class-path text, or the error text that ends the launch.
Result<std::string> prepare_game_files(const std::filesystem::path& data_folder,
                                       bool is_beta,
                                       const LauncherSettings& settings,
                                       const ProgressCallback& progress,
                                       const net::Endpoints& endpoints = net::endpoints(),
                                       const GameFilePins& pins = default_pins());

}  // namespace kestrune
