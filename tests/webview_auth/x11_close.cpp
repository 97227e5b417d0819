/*
 * Finds an X window by its title with a depth-first walk down from the root window, then asks it
 * to close with a WM_PROTOCOLS client message that carries WM_DELETE_WINDOW. A window that follows
 * that protocol handles this the same way as the close button. The display connection is opened
 * and closed within each call.
 */
#include "x11_close.hpp"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace kestrune::testing {

namespace {

// The window's own name is checked before its children, so the first match in depth-first order
// wins. A failed XQueryTree makes this branch give 0.
Window find_window(Display* display, Window parent, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, parent, &name) && name) {
        bool match = title == name;
        XFree(name);
        if (match)
            return parent;
    }
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = find_window(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

}  // namespace

bool close_window_when_shown(const std::string& title, const std::function<bool()>& keep_waiting) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window window = 0;
    // Polls every 100 ms. keep_waiting is asked before each search, so a false answer ends the
    // loop even before the first search.
    while (!window && keep_waiting()) {
        window = find_window(display, DefaultRootWindow(display), title);
        if (!window)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    XCloseDisplay(display);
    return window != 0;
}

}  // namespace kestrune::testing
