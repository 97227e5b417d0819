// Splitting a server address ("host", "host:port", "[v6]:port") for a quick join.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kestrune {

inline constexpr std::uint16_t DEFAULT_SERVER_PORT = 25565;

struct ServerAddress {
    std::string host;
    std::uint16_t port = DEFAULT_SERVER_PORT;

    bool operator==(const ServerAddress&) const = default;
};

// Never fails: text that carries no valid port after its last ':' is the host
// as a whole (trimmed) with the default port.
ServerAddress parse_server_address(std::string_view server);

// The split address when it is fit for the game's command line: a host that
// begins with '-' would be read by the game as an option of its own, and
// control characters have no place in a host name.
Result<ServerAddress> checked_server_address(std::string_view server);

}  // namespace kestrune
