// Asks a window to close the way a window manager does (WM_DELETE_WINDOW).
// Kept apart: Xlib's macros clash with GoogleTest and our own names.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace kestrune::testing {

// Looks for a window titled `title` until it appears or `keep_waiting`
// answers false, then sends it the close request. False when none appeared.
// The display is shared with other tests, whose windows come and go while
// the search walks them: an error about a window gone meanwhile is counted
// (x_errors_trapped) and the walk goes on.
bool close_window_when_shown(const std::string& title, const std::function<bool()>& keep_waiting);

// Sends the close request to the window with X id `window` (a window gone
// meanwhile is a trapped error). False when the display could not be opened.
bool close_window(unsigned long window);

// How many X errors the searches of this process met and let pass.
int x_errors_trapped();

// Another client of the same display that makes and ends windows (each with
// a few children), as fast as it can, until destroyed.
class WindowChurn {
  public:
    WindowChurn();
    ~WindowChurn();
    WindowChurn(const WindowChurn&) = delete;
    WindowChurn& operator=(const WindowChurn&) = delete;

    // False when the display could not be opened.
    bool running() const;
    // Windows made and ended so far.
    long windows_ended() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kestrune::testing
