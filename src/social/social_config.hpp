// Where the social connection and the backend health check go, and the
// timings of both. Tests shorten the heartbeat and the time-outs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "net/endpoints.hpp"

namespace kestrune {

using namespace std::chrono_literals;

// Period of the connection's ping; the first one goes out at once.
inline constexpr std::chrono::milliseconds SOCIAL_HEARTBEAT_INTERVAL = 20s;
// Limit on opening the connection (lookup, TCP, TLS and the handshake).
inline constexpr std::chrono::milliseconds SOCIAL_HANDSHAKE_TIMEOUT = 15s;

// Backend health and reconnection.
inline constexpr std::chrono::milliseconds HEALTH_TIMEOUT = 4s;
inline constexpr std::chrono::milliseconds BACKEND_RETRY_DELAY = 15s;
inline constexpr std::chrono::milliseconds TOKEN_RETRY_DELAY = 10s;
inline constexpr std::chrono::milliseconds SOCIAL_RECONNECT_DELAY = 1500ms;
inline constexpr std::uint32_t SILENT_REFRESH_THRESHOLD = 2;
// A connection that ends sooner than this after it opened (a frame it cannot
// take, say) doubles the wait before the next one, up to the longest wait.
inline constexpr std::chrono::milliseconds SOCIAL_LASTING_CONNECTION = 60s;
inline constexpr std::chrono::milliseconds SOCIAL_RECONNECT_MAX_DELAY = 90s;

struct SocialConfig {
    // kestrune_websocket for the socket, kestrune_api for the health check.
    net::Endpoints endpoints;
    std::chrono::milliseconds heartbeat_interval = SOCIAL_HEARTBEAT_INTERVAL;
    std::chrono::milliseconds handshake_timeout = SOCIAL_HANDSHAKE_TIMEOUT;
    std::chrono::milliseconds health_timeout = HEALTH_TIMEOUT;
    // Tests only: a PEM file trusted for wss besides the system store.
    std::filesystem::path extra_ca_file;
};

}  // namespace kestrune
