#include "startup/startup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "common/cmdline.hpp"
#include "common/thread.hpp"

namespace kestrune {

namespace {

// Standard output pointed at /dev/null while `fn` runs, when `silence` is set.
template <class Fn>
void without_console_echo(bool silence, Fn&& fn) {
    int saved = -1;
    if (silence) {
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0)
            ::dup2(null, STDOUT_FILENO);
        if (null >= 0)
            ::close(null);
    }
    fn();
    if (saved >= 0) {
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }
}

}  // namespace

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
    without_console_echo(debug_console, [&] {
        init_logger(start);
        log("DEBUG", "Arguments: " + format_arguments_debug(args));
    });
    if (debug_console) {
        std::string banner = debug_banner();
        std::fwrite(banner.data(), 1, banner.size(), stdout);
        std::fflush(stdout);
    }
}

void run_test_hooks() {
#ifdef KESTRUNE_TEST_HOOKS
    const char* request = std::getenv(std::string(TEST_PANIC_ENV).c_str());
    if (request && std::string_view(request) == "background-thread") {
        start_thread("test-panic", [] { throw std::runtime_error("test panic on a background thread"); }).join();
    }
#endif
}

}  // namespace kestrune
