// The runtime's own window under the test display: a view's drag action moves
// the borderless window with the mouse, and an exit action ends the process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/window_probe.hpp"

namespace kestrune::testing {
namespace {

std::string window_position(const std::string& id) {
    std::string g = run_command("xdotool getwindowgeometry " + id);
    auto at = g.find("Position: ");
    if (at == std::string::npos)
        return {};
    at += 10;
    return g.substr(at, g.find(' ', at) - at);
}

TEST(RuntimeWindow, DragActionMovesTheWindowAndExitEndsTheProcess) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    const char* host = std::getenv("KESTRUNE_RUNTIME_WINDOW_HOST");
    ASSERT_NE(host, nullptr);

    ChildProgram program(host);
    ASSERT_TRUE(program.started());

    std::string id;
    ASSERT_TRUE(wait_until([&] { return !(id = find_window(program.pid(), "^Kestrune Drag Test$")).empty(); }));
    EXPECT_NE(run_command("xdotool getwindowgeometry " + id).find("Geometry: 400x300"), std::string::npos);

    // A press that lands before the first frame has nothing to activate, so
    // each attempt is a whole gesture: press, pause for a frame, move, release.
    const std::string before = window_position(id);
    EXPECT_TRUE(wait_until([&] {
        run_command("xdotool mousemove --window " + id +
                    " 200 150 mousedown 1 sleep 0.3 mousemove_relative 9 6 sleep 0.1 mousemove_relative 9 6 mouseup 1");
        return window_position(id) != before;
    })) << "window stayed at "
        << before;

    std::optional<int> status;
    ASSERT_TRUE(wait_until([&] {
        run_command("xdotool mousemove --window " + id + " 100 100 click 3");
        return (status = program.try_wait()).has_value();
    }));
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace kestrune::testing
