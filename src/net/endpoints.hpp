// Every outside service's base address in one record. Production values are
// the defaults; tests build their own record pointing at local fakes, and a
// whole launcher can be pointed at fakes with KESTRUNE_ENDPOINTS=<file>.
#pragma once

#include <filesystem>
#include <string>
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

// The process-wide record: the defaults, or KESTRUNE_ENDPOINTS's file when that
// variable is set and the file is valid (an invalid file is reported on stderr
// and the defaults stay). Read once.
const Endpoints& endpoints();

// Reads a properties file whose keys are the field names above
// ("library_mirrors" holds the mirrors separated by blanks). Unknown keys and
// unsafe addresses are errors: only https/wss, or http/ws on a loopback host.
Result<Endpoints> load_endpoints_file(const std::filesystem::path& path);

// True for https/wss anywhere and http/ws on a loopback host.
bool is_allowed_base_url(const std::string& url);

}  // namespace kestrune::net
