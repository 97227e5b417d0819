// Every outside service's base address in one record, and the digests and
// ids the launcher pins for the files it downloads in another. Production
// values are the defaults; tests build their own records pointing at local
// fakes, and a whole launcher can be pointed at a fake world with
// KESTRUNE_ENDPOINTS=<file>, which may carry both.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace kestrune::net {

// Bases are origins ("https://host[:port]") unless the name says "_repo" or
// "mirrors": those are prefixes ending in "/" to which a Maven path is appended.
struct Endpoints {
    // Sign-in chain.
    std::string microsoft_login = "https://login.live.com";
    std::string microsoft_device_page = "https://www.microsoft.com";
    std::string xbox_user_auth = "https://user.auth.xboxlive.com";
    std::string xsts = "https://xsts.auth.xboxlive.com";
    std::string game_services = "https://api.minecraftservices.com";
    // Profiles, names, skins and avatars.
    std::string session_server = "https://sessionserver.mojang.com";
    std::string name_lookup = "https://api.mojang.com";
    std::string textures = "https://textures.minecraft.net";
    std::string avatars = "https://mc-heads.net";
    std::string skins = "https://minotar.net";  // a player's skin and helm image by name
    // Game vendor downloads.
    std::string vendor_objects = "https://launcher.mojang.com";
    std::string vendor_metadata = "https://piston-meta.mojang.com";
    std::string vendor_assets = "https://resources.download.minecraft.net";
    std::string vendor_libraries_repo = "https://libraries.minecraft.net/";
    std::vector<std::string> library_mirrors = {
        "https://libraries.minecraft.net/",
        "https://mirror.sjtu.edu.cn/mojang-libraries/",
        "https://bmclapi2.bangbang93.com/maven/",
        "https://repo1.maven.org/maven2/",
        "https://maven.aliyun.com/repository/public/",
        "https://maven.google.com/",
        "https://jitpack.io/",
    };
    std::string ornithe_repo = "https://maven.ornithemc.net/releases/";
    std::string fabric_repo = "https://maven.fabricmc.net/";
    // Mods and the Java runtime.
    std::string modrinth_api = "https://api.modrinth.com";
    std::string modrinth_cdn = "https://cdn.modrinth.com";
    std::string github_api = "https://api.github.com";
    std::string github_downloads = "https://github.com";
    std::string adoptium_api = "https://api.adoptium.net";
    // The maker's services.
    std::string kestrune_api = "https://api.kestrune.net";
    std::string kestrune_websocket = "wss://api.kestrune.net";
    std::string kestrune_cdn = "https://cdn.kestrune.net";
    std::string kestrune_site = "https://kestrune.net";
    // Public lists and services.
    std::string server_mappings = "https://servermappings.vuvadcdn.com";
    std::string paste_api = "https://api.mclo.gs";
};

// A row of the Modrinth mods: where the latest version is looked up, and the
// pinned file used when the lookup does not answer.
struct ModrinthMod {
    std::string display_name;
    std::string project_id;
    std::string prefix;  // file-name prefix of every version of the mod
    std::string fallback_file;
    std::string fallback_path;    // on the Modrinth content host
    std::string fallback_sha512;  // empty: not known here
};

struct ReplayModRelease {
    std::string file_name;
    std::string tag;
    std::string sha256;  // empty: not known here
};

inline constexpr std::string_view PRODUCTION_ASSET_INDEX_SHA1 = "e264980ad255aad2174cbe4d674c102474ae5202";

// What the launcher pins: the digests of the files it trusts and the rows it
// falls back to when a lookup service does not answer. An empty digest or
// owner is a value not known here: such a fallback is never downloaded (there
// is nothing to check it against), and without an owner ReplayMod is left out.
struct GameFilePins {
    std::string client_jar_sha1 = "3870888a6c3d349d3771a3e9d16c9bf5e076b908";
    std::string asset_index_sha1 = std::string(PRODUCTION_ASSET_INDEX_SHA1);
    std::vector<ModrinthMod> modrinth_mods = {
        {"Ornithe Standard Libraries", "EHGtwpJv", "ornithe-standard-libraries-",
         "ornithe-standard-libraries-0.26.2.jar",
         "/data/EHGtwpJv/versions/LK5sYwRz/ornithe-standard-libraries-0.26.2.jar", ""},
        {"Quenlark", "quenlark", "quenlark-", "quenlark-1.1.0.jar", "", ""},
        {"Wexa", "wexa", "wexa-", "wexa-1.1.0.jar", "", ""},
        {"Skelvan", "skelvan", "skelvan-", "skelvan-0.3.0.jar", "", ""},
    };
    // The GitHub account that publishes the ReplayMod port.
    std::string replaymod_owner;
    ReplayModRelease replaymod_fallback = {"ReplayMod-2.6.28-1-1.8.9-ornithe.jar", "v2.6.28-1", ""};
};

// What an endpoints file configures.
struct OutsideWorld {
    Endpoints endpoints;
    GameFilePins pins;
    // Every network time-out of the process at this percent of its own
    // length: a world of local fakes that stalls or trickles on purpose is
    // waited out in a fraction of the time, each time-out still met.
    int timeouts_percent = 100;
    // Every size cap on what the process reads at this percent of its size:
    // a world that answers without end is read to each cap in a fraction of
    // the time, each cap still met.
    int caps_percent = 100;
};

// Reads KESTRUNE_ENDPOINTS's file, when that variable is set, for the whole
// process; main calls it first, before any request, and a failure (the text
// is ready for stderr) stops the start. Later calls give the same answer.
// It also sets the process's time-out and cap percents (set_timeouts_percent,
// set_caps_percent).
Status load_process_outside_world();

// The process-wide records: the defaults, or what KESTRUNE_ENDPOINTS's file
// says. Never a silent fallback to production: a process that did not call
// load_process_outside_world and meets a bad file here prints the error and
// ends with status 2.
const Endpoints& endpoints();
const GameFilePins& game_file_pins();

// Reads a properties file whose keys are the Endpoints field names above
// ("library_mirrors" holds the mirrors separated by blanks) and the pin keys
// listed in README.md ("pin.client_jar_sha1", "pin.modrinth.<name>.<field>",
// "pin.replaymod_owner", ...). Unknown keys, unsafe addresses and malformed
// pins are errors: addresses are https/wss, or http/ws on a loopback host;
// digests are hex of their length (or empty: not known); pins are taken only
// when every address is on this machine.
Result<OutsideWorld> load_endpoints_file(const std::filesystem::path& path);

// True for https/wss anywhere and http/ws on a loopback host.
bool is_allowed_base_url(const std::string& url);
// True when every address, mirrors included, is on a loopback host: only
// then may an endpoints file change the pins.
bool every_address_on_this_machine(const Endpoints& endpoints);

}  // namespace kestrune::net
