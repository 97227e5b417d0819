// The real window under the test display: its title and size as other
// programs (a second instance, the game watch) find it, and the close button.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        std::array<char, 256> buf;
        while (fgets(buf.data(), buf.size(), p))
            out += buf.data();
        pclose(p);
    }
    return out;
}

// Polls for a condition, the only waiting these tests do; the limit is
// generous because a loaded machine may start the window slowly.
template <class F>
bool wait_until(F done, std::chrono::seconds limit = 60s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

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
    ASSERT_TRUE(wait_until([&] {
        id = run("xdotool search --name '^Kestrune$' 2>/dev/null | head -n1");
        return !id.empty();
    }));
    id.erase(id.find_last_not_of("\n") + 1);
    std::string geometry = run("xdotool getwindowgeometry " + id);
    EXPECT_NE(geometry.find("Geometry: 900x600"), std::string::npos) << geometry;

    // The close button sits at the right end of the title bar.
    run("xdotool mousemove --window " + id + " 880 18");
    int status = 0;
    ASSERT_TRUE(wait_until([&] {
        run("xdotool mousemove --window " + id + " 881 18 click 1");
        return waitpid(pid, &status, WNOHANG) == pid;
    }));
    reap.done = true;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
