// Every test binary starts inside a private home: whatever a test forgets to
// redirect still lands in a temporary folder, never in the real one.
#include <gtest/gtest.h>

#include "support/temp_env.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A death test's child started anew ("threadsafe" style) already lives
    // in its parent's private home, which it inherits through the
    // environment; a home of its own would outlive it, as the child ends
    // without unwinding.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty())
        return RUN_ALL_TESTS();
    kestrune::testing::ScopedHome home;
    return RUN_ALL_TESTS();
}
