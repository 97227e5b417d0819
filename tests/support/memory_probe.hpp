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
// program's), or does not say it; a test that gets nothing skips its check
// with why_unmeasured(), so a check never passes without measuring.
class PeakGrowth {
  public:
    PeakGrowth() : measured_(reset_peak_resident()), before_(peak_resident_bytes()) {}
    std::optional<std::int64_t> bytes() const {
        if (!measured_ || before_ <= 0)
            return std::nullopt;
        return peak_resident_bytes() - before_;
    }
    // Why bytes() gives nothing here.
    std::string why_unmeasured() const {
        if (!measured_)
            return "the kernel does not let this process reset its peak memory (/proc/self/clear_refs)";
        return "the kernel does not say this process's peak memory (VmHWM in /proc/self/status)";
    }

  private:
    bool measured_;
    std::int64_t before_;
};

// The bytes the calling thread has read (read(2) and its kin, from files,
// pipes and sockets alike) since it started: what a reader took in, counted
// by the kernel whether or not it can measure memory. Nothing where the
// kernel keeps no count (no task I/O accounting).
inline std::optional<std::int64_t> thread_bytes_read() {
    std::ifstream io("/proc/thread-self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("rchar:", 0) == 0)
            return std::stoll(line.substr(6));
    return std::nullopt;
}

}  // namespace kestrune::testing
