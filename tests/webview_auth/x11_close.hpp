// Asks a window to close the way a window manager does (WM_DELETE_WINDOW).
// Kept apart: Xlib's macros clash with GoogleTest and our own names.
#pragma once

#include <functional>
#include <string>

namespace kestrune::testing {

// Looks for a window titled `title` until it appears or `keep_waiting`
// answers false, then sends it the close request. False when none appeared.
bool close_window_when_shown(const std::string& title, const std::function<bool()>& keep_waiting);

}  // namespace kestrune::testing
