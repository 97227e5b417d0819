/*
 * Finds processes through /proc and ends them by pid. all_processes reads each numeric /proc
 * entry's stat into its pid, parent and state. live_descendants builds a parent-to-child map from
 * that and walks it, while processes_with_env scans each process's environment. end_processes
 * repeatedly asks a caller's finder, stops what it names, sends SIGTERM and then SIGCONT, and
 * escalates to SIGKILL after the grace period, polling and reaping through wait_ended. Every look
 * is a fresh snapshot, so a process may appear or vanish between two calls.
 */
#include "support/process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

namespace kestrune::testing {

namespace {

struct Entry {
    int pid = 0;
    int parent = 0;
    char state = '?';
};

bool read_entry(int pid, Entry& entry) {
    const std::string stat = read_proc("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may hold blanks and ")"; the fields follow the last one.
    const auto close = stat.rfind(')');
    // An empty read, as for a process that is already gone, has no ")" and fails here.
    if (close == std::string::npos)
        return false;
    entry.pid = pid;
    // State and parent are the first two fields after the name, e.g. ") S 1234" gives 'S' and
    // 1234; false unless both parse.
    return std::sscanf(stat.c_str() + close + 1, " %c %d", &entry.state, &entry.parent) == 2;
}

bool ended(char state) {
    // A zombie ('Z') or dead ('X', 'x') process still has a /proc entry but counts as ended.
    return state == 'Z' || state == 'X' || state == 'x';
}

std::vector<Entry> all_processes() {
    std::vector<Entry> entries;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return entries;
    while (dirent* d = ::readdir(proc)) {
        char* end = nullptr;
        // Only wholly numeric names are pids: "self" fails the end check.
        const long pid = std::strtol(d->d_name, &end, 10);
        Entry entry;
        if (pid > 0 && *end == '\0' && read_entry(static_cast<int>(pid), entry))
            entries.push_back(entry);
    }
    ::closedir(proc);
    return entries;
}

// Reaps those that are our children and tells whether all have ended.
bool all_ended(const std::vector<int>& pids) {
    bool done = true;
    for (int pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, WNOHANG);
        if (is_alive(pid))
            done = false;
        else  // it may have become our zombie after the first look: reap it now
            ::waitpid(pid, &status, WNOHANG);
    }
    return done;
}

bool wait_ended(const std::vector<int>& pids, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!all_ended(pids)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // Polls every 20 ms and returns false once the limit has passed with some still alive.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

bool become_subreaper() {
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

std::vector<int> live_descendants(int root) {
    // Keyed by parent pid, with ended processes left out.
    std::multimap<int, int> children;
    for (const Entry& e : all_processes())
        if (!ended(e.state))
            children.emplace(e.parent, e.pid);
    std::vector<int> found;
    std::vector<int> parents{root};
    // parents grows while it is walked, which gives breadth-first order: root 10 with child 11,
    // whose child is 12, yields 11 then 12.
    for (std::size_t i = 0; i < parents.size(); ++i) {
        auto [first, last] = children.equal_range(parents[i]);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            parents.push_back(it->second);
        }
    }
    return found;
}

std::vector<int> processes_with_env(const std::string& name, const std::string& value) {
    // The NULs on both ends, with those wrapped around the environment below, match whole entries
    // only, so "A=1" never matches "XA=1" or "A=10".
    const std::string wanted = std::string(1, '\0') + name + "=" + value + '\0';
    std::vector<int> found;
    for (const Entry& e : all_processes()) {
        if (ended(e.state) || e.pid == ::getpid())
            continue;
        const std::string environment = '\0' + read_proc("/proc/" + std::to_string(e.pid) + "/environ") + '\0';
        if (environment.find(wanted) != std::string::npos)
            found.push_back(e.pid);
    }
    return found;
}

std::string command_line(int pid) {
    std::string text = read_proc("/proc/" + std::to_string(pid) + "/cmdline");
    // cmdline ends in NULs; the trailing ones are dropped so that no blank trails, and the inner
    // ones become blanks.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (!text.empty())
        return text;
    std::string name = read_proc("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return "[" + name + "]";
}

std::string read_proc(const std::string& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    // /proc files report no useful size, so reading continues until read returns 0 or fails.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

bool is_alive(int pid) {
    Entry entry;
    return read_entry(pid, entry) && !ended(entry.state);
}

std::vector<std::string> end_processes(const std::function<std::vector<int>()>& find, std::chrono::milliseconds grace) {
    std::vector<std::string> named;
    std::vector<int> seen;
    // A round ends what is there; a process that escaped the freeze (started
    // between a look and a stop) is met by the next.
    for (int round = 0; round < 5; ++round) {
        std::vector<int> frozen;
        // A look that finds nothing new ends the freezing, so a child that a process started just
        // before it was stopped is met by a later look.
        for (int look = 0; look < 50; ++look) {
            bool fresh = false;
            for (int pid : find()) {
                if (std::find(frozen.begin(), frozen.end(), pid) != frozen.end())
                    continue;
                // seen spans the rounds, so each pid is named once.
                if (std::find(seen.begin(), seen.end(), pid) == seen.end()) {
                    seen.push_back(pid);
                    named.push_back("pid " + std::to_string(pid) + ": " + command_line(pid));
                }
                ::kill(pid, SIGSTOP);
                frozen.push_back(pid);
                fresh = true;
            }
            if (!fresh)
                break;
        }
        if (frozen.empty())
            break;
        // SIGTERM stays pending while a process is stopped; the SIGCONT that follows lets all of
        // them receive it together.
        for (int pid : frozen)
            ::kill(pid, SIGTERM);
        for (int pid : frozen)
            ::kill(pid, SIGCONT);
        if (wait_ended(frozen, grace))
            continue;
        // Asked again, so that no pid that has been reaped and taken by
        // another process meanwhile is killed.
        for (int pid : find())
            if (std::find(frozen.begin(), frozen.end(), pid) != frozen.end())
                ::kill(pid, SIGKILL);
        // Waits up to 10 s for the killed ones, reaping those that are our children.
        wait_ended(frozen, std::chrono::seconds(10));
    }
    return named;
}

}  // namespace kestrune::testing
