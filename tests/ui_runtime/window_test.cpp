// The runtime's own window under the test display: a view's drag action moves
// the borderless window with the mouse, and an exit action ends the process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/temp_env.hpp"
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

std::size_t count_lines(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
        n += at == 0 || text[at - 1] == '\n';
    return n;
}

// Clicks as a quick user makes them: the pointer goes to a control and
// presses at once, with no pause. Each lands, also on a control drawn only
// just now. A window put away where nothing can hide it (no window manager
// here to minimise it) is drawn again, and one really hidden comes back on a
// show request (a second start's) drawn and answering clicks.
TEST(RuntimeWindow, QuickClicksLandAndAWindowPutAwayComesBackDrawn) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    const char* host = std::getenv("KESTRUNE_RUNTIME_CLICK_HOST");
    ASSERT_NE(host, nullptr);
    TempDir dir;
    const std::string out = (dir / "out.txt").string();
    ScopedEnv to_file("KESTRUNE_CLICK_OUT", out.c_str());
    ChildProgram program(host);
    ASSERT_TRUE(program.started());
    std::string id;
    ASSERT_TRUE(wait_until([&] { return !(id = find_window(program.pid(), "^Kestrune Click Test$")).empty(); }));
    const std::string window = " --window " + id;
    auto printed = [&] { return read_text(out); };
    auto click = [&](int x, int y) {
        run_command("xdotool mousemove" + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    };
    auto click_button = [&](int i) { click(50 + 75 * i, 150); };
    // The first frame is up once a click lands.
    ASSERT_TRUE(wait_until([&] {
        click_button(0);
        return printed().find("clicked 0") != std::string::npos;
    }));

    const std::string before = printed();
    for (int round = 0; round < 3; ++round)
        for (int i = 1; i < 5; ++i)  // 4 is the button that appeared after the first click
            click_button(i);
    EXPECT_TRUE(wait_until([&] { return printed().size() - before.size() == 12 * std::string("clicked 1\n").size(); },
                           std::chrono::seconds(10)))
        << printed().substr(before.size());
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(count_lines(printed(), "clicked " + std::to_string(i)), 3u) << i;

    // To the tray with no tray and nothing to minimise it: shown and drawn again.
    click(50, 40);
    EXPECT_TRUE(wait_until([&] { return count_lines(printed(), "shown") == 1; }, std::chrono::seconds(20)))
        << printed();
    EXPECT_EQ(count_lines(printed(), "away"), 1u);
    click_button(1);
    EXPECT_TRUE(wait_until([&] { return count_lines(printed(), "clicked 1") == 4; }, std::chrono::seconds(10)));

    // Really hidden, then shown on request.
    click(130, 40);
    EXPECT_TRUE(wait_until([&] { return find_window(program.pid(), "^Kestrune Click Test$").empty(); }));
    EXPECT_EQ(count_lines(printed(), "shown"), 1u) << "shown while still hidden";
    ::kill(program.pid(), SIGUSR1);
    EXPECT_TRUE(wait_until([&] { return !find_window(program.pid(), "^Kestrune Click Test$").empty(); }));
    EXPECT_TRUE(wait_until([&] { return count_lines(printed(), "shown") == 2; }, std::chrono::seconds(20)))
        << printed();
    EXPECT_TRUE(wait_until([&] {
        click_button(2);
        return count_lines(printed(), "clicked 2") >= 4;
    })) << "the window came back without answering clicks";
}

}  // namespace
}  // namespace kestrune::testing
