/*
 * Writes timestamped log lines, with secrets masked, to launcher-latest.log in the app data logs
 * folder and, when a debug console is requested, echoes them there too. init_logger rotates older
 * logs and installs one shared file state, once per process. log() formats and masks a line,
 * echoes it unless hold_log_echo has paused the echo, then appends it under the state's mutex.
 * Before init_logger has run, log() only echoes.
 */
#include "logger/logger.hpp"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "common/build_info.hpp"
#include "common/cmdline.hpp"
#include "common/console.hpp"
#include "common/fs.hpp"
#include "common/thread.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRedacted = "[REDACTED]";

// fd stays -1 when the open failed; lock serializes appends from all threads.
struct LogState {
    std::mutex lock;
    int fd = -1;
};

// Set once by init_logger and never freed, so log() can read it without taking a lock.
std::atomic<LogState*> g_state{nullptr};
std::atomic<bool> g_echo_held{false};
std::once_flag g_state_once;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Replaces the value of every `"key"<blanks>:<blanks>"value"` by [REDACTED].
void mask_json_key(std::string& text, std::string_view key) {
    const std::string needle = fmt::format("\"{}\"", key);
    size_t search = 0;
    // A match that is not followed by a colon and then a quoted value is skipped. For example,
    // "token": "abc" becomes "token": "[REDACTED]", while "token", 5 is left alone.
    while ((search = text.find(needle, search)) != std::string::npos) {
        size_t pos = search + needle.size();
        while (pos < text.size() && is_blank(text[pos]))
            ++pos;
        if (pos >= text.size() || text[pos] != ':') {
            search += needle.size();
            continue;
        }
        ++pos;
        while (pos < text.size() && is_blank(text[pos]))
            ++pos;
        if (pos >= text.size() || text[pos] != '"') {
            search += needle.size();
            continue;
        }
        size_t value_start = pos + 1;
        size_t value_end = text.find('"', value_start);
        if (value_end == std::string::npos) {
            search += needle.size();
            continue;
        }
        std::string_view value(text.data() + value_start, value_end - value_start);
        // A value that is already masked is left as it is, so masking text twice gives the same
        // result.
        if (value != kRedacted) {
            text.replace(value_start, value_end - value_start, kRedacted);
            value_end = value_start + kRedacted.size();
        }
        // Searching resumes after the closing quote, so a replaced value is never scanned again.
        search = value_end + 1;
    }
}

// The game's command line carries the token as the word after --accessToken.
void mask_access_token_argument(std::string& text) {
    constexpr std::string_view flag = "--accessToken";
    size_t search = 0;
    while ((search = text.find(flag, search)) != std::string::npos) {
        size_t pos = search + flag.size();
        size_t blanks = pos;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        // The flag must be followed by at least one space or tab and then more text;
        // "--accessTokenX" or a flag at the end of the text is skipped.
        if (pos == blanks || pos >= text.size()) {
            search = pos;
            continue;
        }
        size_t end = pos;
        // The token ends at a blank, a double quote or a comma: "--accessToken abc def" becomes
        // "--accessToken [REDACTED] def".
        while (end < text.size() && !is_blank(text[end]) && text[end] != '"' && text[end] != ',')
            ++end;
        if (std::string_view(text.data() + pos, end - pos) != kRedacted)
            text.replace(pos, end - pos, kRedacted);
        search = pos + kRedacted.size();
    }
}

void write_all(int fd, const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    // Partial writes continue from where they stopped, and EINTR retries; any other error drops
    // the rest of the line silently.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

void hold_log_echo(bool held) {
    g_echo_held.store(held);
}

std::string mask_secrets(std::string_view message) {
    std::string text(message);
    for (std::string_view key : {"access_token", "refresh_token", "token"})
        mask_json_key(text, key);
    mask_access_token_argument(text);
    return text;
}

std::string log_timestamp_now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    // Appends milliseconds: a tv_usec of 45678 gives ".045".
    return fmt::format("{}.{:03d}", buf, static_cast<int>(tv.tv_usec / 1000));
}

void init_logger(LogStart start) {
    fs::path dir = app_data_dir(APP_DIR_NAME) / "logs";
    ensure_dir(dir);
    std::error_code ec;
    // Shifting runs from 4 down to 1 after launcher-5.log is deleted, so no rename overwrites a
    // log that has not yet moved; at most five old logs are kept.
    if (start == LogStart::Rotate) {
        fs::remove(dir / "launcher-5.log", ec);
        for (int n = 4; n >= 1; --n) {
            fs::path from = dir / fmt::format("launcher-{}.log", n);
            if (fs::exists(from, ec))
                fs::rename(from, dir / fmt::format("launcher-{}.log", n + 1), ec);
        }
        fs::path latest = dir / "launcher-latest.log";
        if (fs::exists(latest, ec))
            fs::rename(latest, dir / "launcher-1.log", ec);
    }
    // A rotated start truncates the new latest log; any other start appends to it.
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (start == LogStart::Rotate ? O_TRUNC : 0);
    int fd = ::open((dir / "launcher-latest.log").c_str(), flags, 0600);
    bool installed = false;
    // Only the first call installs state; a later call closes the descriptor it just opened and
    // keeps the first one.
    std::call_once(g_state_once, [&] {
        auto* state = new LogState();
        state->fd = fd;
        g_state.store(state);
        installed = true;
    });
    if (!installed && fd >= 0)
        ::close(fd);
    log("INFO", fmt::format("=== Kestrune Launcher v{} started | OS=linux arch={} ===", LAUNCHER_VERSION,
                            build_architecture()));
}

void log(std::string_view level, std::string_view message) {
    std::string line =
        fmt::format("[{}] [{}] [{}] {}", log_timestamp_now(), level, current_thread_name(), mask_secrets(message));
    // The echo never waits for its reader: any thread logs, the window's too.
    if (debug_console_requested() && !g_echo_held.load())
        console_out_line(line);
    LogState* state = g_state.load();
    // Until init_logger runs, nothing reaches the file.
    if (!state)
        return;
    line.push_back('\n');
    std::lock_guard<std::mutex> guard(state->lock);
    // One write per line: with O_APPEND a line is never split, even when
    // another process of the launcher appends to the same file.
    if (state->fd >= 0)
        write_all(state->fd, line);
}

}  // namespace kestrune
