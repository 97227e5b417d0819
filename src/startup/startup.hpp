// Pieces of the process start that main puts together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "logger/logger.hpp"

namespace kestrune {

// The argument list as the log shows it: ["a", "b"], with \\, \", \t, \r and \n
// escaped inside the quotes.
std::string format_arguments_debug(const std::vector<std::string>& args);

// Printed when a debug console is requested; three lines, each ending in "\n".
std::string debug_banner();

// The log's start, the same in every mode of the program: the log opened
// (`start` says whether this process rotates it) and the arguments written,
// both kept off a debug console, which does not "exist" yet for them; then,
// when a debug console is requested, the banner on standard output.
void start_log(LogStart start, const std::vector<std::string>& args);

// Name of the variable that, in debug and sanitizer builds only, makes the
// launcher raise a panic on a background thread at start
// ("background-thread"), so tests can watch the real program's crash path.
inline constexpr std::string_view TEST_PANIC_ENV = "KESTRUNE_TEST_PANIC";

// Runs the test-only panic trigger when it is compiled in and requested.
// Waits until the panic has been handled.
void run_test_hooks();

}  // namespace kestrune
