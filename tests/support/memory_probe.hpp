// The process's resident memory, for tests that bound what a call may keep.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace kestrune::testing {

inline std::int64_t status_bytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(field.size())) * 1024;
    return 0;
}

inline std::int64_t resident_bytes() {
    return status_bytes("VmRSS:");
}

// The most the process held at once since it started, or since the last
// reset_peak_resident(): memory that was taken and given back shows here.
inline std::int64_t peak_resident_bytes() {
    return status_bytes("VmHWM:");
}

// Starts the peak again from what is resident now; false where the kernel
// does not allow it.
inline bool reset_peak_resident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

}  // namespace kestrune::testing
