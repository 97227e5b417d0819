// The server browser: tabs, the directory load, search, filters, paging and
// copying an address; the recent servers' icons. Its quick join is a launch
// (handle_launch.cpp).
#include <fmt/format.h>

#include "common/console.hpp"
#include "ui/app/handlers.hpp"
#include "ui/app/tasks.hpp"

namespace kestrune {

namespace {

// A Discover tab with nothing loaded and no load running loads the list, so
// an empty or failed load is tried again at the next opening; a loaded list
// stays for the run.
Task load_if_needed(LauncherApp& app) {
    if (app.recent_tab || !app.servers.empty() || app.servers_loading)
        return Task::none();
    app.servers_loading = true;
    return start_server_list_task(app.services);
}

}  // namespace

// ---------------------------------------------------------------------------
// page and tabs

Task handle::on(LauncherApp& app, msg::ToggleServers) {
    app.servers_open = !app.servers_open;
    if (!app.servers_open)
        return Task::none();
    app.settings_open = app.account_modal_open = app.social_open = app.skins_open = false;
    return load_if_needed(app);
}

Task handle::on(LauncherApp& app, msg::ServerTabSelected m) {
    app.recent_tab = m.recent;
    return load_if_needed(app);
}

Task handle::on(LauncherApp& app, msg::ToggleMoreServers) {
    app.show_more_servers = !app.show_more_servers;
    return Task::none();
}

// A new list keeps the page; the view shows at most the last one.
Task handle::on(LauncherApp& app, msg::ServersLoaded m) {
    app.servers_loading = false;
    if (!m.result) {
        console_error_line(fmt::format("[ServerBrowser] Failed to load servers: {}", m.result.error()));
        return Task::none();
    }
    app.servers = std::move(*m.result);
    return Task::none();
}

// ---------------------------------------------------------------------------
// search, filters, pages

Task handle::on(LauncherApp& app, msg::ServerSearchInput m) {
    app.server_search = std::move(m.text);
    app.server_page = 0;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::RegionFilterChosen m) {
    app.region_filter = std::move(m.region);
    app.server_page = 0;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::VersionFilterChosen m) {
    app.version_filter = std::move(m.version);
    app.server_page = 0;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::GameModeFilterChosen m) {
    app.game_mode_filter = std::move(m.mode);
    app.server_page = 0;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::NextServerPage) {
    ++app.server_page;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::PrevServerPage) {
    if (app.server_page > 0)
        --app.server_page;
    return Task::none();
}

// ---------------------------------------------------------------------------
// addresses

Task handle::on(LauncherApp& app, msg::CopyServerAddress m) {
    app.copied_server_address = m.address;
    return Task::perform(ui::action::WriteClipboard{std::move(m.address)});
}

// ---------------------------------------------------------------------------
// recent servers' icons

// The icons of servers.dat are decoded once the window shows, off its
// thread: the first frame never waits for a picture from a file. Their bytes
// go with the job; nothing else reads them.
Task handle::on(LauncherApp& app, msg::FirstFrameShown) {
    std::vector<std::pair<std::string, Bytes>> icons;
    for (RecentServer& server : app.recent_servers) {
        if (!server.icon)
            continue;
        icons.emplace_back(server.ip, std::move(*server.icon));
        server.icon.reset();
    }
    if (icons.empty())
        return Task::none();
    return start_recent_server_icons_task(std::move(icons));
}

Task handle::on(LauncherApp& app, msg::RecentServerIconsDecoded m) {
    for (auto& [ip, icon] : m.icons)
        app.recent_server_icons.insert_or_assign(std::move(ip), std::move(icon));
    return Task::none();
}

}  // namespace kestrune
