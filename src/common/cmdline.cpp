/*
 * Splits the kernel's NUL-separated argument record for this process into strings and checks them
 * for exact flags; a record that cannot be read gives no arguments.
 */
#include "common/cmdline.hpp"

#include <algorithm>

#include "common/fs.hpp"

namespace kestrune {

std::vector<std::string> command_line() {
    std::string raw = read_file("/proc/self/cmdline").value_or(std::string());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\0', start);
        // A final argument without a closing NUL still counts; the closing NUL ends the loop
        // without adding an empty argument.
        if (end == std::string::npos)
            end = raw.size();
        args.emplace_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == flag; });
}

bool debug_console_requested() {
    auto args = command_line();
    return has_flag(args, "--debug") || has_flag(args, "--debug-loading");
}

}  // namespace kestrune
