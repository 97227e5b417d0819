// The minimal application's view through the toolkit: the title bar drags
// the window and its close button closes it, each with exactly one message.
#include <gtest/gtest.h>

#include "ui/app/app.hpp"
#include "ui/kit/harness.hpp"

namespace kestrune {
namespace {

TEST(AppView, TitleBarDragsAndItsCloseButtonCloses) {
    ui::kit::Harness<AppMessage> h(900, 600, [] { return view(LauncherApp{}); });
    h.render();
    // Pressed in the same frame the mouse arrives, as a quick real click is.
    h.core().move_mouse(300, 18);
    h.core().set_button(true);
    h.render();
    auto m = h.take_messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(holds_alternative<msg::DragWindow>(m[0]));
    h.core().set_button(false);
    h.render();

    ASSERT_TRUE(h.click("close"));
    m = h.take_messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(holds_alternative<msg::CloseRequested>(m[0]));
}

}  // namespace
}  // namespace kestrune
