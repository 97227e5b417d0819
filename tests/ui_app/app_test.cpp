// The minimal application: what its messages do, which window events it
// hears, and what its view draws.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_env.hpp"
#include "ui/app/app.hpp"
#include "ui/runtime/runtime.hpp"

namespace kestrune {
namespace {

// new_app's start task holds one action, a QueryWindowId whose reply turns a window id into a
// message. Feeding that reply back through update_app stores id 42, and the later DragWindow
// action carries that stored id.
TEST(App, MessagesChangeStateAndAskTheRuntime) {
    auto [app, start] = new_app();
    ASSERT_EQ(start.actions().size(), 1u);
    const auto* query = std::get_if<ui::action::QueryWindowId<AppMessage>>(&start.actions()[0]);
    ASSERT_NE(query, nullptr);
    AppMessage reply = query->reply(42);
    update_app(app, reply);
    EXPECT_EQ(app.window_id, 42u);

    Task drag = update_app(app, msg::DragWindow{});
    ASSERT_EQ(drag.actions().size(), 1u);
    EXPECT_EQ(std::get<ui::action::DragWindow>(drag.actions()[0]).window_id, 42u);

    Task close = update_app(app, msg::CloseRequested{});
    ASSERT_EQ(close.actions().size(), 1u);
    EXPECT_EQ(std::get<ui::action::Exit>(close.actions()[0]).code, 0);

    EXPECT_TRUE(update_app(app, msg::Noop{}).empty());
    // A WindowIdReceived with no id gives an empty task and leaves window_id empty, as the next
    // line checks.
    EXPECT_TRUE(update_app(app, msg::WindowIdReceived{std::nullopt}).empty());
    EXPECT_FALSE(app.window_id);
}

// map_window_event turns FocusGained into WindowFocused. Each other kind listed here becomes
// WindowIdReceived carrying the event's own window id (5), so any such event hands the app the id
// again.
TEST(App, WindowEventsBecomeFocusOrTheWindowId) {
    using Kind = ui::WindowEvent::Kind;
    EXPECT_TRUE(std::holds_alternative<msg::WindowFocused>(*map_window_event({Kind::FocusGained, 5})));
    for (Kind kind : {Kind::FocusLost, Kind::Moved, Kind::Exposed, Kind::Other}) {
        auto m = map_window_event({kind, 5});
        ASSERT_TRUE(m && std::holds_alternative<msg::WindowIdReceived>(*m));
        EXPECT_EQ(std::get<msg::WindowIdReceived>(*m).id, 5u);
    }
    auto subs = app_subscription(LauncherApp{});
    EXPECT_TRUE(subs.window_listener());
    EXPECT_TRUE(subs.timers().empty());  // nothing ticks while the launcher is idle
}

// Runs the real view through a Runtime into a 900×600 offscreen RGBA image and checks that the PNG
// writer accepts it before sampling pixels.
TEST(App, ViewRendersGradientAndTitleBarOffscreen) {
    ui::Runtime<LauncherApp, AppMessage> runtime(
        ui::Program<LauncherApp, AppMessage>{new_app, update_app, app_subscription, view});
    auto image = ui::render_offscreen(runtime, 900, 600);
    ASSERT_TRUE(image) << image.error();
    testing::TempDir dir;
    ASSERT_TRUE(ui::write_png((dir / "main.png").string(), *image));

    auto pixel = [&](int x, int y) {
        // Rows are 900 pixels of 4 bytes each, so pixel (450, 100) starts at byte (100 × 900 +
        // 450) × 4 = 361800. Only the first three bytes are returned.
        const std::uint8_t* p = image->rgba.data() + (static_cast<std::size_t>(y) * 900 + x) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // A dark grey gradient: lighter near the top than at the bottom, never black.
    auto upper = pixel(450, 100), lower = pixel(450, 590);
    // Only the red channel is compared: upper above lower, lower above zero, upper below 80.
    EXPECT_GT(upper[0], lower[0]);
    EXPECT_GT(lower[0], 0);
    EXPECT_LT(upper[0], 80);
    // The title "Kestrune" and the close glyph are drawn in light text.
    auto light_pixels = [&](int x0, int x1) {
        int n = 0;
        // Counts pixels whose red byte exceeds 150 in the top 36 rows between x0 and x1. Columns
        // 10 to 120 hold the title and columns 854 to 900, the last 46, hold the close glyph.
        for (int y = 0; y < 36; ++y)
            for (int x = x0; x < x1; ++x)
                n += pixel(x, y)[0] > 150;
        return n;
    };
    EXPECT_GT(light_pixels(10, 120), 30);
    EXPECT_GT(light_pixels(854, 900), 10);
}

}  // namespace
}  // namespace kestrune
