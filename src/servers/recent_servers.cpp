#include "servers/recent_servers.hpp"

namespace kestrune {

std::vector<RecentServer> load_recent_servers() {
    return {};
}

Result<std::vector<RecentServer>> read_servers_dat(const std::filesystem::path& path) {
    return make_error("servers.dat reading is not available yet");
}

}  // namespace kestrune
