// The real window under the test display: its title and size as other
// programs (a second instance, the game watch) find it, and the close button.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ui_app/window_probe.hpp"

extern char** environ;

namespace {

using kestrune::testing::find_window;
using kestrune::testing::run_command;
using kestrune::testing::wait_until;

TEST(Window, OpensBorderless900x600TitledKestruneAndClosesWithZero) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    const char* host = std::getenv("KESTRUNE_WINDOW_HOST");
    ASSERT_NE(host, nullptr);

    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(host), nullptr};
    ASSERT_EQ(posix_spawn(&pid, host, nullptr, nullptr, argv, environ), 0);
    struct Reap {
        pid_t pid;
        bool done = false;
        ~Reap() {
            if (!done) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reap{pid};

    std::string id;
    ASSERT_TRUE(wait_until([&] { return !(id = find_window(pid, "^Kestrune$")).empty(); }));
    std::string geometry = run_command("xdotool getwindowgeometry " + id);
    EXPECT_NE(geometry.find("Geometry: 900x600"), std::string::npos) << geometry;

    // The close button sits at the right end of the title bar.
    run_command("xdotool mousemove --window " + id + " 880 18");
    int status = 0;
    ASSERT_TRUE(wait_until([&] {
        run_command("xdotool mousemove --window " + id + " 881 18 click 1");
        return waitpid(pid, &status, WNOHANG) == pid;
    }));
    reap.done = true;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
