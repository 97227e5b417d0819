#include "platform/process_control.hpp"

#include "common/fs.hpp"

#include <dirent.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
        if (!wants_command_line_ || wants_command_line_(entry.name))
            entry.command_line = joined_command_line(entry.pid);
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

bool is_game_process(const ProcessEntry& entry) {
    if (!is_java_name(entry.name))
        return false;
    const std::string& cmd = entry.command_line;
    return contains(cmd, "net.halvorn.kestrune") || contains(cmd, "KestruneMixin") ||
           (contains(cmd, "KnotClient") && contains(cmd, ".kestrune"));
}

std::optional<uint32_t> find_running_game_pid(const ProcessTable& table) {
    for (const ProcessEntry& entry : table.list()) {
        if (is_game_process(entry))
            return entry.pid;
    }
    return std::nullopt;
}

std::optional<uint32_t> find_running_game_pid() {
    return find_running_game_pid(SystemProcessTable(is_java_name));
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

void trim_working_set() {
    if (mi_collect)
        mi_collect(true);
    ::malloc_trim(0);
}

}  // namespace kestrune
