// The web addresses the views open, in one place. Pages of the maker's web
// site are paths on the site base that Endpoints holds, so a launcher pointed
// at local services opens local pages; addresses of other projects are
// constants.
#pragma once

#include <string>
#include <string_view>

#include "net/endpoints.hpp"

namespace kestrune::views::links {

// The community server's invite (offered while the backend is down and to
// appeal a restriction, and on the About page). Set it to the community's real invite before a release.
inline constexpr std::string_view DISCORD_INVITE_URL = "https://discord.gg/kestrune";

// Paths on the maker's web site.
inline constexpr std::string_view PRIVACY_PATH = "/privacy";
inline constexpr std::string_view TERMS_PATH = "/terms";
// The ReplayMod port the launcher installs: its project page and the source
// of the build it downloads.
inline constexpr std::string_view REPLAYMOD_PORT_PATH = "/replaymod";
inline constexpr std::string_view REPLAYMOD_SOURCE_PATH = "/replaymod/source";

// The upstream ReplayMod project, shown as text only.
inline constexpr std::string_view REPLAYMOD_UPSTREAM = "https://www.replaymod.com";

// The page at `path` ("/privacy") of the site whose base is `site`; a base
// written with a trailing "/" gives no double slash.
inline std::string site_page(std::string_view site, std::string_view path) {
    while (!site.empty() && site.back() == '/')
        site.remove_suffix(1);
    return std::string(site) + std::string(path);
}
inline std::string site_page(const net::Endpoints& endpoints, std::string_view path) {
    return site_page(endpoints.kestrune_site, path);
}

}  // namespace kestrune::views::links
