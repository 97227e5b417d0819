// Stand-ins for the pages until each is drawn: a card with the page's test id,
// so the root view and its tests can place and find them.
#include "ui/kit/helpers.hpp"
#include "ui/style/styles.hpp"
#include "ui/views/pages.hpp"

namespace kestrune::views {

namespace {

using K = ui::kit::Kit<AppMessage>;
namespace kit = ui::kit;

Element placeholder(const char* id) {
    return K::container(kit::text(id).style(ui::secondary_text_color())).padding(kit::Padding(24)).test_id(id);
}

}  // namespace

bool restricted_screen_shown(const LauncherApp&) {
    return false;
}
Element view_restricted(const LauncherApp&) {
    return placeholder("page:restricted");
}
Element view_servers(const LauncherApp&) {
    return placeholder("page:servers");
}
Element view_recent_servers_card(const LauncherApp&) {
    return placeholder("card:recent-servers");
}
Element view_skins(const LauncherApp&) {
    return placeholder("page:skins");
}
Element view_social(const LauncherApp&) {
    return placeholder("page:social");
}
Element view_report_modal(const LauncherApp&) {
    return placeholder("modal:report");
}
Element view_settings(const LauncherApp&) {
    return placeholder("page:settings");
}

}  // namespace kestrune::views
