// The game-file services as local fakes, serving a GameFixture: the vendor's
// object, metadata, library and asset hosts, six more library mirrors, the
// Ornithe and Fabric repositories, Modrinth, GitHub, Adoptium and the
// maker's download host. Tests change single routes to script failures.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fakes/fake_server.hpp"
#include "fakes/game_fixture.hpp"
#include "net/endpoints.hpp"

namespace kestrune::fakes {

class GameServices {
  public:
    explicit GameServices(const GameFixture& fixture);

    // Every game-file address pointing at these fakes.
    net::Endpoints endpoints() const;

    // Vendor: client jar (/v1/objects/...), asset index (/mc/assets/...) and
    // the libraries repository, which is also the first mirror (/...).
    FakeServer vendor;
    FakeServer assets;
    // Mirrors 2 to 7 at /m2/ .. /m7/.
    FakeServer mirrors;
    // Ornithe at /releases/, Fabric at /fabric/.
    FakeServer repos;
    // API at /v2/..., content at /data/...
    FakeServer modrinth;
    // API at /repos/..., release downloads at /<owner>/...
    FakeServer github;
    FakeServer adoptium;
    FakeServer cdn;

    // The path a mirror (0..6) serves a maven path at, on its own server.
    static std::string mirror_path(int mirror, const std::string& maven_path);
    std::string modrinth_lookup_path(const FixtureMod& mod) const;
    // Answers the version lookups of the rows of `pins`, whatever their
    // project ids, with the fixture's mods in the same order.
    void answer_lookups_for(const GameFilePins& pins);
    std::string replaymod_latest_path() const;
    std::string replaymod_download_path(const std::string& tag, const std::string& file) const;
    static constexpr const char* ADOPTIUM_BINARY_PATH = "/v3/binary/latest/25/ga/linux/x64/jre/hotspot/normal/eclipse";
    static constexpr const char* ADOPTIUM_ASSETS_PATH = "/v3/assets/latest/25/hotspot";
    std::string adoptium_assets_json(const std::string& published, std::uint64_t size) const;
    // Serves `archive` as the runtime, listed with the checksum of `published`
    // and the size `listed_size` (the archive's own by default).
    void serve_runtime(const std::string& archive,
                       const std::string& published,
                       std::optional<std::uint64_t> listed_size = std::nullopt);

    // Every answer of these fakes waits this long first: a stand-in for the
    // round trip of a real network (the bench measures with and without).
    void set_answer_delay(std::chrono::milliseconds delay) { delay_ms_holder_->store(static_cast<int>(delay.count())); }

  private:
    std::string lookup_answer(const FixtureMod& mod) const;
    // A fixed reply that honours the answer delay.
    Handler fixed(Reply reply) const;

    const GameFixture& fixture_;
    std::shared_ptr<std::atomic<int>> delay_ms_holder_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace kestrune::fakes
