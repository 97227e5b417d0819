// The card styles that take their flags from the state: light from the
// setting themeMode (exactly "light"), the shadow from enableAnimations.
#pragma once

#include "ui/app/state.hpp"
#include "ui/style/styles.hpp"

namespace kestrune {

// The light flag the views compute: themeMode is exactly "light".
bool app_light_theme(const LauncherApp& app);

ui::ContainerStyle app_surface_card_style(const LauncherApp& app);
// Light as the view passes it.
ui::ContainerStyle app_modal_card_style(const LauncherApp& app, bool light);
ui::ContainerStyle app_modal_card_themed_style(const LauncherApp& app);

// The home page's status line: the error colour while it says why a launch
// failed, the neutral grey of a status otherwise.
ui::TextStyle app_status_text_style(const LauncherApp& app);

}  // namespace kestrune
