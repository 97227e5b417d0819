// A hostile outside world: the services of a FakeWorld misbehaving in one
// way, all of them or those named, for tools/fake-world --chaos and for the
// tests that drive the launcher through such a world.
//
//   refuse    the port is closed
//   500       every answer is 500
//   stall     the request is read and never answered
//   garbage   200 with random bytes of the answer's content type
//   cut       200, the headers and half the body, then the connection closes
//   slow      200, the body one byte a second
//   huge      200 with a body that never ends
//   tls       https/wss to a loopback TLS server whose certificate nothing trusts
//
// The social socket ("kestrune_websocket") meets the same modes as a socket
// can: the port closed, the upgrade answered 500, the handshake stalled,
// garbage frames, the connection cut right after its handshake, a one-byte
// frame a second, a frame of 100 MiB, and the untrusted TLS server.
//
// Index:
//   plans    ChaosMode, ChaosPlan, parse_chaos
//   Chaos    the misbehaviour applied to a world, and the addresses to use
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/fake_world.hpp"

namespace kestrune::fakes {

// ---------------------------------------------------------------------------
// plans

enum class ChaosMode { Refuse, Error500, Stall, Garbage, Cut, Slow, Huge, Tls };

// Every mode, in the order of the list above.
const std::vector<ChaosMode>& chaos_modes();
// "refuse", "500", ...
std::string_view chaos_mode_name(ChaosMode mode);

// The names a service list takes: the keys of an endpoints file
// ("kestrune_api", "skins", "library_mirrors", "kestrune_websocket", ...).
std::vector<std::string> chaos_service_names();

// The frame of 100 MiB that `huge` sends down the social socket.
inline constexpr std::size_t HUGE_SOCIAL_FRAME = 100u << 20;

struct ChaosPlan {
    ChaosMode mode = ChaosMode::Refuse;
    // Empty: every service.
    std::vector<std::string> services;
    // Paths answered as usual on every misbehaving HTTP server (the maker's
    // "/health" and "/", so that the launcher still finds its backend up and
    // opens its pages while everything behind them misbehaves). Refuse and
    // tls move whole addresses and spare nothing.
    std::vector<std::string> spared_paths;
    // How fast `huge` sends its endless answers: a test may read them to
    // each cap faster than a person watching fake-world would want.
    std::size_t huge_bytes_per_second = HUGE_BYTES_PER_SECOND;

    bool covers(std::string_view service) const;
};

// "MODE" or "MODE:SERVICE,SERVICE,..." as --chaos takes it.
Result<ChaosPlan> parse_chaos(std::string_view text);

// ---------------------------------------------------------------------------
// Chaos

// Makes the planned services of `world` misbehave for as long as it lives;
// the world must outlive it. A launcher must be pointed at endpoints() (not
// the world's own) for refuse and tls, which move addresses.
class Chaos {
  public:
    Chaos(FakeWorld& world, ChaosPlan plan);
    ~Chaos();
    Chaos(const Chaos&) = delete;
    Chaos& operator=(const Chaos&) = delete;

    const ChaosPlan& plan() const;
    net::Endpoints endpoints() const;
    net::OutsideWorld outside_world() const { return {endpoints(), world_.pins()}; }

    // Every HTTP fake that misbehaves, by the name of FakeWorld::http_servers().
    std::vector<std::string> misbehaving_servers() const;

    struct Impl;

  private:
    FakeWorld& world_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrune::fakes
