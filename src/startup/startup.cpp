/*
 * Prepares the start of the log: the argument list is rendered with C-style escapes, the debug
 * banner is built from a 50-character rule, and start_log opens the log with console echo held so
 * the opening lines reach only the file. run_test_hooks, present only when KESTRUNE_TEST_HOOKS is
 * defined, throws on a named thread and joins it.
 */
#include "startup/startup.hpp"

#include <cstdlib>
#include <stdexcept>

#include "common/cmdline.hpp"
#include "common/console.hpp"
#include "common/thread.hpp"

namespace kestrune {

// For the arguments a"b and an empty one the result is ["a\"b", ""]; bytes outside the five
// escaped ones, non-ASCII included, are copied as they are.
std::string format_arguments_debug(const std::vector<std::string>& args) {
    std::string out = "[";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += '"';
        for (char c : args[i]) {
            switch (c) {
                case '\\':
                    out += "\\\\";
                    break;
                case '"':
                    out += "\\\"";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                default:
                    out += c;
            }
        }
        out += '"';
    }
    out += "]";
    return out;
}

std::string debug_banner() {
    const std::string rule(50, '=');
    return rule + "\n" + "  Kestrune Launcher Debug Log Initialized     \n" + rule + "\n";
}

void start_log(LogStart start, const std::vector<std::string>& args) {
    const bool debug_console = debug_console_requested();
    // The first lines go to the file only: the console opens with its banner.
    hold_log_echo(true);
    init_logger(start);
    log("DEBUG", "Arguments: " + format_arguments_debug(args));
    hold_log_echo(false);
    if (debug_console) {
        std::string banner = debug_banner();
        banner.pop_back();  // the console adds the last line break
        console_out_line(std::move(banner));
    }
}

void run_test_hooks() {
#ifdef KESTRUNE_TEST_HOOKS
    // getenv needs a NUL-terminated name, so the view is copied into a std::string first.
    const char* request = std::getenv(std::string(TEST_PANIC_ENV).c_str());
    if (request && std::string_view(request) == "background-thread") {
        start_thread("test-panic", [] { throw std::runtime_error("test panic on a background thread"); }).join();
    }
#endif
}

}  // namespace kestrune
