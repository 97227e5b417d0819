// The public server list: loaded from the maker's API with the public
// server-mappings host as fallback, and the address of each server's icon.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "net/endpoints.hpp"
#include "records/server_list.hpp"

namespace kestrune {

inline constexpr std::chrono::seconds SERVER_LIST_TIMEOUT{12};
// The public list holds a few thousand servers; far more is no list of ours.
inline constexpr std::size_t SERVER_LIST_MAX_BYTES = 8 * 1024 * 1024;
inline constexpr std::string_view SERVER_LIST_PATH = "/api/vuvad/servers";
inline constexpr std::string_view SERVER_LIST_FALLBACK_PATH = "/servers.json";
inline constexpr std::string_view SERVER_IMAGE_PROXY_PATH = "/api/vuvad/cdn";

// GET <kestrune_api>/api/vuvad/servers; when that gives no 2xx answer,
// GET <server_mappings>/servers.json, whose answer is used whatever its
// status. Inactive servers are dropped, the others keep their order.
// Errors: "Network error loading servers: ..." (no fallback answer) and
// "Failed to parse servers.json: ...". Blocking.
Result<std::vector<VuvadServer>> fetch_server_list(const net::Endpoints& endpoints,
                                                   std::chrono::milliseconds timeout = SERVER_LIST_TIMEOUT);

// "logo-64", else "logo-128", else "logo"; an address on the server-mappings
// host is fetched through the maker's image proxy instead (same path and query).
std::optional<std::string> server_image_url(const VuvadServer& server, const net::Endpoints& endpoints);

}  // namespace kestrune
