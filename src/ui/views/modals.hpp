// The sign-in, policy, beta-warning, ReplayMod and crash cards: the root view
// places one of them in the page area (the crash card sits in the home
// content); each reads the state and only emits messages.
#pragma once

#include "ui/app/app.hpp"

namespace kestrune::views {

// Sign-in: the choice between the web page and the device code, then the
// code with its QR image while the poll runs.
Element view_login_method_modal(const LauncherApp& app, bool light);
Element view_device_code_panel(const LauncherApp& app, bool light);

// Privacy (when its flag is set) or terms; beta warning; ReplayMod information.
Element view_policy_update_modal(const LauncherApp& app, bool light);
Element view_beta_warning_modal(const LauncherApp& app, bool light);
Element view_replaymod_info_modal(const LauncherApp& app, bool light);

Element view_crash_modal(const LauncherApp& app, bool light);

}  // namespace kestrune::views
