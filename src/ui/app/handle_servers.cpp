// The server browser: tabs, the directory load, search, filters, paging and
// copying an address. Its quick join is a launch (handle_launch.cpp).
#include "ui/app/handlers.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// not handled yet: these change nothing and start nothing

Task handle::on(LauncherApp&, msg::ToggleMoreServers) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ToggleServers) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ServerTabSelected) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ServersLoaded) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ServerSearchInput) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::RegionFilterChosen) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::VersionFilterChosen) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::GameModeFilterChosen) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::NextServerPage) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::PrevServerPage) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CopyServerAddress) {
    return Task::none();
}

}  // namespace kestrune
