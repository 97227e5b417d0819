/*
 * Loads the public server list, trying the maker's API first and the server-mappings host second.
 * It also works out each server's icon address, sending addresses on the mappings host through the
 * API's image proxy. Both use without_trailing_slash so an origin ending in "/" gives no "//"
 * before the path.
 */
#include "server_browser/server_list.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "net/http.hpp"

namespace kestrune {

namespace {

std::string_view without_trailing_slash(std::string_view origin) {
    while (!origin.empty() && origin.back() == '/')
        origin.remove_suffix(1);
    return origin;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // An empty pattern would match at every position without end.
    if (from.empty())
        return;
    // The search resumes after the inserted text, so a replacement containing the pattern is not
    // matched again: replacing "a" with "aa" in "aa" gives "aaaa".
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

Result<std::vector<VuvadServer>> fetch_server_list(const net::Endpoints& endpoints, std::chrono::milliseconds timeout) {
    net::HttpRequest request;
    request.timeout = timeout;
    request.connect_timeout = std::min<std::chrono::milliseconds>(request.connect_timeout, timeout);
    request.max_body_bytes = SERVER_LIST_MAX_BYTES;
    request.url = fmt::format("{}{}", without_trailing_slash(endpoints.kestrune_api), SERVER_LIST_PATH);
    auto response = net::send(request);
    if (!response || !response->is_success()) {
        // The fallback keeps the same timeouts and size cap; only the url changes.
        request.url = fmt::format("{}{}", without_trailing_slash(endpoints.server_mappings), SERVER_LIST_FALLBACK_PATH);
        response = net::send(request);
        if (!response)
            return make_error(fmt::format("Network error loading servers: {}", response.error()));
    }
    auto servers = parse_server_list(response->body);
    if (!servers)
        return make_error(fmt::format("Failed to parse servers.json: {}", servers.error()));
    std::erase_if(*servers, [](const VuvadServer& s) { return s.inactive; });
    return servers;
}

std::optional<std::string> server_image_url(const VuvadServer& server, const net::Endpoints& endpoints) {
    if (!server.images)
        return std::nullopt;
    const VuvadServerImages& images = *server.images;
    const std::optional<std::string>& chosen = images.logo_64    ? images.logo_64
                                               : images.logo_128 ? images.logo_128
                                                                 : images.logo;
    if (!chosen)
        return std::nullopt;
    std::string url = *chosen;
    auto mappings = net::parse_url(endpoints.server_mappings);
    // A mappings origin that fails to parse or has no host leaves the url untouched. Only the
    // origin with its trailing slashes removed is replaced, so an address that names the host in
    // another form passes this check but keeps its text.
    if (mappings && !mappings->host.empty() && url.find(mappings->host) != std::string::npos) {
        const std::string proxy =
            fmt::format("{}{}", without_trailing_slash(endpoints.kestrune_api), SERVER_IMAGE_PROXY_PATH);
        replace_all(url, without_trailing_slash(endpoints.server_mappings), proxy);
    }
    return url;
}

}  // namespace kestrune
