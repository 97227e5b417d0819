// The launcher's one window, as main starts it and as the rest of the process
// asks it to show or hide itself.
#pragma once

#include <functional>
#include <string>

#include "common/result.hpp"

namespace kestrune::ui {

struct MainWindowOptions {
    std::string title = "Kestrune";
    int width = 900;
    int height = 600;
    // The white mark suits a dark desktop, the dark grey one a light desktop.
    // Asked on a thread of its own once the first frame is shown.
    std::function<bool()> dark_theme_icon = [] { return true; };
};

// Runs the application (new_app / update_app / app_subscription / view) in
// the window. Returns only with an error when the window cannot start: every
// normal end (the close button, a close request from the system) ends the
// process at once with status 0. Defined in ui/app, beside the application.
Status run_main_window(const MainWindowOptions& options);

// Callable from any thread; they take effect on the UI thread while the
// window runs and do nothing otherwise.
void request_show_window();
void request_hide_window();

}  // namespace kestrune::ui
