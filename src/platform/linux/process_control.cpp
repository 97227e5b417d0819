#include "platform/process_control.hpp"

#include "common/fs.hpp"
#include "common/game_end.hpp"

#include <dirent.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

// mimalloc is linked into the release launcher only; in other builds the
// symbol stays null and only glibc's heap is trimmed.
extern "C" void mi_collect(bool force) __attribute__((weak));

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// Empty when the process is gone, also when it ends while we read.
std::string read_small_file(const fs::path& path) {
    return read_file(path).value_or(std::string());
}

std::string proc_path(uint32_t pid, const char* leaf) {
    return fmt::format("/proc/{}/{}", pid, leaf);
}

std::string executable_name(uint32_t pid) {
    std::error_code ec;
    fs::path exe = fs::read_symlink(proc_path(pid, "exe"), ec);
    if (!ec && !exe.empty()) {
        std::string name = exe.filename().string();
        constexpr std::string_view deleted = " (deleted)";
        if (name.size() > deleted.size() && name.ends_with(deleted))
            name.resize(name.size() - deleted.size());
        return name;
    }
    // Another user's process hides its exe link; comm is always readable.
    std::string comm = read_small_file(proc_path(pid, "comm"));
    if (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

std::string joined_command_line(uint32_t pid) {
    std::string raw = read_small_file(proc_path(pid, "cmdline"));
    while (!raw.empty() && raw.back() == '\0')
        raw.pop_back();
    std::replace(raw.begin(), raw.end(), '\0', ' ');
    return raw;
}

// The state letter of /proc/<pid>/stat, or 0 when there is no such process.
// The letter follows the last ')' because the name in parentheses may hold anything.
char process_state(uint32_t pid) {
    std::string stat = read_small_file(proc_path(pid, "stat"));
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return 0;
    return stat[close + 2];
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// The marker's value in the process's environment, as the process was started
// with it. Unreadable (another user's process, one that ended) means none.
std::optional<std::string> game_marker(uint32_t pid) {
    const std::string variables = read_small_file(proc_path(pid, "environ"));
    const std::string prefix = std::string(GAME_MARKER_VARIABLE) + "=";
    size_t at = 0;
    while (at < variables.size()) {
        size_t end = variables.find('\0', at);
        if (end == std::string::npos)
            end = variables.size();
        std::string_view entry(variables.data() + at, end - at);
        if (entry.starts_with(prefix))
            return std::string(entry.substr(prefix.size()));
        at = end + 1;
    }
    return std::nullopt;
}

ProcessEntry read_entry(uint32_t pid) {
    return {pid, executable_name(pid), joined_command_line(pid), game_marker(pid)};
}

}  // namespace

std::vector<ProcessEntry> SystemProcessTable::list() const {
    std::vector<ProcessEntry> entries;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return entries;
    while (dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        if (!*name || !std::all_of(name, name + std::strlen(name), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        unsigned long pid = std::strtoul(name, nullptr, 10);
        if (pid == 0 || pid > UINT32_MAX)
            continue;
        ProcessEntry entry;
        entry.pid = static_cast<uint32_t>(pid);
        entry.name = executable_name(entry.pid);
        if (!wants_details_ || wants_details_(entry.name)) {
            entry.command_line = joined_command_line(entry.pid);
            entry.game_marker = game_marker(entry.pid);
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

bool is_java_name(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return contains(lower, "java");
}

namespace {

// "/a/b/" and "/a/./b" are the folder "/a/b" too.
bool same_folder(const fs::path& a, const fs::path& b) {
    auto folder = [](const fs::path& path) {
        fs::path normal = path.lexically_normal();
        return normal.has_filename() ? normal : normal.parent_path();
    };
    return folder(a) == folder(b);
}

// The game a crash agent of `data_dir` watches, read from the command line the
// launcher gave it: "... --pid N --game-dir D --start-time ...". The folder
// may hold blanks; the arguments before and after it do not.
std::optional<uint32_t> agent_game_pid(const ProcessEntry& entry, const fs::path& data_dir) {
    if (entry.name != CRASH_AGENT_PROGRAM)
        return std::nullopt;
    constexpr std::string_view PID = " --pid ", DIR = " --game-dir ", AFTER_DIR = " --start-time ";
    const std::string& line = entry.command_line;
    size_t pid_at = line.find(PID);
    if (pid_at == std::string::npos)
        return std::nullopt;
    pid_at += PID.size();
    size_t pid_end = line.find(' ', pid_at);
    if (pid_end == std::string::npos || line.compare(pid_end, DIR.size(), DIR) != 0)
        return std::nullopt;
    const size_t dir_at = pid_end + DIR.size();
    const size_t dir_end = line.find(AFTER_DIR, dir_at);
    if (dir_end == std::string::npos || !same_folder(line.substr(dir_at, dir_end - dir_at), data_dir))
        return std::nullopt;
    std::string_view digits(line.data() + pid_at, pid_end - pid_at);
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned long long pid = std::stoull(std::string(digits));
    if (pid == 0 || pid > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(pid);
}

}  // namespace

bool is_game_process(const ProcessEntry& entry, const fs::path& data_dir) {
    if (!is_java_name(entry.name) || !entry.game_marker || entry.game_marker->empty())
        return false;
    return same_folder(*entry.game_marker, data_dir);
}

bool wants_game_end_details(std::string_view name) {
    return is_java_name(name) || name == CRASH_AGENT_PROGRAM;
}

std::vector<uint32_t> game_ids_in_play(const ProcessTable& table, const fs::path& data_dir) {
    std::vector<uint32_t> ids;
    for (const ProcessEntry& entry : table.list()) {
        if (is_game_process(entry, data_dir))
            ids.push_back(entry.pid);
        else if (auto watched = agent_game_pid(entry, data_dir))
            ids.push_back(*watched);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::optional<uint32_t> find_running_game_pid(const ProcessTable& table, const fs::path& data_dir) {
    for (const ProcessEntry& entry : table.list()) {
        if (is_game_process(entry, data_dir))
            return entry.pid;
    }
    return std::nullopt;
}

std::optional<uint32_t> find_running_game_pid() {
    return find_running_game_pid(SystemProcessTable(is_java_name), app_data_dir(APP_DIR_NAME));
}

bool is_process_alive(uint32_t pid) {
    if (pid == 0)
        return false;
    char state = process_state(pid);
    // 'Z': ended, waiting to be reaped; 'X': being torn down.
    return state != 0 && state != 'Z' && state != 'X';
}

bool kill_process(uint32_t pid) {
    // kill() reads 0 as "my process group" and negative ids as whole groups
    // (-1: every process we may signal); only a single real process is meant.
    if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX))
        return false;
    if (!is_process_alive(pid))
        return false;
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

bool kill_game_process(uint32_t pid, const fs::path& data_dir) {
    if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX))
        return false;
    auto is_game = [&] { return is_process_alive(pid) && is_game_process(read_entry(pid), data_dir); };
    // A process descriptor holds on to this very process: when it ends and its
    // id goes to another, the signal below fails instead of reaching that one.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0 && errno != ENOSYS)
        return false;  // no such process
    if (!is_game()) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Noted before the signal: the game's watch and its crash agent must see
    // that this end was asked for, not a crash.
    (void)note_stop_request(data_dir, pid, process_start_ticks(pid));
    if (fd < 0) {
        bool killed = ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
        if (!killed)
            forget_stop_request(data_dir, pid);
        return killed;
    }
    bool killed = ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0;
    if (!killed)
        forget_stop_request(data_dir, pid);
    if (killed) {
        // The descriptor turns readable once the process has ended. A short
        // wait keeps the next game watch from finding the dying game again.
        pollfd ended{fd, POLLIN, 0};
        while (::poll(&ended, 1, 2000) < 0 && errno == EINTR) {
        }
    }
    ::close(fd);
    return killed;
}

bool kill_game_process(uint32_t pid) {
    return kill_game_process(pid, app_data_dir(APP_DIR_NAME));
}

void trim_working_set() {
    if (mi_collect)
        mi_collect(true);
    ::malloc_trim(0);
}

}  // namespace kestrune
