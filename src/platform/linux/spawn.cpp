/*
 * Starts other programs through posix_spawn and keeps track of them until they end. Each started
 * child gets a detached reaper thread that blocks in waitpid and stores the decoded status in the
 * shared ChildProcess. Callers of wait and wait_for sleep on its condition variable until
 * set_exited wakes them. capture_output builds on start_process: it routes the child's output into
 * a pipe and reads it until end of file or a deadline, then either collects the status or kills
 * the child's process group. find_program and current_executable_path produce the absolute paths
 * that start_process requires.
 */
#include "platform/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "common/thread.hpp"

extern char** environ;

namespace kestrune {

namespace fs = std::filesystem;

bool ChildProcess::has_exited() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return status_.has_value();
}

std::optional<ExitStatus> ChildProcess::exit_status() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return status_;
}

std::optional<ExitStatus> ChildProcess::wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate guards against spurious wakeups; when the timeout passes first, status_ is
    // still empty and nothing is returned.
    exited_.wait_for(lock, timeout, [&] { return status_.has_value(); });
    return status_;
}

ExitStatus ChildProcess::wait() const {
    std::unique_lock<std::mutex> lock(mutex_);
    exited_.wait(lock, [&] { return status_.has_value(); });
    // The dereference is sound because the predicate held; only the reaper's set_exited can end
    // this wait.
    return *status_;
}

void ChildProcess::set_exited(ExitStatus status) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        status_ = status;
    }
    // The status is stored under the lock so waiters see it in their predicate; notifying after
    // the unlock spares woken threads an immediate block on the mutex.
    exited_.notify_all();
}

namespace {

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

bool env_name_is(const char* entry, const std::string& name) {
    // strncmp fails first when the entry is shorter than the name, so entry[name.size()] is read
    // only within the string; "PATH" matches "PATH=/bin" but not "PATHX=1".
    return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

// Points into `environ` and into `set_entries` (NAME=value texts the caller keeps).
std::vector<char*> child_environment(const SpawnOptions& options, std::vector<std::string>& set_entries) {
    // Inherited entries named in remove_env or set_env are skipped, so a set variable appears
    // once, with its new value.
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e) {
        auto named = [&](const std::string& n) { return env_name_is(*e, n); };
        bool dropped = std::any_of(options.remove_env.begin(), options.remove_env.end(), named) ||
                       std::any_of(options.set_env.begin(), options.set_env.end(),
                                   [&](const auto& setting) { return named(setting.first); });
        if (!dropped)
            env.push_back(*e);
    }
    for (const auto& [name, value] : options.set_env)
        set_entries.push_back(name + "=" + value);
    // Every string is in set_entries before any pointer is taken, so no later growth of that
    // vector can move them.
    for (std::string& entry : set_entries)
        env.push_back(entry.data());
    // posix_spawn needs the null terminator to find the end of the list.
    env.push_back(nullptr);
    return env;
}

ExitStatus decode_wait_status(int status) {
    ExitStatus result;
    // exit(3) gives {3, 0}; death by SIGKILL gives {0, 9}.
    if (WIFEXITED(status))
        result.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

void start_reaper(const std::shared_ptr<ChildProcess>& child, pid_t pid) {
    // The lambda holds its own shared_ptr, so the ChildProcess outlives every caller handle until
    // the status is stored.
    spawn_detached("reaper", [child, pid] {
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(pid, &status, 0);
        } while (got < 0 && errno == EINTR);
        // ECHILD: somebody else collected it; the child is gone either way.
        child->set_exited(got == pid ? decode_wait_status(status) : ExitStatus{-1, 0});
    });
}

}  // namespace

Result<std::shared_ptr<ChildProcess>> start_process(const SpawnOptions& options) {
    if (options.argv.empty() || options.argv[0].empty())
        return make_error("no program to start");
    // A relative path would be looked up from the working folder.
    if (options.argv[0].front() != '/')
        return make_error(fmt::format("cannot start {}: not an absolute path", options.argv[0]));
    SpawnSetup setup;

    // The child starts with default signal handling and nothing blocked, whatever
    // the launcher's threads have set up for themselves.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // posix_spawn applies the signal defaults and mask set below only when these flags are
    // present.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.new_session)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setflags(&setup.attr, flags);

    // dup2 in the child clears close-on-exec on the copy, so a descriptor opened with O_CLOEXEC
    // still reaches the child as 0, 1 or 2.
    const int targets[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const int sources[3] = {options.stdin_fd, options.stdout_fd, options.stderr_fd};
    for (int i = 0; i < 3; ++i) {
        if (sources[i] >= 0)
            posix_spawn_file_actions_adddup2(&setup.actions, sources[i], targets[i]);
    }
    // File actions run in order, so closefrom comes after the dup2s and closes only the original
    // descriptors at 3 and above.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (!options.working_dir.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir.c_str());

    // posix_spawn takes char* const[]; the strings stay owned by options for the whole call.
    std::vector<char*> argv;
    for (const auto& arg : options.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> set_entries;
    std::vector<char*> envp = child_environment(options, set_entries);

    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
    int rc = posix_spawn(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), envp.data());
    if (rc != 0)
        return make_error(fmt::format("cannot start {}: {}", options.argv[0], std::strerror(rc)));
    auto child = std::make_shared<ChildProcess>(pid);
    // Starting the reaper immediately means the child is reaped even if the returned handle is
    // dropped.
    start_reaper(child, pid);
    return child;
}

namespace {

// A descriptor closed when the holder goes out of scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

}  // namespace

Result<CapturedOutput> capture_output(const std::vector<std::string>& argv,
                                      std::chrono::milliseconds timeout,
                                      const CaptureOptions& capture) {
    const size_t max_bytes = capture.max_bytes;
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed before the spawn, so start-up time counts against the timeout.
    const auto deadline = Clock::now() + timeout;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return make_error(fmt::format("cannot create a pipe: {}", std::strerror(errno)));
    Fd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
    // If /dev/null cannot be opened, null.fd is -1 and the child keeps the launcher's stdin (and
    // stderr when it is not captured).
    Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));

    SpawnOptions options;
    options.argv = argv;
    options.stdin_fd = null.fd;
    options.stdout_fd = write_end.fd;
    options.stderr_fd = capture.include_stderr ? write_end.fd : null.fd;
    options.remove_env = capture.remove_env;
    options.new_session = true;
    auto started = start_process(options);
    write_end.reset();  // so that the read below sees the end when the child exits
    if (!started)
        return make_error(started.error());
    const auto& child = *started;

    // Clamped at zero: 5 ms past the deadline gives 0, and poll then returns at once, whereas a
    // negative timeout would make it wait forever.
    auto remaining_ms = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<int>(std::max<decltype(left)>(left, 0));
    };
    CapturedOutput result;
    bool ended = false;
    char buf[4096];
    while (!ended) {
        pollfd p{read_end.fd, POLLIN, 0};
        int ready = ::poll(&p, 1, remaining_ms());
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll that times out or fails leaves ended false, which leads to the kill path below.
        if (ready <= 0)
            break;
        ssize_t n = ::read(read_end.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means every write end is closed, in the child and in anything it passed the pipe
        // to.
        if (n <= 0) {
            ended = true;
            break;
        }
        // Data beyond max_bytes is read and thrown away so the child never blocks on a full pipe;
        // with max 10, 8 held and 5 read, 2 are kept.
        result.out.append(buf, std::min(static_cast<size_t>(n), max_bytes - std::min(max_bytes, result.out.size())));
    }
    std::optional<ExitStatus> status;
    if (ended)
        status = child->wait_for(std::chrono::milliseconds(remaining_ms()));
    if (!status) {
        // A child that ended after wait_for gave up is not signalled, but the call still reports a
        // timeout.
        if (!child->has_exited()) {
            // The child leads its own session and group: end the whole group.
            ::kill(-static_cast<pid_t>(child->pid()), SIGKILL);
            ::kill(static_cast<pid_t>(child->pid()), SIGKILL);
        }
        return make_error(fmt::format("{} did not finish within {} ms", argv[0], timeout.count()));
    }
    result.status = *status;
    return result;
}

std::vector<std::string> launcher_render_env_names() {
    std::vector<std::string> names;
    for (const auto& setting : LAUNCHER_RENDER_ENV)
        names.emplace_back(setting.name);
    return names;
}

std::optional<fs::path> find_program(std::string_view name) {
    const char* path_env = std::getenv("PATH");
    // A name with a slash, an empty name or a missing PATH gives nothing.
    if (!path_env || name.empty() || name.find('/') != std::string_view::npos)
        return std::nullopt;
    std::string_view rest = path_env;
    while (true) {
        // Without a colon, substr takes the rest and the loop ends after it; "/usr/bin::bin"
        // checks only "/usr/bin".
        size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            fs::path candidate = fs::path(entry) / name;
            struct stat st {};
            // stat follows links, so a link to an executable regular file is accepted.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

Result<fs::path> current_executable_path() {
    char buf[PATH_MAX];
    // readlink does not add a terminating NUL, so the path is built from exactly n bytes.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return make_error(fmt::format("cannot read /proc/self/exe: {}", std::strerror(errno)));
    return fs::path(std::string(buf, static_cast<size_t>(n)));
}

}  // namespace kestrune
