// The tray and notifications without a tray host or a notification server,
// as under Xvfb with the session bus disabled.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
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
        // The first hook given counts hides and the second counts shows; each lambda captures
        // this, so the counter must outlive any call of the hooks.
        set_main_window_hooks(MainWindowHooks{[this] { ++hidden; }, [this] { ++shown; }});
    }
    // Clearing the hooks on destruction keeps a later dispatch from bumping the counters of a dead
    // object.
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
        // A fresh counter per case, so each case's expected shown count starts from zero rather
        // than adding up across the loop.
        HookCounter hooks;
        int exit_code = -1;
        EXPECT_EQ(tray_action_for(c.event), c.action);
        // The callback records the exit code instead of ending the process; in the cases only
        // QuitItem reaches it, with 0, and -1 means it was never called.
        dispatch_tray_event(c.event, [&](int code) { exit_code = code; });
        EXPECT_EQ(hooks.shown.load(), c.shown);
        EXPECT_EQ(hooks.hidden.load(), 0);
        EXPECT_EQ(exit_code, c.exit_code);
    }
}

TEST(TrayMenu, QuitEndsTheProcessWithZero) {
    // The threadsafe style re-runs the test binary for the child, which matters because other
    // tests here start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without a callback, QuitItem ends the process itself; the test asks for exit code 0 and does
    // not check stderr.
    EXPECT_EXIT(dispatch_tray_event(TrayEvent::QuitItem), ::testing::ExitedWithCode(0), "");
}

TEST(Tray, ConcurrentStartsMakeOneTray) {
    std::vector<std::thread> callers;
    // Three threads race to start the tray, then a fourth call after they join; the started count
    // must stay at one.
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
    // With no host, hide_to_tray calls the minimise callback exactly once and never fires the hide
    // hook.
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
    // Only markup characters become entities; multi-byte UTF-8 text such as "héllo ✓" passes
    // through byte for byte.
    for (const auto& c : cases)
        EXPECT_EQ(escape_notification_text(c.text), c.escaped);
}

TEST(Notifications, BodySaysHowManyMessagesCame) {
    struct Case {
        std::uint64_t count;
        const char* body;
        const char* language;
        const char* shown;
    };
    const Case cases[] = {
        {1, "hi", "English", "hi"},
        {2, "hi", "English", "2 new messages\nhi"},
        {3000, "salut", "Français", "3000 nouveaux messages\nsalut"},
        {5, "", "English", "5 new messages"},
    };
    // A count of 1 gives the body alone; above 1 a counted line in the given language comes first,
    // and an empty body leaves that line without a newline.
    for (const auto& c : cases)
        EXPECT_EQ(notification_message_body(c.count, c.body, c.language), c.shown) << c.count << " " << c.language;
}

int thread_count() {
    // Each entry under /proc/self/task is one thread of this process.
    return static_cast<int>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// Without a session bus every notification fails: a burst of them costs one
// thread and one line, however many came.
TEST(Notifications, ABurstWithoutASessionBusIsOneThreadAndOneLine) {
    testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    kestrune::testing::ErrorLines error_lines;
    const int before = thread_count();
    int peak = before;
    // The three ids repeat every third message; threads are sampled only at every 50th message to
    // keep the /proc walk out of the hot loop.
    for (int i = 0; i < 3000; ++i) {
        show_notification({"uuid-" + std::to_string(i % 3), "Message from Alex", "<i>hi</i>", "English"});
        if (i % 50 == 0)
            peak = std::max(peak, thread_count());
    }
    // Polls up to 6000 times at 10 ms, about 60 s, sampling threads meanwhile so a short-lived
    // extra thread still raises the peak.
    for (int i = 0; i < 6000 && !notifications_settled(); ++i) {
        peak = std::max(peak, thread_count());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(notifications_settled());
    EXPECT_EQ(notification_threads_started(), 1);
    EXPECT_LE(peak, before + 1);
    // One error line for the whole burst of 3000, not one per notification.
    EXPECT_EQ(error_lines.take(), "[Notification] Failed to display desktop notification: no session bus\n");
}

}  // namespace
}  // namespace kestrune::ui
