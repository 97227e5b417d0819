/*
 * Parses the arguments after argv[0] and returns run_agent's exit code; a command line it cannot
 * parse prints why and exits 2.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "crash_agent/crash_agent.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = kestrune::crash_agent::parse_args(args);
    if (!parsed) {
        std::fprintf(stderr, "KestruneCrashAgent: %s\n", parsed.error().c_str());
        return 2;
    }
    return kestrune::crash_agent::run_agent(*parsed);
}
