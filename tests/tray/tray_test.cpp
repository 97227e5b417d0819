// The tray and notifications without a tray host or a notification server,
// as under Xvfb with the session bus disabled.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/window.hpp"
#include "support/console_capture.hpp"
#include "support/temp_env.hpp"
#include "ui/tray/tray.hpp"

namespace kestrune::ui {
namespace {

// Counts what the window hooks were asked to do.
struct HookCounter {
    std::atomic<int> shown{0};
    std::atomic<int> hidden{0};
    HookCounter() {
        set_main_window_hooks(MainWindowHooks{[this] { ++hidden; }, [this] { ++shown; }});
    }
    ~HookCounter() { set_main_window_hooks({}); }
};

TEST(TrayMenu, Dispatch) {
    struct Case {
        TrayEvent event;
        TrayAction action;
        int shown;
        int exit_code;  // -1: no exit
    };
    const Case cases[] = {
        {TrayEvent::Activate, TrayAction::ShowWindow, 1, -1},
        {TrayEvent::OpenItem, TrayAction::ShowWindow, 1, -1},
        {TrayEvent::SecondaryActivate, TrayAction::ShowWindow, 1, -1},
        {TrayEvent::QuitItem, TrayAction::Quit, 0, 0},
        {TrayEvent::MenuDismissed, TrayAction::None, 0, -1},
    };
    for (const auto& c : cases) {
        HookCounter hooks;
        int exit_code = -1;
        EXPECT_EQ(tray_action_for(c.event), c.action);
        dispatch_tray_event(c.event, [&](int code) { exit_code = code; });
        EXPECT_EQ(hooks.shown.load(), c.shown);
        EXPECT_EQ(hooks.hidden.load(), 0);
        EXPECT_EQ(exit_code, c.exit_code);
    }
}

TEST(TrayMenu, QuitEndsTheProcessWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(dispatch_tray_event(TrayEvent::QuitItem), ::testing::ExitedWithCode(0), "");
}

TEST(Tray, ConcurrentStartsMakeOneTray) {
    std::vector<std::thread> callers;
    for (int i = 0; i < 3; ++i)
        callers.emplace_back(start_tray_icon);
    for (auto& t : callers)
        t.join();
    start_tray_icon();
    EXPECT_EQ(tray_threads_started(), 1);
}

TEST(Tray, WithoutAHostTheWindowIsMinimisedNotHidden) {
    testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    ASSERT_FALSE(tray_host_available());
    HookCounter hooks;
    int minimised = 0;
    EXPECT_EQ(hide_to_tray([&] { ++minimised; }), TrayHide::Minimised);
    EXPECT_EQ(minimised, 1);
    EXPECT_EQ(hooks.hidden.load(), 0);
}

TEST(Notifications, TextIsEscapedForMarkup) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        {"plain words", "plain words"},
        {"<b>bold</b> & co", "&lt;b&gt;bold&lt;/b&gt; &amp; co"},
        {"it's \"quoted\"", "it&apos;s &quot;quoted&quot;"},
        {"héllo ✓", "héllo ✓"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escape_notification_text(c.text), c.escaped);
}

TEST(Notifications, FailureIsOneLineOnStderr) {
    testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    kestrune::testing::ErrorLines error_lines;
    run_notification("Alex", "<i>hi</i>");
    std::string err = error_lines.take();
    EXPECT_EQ(err.rfind("[Notification] Failed to display desktop notification: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
}  // namespace kestrune::ui
