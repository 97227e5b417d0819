/*
 * Registers the synthetic game's routes on each GameServices host and reports the matching
 * addresses. Exact routes answer through fixed(); prefix routes answer through serve(), which
 * looks paths up in the fixture's maps. Both read the shared delay_ms_holder_ atomic on every
 * request, so a delay set later applies to all replies. The lookup lambdas hold pointers into the
 * fixture passed to the constructor, so that fixture must outlive these services. endpoints()
 * returns addresses that line up with the registered paths: libraries at the vendor root, and the
 * prefixes /m2/ to /m7/, /releases/ and /fabric/.
 */
#include "fakes/game_fakes.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kestrune::fakes {

namespace {

// A handler that serves a map of names to contents, 404 for anything else.
template <class Lookup>
Handler serve(Lookup lookup, std::shared_ptr<std::atomic<int>> delay_ms) {
    // The lookup returns a pointer into the fixture, or null for 404. The delay is loaded per
    // request rather than captured.
    return [lookup, delay_ms](const RecordedRequest& request) {
        const std::string* data = lookup(request.path);
        Reply reply = data ? Reply::bytes(*data) : Reply::not_found();
        reply.delay = std::chrono::milliseconds(delay_ms->load());
        return reply;
    };
}

}  // namespace

Handler GameServices::fixed(Reply reply) const {
    // Each request gets a copy because the lambda is const and the captured reply must not be
    // changed.
    return [reply, delay_ms = delay_ms_holder_](const RecordedRequest&) {
        Reply copy = reply;
        copy.delay = std::chrono::milliseconds(delay_ms->load());
        return copy;
    };
}

std::string GameServices::mirror_path(int mirror, const std::string& maven_path) {
    // Mirror 0 sits at the root. Mirror n sits under "/m{n+1}/", so mirror 1 with "a/b.jar" gives
    // "/m2/a/b.jar".
    return mirror == 0 ? "/" + maven_path : fmt::format("/m{}/{}", mirror + 1, maven_path);
}

std::string GameServices::modrinth_lookup_path(const FixtureMod& mod) const {
    return fmt::format("/v2/project/{}/version", mod.project_id);
}

// The url matches the download route the constructor registers for each mod. The non-primary
// sources jar comes first, so a client has to pick by "primary", not by position.
std::string GameServices::lookup_answer(const FixtureMod& mod) const {
    std::string link =
        modrinth.origin() + fmt::format("/data/{}/versions/latest01/{}", mod.project_id, mod.latest_file);
    nlohmann::json files = nlohmann::json::array(
        {{{"filename", mod.latest_file + ".sources.jar"},
          {"url", link + ".src"},
          {"primary", false},
          {"hashes", {{"sha512", std::string(128, '0')}}},
          {"size", 4096}},
         {{"filename", mod.latest_file},
          {"url", link},
          {"primary", true},
          {"hashes", {{"sha512", sha512_hex(mod.latest_data)}, {"sha1", sha1_hex(mod.latest_data)}}},
          {"size", mod.latest_data.size()}}});
    return nlohmann::json::array({{{"version_number", "latest"}, {"files", files}}}).dump();
}

void GameServices::answer_lookups_for(const GameFilePins& pins) {
    // Pins and fixture mods are paired by position, up to the shorter list. Each pin's project id
    // is answered with the fixture mod's latest file at the same index.
    for (size_t i = 0; i < pins.modrinth_mods.size() && i < fixture_.mods.size(); ++i)
        modrinth.on("GET", fmt::format("/v2/project/{}/version", pins.modrinth_mods[i].project_id),
                    fixed(Reply::json(lookup_answer(fixture_.mods[i]))));
}

std::string GameServices::replaymod_latest_path() const {
    return fmt::format("/repos/{}/ReplayMod-LegacyFabric/releases/latest", FIXTURE_REPLAYMOD_OWNER);
}

std::string GameServices::replaymod_download_path(const std::string& tag, const std::string& file) const {
    return fmt::format("/{}/ReplayMod-LegacyFabric/releases/download/{}/{}", FIXTURE_REPLAYMOD_OWNER, tag, file);
}

std::string GameServices::adoptium_assets_json(const std::string& published, std::uint64_t size) const {
    // The jdk entry is listed first with a different checksum, so only filtering on image_type
    // "jre" finds the served archive.
    nlohmann::json binary = {{"architecture", "x64"},
                             {"heap_size", "normal"},
                             {"image_type", "jre"},
                             {"jvm_impl", "hotspot"},
                             {"os", "linux"},
                             {"package",
                              {{"checksum", published},
                               {"link", adoptium.origin() + "/download/" + fixture_.runtime_file},
                               {"name", fixture_.runtime_file},
                               {"size", size}}}};
    nlohmann::json other = binary;
    other["image_type"] = "jdk";
    other["package"]["checksum"] = std::string(64, 'a');
    return nlohmann::json::array({{{"binary", other}, {"release_name", "jdk-25.0.1+8"}},
                                  {{"binary", binary}, {"release_name", "jdk-25.0.1+8"}}})
        .dump();
}

// The listed size defaults to the archive's real size and is whatever the caller passes otherwise.
void GameServices::serve_runtime(const std::string& archive,
                                 const std::string& published,
                                 std::optional<std::uint64_t> listed_size) {
    // The real service answers the binary address with a redirect to the file.
    adoptium.on("GET", ADOPTIUM_BINARY_PATH, fixed(Reply::redirect("/download/" + fixture_.runtime_file, 307)));
    adoptium.on("GET", "/download/" + fixture_.runtime_file, fixed(Reply::bytes(archive)));
    adoptium.on("GET", ADOPTIUM_ASSETS_PATH,
                fixed(Reply::json(adoptium_assets_json(published, listed_size.value_or(archive.size())))));
}

GameServices::GameServices(const GameFixture& fixture) : fixture_(fixture) {
    const GameFixture* f = &fixture;
    // Looks up a maven path in the fixture's libraries; null sends a 404.
    auto library = [f](const std::string& maven_path) -> const std::string* {
        auto it = f->libraries.find(maven_path);
        return it == f->libraries.end() ? nullptr : &it->second;
    };

    vendor.on("GET", fmt::format("/v1/objects/{}/client.jar", sha1_hex(fixture.client_jar)),
              fixed(Reply::bytes(fixture.client_jar)));
    vendor.on("GET", std::string(ASSET_INDEX_PATH), fixed(Reply::json(fixture.asset_index)));
    // A request for "/a/b.jar" looks up "a/b.jar".
    vendor.on_prefix("GET", "/",
                     serve([library](const std::string& path) { return library(path.substr(1)); }, delay_ms_holder_));

    // A valid path is "/", two characters, "/" and a 40-character hash: 1 + 2 + 1 + 40 = 44. The
    // hash must be in the map and must start with the two folder characters.
    auto asset = [f](const std::string& path) -> const std::string* {
        // /<first two>/<hash>
        if (path.size() != 44 || path[3] != '/')
            return nullptr;
        std::string hash = path.substr(4);
        auto it = f->asset_objects.find(hash);
        return it != f->asset_objects.end() && hash.substr(0, 2) == path.substr(1, 2) ? &it->second : nullptr;
    };
    assets.on_prefix("GET", "/", serve(asset, delay_ms_holder_));

    // m runs from 1 to 6, giving the prefixes /m2/ through /m7/, the same ones endpoints() lists
    // after the vendor root.
    for (int m = 1; m < 7; ++m) {
        std::string prefix = fmt::format("/m{}/", m + 1);
        mirrors.on_prefix(
            "GET", prefix,
            serve([library, prefix](const std::string& path) { return library(path.substr(prefix.size())); },
                  delay_ms_holder_));
    }
    // Both repositories share one server and are told apart by prefix. The prefix is stripped
    // before the library lookup.
    for (const char* prefix : {"/releases/", "/fabric/"}) {
        std::string p = prefix;
        repos.on_prefix(
            "GET", p,
            serve([library, p](const std::string& path) { return library(path.substr(p.size())); }, delay_ms_holder_));
    }

    // Each mod gets three routes: the version lookup, its latest file, and its fallback file.
    for (const auto& mod : fixture.mods) {
        modrinth.on("GET", modrinth_lookup_path(mod), fixed(Reply::json(lookup_answer(mod))));
        modrinth.on("GET", fmt::format("/data/{}/versions/latest01/{}", mod.project_id, mod.latest_file),
                    fixed(Reply::bytes(mod.latest_data)));
        modrinth.on("GET", mod.fallback_path, fixed(Reply::bytes(mod.fallback_data)));
    }

    auto release_asset = [this](const std::string& name, const std::string& tag, std::size_t size) {
        return nlohmann::json{{"name", name},
                              {"browser_download_url", github.origin() + replaymod_download_path(tag, name)},
                              {"size", size}};
    };
    // A sha256sum-style line: the hex digest, two spaces, the file name, then a newline. The
    // listed asset size is this line's length.
    const std::string replaymod_sum =
        fmt::format("{}  {}\n", sha256_hex(fixture.replaymod_jar), fixture.replaymod_file);
    nlohmann::json release = {
        {"tag_name", fixture.replaymod_tag},
        {"assets", nlohmann::json::array(
                       {release_asset(fixture.replaymod_file + ".sha256", fixture.replaymod_tag, replaymod_sum.size()),
                        release_asset("ReplayMod-2.6.29-1-1.12.2-ornithe.jar", fixture.replaymod_tag, 4096),
                        release_asset(fixture.replaymod_file, fixture.replaymod_tag, fixture.replaymod_jar.size())})}};
    github.on("GET", replaymod_latest_path(), fixed(Reply::json(release.dump())));
    github.on("GET", replaymod_download_path(fixture.replaymod_tag, fixture.replaymod_file),
              fixed(Reply::bytes(fixture.replaymod_jar)));
    github.on("GET", replaymod_download_path(fixture.replaymod_tag, fixture.replaymod_file + ".sha256"),
              fixed(Reply::text(replaymod_sum)));
    // The fallback jar is served under the fixed tag "v2.6.28-1", not the fixture's current tag.
    github.on("GET", replaymod_download_path("v2.6.28-1", fixture.replaymod_fallback_file),
              fixed(Reply::bytes(fixture.replaymod_fallback_jar)));

    // The published checksum is the archive's own sha256, and its size is the real one.
    serve_runtime(fixture.runtime_archive, sha256_hex(fixture.runtime_archive));

    cdn.on("GET", "/KestruneMixin.jar", fixed(Reply::bytes(fixture.kestrune_mod)));
    cdn.on("GET", "/KestruneMixinBeta.jar", fixed(Reply::bytes(fixture.kestrune_mod_beta)));
}

net::Endpoints GameServices::endpoints() const {
    net::Endpoints e;
    e.vendor_objects = vendor.origin();
    e.vendor_metadata = vendor.origin();
    e.vendor_assets = assets.origin();
    // The libraries repository address ends in "/", and its routes are the vendor's "/" prefix
    // route.
    e.vendor_libraries_repo = vendor.origin() + "/";
    e.library_mirrors = {vendor.origin() + "/"};
    // Adds the six mirrors after the vendor root, giving seven mirrors in all.
    for (int m = 1; m < 7; ++m)
        e.library_mirrors.push_back(fmt::format("{}/m{}/", mirrors.origin(), m + 1));
    e.ornithe_repo = repos.origin() + "/releases/";
    e.fabric_repo = repos.origin() + "/fabric/";
    e.modrinth_api = modrinth.origin();
    e.modrinth_cdn = modrinth.origin();
    e.github_api = github.origin();
    e.github_downloads = github.origin();
    e.adoptium_api = adoptium.origin();
    e.kestrune_cdn = cdn.origin();
    // A fixed name, not one of these servers. All other fields keep their defaults.
    e.kestrune_site = "https://kestrune.test";
    return e;
}

}  // namespace kestrune::fakes
