// The game vendor's player services and the public image services as local
// fakes, each its own host as in production: the profile service (profile,
// skin and cape changes, bearer token checked), the session service and the
// name lookup, the public skin service (skin and helm by name) and the
// avatar service (head by uuid). Players are added per test; every request
// is recorded.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "fakes/fake_server.hpp"
#include "net/endpoints.hpp"

namespace kestrune::fakes {

inline constexpr const char* PROFILE_TOKEN = "profile-access-token";

// A 64 x 64 PNG followed by `tag`: it reads as a skin, and a test can tell
// which source an image came from.
std::string fake_png(const std::string& tag);

class ProfileFakes {
  public:
    ProfileFakes();

    FakeServer game;         // /minecraft/profile, .../skins, .../skins/active, .../capes/active
    FakeServer session;      // /session/minecraft/profile/<uuid without dashes>
    FakeServer name_lookup;  // /users/profiles/minecraft/<name>
    FakeServer skins;        // /skin/<name>, /helm/<name>/32.png
    FakeServer avatars;      // /avatar/<uuid without dashes>/32

    // A known player: found by the lookups, with a skin fake_png("skin:<name>"),
    // a helm fake_png("helm:<name>") and an avatar fake_png("avatar:<uuid>").
    void add_player(const std::string& uuid, const std::string& name);

    // The profile the service returns for PROFILE_TOKEN (default: one
    // active and one inactive cape).
    void set_profile_answer(Reply reply);

    // These origins in `base`.
    net::Endpoints endpoints(net::Endpoints base = net::Endpoints{}) const;

  private:
    // A route that answers 401 unless the bearer token is PROFILE_TOKEN.
    void authorised(const std::string& method, const std::string& path, Reply reply);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> names_by_bare_uuid_;
    std::map<std::string, std::string> bare_uuids_by_name_;
};

}  // namespace kestrune::fakes
