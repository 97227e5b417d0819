// Servers the player joined, imported from the game's and the launcher's
// servers.dat files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace kestrune {

inline constexpr std::size_t MAX_RECENT_SERVERS = 10;
// A servers.dat holds a few kilobytes; a file (or its decompressed data)
// above this is refused rather than read into memory.
inline constexpr std::size_t SERVERS_DAT_MAX_BYTES = 16 * 1024 * 1024;

struct RecentServer {
    std::string name;                               // colour codes removed; never empty
    std::string ip;                                 // as the game stores it, trimmed; never empty
    std::optional<std::vector<std::uint8_t>> icon;  // PNG bytes

    bool operator==(const RecentServer&) const = default;
};

// The launcher's own servers.dat, then the game's, until there are
// MAX_RECENT_SERVERS, each address once (compared trimmed and lower-cased).
// The own file keeps the game's limit too: nothing shows more than ten, and
// every entry kept may carry an icon to decode. A missing or broken file adds
// nothing; never fails.
std::vector<RecentServer> load_recent_servers();
// The same from the two given files, the first one first.
std::vector<RecentServer> load_recent_servers(const std::filesystem::path& own_file,
                                              const std::filesystem::path& game_file);

// One file, gzip-compressed or raw. Any error discards everything read.
Result<std::vector<RecentServer>> read_servers_dat(const std::filesystem::path& path);
// The servers of an uncompressed NBT buffer.
Result<std::vector<RecentServer>> parse_servers_nbt(std::span<const std::uint8_t> data);

// Removes "&" and "§" with the character after each, trims, and gives
// "Minecraft Server" when nothing is left.
std::string clean_server_name(std::string_view name);

}  // namespace kestrune
