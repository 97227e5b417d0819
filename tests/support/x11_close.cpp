/*
 * Sends X windows the standard close request over a short-lived Xlib connection, either to a known
 * id or to the first window found by exact title in a depth-first walk. While a connection is
 * open, X errors are counted instead of ending the process, and tests can read the count.
 * WindowChurn keeps creating and destroying windows on its own thread and connection, so that a
 * concurrent walk meets windows that vanish under it.
 */
#include "support/x11_close.hpp"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kestrune::testing {

namespace {

// Xlib has one error handler for the whole process, so this counts errors from any connection
// while the trap is set. Being atomic, it can be read while another thread adds to it.
std::atomic<int> g_trapped{0};

// Xlib's default handler ends the process on any error, BadWindow included.
int trap_error(Display*, XErrorEvent*) {
    // Returning instead of exiting lets the failed request simply fail; Xlib ignores the value
    // returned.
    g_trapped.fetch_add(1);
    return 0;
}

// Installed for as long as a search holds its connection open: the errors a
// reply brings (a window gone between the listing and the query) and those
// the close request brings when the connection is flushed and closed.
class TrappedErrors {
  public:
    // The handler set before is saved and put back by the destructor, so traps may nest.
    TrappedErrors() : previous_(XSetErrorHandler(trap_error)) {}
    ~TrappedErrors() { XSetErrorHandler(previous_); }
    TrappedErrors(const TrappedErrors&) = delete;
    TrappedErrors& operator=(const TrappedErrors&) = delete;

  private:
    XErrorHandler previous_;
};

// A window that ended while it was walked fails its query (nothing is
// found there) instead of ending the process.
Window find_window(Display* display, Window parent, const std::string& title) {
    char* name = nullptr;
    // Reads the window's WM_NAME; only exact equality counts, and the name is freed before the
    // result is used.
    if (XFetchName(display, parent, &name) && name) {
        bool match = title == name;
        XFree(name);
        if (match)
            return parent;
    }
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    // The query fails for a window already gone, and 0 then means nothing was found in that
    // branch.
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    // Depth-first and stopping at the first match; a window's own name is tested before its
    // children's.
    for (unsigned int i = 0; i < count && !found; ++i)
        found = find_window(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

void send_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // WM_PROTOCOLS carrying WM_DELETE_WINDOW is the ICCCM request to close, the same one a window
    // manager sends for a close button; the program itself decides whether to close.
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With NoEventMask the event goes to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace

bool close_window(unsigned long window) {
    // The trap is set before the connection opens and, destroyed on return, stays until after
    // XCloseDisplay, where errors from the close request surface.
    TrappedErrors trapped;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    send_close(display, window);
    XCloseDisplay(display);
    // True means the request was sent, not that the window closed.
    return true;
}

bool close_window_when_shown(const std::string& title, const std::function<bool()>& keep_waiting) {
    TrappedErrors trapped;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window window = 0;
    // keep_waiting is asked before each search, about every 100 ms. If it declines at once,
    // nothing is searched and false comes back.
    while (!window && keep_waiting()) {
        window = find_window(display, DefaultRootWindow(display), title);
        if (!window)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (window)
        send_close(display, window);
    XCloseDisplay(display);
    return window != 0;
}

int x_errors_trapped() {
    return g_trapped.load();
}

struct WindowChurn::State {
    Display* display = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<long> ended{0};
    std::thread thread;

    void run() {
        const Window root = DefaultRootWindow(display);
        while (!stop) {
            // Each round makes a 40 by 40 top window with eight 4 by 4 named children and destroys
            // it again, which also destroys the children.
            Window top = XCreateSimpleWindow(display, root, 0, 0, 40, 40, 0, 0, 0);
            XStoreName(display, top, "churn");
            for (int i = 0; i < 8; ++i) {
                Window child = XCreateSimpleWindow(display, top, i, i, 4, 4, 0, 0, 0);
                XStoreName(display, child, "churn child");
            }
            // The first flush has the server create the windows before their destruction is
            // requested.
            XFlush(display);
            XDestroyWindow(display, top);
            XFlush(display);
            ended.fetch_add(1);
        }
        // Waits until the server has handled every request before the connection may be closed.
        XSync(display, False);
    }
};

WindowChurn::WindowChurn() : state_(std::make_unique<State>()) {
    state_->display = XOpenDisplay(nullptr);
    if (state_->display)
        state_->thread = std::thread([s = state_.get()] { s->run(); });
}

WindowChurn::~WindowChurn() {
    // The thread must be joined before XCloseDisplay, as it uses the connection until it sees
    // stop.
    state_->stop = true;
    if (state_->thread.joinable())
        state_->thread.join();
    if (state_->display)
        XCloseDisplay(state_->display);
}

bool WindowChurn::running() const {
    // False when no display could be opened; then no thread runs and windows_ended stays 0.
    return state_->display != nullptr;
}

long WindowChurn::windows_ended() const {
    return state_->ended.load();
}

}  // namespace kestrune::testing
