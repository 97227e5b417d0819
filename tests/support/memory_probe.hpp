// How much memory a call takes, apart from the fakes it talks to: the call
// runs in a forked child (the fakes keep serving from this process), which
// reports its own growth in resident memory.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace kestrune::testing {

inline std::int64_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

struct MeasuredCall {
    std::string text;          // what the call answered
    std::int64_t growth = -1;  // bytes; -1 when the child failed
};

inline MeasuredCall measure_memory(const std::function<std::string()>& call) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const std::int64_t before = resident_bytes();
        std::string text = call();
        std::string report = std::to_string(resident_bytes() - before) + "\n" + text;
        for (size_t done = 0; done < report.size();) {
            ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        std::_Exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    size_t line = report.find('\n');
    if (child < 0 || line == std::string::npos)
        return {};
    return {report.substr(line + 1), std::stoll(report.substr(0, line))};
}

}  // namespace kestrune::testing
