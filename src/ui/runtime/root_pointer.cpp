// Apart from the window loop: Xlib's headers, which SDL_syswm.h brings in,
// define macros (Status, None, Bool) that clash with names of our own.
#include "ui/runtime/root_pointer.hpp"

#include <SDL_syswm.h>

namespace kestrune::ui {

std::optional<RootPointer> root_pointer(const SDL_Event& event) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != MotionNotify)
        return std::nullopt;
    return RootPointer{x.xmotion.x_root, x.xmotion.y_root, (x.xmotion.state & Button1Mask) != 0};
#else
    (void)event;
    return std::nullopt;
#endif
}

}  // namespace kestrune::ui
