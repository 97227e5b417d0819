/*
 * Builds the addresses and endpoints files for the fake world, and wires every fake's routes.
 * endpoint_fields maps each single-address field of net::Endpoints to its file key.
 * nowhere_endpoints and endpoints_file_text both walk that table, so it decides what gets
 * redirected and written. The FakeWorld constructor registers routes on each fake. endpoints()
 * starts from nowhere_endpoints and overwrites only the fields a fake serves, leaving the rest at
 * the refused port. It then hands the result to kestrune.endpoints, whose return value is what
 * callers receive.
 */
#include "fakes/fake_world.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/fs.hpp"
#include "fakes/health_fakes.hpp"
#include "microsoft_auth/constants.hpp"

namespace kestrune::fakes {

// ---------------------------------------------------------------------------
// endpoints files

const std::vector<EndpointField>& endpoint_fields() {
    using E = net::Endpoints;
    // Built once, on first call. A string field of net::Endpoints missing from this table keeps
    // its default value in nowhere_endpoints and is left out of the endpoints file.
    static const std::vector<EndpointField> fields = {
        {"microsoft_login", &E::microsoft_login},
        {"microsoft_device_page", &E::microsoft_device_page},
        {"xbox_user_auth", &E::xbox_user_auth},
        {"xsts", &E::xsts},
        {"game_services", &E::game_services},
        {"session_server", &E::session_server},
        {"name_lookup", &E::name_lookup},
        {"textures", &E::textures},
        {"avatars", &E::avatars},
        {"skins", &E::skins},
        {"vendor_objects", &E::vendor_objects},
        {"vendor_metadata", &E::vendor_metadata},
        {"vendor_assets", &E::vendor_assets},
        {"vendor_libraries_repo", &E::vendor_libraries_repo},
        {"ornithe_repo", &E::ornithe_repo},
        {"fabric_repo", &E::fabric_repo},
        {"modrinth_api", &E::modrinth_api},
        {"modrinth_cdn", &E::modrinth_cdn},
        {"github_api", &E::github_api},
        {"github_downloads", &E::github_downloads},
        {"adoptium_api", &E::adoptium_api},
        {"kestrune_api", &E::kestrune_api},
        {"kestrune_websocket", &E::kestrune_websocket},
        {"kestrune_cdn", &E::kestrune_cdn},
        {"kestrune_site", &E::kestrune_site},
        {"server_mappings", &E::server_mappings},
        {"paste_api", &E::paste_api},
    };
    return fields;
}

net::Endpoints nowhere_endpoints() {
    const std::string origin = fmt::format("http://127.0.0.1:{}", refused_port());
    net::Endpoints e;
    for (const auto& field : endpoint_fields()) {
        // The default-constructed value is the field's production address; only its scheme and its
        // trailing "/" are looked at.
        const std::string& production = e.*(field.member);
        // Keep each address's shape: a scheme of its kind, and the trailing
        // "/" of repository prefixes.
        std::string scheme_origin = origin;
        if (production.rfind("wss:", 0) == 0)
            scheme_origin = "ws" + origin.substr(4);
        e.*(field.member) = production.back() == '/' ? scheme_origin + "/" : scheme_origin;
    }
    // library_mirrors is a list and is not in the table, so it is replaced by one mirror at the
    // refused origin.
    e.library_mirrors = {origin + "/"};
    return e;
}

std::string endpoints_file_text(const net::OutsideWorld& world) {
    const net::Endpoints& endpoints = world.endpoints;
    std::string text = "# Addresses of the local fakes and the digests of their files, for KESTRUNE_ENDPOINTS.\n";
    for (const auto& field : endpoint_fields())
        text += fmt::format("{}={}\n", field.name, endpoints.*(field.member));
    // The mirrors are joined with single spaces. An empty list still writes the key, with an empty
    // value.
    text += fmt::format("library_mirrors={}\n", fmt::join(endpoints.library_mirrors, " "));

    const net::GameFilePins& pins = world.pins;
    auto pin = [&](const std::string& key, const std::string& value) {
        text += fmt::format("pin.{}={}\n", key, value);
    };
    pin("client_jar_sha1", pins.client_jar_sha1);
    pin("asset_index_sha1", pins.asset_index_sha1);
    for (const auto& mod : pins.modrinth_mods) {
        std::string row = mod.prefix;
        // A prefix such as "abc-" loses its trailing dash, giving keys like
        // "pin.modrinth.abc.project_id".
        if (!row.empty() && row.back() == '-')
            row.pop_back();
        pin("modrinth." + row + ".project_id", mod.project_id);
        pin("modrinth." + row + ".fallback_file", mod.fallback_file);
        pin("modrinth." + row + ".fallback_path", mod.fallback_path);
        pin("modrinth." + row + ".fallback_sha512", mod.fallback_sha512);
    }
    pin("replaymod_owner", pins.replaymod_owner);
    pin("replaymod_fallback_file", pins.replaymod_fallback.file_name);
    pin("replaymod_fallback_tag", pins.replaymod_fallback.tag);
    pin("replaymod_fallback_sha256", pins.replaymod_fallback.sha256);
    // These two lines are written only when a value differs from 100, so a default world's file
    // has neither.
    if (world.timeouts_percent != 100)
        text += fmt::format("timeouts_percent={}\n", world.timeouts_percent);
    if (world.caps_percent != 100)
        text += fmt::format("caps_percent={}\n", world.caps_percent);
    return text;
}

Status write_endpoints_file(const std::filesystem::path& path, const net::OutsideWorld& world) {
    // 0644 lets the owner read and write and everyone else read.
    return write_file_atomic(path, endpoints_file_text(world), 0644);
}

// ---------------------------------------------------------------------------
// FakeWorld

std::string staying_java_script() {
    // The quoted 'BANNER' here-document stops the shell from expanding anything in the banner. The
    // banner goes to stderr. The TERM/INT trap makes a kill exit with status 0. The crash file is
    // removed before exiting 1, so the next start does not crash at once.
    return "#!/bin/sh\n"
           "case \"$1\" in\n"
           "  -version|--version)\n"
           "    cat >&2 <<'BANNER'\n" +
           java_banner("25.0.1") +
           "BANNER\n"
           "    exit 0 ;;\n"
           "esac\n"
           "echo \"fake game running (pid $$)\"\n"
           "trap 'exit 0' TERM INT\n"
           // The game runs in the data folder: a file dropped there crashes it.
           "while [ ! -e fake-game-crash ]; do sleep 0.2; done\n"
           "rm -f fake-game-crash\n"
           "echo 'Exception in thread \"Client thread\" java.lang.OutOfMemoryError: synthetic crash' >&2\n"
           "exit 1\n";
}

// The order matters: download_host() at the end of this block needs game or downloads to be set
// first.
FakeWorld::FakeWorld(FakeWorldOptions options) {
    // The device code is approved on the second poll, one second apart.
    microsoft.login.on("POST", "/oauth20_connect.srf",
                       Reply::json(nlohmann::json{
                           {"device_code", FAKE_DEVICE_CODE},
                           {"user_code", FAKE_USER_CODE},
                           {"verification_uri", microsoft.device_page.origin() + "/link"},
                           {"interval", 1},
                           {"expires_in",
                            900}}.dump()));
    // The first token poll answers authorization_pending and the second returns tokens. With the
    // interval of 1 above, sign-in completes on the second poll, a second later.
    microsoft.token_answers(std::string(microsoft_auth::DEVICE_CODE_GRANT),
                            {MicrosoftFakes::token_error("authorization_pending"),
                             MicrosoftFakes::tokens("ms-access-token", "ms-refresh-token")});
    microsoft.device_page.on("GET", "/link", Reply{200, "<html><body>Enter the code.</body></html>", "text/html"});

    if (options.game) {
        game_fixture = std::make_unique<GameFixture>(GameFixture::make(options.asset_count, 16));
        // The fixture's runtime archive is replaced with one top folder holding this script as
        // bin/java and a release file for 25.0.1. This must happen before GameServices is built,
        // because its constructor serves and hashes fixture.runtime_archive.
        game_fixture->runtime_archive = make_tar_gz({{"jdk-25.0.1+8-jre/", ""},
                                                     {"jdk-25.0.1+8-jre/bin/", ""},
                                                     {"jdk-25.0.1+8-jre/bin/java", staying_java_script()},
                                                     {"jdk-25.0.1+8-jre/release", "JAVA_VERSION=\"25.0.1\"\n"}},
                                                    {"jdk-25.0.1+8-jre/bin/java"});
        game = std::make_unique<GameServices>(*game_fixture);
    } else {
        // Without the game, a bare server stands in for the download host alone.
        downloads = std::make_unique<FakeServer>();
    }
    download_host().on("GET", "/launcher_version.txt", Reply::text(FAKE_LATEST_LAUNCHER));

    set_health_answers(kestrune, Reply::json(R"({"status":"ok"})"), Reply::text("Kestrune API"));
    players.add_player(FAKE_PROFILE_ID, FAKE_PROFILE_NAME);
    // The same two-entry list is served by the API and used as the server browser's fallback.
    const std::string list = "[" + server_entry_json("fake-survival", "Fake Survival") + "," +
                             server_entry_json("fake-minigames", "Fake Minigames") + "]";
    kestrune.api.on("GET", "/api/vuvad/servers", Reply::json(list));
    servers.set_fallback_list(Reply::json(list));
    // The returned url points at this same server's /fake-log route, registered below.
    paste.on("POST", "/1/log",
             Reply::json(nlohmann::json{{"success", true}, {"id", "fake-log"}, {"url", paste.origin() + "/fake-log"}}.dump()));
    paste.on("GET", "/fake-log", Reply{200, "<html><body>The uploaded crash log.</body></html>", "text/html"});
}

FakeServer& FakeWorld::download_host() {
    // The constructor sets exactly one of game and downloads, so one of the two branches always
    // has a target.
    return game ? game->cdn : *downloads;
}

// Keys are endpoints field names, except where one server stands for several fields: "vendor"
// covers objects, metadata and libraries, and "ornithe_repo+fabric_repo" and "modrinth" each share
// a server. kestrune_cdn resolves through download_host().
std::vector<std::pair<std::string, FakeServer*>> FakeWorld::http_servers() {
    std::vector<std::pair<std::string, FakeServer*>> all = {
        {"microsoft_login", &microsoft.login},
        {"microsoft_device_page", &microsoft.device_page},
        {"xbox_user_auth", &microsoft.xbox},
        {"xsts", &microsoft.xsts},
        {"game_services", &microsoft.game},
        {"kestrune_site", &kestrune.site},
        {"kestrune_api", &kestrune.api},
        {"kestrune_cdn", &download_host()},
        {"session_server", &players.session},
        {"name_lookup", &players.name_lookup},
        {"skins", &players.skins},
        {"avatars", &players.avatars},
        {"server_mappings", &servers.mappings},
        {"paste_api", &paste},
    };
    // The game hosts are listed only when the game exists.
    if (game) {
        all.insert(all.end(), {{"vendor", &game->vendor},
                               {"vendor_assets", &game->assets},
                               {"library_mirrors", &game->mirrors},
                               {"ornithe_repo+fabric_repo", &game->repos},
                               {"modrinth", &game->modrinth},
                               {"github", &game->github},
                               {"adoptium_api", &game->adoptium}});
    }
    return all;
}

net::GameFilePins FakeWorld::pins() const {
    // Without the fixture, this returns default-constructed pins.
    return game_fixture ? game_fixture->pins() : net::GameFilePins{};
}

net::Endpoints FakeWorld::endpoints() const {
    // Every field not overwritten below stays at the refused port.
    net::Endpoints e = nowhere_endpoints();
    const net::Endpoints sign_in = microsoft.endpoints();
    e.microsoft_login = sign_in.microsoft_login;
    e.microsoft_device_page = sign_in.microsoft_device_page;
    e.xbox_user_auth = sign_in.xbox_user_auth;
    e.xsts = sign_in.xsts;
    e.game_services = sign_in.game_services;
    if (game) {
        // Only the listed fields are copied, so GameServices's kestrune_cdn and kestrune_site
        // values are not taken from here.
        const net::Endpoints files = game->endpoints();
        e.vendor_objects = files.vendor_objects;
        e.vendor_metadata = files.vendor_metadata;
        e.vendor_assets = files.vendor_assets;
        e.vendor_libraries_repo = files.vendor_libraries_repo;
        e.library_mirrors = files.library_mirrors;
        e.ornithe_repo = files.ornithe_repo;
        e.fabric_repo = files.fabric_repo;
        e.modrinth_api = files.modrinth_api;
        e.modrinth_cdn = files.modrinth_cdn;
        e.github_api = files.github_api;
        e.github_downloads = files.github_downloads;
        e.adoptium_api = files.adoptium_api;
    }
    // Mirrors download_host(): the game's cdn when the game exists, otherwise the bare downloads
    // server.
    e.kestrune_cdn = game ? game->cdn.origin() : downloads->origin();
    e.kestrune_websocket = social.origin();
    const net::Endpoints player_services = players.endpoints();
    e.session_server = player_services.session_server;
    e.name_lookup = player_services.name_lookup;
    e.skins = player_services.skins;
    e.avatars = player_services.avatars;
    e.server_mappings = servers.mappings_origin();
    e.paste_api = paste.origin();
    // kestrune.endpoints receives the assembled addresses last, and its return value is the
    // result.
    return kestrune.endpoints(e);
}

}  // namespace kestrune::fakes
