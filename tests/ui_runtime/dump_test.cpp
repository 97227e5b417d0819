// The drawn-elements file of the real launcher under the test display: the
// title bar's elements are listed with their rectangles, and clicking the
// close button found there ends the program with status 0.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_env.hpp"
#include "support/ui_dump.hpp"
#include "support/window_probe.hpp"
#include "ui/runtime/ui_dump.hpp"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

TEST(UiDumpFile, TheRealLauncherListsItsTitleBarAndClosesThroughIt) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    fs::path launcher = build_dir() / "kestrune";
    ASSERT_TRUE(fs::exists(launcher)) << launcher;

    OfflineHome home;
    // The close button hides to the tray by default; here it must end the launcher.
    write_text(home.data_dir() / "launcher.properties", "closeToTray=false\n");
    UiDump dump(home.root() / "ui" / "drawn.json");
    fs::create_directories(dump.path().parent_path());
    ScopedEnv variable(ui::UI_DUMP_VARIABLE, dump.path().c_str());

    ChildProgram program(launcher.string());
    ASSERT_TRUE(program.started());
    std::string window;
    ASSERT_TRUE(wait_until([&] { return !(window = find_window(program.pid(), "^Kestrune$")).empty(); }));

    auto close = dump.wait_for("close");
    ASSERT_TRUE(close) << read_text(dump.path());
    EXPECT_EQ(close->kind, "button");
    EXPECT_TRUE(close->enabled);
    // The close button ends the top bar at the window's right edge.
    EXPECT_GT(close->x, 800);
    EXPECT_LE(close->x + close->w, 900);
    EXPECT_LT(close->y, 40);
    auto title = dump.find_text("Kestrune");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->kind, "text");
    EXPECT_LT(title->x, close->x);
    // Nothing is left half-written beside the file.
    for (const auto& entry : fs::directory_iterator(dump.path().parent_path()))
        EXPECT_EQ(entry.path(), dump.path());

    std::optional<int> status;
    ASSERT_TRUE(wait_until([&] {
        click_element(window, *close);
        return (status = program.try_wait()).has_value();
    }));
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(UiDumpFile, OnlyTheVariableTurnsTheFileOn) {
    {
        ScopedEnv unset(ui::UI_DUMP_VARIABLE, nullptr);
        EXPECT_FALSE(ui::UiDumpWriter::from_environment());
    }
    {
        ScopedEnv empty(ui::UI_DUMP_VARIABLE, "");
        EXPECT_FALSE(ui::UiDumpWriter::from_environment());
    }
    TempDir dir;
    ScopedEnv set(ui::UI_DUMP_VARIABLE, (dir / "d.json").c_str());
    auto writer = ui::UiDumpWriter::from_environment();
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->path(), dir / "d.json");
}

}  // namespace
}  // namespace kestrune::testing
