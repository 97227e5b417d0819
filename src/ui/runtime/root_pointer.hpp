// The pointer as the window system itself reported it, for moving the window
// under it.
//
// SDL gives the pointer in window coordinates, which go stale once the
// window moves (events already on their way still count from where it
// was), and its global mouse state is refreshed on X11 by raw input events
// only: a pointer moved by a warp (xdotool, remote displays, some tablets)
// leaves it where the press was. The X server's own motion events carry
// the screen position they happened at.
#pragma once

#include <SDL_events.h>

#include <optional>

namespace kestrune::ui {

struct RootPointer {
    int x = 0;  // screen pixels
    int y = 0;
    bool left_down = false;  // as the event found the left button
};

// The screen position of an X11 motion event that SDL hands on as a window
// system event (SDL_SYSWMEVENT, delivered while enabled); nothing for any
// other event.
std::optional<RootPointer> root_pointer(const SDL_Event& event);

}  // namespace kestrune::ui
