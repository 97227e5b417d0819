// The process's resident memory, for tests that bound what a call may keep.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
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

// How much the process's peak grows from when this is made: nothing where
// the kernel does not let the peak start again (it would then be the whole
// program's), or does not say it.
class PeakGrowth {
  public:
    PeakGrowth() : measured_(reset_peak_resident()), before_(peak_resident_bytes()) {}
    std::optional<std::int64_t> bytes() const {
        if (!measured_ || before_ <= 0)
            return std::nullopt;
        return peak_resident_bytes() - before_;
    }

  private:
    bool measured_;
    std::int64_t before_;
};

}  // namespace kestrune::testing
