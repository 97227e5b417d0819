// The launcher's whole outside world as local fakes: the sign-in chain (with
// a device code that completes on its second poll), the maker's site, API
// (healthy, with a small server list), WebSocket and download host, the
// player services (the fake player's avatar, skin and name; profile changes
// are not served), the server-mappings host, and the game-file hosts serving
// a small synthetic game whose `java` answers "-version" with 25 and
// otherwise stays alive like a game. Everything else is pointed at a refused
// local port, so nothing leaves the machine. tools/fake-world runs one on
// fixed ports; tests make their own.
//
// Adding a fake: a member here, its addresses in endpoints(), its routes in
// the constructor (or in its own class, as the members below do).
//
// Index:
//   endpoints files   endpoint_fields, nowhere_endpoints, endpoints_file_text, write_endpoints_file
//   FakeWorld         the fakes and the addresses that reach them
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "fakes/fake_websocket.hpp"
#include "fakes/game_fakes.hpp"
#include "fakes/game_fixture.hpp"
#include "fakes/kestrune_fakes.hpp"
#include "fakes/microsoft_fakes.hpp"
#include "fakes/profile_fakes.hpp"
#include "fakes/server_fakes.hpp"
#include "net/endpoints.hpp"

namespace kestrune::fakes {

// ---------------------------------------------------------------------------
// endpoints files

// Every single-address field of net::Endpoints under its key in an endpoints
// file ("library_mirrors", a list, is written on its own).
struct EndpointField {
    const char* name;
    std::string net::Endpoints::*member;
};
const std::vector<EndpointField>& endpoint_fields();

// Every address at one refused local port: whatever a test forgets to point
// at a fake fails at once instead of reaching a real service.
net::Endpoints nowhere_endpoints();

// The properties file that KESTRUNE_ENDPOINTS names: every address by its
// field name (the mirrors separated by blanks), then every pin.
std::string endpoints_file_text(const net::OutsideWorld& world);
Status write_endpoints_file(const std::filesystem::path& path, const net::OutsideWorld& world);

// ---------------------------------------------------------------------------
// FakeWorld

inline constexpr const char* FAKE_DEVICE_CODE = "device-code-1";
inline constexpr const char* FAKE_USER_CODE = "ABCD1234";
// What the download host says is the newest launcher: the running one, so no
// update banner shows.
inline constexpr const char* FAKE_LATEST_LAUNCHER = "2.1.0";

struct FakeWorldOptions {
    // The synthetic game set and its hosts (vendor, libraries, mods, Java,
    // the maker's download host); off, the download host alone remains.
    bool game = true;
    std::size_t asset_count = 60;
};

class FakeWorld {
  public:
    explicit FakeWorld(FakeWorldOptions options = {});

    MicrosoftFakes microsoft;
    KestruneFakes kestrune;
    FakeWebSocket social;
    ProfileFakes players;                       // all but game_services, which the sign-in fake holds
    ServerBrowserFakes servers;                 // its mappings host; the list itself is on kestrune.api
    FakeServer paste;                           // the crash-log paste service
    std::unique_ptr<GameFixture> game_fixture;  // null without the game
    std::unique_ptr<GameServices> game;         // null without the game
    std::unique_ptr<FakeServer> downloads;      // kestrune_cdn without the game

    // Every address at these fakes; the rest at a refused port.
    net::Endpoints endpoints() const;
    // The synthetic game's digests (the production ones without the game).
    net::GameFilePins pins() const;
    // Both, as an endpoints file carries them.
    net::OutsideWorld outside_world() const { return {endpoints(), pins()}; }
    // The download host: the launcher version file, and the client mods with the game.
    FakeServer& download_host();
    // Every server with the endpoints key (or role) it stands for, for
    // listing and watching what arrives.
    std::vector<std::pair<std::string, FakeServer*>> http_servers();
};

// A java program (shell script) for the synthetic runtime: "-version" prints
// the Java 25 banner; anything else (a game start) prints one line and stays
// alive until it is killed, or crashes (an error line, status 1) once a file
// named "fake-game-crash" appears in its working folder, the data folder.
std::string staying_java_script();

}  // namespace kestrune::fakes
