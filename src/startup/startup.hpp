// Pieces of the process start that main puts together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The argument list as the log shows it: ["a", "b"], with \\, \", \t, \r and \n
// escaped inside the quotes.
std::string format_arguments_debug(const std::vector<std::string>& args);

// Printed when a debug console is requested; three lines, each ending in "\n".
std::string debug_banner();

// Name of the variable that, in debug and sanitizer builds only, makes the
// launcher raise a panic on a background thread at start
// ("background-thread"), so tests can watch the real program's crash path.
inline constexpr std::string_view TEST_PANIC_ENV = "KESTRUNE_TEST_PANIC";

// Runs the test-only panic trigger when it is compiled in and requested.
// Waits until the panic has been handled.
void run_test_hooks();

}  // namespace kestrune
