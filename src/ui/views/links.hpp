// Addresses the screens open. Pages of the product's own web site are built
// from the site base the endpoints hold; the rest are fixed here.
#pragma once

#include <string_view>

namespace kestrune::views {

// The community server's invite, offered while the backend is down.
inline constexpr std::string_view DISCORD_INVITE_URL = "https://discord.gg/kestrune";

}  // namespace kestrune::views
