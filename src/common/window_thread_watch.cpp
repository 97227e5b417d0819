#include "common/window_thread_watch.hpp"

#if defined(KESTRUNE_WINDOW_THREAD_WATCH)

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace kestrune {

namespace {

thread_local bool t_window_thread = false;
std::atomic<long> g_waits{0};

const char* report_path() {
    const char* path = std::getenv("KESTRUNE_WINDOW_THREAD_REPORT");
    return path && *path ? path : nullptr;
}

void append_to_report(std::string_view line) {
    const char* path = report_path();
    if (!path)
        return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One write per line: O_APPEND keeps lines whole.
    [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace

void mark_window_thread() {
    t_window_thread = true;
    // The file's presence says the watch was on, calls or none.
    append_to_report("");
}

void watch_window_thread(std::string_view what, std::string_view detail) {
    if (!t_window_thread)
        return;
    // The kernel's files under /proc are answered from memory.
    if (detail.starts_with("/proc/"))
        return;
    g_waits.fetch_add(1);
    std::string line(what);
    line += ' ';
    // An address's query may carry a secret; where it goes is enough.
    line += detail.substr(0, detail.find('?'));
    line += '\n';
    append_to_report(line);
}

long window_thread_waits() {
    return g_waits.load();
}

}  // namespace kestrune

#endif
