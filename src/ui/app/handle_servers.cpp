// The server browser: tabs, the directory load, search, filters, paging,
// copying an address and quick join.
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

Task handle::on(LauncherApp&, msg::QuickJoin) {
    return Task::none();
}

}  // namespace kestrune
