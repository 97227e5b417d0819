// The real window under the test display: its title and size as other
// programs (a second instance, the game watch) find it, and the close button.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "fakes/fake_world.hpp"
#include "support/temp_env.hpp"
#include "support/window_probe.hpp"

namespace {

using kestrune::testing::ChildProgram;
using kestrune::testing::find_window;
using kestrune::testing::run_command;
using kestrune::testing::wait_until;

TEST(Window, OpensBorderless900x600TitledKestruneAndClosesWithZero) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    const char* host = std::getenv("KESTRUNE_WINDOW_HOST");
    ASSERT_NE(host, nullptr);

    // The window starts the real start-up batch: nothing of it may leave the machine.
    kestrune::testing::ScopedHome home;
    // The close button hides to the tray by default; here it must end the launcher.
    kestrune::testing::write_text(home.data_dir() / "launcher.properties", "closeToTray=false\n");
    kestrune::testing::TempDir dir;
    ASSERT_TRUE(kestrune::fakes::write_endpoints_file(dir / "endpoints", {kestrune::fakes::nowhere_endpoints(), {}}));
    kestrune::testing::ScopedEnv endpoints("KESTRUNE_ENDPOINTS", (dir / "endpoints").c_str());
    ChildProgram program(host);
    ASSERT_TRUE(program.started());

    std::string id;
    ASSERT_TRUE(wait_until([&] { return !(id = find_window(program.pid(), "^Kestrune$")).empty(); }));
    std::string geometry = run_command("xdotool getwindowgeometry " + id);
    EXPECT_NE(geometry.find("Geometry: 900x600"), std::string::npos) << geometry;

    // The close button sits at the right end of the title bar.
    run_command("xdotool mousemove --window " + id + " 880 18");
    std::optional<int> status;
    ASSERT_TRUE(wait_until([&] {
        run_command("xdotool mousemove --window " + id + " 881 18 click 1");
        return (status = program.try_wait()).has_value();
    }));
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
