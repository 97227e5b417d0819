// The close helper's search shares the display with every other test, whose
// windows end at any moment: one that ends while it is walked must not end
// the test program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "support/x11_close.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

TEST(X11Close, SearchSurvivesWindowsThatComeAndGo) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (make test runs this under xvfb-run)";
    testing::WindowChurn churn;
    ASSERT_TRUE(churn.running());
    const int errors_before = testing::x_errors_trapped();
    // Searched until the walk has met windows that were gone by the time it
    // asked about them, so that the search is known to have been hit.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const bool found = testing::close_window_when_shown("no window has this title", [&] {
        return testing::x_errors_trapped() - errors_before < 5 && std::chrono::steady_clock::now() < deadline;
    });
    EXPECT_FALSE(found);
    EXPECT_GE(testing::x_errors_trapped() - errors_before, 5)
        << "the walk never met a vanished window in 60 s (" << churn.windows_ended() << " windows came and went)";
}

}  // namespace
}  // namespace kestrune
