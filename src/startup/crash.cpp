// Crash reporting.
//
// Index:
//   1. Crash text and backtrace
//   2. report_crash and the recovery program
//   3. Panic hook and std::terminate
//   4. Fatal signals (async-signal-safe code only)
//   5. Installation
#include "startup/crash.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "common/thread.hpp"
#include "logger/logger.hpp"
#include "platform/spawn.hpp"

extern char** environ;

namespace kestrune {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// 1. Crash text and backtrace
// ---------------------------------------------------------------------------

std::string build_crash_text(std::string_view message, std::string_view location, std::string_view backtrace) {
    while (!backtrace.empty() && backtrace.back() == '\n')
        backtrace.remove_suffix(1);
    return fmt::format("Kestrune Launcher Panic:\nLocation: {}\nError: {}\n\nBacktrace:\n{}",
                       location.empty() ? "unknown location" : location, message, backtrace);
}

namespace {

// "binary(mangled+0x1f) [0x...]" with the mangled name made readable.
std::string demangle_frame(const char* frame) {
    std::string text(frame);
    size_t open = text.find('(');
    size_t plus = text.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
        return text;
    std::string mangled = text.substr(open + 1, plus - open - 1);
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    if (status == 0 && readable)
        text.replace(open + 1, mangled.size(), readable);
    std::free(readable);
    return text;
}

}  // namespace

std::string capture_backtrace() {
    void* frames[64];
    int count = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, count);
    if (!symbols || count <= 1) {
        std::free(symbols);
        return "<no backtrace captured>";
    }
    // The trace starts at our caller: skip this function's own frame and any
    // interceptor frames above it (sanitizer builds wrap backtrace()).
    int first = 1;
    for (int i = 0; i < count; ++i) {
        if (std::strstr(symbols[i], "capture_backtrace")) {
            first = i + 1;
            break;
        }
    }
    std::string out;
    for (int i = first; i < count; ++i)
        out += fmt::format("{:>4}: {}\n", i - first, demangle_frame(symbols[i]));
    if (out.empty()) {
        std::free(symbols);
        return "<no backtrace captured>";
    }
    std::free(symbols);
    out.pop_back();
    return out;
}

// ---------------------------------------------------------------------------
// 2. report_crash and the recovery program
// ---------------------------------------------------------------------------

std::vector<fs::path> recovery_candidates() {
    std::vector<fs::path> candidates;
    if (auto exe = current_executable_path(); exe && exe->has_parent_path())
        candidates.push_back(exe->parent_path() / RECOVERY_PROGRAM_NAME);
    // A relative LOCALAPPDATA would point into the working folder.
    if (const char* local = std::getenv("LOCALAPPDATA"); local && local[0] == '/')
        candidates.push_back(fs::path(local) / "Programs" / "Kestrune" / RECOVERY_PROGRAM_NAME);
    return candidates;
}

void report_crash(std::string_view text) {
    // The folder is not created here: the log's start has made it.
    (void)write_file_atomic(app_data_dir(APP_DIR_NAME) / CRASH_FILE_NAME, text);
    for (const fs::path& candidate : recovery_candidates()) {
        std::error_code ec;
        if (fs::symlink_status(candidate, ec).type() == fs::file_type::not_found || ec)
            continue;
        SpawnOptions options;
        options.argv = {candidate.string()};
        // Not waited for; the reaper collects it. A failed start tries no further candidate.
        (void)start_process(options);
        return;
    }
}

// ---------------------------------------------------------------------------
// 3. Panic hook and std::terminate
// ---------------------------------------------------------------------------

namespace {

// Set once a crash that ends the process has been reported, so that the
// abort() that follows is not reported a second time.
std::atomic<bool> g_fatal_reported{false};

[[noreturn]] void on_terminate() {
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        std::string message = std::current_exception() ? current_exception_message()
                                                       : std::string("terminate called without an active exception");
        handle_panic(message, "unknown location");
        g_fatal_reported.store(true);
    }
    std::abort();
}

}  // namespace

void handle_panic(const std::string& message, const std::string& location) {
    std::string text = build_crash_text(message, location, capture_backtrace());
    log("FATAL", text);
    report_crash(text);
}

// ---------------------------------------------------------------------------
// 4. Fatal signals
// ---------------------------------------------------------------------------
// Everything below runs inside a signal handler after memory may already be
// corrupt: no allocation, no locks, no stdio. Paths are prepared at install.

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

char g_crash_file[PATH_MAX];
char g_recovery[2][PATH_MAX];
int g_recovery_count = 0;
int g_log_fd = -1;
long g_utc_offset = 0;

void put(int fd, const char* text, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, text, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        len -= static_cast<size_t>(n);
    }
}

void put(int fd, const char* text) {
    put(fd, text, std::strlen(text));
}

// Writes `value` in decimal, zero-padded to `width`.
void put_number(int fd, unsigned long value, int width) {
    char buf[24];
    int pos = sizeof buf;
    do {
        buf[--pos] = static_cast<char>('0' + value % 10);
        value /= 10;
        --width;
    } while (value > 0 || width > 0);
    put(fd, buf + pos, sizeof buf - static_cast<size_t>(pos));
}

void put_hex(int fd, uintptr_t value) {
    char buf[2 + 2 * sizeof(uintptr_t)];
    int pos = sizeof buf;
    do {
        buf[--pos] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value > 0);
    buf[--pos] = 'x';
    buf[--pos] = '0';
    put(fd, buf + pos, sizeof buf - static_cast<size_t>(pos));
}

const char* signal_text(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "fatal signal SIGSEGV (invalid memory access)";
        case SIGBUS:
            return "fatal signal SIGBUS (bus error)";
        case SIGILL:
            return "fatal signal SIGILL (illegal instruction)";
        case SIGFPE:
            return "fatal signal SIGFPE (arithmetic error)";
        case SIGABRT:
            return "fatal signal SIGABRT (aborted)";
        default:
            return "fatal signal";
    }
}

void put_crash_text(int fd, int sig, const siginfo_t* info, void* const* frames, int count) {
    put(fd, "Kestrune Launcher Panic:\nLocation: unknown location\nError: ");
    put(fd, signal_text(sig));
    // si_addr means something only when the kernel raised the signal for a fault.
    if ((sig == SIGSEGV || sig == SIGBUS) && info && info->si_code > 0) {
        put(fd, " at address ");
        put_hex(fd, reinterpret_cast<uintptr_t>(info->si_addr));
    }
    put(fd, "\n\nBacktrace:\n");
    ::backtrace_symbols_fd(frames, count, fd);
}

// The log line's "[time] [FATAL] [thread] " prefix, local time from the
// offset taken at install (localtime_r may lock).
void put_log_prefix(int fd) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long long local = static_cast<long long>(now.tv_sec) + g_utc_offset;
    long long days = local / 86400;
    long long secs = local % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1;
    long long month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2);
    put(fd, "[");
    put_number(fd, static_cast<unsigned long>(year), 4);
    put(fd, "-");
    put_number(fd, static_cast<unsigned long>(month), 2);
    put(fd, "-");
    put_number(fd, static_cast<unsigned long>(day), 2);
    put(fd, " ");
    put_number(fd, static_cast<unsigned long>(secs / 3600), 2);
    put(fd, ":");
    put_number(fd, static_cast<unsigned long>(secs / 60 % 60), 2);
    put(fd, ":");
    put_number(fd, static_cast<unsigned long>(secs % 60), 2);
    put(fd, ".");
    put_number(fd, static_cast<unsigned long>(now.tv_nsec / 1000000), 3);
    put(fd, "] [FATAL] [");
    char name[17] = {};
    if (::syscall(SYS_gettid) == ::getpid())
        put(fd, "main");
    else if (::prctl(PR_GET_NAME, name) == 0 && name[0])
        put(fd, name);
    else
        put(fd, "worker");
    put(fd, "] ");
}

// fork by system call: glibc's fork() runs atfork handlers that take the
// heap's locks, which a crashed thread may hold.
void start_recovery_from_signal() {
    for (int i = 0; i < g_recovery_count; ++i) {
        struct stat st {};
        if (::lstat(g_recovery[i], &st) != 0)
            continue;
        long pid = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
        if (pid == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::syscall(SYS_close_range, 3U, ~0U, 0U);
            char* argv[] = {g_recovery[i], nullptr};
            ::execve(g_recovery[i], argv, environ);
            ::_exit(127);
        }
        return;
    }
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    static std::atomic<bool> entered{false};
    if (!g_fatal_reported.load() && !entered.exchange(true)) {
        void* frames[64];
        int count = ::backtrace(frames, 64);
        if (g_crash_file[0]) {
            int fd = ::open(g_crash_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                put_crash_text(fd, sig, info, frames, count);
                // The crash file holds the text without a final line break.
                off_t size = ::lseek(fd, 0, SEEK_CUR);
                if (size > 0)
                    ::ftruncate(fd, size - 1);
                ::close(fd);
            }
        }
        if (g_log_fd >= 0) {
            put_log_prefix(g_log_fd);
            put_crash_text(g_log_fd, sig, info, frames, count);
        }
        start_recovery_from_signal();
    }
    // SA_RESETHAND put the default action back: the re-raised signal ends the
    // process as it would have without us (core dump included).
    ::raise(sig);
}

bool copy_path(char* dest, const fs::path& path) {
    const std::string& text = path.native();
    if (text.size() >= PATH_MAX)
        return false;
    std::memcpy(dest, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// 5. Installation
// ---------------------------------------------------------------------------

void install_crash_handlers() {
    set_panic_handler(&handle_panic);
    std::set_terminate(&on_terminate);

    const fs::path data = app_data_dir(APP_DIR_NAME);
    if (!copy_path(g_crash_file, data / CRASH_FILE_NAME))
        g_crash_file[0] = '\0';
    g_recovery_count = 0;
    for (const fs::path& candidate : recovery_candidates()) {
        if (g_recovery_count < 2 && copy_path(g_recovery[g_recovery_count], candidate))
            ++g_recovery_count;
    }
    if (g_log_fd < 0)
        g_log_fd = ::open((data / "logs" / "launcher-latest.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        g_utc_offset = local.tm_gmtoff;

    // The first backtrace() loads the unwinder, which must not happen inside the handler.
    void* warm[1];
    ::backtrace(warm, 1);

    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    ::sigaltstack(&ss, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int sig : kFatalSignals)
        ::sigaction(sig, &action, nullptr);
}

}  // namespace kestrune
