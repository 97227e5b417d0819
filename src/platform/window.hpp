// Hiding and showing the main window from code that has no GUI library
// (the tray thread, the application core). The GUI runtime registers how it
// does this when its window exists; until then these calls do nothing.
#pragma once

#include <functional>

namespace kestrune {

struct MainWindowHooks {
    std::function<void()> hide;
    std::function<void()> show;  // show, restore and bring to the foreground
};

// Replaces the registered hooks; pass an empty struct to unregister (for
// instance when the window closes). Callable from any thread.
void set_main_window_hooks(MainWindowHooks hooks);

// Callable from any thread; no effect while no hook is registered. The hooks
// are called outside the registration lock, so they may themselves post to
// the UI thread or even re-register.
void hide_main_window();
void show_main_window();

}  // namespace kestrune
