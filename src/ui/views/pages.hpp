// The pages, modals and cards that the root view and the home page place:
// each reads the state and returns its element; none starts work.
#pragma once

#include "ui/app/app.hpp"

namespace kestrune::views {

// The restricted-account screen and whether the root view shows it.
bool restricted_screen_shown(const LauncherApp& app);
Element view_restricted(const LauncherApp& app);

// The server browser and the home page's recent-servers card.
Element view_servers(const LauncherApp& app);
Element view_recent_servers_card(const LauncherApp& app);

Element view_skins(const LauncherApp& app);
Element view_social(const LauncherApp& app);
Element view_report_modal(const LauncherApp& app);

// The settings page, with its About tab and the data-export modal.
Element view_settings(const LauncherApp& app);

}  // namespace kestrune::views
