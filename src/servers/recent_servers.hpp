// Servers the player joined, imported from the game's and the launcher's
// servers.dat files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace kestrune {

inline constexpr std::size_t MAX_RECENT_SERVERS = 10;

struct RecentServer {
    std::string name;  // colour codes removed; never empty
    std::string ip;    // as the game stores it, trimmed; never empty
    std::optional<std::vector<std::uint8_t>> icon;  // PNG bytes

    bool operator==(const RecentServer&) const = default;
};

// Both files, at most MAX_RECENT_SERVERS entries; never fails.
std::vector<RecentServer> load_recent_servers();
Result<std::vector<RecentServer>> read_servers_dat(const std::filesystem::path& path);

}  // namespace kestrune
