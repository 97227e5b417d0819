#include "platform/window.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(MainWindowHooks, CallTheRegisteredHookFromAnyThread) {
    hide_main_window();  // nothing registered: no effect, no crash
    show_main_window();

    std::atomic<int> hidden{0}, shown{0};
    set_main_window_hooks({[&] { ++hidden; }, [&] { ++shown; }});
    std::thread tray([] {
        show_main_window();
        show_main_window();
    });
    tray.join();
    hide_main_window();
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(shown, 2);

    // A hook may re-register (the window closing) without deadlocking.
    set_main_window_hooks({[] { set_main_window_hooks({}); }, nullptr});
    hide_main_window();
    show_main_window();
    hide_main_window();
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(shown, 2);
}

}  // namespace
}  // namespace kestrune
