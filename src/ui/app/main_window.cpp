// run_main_window is declared with the runtime (main sees only that contract)
// and defined here, where the application's functions are known.
#include "ui/runtime/main_window.hpp"

#include "ui/app/app.hpp"
#include "ui/runtime/embedded.hpp"
#include "ui/runtime/runtime.hpp"
#include "ui/tray/tray.hpp"

namespace kestrune::ui {

Status run_main_window(const MainWindowOptions& options) {
    WindowOptions window;
    window.title = options.title;
    window.width = options.width;
    window.height = options.height;
    window.resizable = false;
    window.decorated = false;
    window.icon = [dark = options.dark_theme_icon] {
        auto icon = !dark || dark() ? icon_white_png() : icon_dark_png();
        return std::vector<std::uint8_t>(icon.begin(), icon.end());
    };
    window.hide_to_tray = [](const std::function<void()>& minimise) { hide_to_tray(minimise); };

    Runtime<LauncherApp, AppMessage> runtime(
        Program<LauncherApp, AppMessage>{new_app, update_app, app_subscription, view});
    return run_window(window, runtime);
}

}  // namespace kestrune::ui
