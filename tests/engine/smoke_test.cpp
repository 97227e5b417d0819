/*
 * Checks that one full prepare run on the default fixture succeeds.
 */
#include "engine_test_support.hpp"

namespace kestrune::testing {

TEST_F(GameFilesTest, Smoke) {
    auto cp = prepare();
    ASSERT_TRUE(cp) << cp.error();
}

}  // namespace kestrune::testing
