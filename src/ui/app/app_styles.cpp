/*
 * Derives styles from the state: light only when themeMode is exactly "light", and the status line
 * gets the error colour only while the non-empty status equals the recorded launch-failure text.
 */
#include "ui/app/app_styles.hpp"

namespace kestrune {

bool app_light_theme(const LauncherApp& app) {
    return app.settings.themeMode == "light";
}

ui::ContainerStyle app_surface_card_style(const LauncherApp& app) {
    return ui::surface_card_style(app_light_theme(app));
}

// Here the caller decides light; the state's theme is not read.
ui::ContainerStyle app_modal_card_style(const LauncherApp& app, bool light) {
    return ui::modal_card_style(app.settings.enableAnimations, light);
}

ui::ContainerStyle app_modal_card_themed_style(const LauncherApp& app) {
    return ui::modal_card_style(app.settings.enableAnimations, app_light_theme(app));
}

ui::TextStyle app_status_text_style(const LauncherApp& app) {
    const bool failed = !app.status_text.empty() && app.status_text == app.launch_failure_status;
    return failed ? ui::error_text_color() : ui::secondary_text_color();
}

}  // namespace kestrune
