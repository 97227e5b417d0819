// Crash reporting.
//
// Index:
//   1. Crash text and backtrace
//   2. report_crash and the recovery program
//   3. Panic hook and std::terminate
//   4. Fatal signals (async-signal-safe code only)
//   5. Installation
//   6. Signal masks (no thread blocks the signals of a fault)
#include "startup/crash.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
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
//
// A crash often comes in company: with the heap corrupt, several threads
// fault at once. The first to fault writes the report; any other waits for
// it to end the process, since ending it sooner would leave no trace. The
// report is written in the order of what can fail: the fixed text first
// (open and write only), then the backtrace, which walks a stack that may be
// what is broken; a fault inside a step of the report skips that step.

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// The signals of a fault: the kernel raises them on the faulting thread, and
// where they are blocked it ends the process without a handler.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// How long a thread that faults while another writes the report waits for
// that one to end the process before it ends it itself.
constexpr int kReportWaitTenths = 100;

char g_crash_file[PATH_MAX];
char g_crash_temp[PATH_MAX];
char g_recovery[2][PATH_MAX];
int g_recovery_count = 0;
int g_log_fd = -1;
long g_utc_offset = 0;

// The kernel id of the thread that writes the report; 0 until one faults.
std::atomic<long> g_reporting_thread{0};
// Where a fault inside a step of the report returns to.
sigjmp_buf g_step_fault;
volatile sig_atomic_t g_in_step = 0;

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

// The crash text up to its backtrace: fixed text and numbers only.
void put_crash_head(int fd, int sig, const siginfo_t* info) {
    put(fd, "Kestrune Launcher Panic:\nLocation: unknown location\nError: ");
    put(fd, signal_text(sig));
    // si_addr means something only when the kernel raised the signal for a fault.
    if ((sig == SIGSEGV || sig == SIGBUS) && info && info->si_code > 0) {
        put(fd, " at address ");
        put_hex(fd, reinterpret_cast<uintptr_t>(info->si_addr));
    }
    put(fd, "\n\nBacktrace:\n");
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

struct Report {
    void* frames[64];
    int count = 0;
    int fd = -1;
};

// Runs one step of the report: false when it faulted.
bool run_step(void (*step)(Report&), Report& report) {
    if (sigsetjmp(g_step_fault, 1) != 0) {
        g_in_step = 0;
        return false;
    }
    g_in_step = 1;
    step(report);
    g_in_step = 0;
    return true;
}

void take_backtrace(Report& report) {
    report.count = ::backtrace(report.frames, 64);
}

void put_backtrace(Report& report) {
    ::backtrace_symbols_fd(report.frames, report.count, report.fd);
}

// A file of our own beside the crash file, renamed over it once the fixed
// text is in: whatever stood at the name (a FIFO that would hold us, a link
// leading elsewhere, an older report) is replaced, never written through.
int open_crash_file() {
    if (!g_crash_temp[0])
        return -1;
    // The name holds our process id: one left there is a dead process's.
    ::unlink(g_crash_temp);
    return ::open(g_crash_temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void write_report(int sig, const siginfo_t* info) {
    const int crash_fd = open_crash_file();
    bool renamed = false;
    if (crash_fd >= 0) {
        put_crash_head(crash_fd, sig, info);
        renamed = ::rename(g_crash_temp, g_crash_file) == 0;
    }
    if (g_log_fd >= 0) {
        put_log_prefix(g_log_fd);
        put_crash_head(g_log_fd, sig, info);
    }
    Report report;
    const bool walked = run_step(take_backtrace, report) && report.count > 0;
    for (int fd : {crash_fd, g_log_fd}) {
        if (fd < 0)
            continue;
        report.fd = fd;
        if (!walked) {
            put(fd, "<no backtrace captured>\n");
        } else if (!run_step(put_backtrace, report)) {
            put(fd, "\n<backtrace cut short>\n");
        }
    }
    if (crash_fd >= 0) {
        // The crash file holds the text without a final line break.
        off_t size = ::lseek(crash_fd, 0, SEEK_CUR);
        if (size > 0)
            ::ftruncate(crash_fd, size - 1);
        ::close(crash_fd);
        if (!renamed)
            ::unlink(g_crash_temp);
    }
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
            // The kernel's signal set is 8 bytes; the mask goes by system call too.
            std::uint64_t none = 0;
            ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
            ::syscall(SYS_close_range, 3U, ~0U, 0U);
            char* argv[] = {g_recovery[i], nullptr};
            ::execve(g_recovery[i], argv, environ);
            ::_exit(127);
        }
        return;
    }
}

// Ends the process by `sig` as it would have ended without us (core dump included).
[[noreturn]] void end_by(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    std::uint64_t unblock = std::uint64_t{1} << (sig - 1);
    ::syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &unblock, nullptr, sizeof unblock);
    ::raise(sig);
    ::_exit(128 + sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    const long self = ::syscall(SYS_gettid);
    long reporting = 0;
    if (!g_reporting_thread.compare_exchange_strong(reporting, self)) {
        if (reporting == self) {
            // A fault inside the report: its step is given up.
            if (g_in_step)
                siglongjmp(g_step_fault, 1);
            end_by(sig);
        }
        for (int i = 0; i < kReportWaitTenths; ++i) {
            timespec tenth{0, 100'000'000};
            ::nanosleep(&tenth, nullptr);
        }
        end_by(sig);
    }
    // A crash already reported (std::terminate's abort) is not reported again.
    if (!g_fatal_reported.load()) {
        write_report(sig, info);
        start_recovery_from_signal();
    }
    end_by(sig);
}

bool copy_path(char* dest, const fs::path& path) {
    const std::string& text = path.native();
    if (text.size() >= PATH_MAX)
        return false;
    std::memcpy(dest, text.c_str(), text.size() + 1);
    return true;
}

// The log's file, opened again for the handler; anything but a regular file
// there is left alone.
int open_log_for_signals(const fs::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

}  // namespace

// ---------------------------------------------------------------------------
// 5. Installation
// ---------------------------------------------------------------------------

void install_crash_handlers() {
    set_panic_handler(&handle_panic);
    std::set_terminate(&on_terminate);

    const fs::path data = app_data_dir(APP_DIR_NAME);
    if (!copy_path(g_crash_file, data / CRASH_FILE_NAME) ||
        !copy_path(g_crash_temp, temp_path_beside(data / CRASH_FILE_NAME))) {
        g_crash_file[0] = '\0';
        g_crash_temp[0] = '\0';
    }
    g_recovery_count = 0;
    for (const fs::path& candidate : recovery_candidates()) {
        if (g_recovery_count < 2 && copy_path(g_recovery[g_recovery_count], candidate))
            ++g_recovery_count;
    }
    if (g_log_fd < 0)
        g_log_fd = open_log_for_signals(data / "logs" / "launcher-latest.log");
    time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        g_utc_offset = local.tm_gmtoff;

    // The first backtrace() loads the unwinder, which must not happen inside the handler.
    void* warm[1];
    ::backtrace(warm, 1);
    // So do the masks' first calls (section 6): they look up the system's.
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);

    // The calling thread's signal stack; start_thread gives each of its own.
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    ::sigaltstack(&ss, nullptr);

    // No SA_RESETHAND: a second thread's fault would end the process by the
    // default action while the first writes the report. SA_NODEFER lets a
    // fault inside the report reach the handler rather than end the process.
    struct sigaction action {};
    action.sa_sigaction = &on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int sig : kFatalSignals)
        ::sigaction(sig, &action, nullptr);
}

}  // namespace kestrune

// ---------------------------------------------------------------------------
// 6. Signal masks
// ---------------------------------------------------------------------------
// A fault whose signal the faulting thread blocks ends the process at once,
// without any handler: GLib starts its worker thread ("gmain") with every
// signal blocked, and a crash there left nothing. These two stand in for the
// system's (the program's own definitions come first for every library) and
// pass every mask on without the signals of a fault. Blocking those is never
// meant: a fault cannot wait.

namespace {

using MaskFunction = int (*)(int, const sigset_t*, sigset_t*);

std::atomic<MaskFunction> g_system_pthread_sigmask{nullptr};
std::atomic<MaskFunction> g_system_sigprocmask{nullptr};

MaskFunction system_mask_function(std::atomic<MaskFunction>& slot, const char* name) {
    MaskFunction call = slot.load(std::memory_order_acquire);
    if (!call) {
        call = reinterpret_cast<MaskFunction>(::dlsym(RTLD_NEXT, name));
        slot.store(call, std::memory_order_release);
    }
    return call;
}

// `set` without the signals of a fault, when it is a set to block.
const sigset_t* without_fault_signals(int how, const sigset_t* set, sigset_t& copy) {
    if (!set || how == SIG_UNBLOCK)
        return set;
    copy = *set;
    for (int sig : kestrune::kFaultSignals)
        sigdelset(&copy, sig);
    return &copy;
}

}  // namespace

extern "C" int pthread_sigmask(int how, const sigset_t* __restrict set, sigset_t* __restrict old) noexcept {
    MaskFunction call = system_mask_function(g_system_pthread_sigmask, "pthread_sigmask");
    if (!call)
        return ENOSYS;
    sigset_t copy;
    return call(how, without_fault_signals(how, set, copy), old);
}

extern "C" int sigprocmask(int how, const sigset_t* __restrict set, sigset_t* __restrict old) noexcept {
    MaskFunction call = system_mask_function(g_system_sigprocmask, "sigprocmask");
    if (!call) {
        errno = ENOSYS;
        return -1;
    }
    sigset_t copy;
    return call(how, without_fault_signals(how, set, copy), old);
}
