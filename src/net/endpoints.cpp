#include "net/endpoints.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <fmt/format.h>

#include "config/properties.hpp"
#include "net/http.hpp"

namespace kestrune::net {

namespace {

struct Field {
    const char* name;
    std::string Endpoints::*member;
};

const Field kFields[] = {
    {"microsoft_login", &Endpoints::microsoft_login},
    {"microsoft_device_page", &Endpoints::microsoft_device_page},
    {"xbox_user_auth", &Endpoints::xbox_user_auth},
    {"xsts", &Endpoints::xsts},
    {"game_services", &Endpoints::game_services},
    {"session_server", &Endpoints::session_server},
    {"name_lookup", &Endpoints::name_lookup},
    {"textures", &Endpoints::textures},
    {"avatars", &Endpoints::avatars},
    {"skins", &Endpoints::skins},
    {"vendor_objects", &Endpoints::vendor_objects},
    {"vendor_metadata", &Endpoints::vendor_metadata},
    {"vendor_assets", &Endpoints::vendor_assets},
    {"vendor_libraries_repo", &Endpoints::vendor_libraries_repo},
    {"ornithe_repo", &Endpoints::ornithe_repo},
    {"fabric_repo", &Endpoints::fabric_repo},
    {"modrinth_api", &Endpoints::modrinth_api},
    {"modrinth_cdn", &Endpoints::modrinth_cdn},
    {"github_api", &Endpoints::github_api},
    {"github_downloads", &Endpoints::github_downloads},
    {"adoptium_api", &Endpoints::adoptium_api},
    {"kestrune_api", &Endpoints::kestrune_api},
    {"kestrune_websocket", &Endpoints::kestrune_websocket},
    {"kestrune_cdn", &Endpoints::kestrune_cdn},
    {"kestrune_site", &Endpoints::kestrune_site},
    {"server_mappings", &Endpoints::server_mappings},
    {"paste_api", &Endpoints::paste_api},
};

}  // namespace

bool is_allowed_base_url(const std::string& url) {
    auto parts = parse_url(url);
    if (!parts)
        return false;
    if (parts->scheme == "https" || parts->scheme == "wss")
        return true;
    return (parts->scheme == "http" || parts->scheme == "ws") && is_loopback_host(parts->host);
}

Result<Endpoints> load_endpoints_file(const std::filesystem::path& path) {
    auto map = read_properties(path);
    if (!map)
        return make_error(fmt::format("cannot read endpoints file {}: {}", path.string(), map.error()));
    Endpoints result;
    for (const auto& [key, value] : *map) {
        if (key == "library_mirrors") {
            std::vector<std::string> mirrors;
            std::istringstream words(value);
            for (std::string word; words >> word;) {
                if (!is_allowed_base_url(word))
                    return make_error(fmt::format("endpoints file: library_mirrors: refused address {}", word));
                if (word.back() != '/')
                    word.push_back('/');
                mirrors.push_back(word);
            }
            result.library_mirrors = std::move(mirrors);
            continue;
        }
        const Field* field = nullptr;
        for (const auto& f : kFields)
            if (key == f.name)
                field = &f;
        if (!field)
            return make_error(fmt::format("endpoints file: unknown key {}", key));
        if (!is_allowed_base_url(value))
            return make_error(fmt::format("endpoints file: {}: refused address {}", key, value));
        result.*(field->member) = value;
    }
    return result;
}

const Endpoints& endpoints() {
    static const Endpoints instance = [] {
        const char* file = std::getenv("KESTRUNE_ENDPOINTS");
        if (!file || !*file)
            return Endpoints{};
        auto loaded = load_endpoints_file(file);
        if (!loaded) {
            std::fprintf(stderr, "%s\n", loaded.error().c_str());
            return Endpoints{};
        }
        return std::move(*loaded);
    }();
    return instance;
}

}  // namespace kestrune::net
