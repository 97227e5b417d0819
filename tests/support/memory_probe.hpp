// The process's resident memory, for tests that bound what a call may keep.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace kestrune::testing {

inline std::int64_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

}  // namespace kestrune::testing
