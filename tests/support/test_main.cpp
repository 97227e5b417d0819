// Every test binary starts inside a private home: whatever a test forgets to
// redirect still lands in a temporary folder, never in the real one.
#include <gtest/gtest.h>

#include "support/temp_env.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kestrune::testing::ScopedHome home;
    return RUN_ALL_TESTS();
}
