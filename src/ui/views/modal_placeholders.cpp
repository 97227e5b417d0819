// Stand-ins for the cards until each is drawn: a card with its test id, so
// the root view and its tests can place and find them.
#include "ui/kit/helpers.hpp"
#include "ui/style/styles.hpp"
#include "ui/views/modals.hpp"

namespace kestrune::views {

namespace {

using K = ui::kit::Kit<AppMessage>;
namespace kit = ui::kit;

Element placeholder(const char* id) {
    return K::container(kit::text(id).style(ui::secondary_text_color())).padding(kit::Padding(24)).test_id(id);
}

}  // namespace

Element view_login_method_modal(const LauncherApp&, bool) {
    return placeholder("modal:login");
}
Element view_device_code_panel(const LauncherApp&, bool) {
    return placeholder("modal:device-code");
}
Element view_policy_update_modal(const LauncherApp& app, bool) {
    return placeholder(app.privacy_modal_open ? "modal:privacy" : "modal:terms");
}
Element view_beta_warning_modal(const LauncherApp&, bool) {
    return placeholder("modal:beta-warning");
}
Element view_replaymod_info_modal(const LauncherApp&, bool) {
    return placeholder("modal:replaymod");
}
Element view_crash_modal(const LauncherApp&, bool) {
    return placeholder("modal:crash");
}

}  // namespace kestrune::views
