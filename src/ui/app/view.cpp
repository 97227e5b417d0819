// The runtime's view: the root view of the screens draws the window.
#include "ui/app/app.hpp"
#include "ui/views/main_road.hpp"

namespace kestrune {

Element view(const LauncherApp& app) {
    return views::view_root(app);
}

}  // namespace kestrune
