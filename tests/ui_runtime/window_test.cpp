// The runtime's own window under the test display: a view's drag action moves
// the borderless window with the mouse, the kit's slider and scroll thumb
// follow a held pointer, and an exit action ends the process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_env.hpp"
#include "support/ui_dump.hpp"
#include "support/window_probe.hpp"
#include "ui/runtime/ui_dump.hpp"

namespace kestrune::testing {
namespace {

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

std::optional<Point> window_position(const std::string& id) {
    std::string g = run_command("xdotool getwindowgeometry " + id);
    auto at = g.find("Position: ");
    Point p;
    if (at == std::string::npos || std::sscanf(g.c_str() + at, "Position: %d,%d", &p.x, &p.y) != 2)
        return std::nullopt;
    return p;
}

// The pointer put at a point of the screen, or of a window, as xdotool
// moves it: by a warp, as remote displays and tablets do too. A warp makes
// no raw input event, from which alone SDL refreshes its global mouse state.
void warp_to(int x, int y, const std::string& window = "") {
    run_command("xdotool mousemove " + (window.empty() ? "" : "--window " + window + " ") + std::to_string(x) + " " +
                std::to_string(y));
}

TEST(RuntimeWindow, DragActionMovesTheWindowWithTheHandAndExitEndsTheProcess) {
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
    // each attempt is a whole gesture until one moves the window.
    const auto before = window_position(id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(wait_until([&] {
        warp_to(200, 150, id);
        run_command("xdotool mousedown 1 sleep 0.3");
        warp_to(220, 160, id);
        run_command("xdotool mouseup 1");
        return window_position(id) != before;
    })) << "the window stayed where it was";

    // A hand's drag: pressed, twenty moves, released. The window is where
    // the hand took it while the button is still down, and stays there.
    const auto start = window_position(id);
    ASSERT_TRUE(start);
    const Point grip{start->x + 200, start->y + 150};
    warp_to(grip.x, grip.y);
    run_command("xdotool mousedown 1");
    for (int step = 1; step <= 20; ++step)
        warp_to(grip.x + 6 * step, grip.y - 4 * step);
    const Point end{start->x + 120, start->y - 80};
    EXPECT_TRUE(wait_until([&] { return window_position(id) == end; }, std::chrono::seconds(10)))
        << "held at " << window_position(id).value_or(Point{}).x << "," << window_position(id).value_or(Point{}).y;
    run_command("xdotool mouseup 1");
    warp_to(grip.x + 160, grip.y - 100);
    EXPECT_EQ(window_position(id), end);

    std::optional<int> status;
    ASSERT_TRUE(wait_until([&] {
        run_command("xdotool mousemove --window " + id + " 100 100 click 3");
        return (status = program.try_wait()).has_value();
    }));
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// The kit's held controls in the real window, driven as a hand drives them:
// after every move of the pointer with the button down, the slider's value
// and the list's thumb and rows are where the pointer took them, and they
// stay there once it is released.
TEST(RuntimeWindow, KitSliderAndScrollThumbFollowEveryMoveOfAHeldPointer) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    const char* host = std::getenv("KESTRUNE_RUNTIME_KIT_DRAG_HOST");
    ASSERT_NE(host, nullptr);
    TempDir dir;
    UiDump dump(dir / "drawn.json");
    ScopedEnv variable(ui::UI_DUMP_VARIABLE, dump.path().c_str());
    ChildProgram program(host);
    ASSERT_TRUE(program.started());
    std::string id;
    ASSERT_TRUE(wait_until([&] { return !(id = find_window(program.pid(), "^Kestrune Kit Drag Test$")).empty(); }));
    const auto slider = dump.wait_for("slider");
    const auto rows = dump.wait_for("rows");
    ASSERT_TRUE(slider && rows) << read_text(dump.path());

    // The slider: one step a pixel, so the value moves as far as the hand.
    auto value = [&]() -> std::optional<long> {
        const auto text = dump.find("value");
        long v = 0;
        if (!text || std::sscanf(text->text.c_str(), "value %ld", &v) != 1)
            return std::nullopt;
        return v;
    };
    const int y = static_cast<int>(slider->centre_y());
    const int x = static_cast<int>(slider->x) + 40;
    warp_to(x, y, id);
    run_command("xdotool mousedown 1");
    std::optional<long> pressed;
    ASSERT_TRUE(wait_until([&] { return (pressed = value()) && *pressed > 0; })) << read_text(dump.path());
    for (int step = 1; step <= 20; ++step) {
        warp_to(x + 12 * step, y, id);
        if (!wait_until([&] { return value() == *pressed + 12 * step; }, std::chrono::seconds(10))) {
            ADD_FAILURE() << "step " << step << ": value " << value().value_or(-1) << ", expected "
                          << *pressed + 12 * step;
            break;  // one step behind, every later one is too
        }
    }
    run_command("xdotool mouseup 1");

    // The thumb: held by a point of it, it keeps that point under the hand,
    // and the rows in view are those its place stands for.
    auto first_row = [&]() -> std::optional<int> {
        std::optional<int> first;
        for (const auto& e : dump.elements()) {
            int n = 0;
            if (e.visible && std::sscanf(e.id.c_str(), "row:%d", &n) == 1 && (!first || n < *first))
                first = n;
        }
        return first;
    };
    const auto thumb = dump.wait_for("rows:thumb");
    ASSERT_TRUE(thumb);
    const float track_top = rows->y + 2, travel = rows->h - 4 - thumb->h;
    const float max_scroll = 200 * 30 - rows->h;
    auto row_for = [&](float thumb_y) {
        return static_cast<int>(std::round((thumb_y - track_top) / travel * max_scroll) / 30);
    };
    const int tx = static_cast<int>(thumb->centre_x()), ty = static_cast<int>(thumb->y) + 5;
    warp_to(tx, ty, id);
    run_command("xdotool mousedown 1");
    for (int step = 1; step <= 20; ++step) {
        warp_to(tx, ty + 6 * step, id);
        const float thumb_y = thumb->y + 6 * step;
        const bool followed = wait_until(
            [&] {
                const auto now = dump.find("rows:thumb");
                return now && now->y == thumb_y && first_row() == row_for(thumb_y);
            },
            std::chrono::seconds(10));
        if (!followed) {
            ADD_FAILURE() << "step " << step << ": thumb at " << dump.find("rows:thumb").value_or(DumpedElement{}).y
                          << ", first row " << first_row().value_or(-1) << "; expected " << thumb_y << ", "
                          << row_for(thumb_y);
            break;
        }
    }
    run_command("xdotool mouseup 1");

    // Once released, each stays where the hand left it: the slider through
    // the thumb's drag, the thumb through a click on the slider.
    EXPECT_EQ(value(), *pressed + 12 * 20);
    warp_to(x - 20, y, id);
    run_command("xdotool click 1");
    EXPECT_TRUE(wait_until([&] { return value() == *pressed - 20; }, std::chrono::seconds(10)));
    const auto released = dump.find("rows:thumb");
    ASSERT_TRUE(released);
    EXPECT_EQ(released->y, thumb->y + 6 * 20);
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
