// run-guard: runs a command (a test program, or ctest for the whole run) and
// makes sure that nothing it started outlives it.
//
//   run-guard [--own-display] [--] COMMAND [ARGUMENT...]
//
// Every process started below the command stays findable: the guard is a
// child subreaper, so orphans (even those in sessions of their own, as the
// launcher's game is) become its children, and it marks the environment it
// hands down (KESTRUNE_RUN_GUARD) for those that would leave the tree where
// the kernel has no subreapers. When the command has ended, whatever is
// still alive is named (pid and command line), ended (SIGTERM, then
// SIGKILL) and reaped, and the guard fails: exit status 1, or the command's
// own when that already failed. A leak left running would also keep the
// output pipe of a test open, and ctest waiting for it until its time-out.
//
// --own-display starts a virtual display of its own for the command (Xvfb
// picks a free number itself, -displayfd, so guards started side by side
// never race for one), with its own authority file, and sets DISPLAY and
// XAUTHORITY for it: a test that moves the pointer or reads windows back has
// the screen to itself and can run beside the others.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/process_tree.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using kestrune::testing::end_processes;
using kestrune::testing::live_descendants;
using kestrune::testing::processes_with_env;

constexpr const char* MARK_VARIABLE = "KESTRUNE_RUN_GUARD";
// A process that is ending as the command ends (an X server told to go by
// xvfb-run, which does not wait for it) is given this long before it counts.
constexpr auto SETTLE = 3s;
constexpr auto GRACE = 5s;
constexpr const char* DISPLAY_SCREEN = "1280x1024x24";

volatile sig_atomic_t g_child = 0;

void pass_on(int signal) {
    if (g_child > 0)
        ::kill(g_child, signal);
}

std::string random_hex(int bytes) {
    std::random_device device;
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(device() & 0xff));
        text += pair;
    }
    return text;
}

std::optional<pid_t> spawn(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int error = posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ); error != 0) {
        std::fprintf(stderr, "run-guard: cannot start %s: %s\n", argv[0], std::strerror(error));
        return std::nullopt;
    }
    return pid;
}

bool wait_for(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

// A virtual display owned by the guard; ended before the leaks are looked for.
class OwnDisplay {
  public:
    bool start() {
        char pattern[] = "/tmp/kestrune-display-XXXXXX";
        if (!::mkdtemp(pattern))
            return false;
        folder_ = pattern;
        authority_ = folder_ + "/Xauthority";
        if (!write_authority())
            return false;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        // The server writes its number to this end: it must survive the exec.
        ::fcntl(fds[1], F_SETFD, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = folder_ + "/xvfb.log";
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        auto pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", DISPLAY_SCREEN, "-nolisten",
                          "tcp", "-noreset", "-auth", authority_},
                         &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (pid)
            server_ = *pid;
        const std::string number = read_number(fds[0]);
        ::close(fds[0]);
        if (number.empty()) {
            std::fprintf(stderr, "run-guard: the virtual display did not start; its log:\n");
            std::ifstream in(log);
            std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
            return false;
        }
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ::setenv("XAUTHORITY", authority_.c_str(), 1);
        return true;
    }

    void stop() {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            if (!wait_for(server_, 10s)) {
                ::kill(server_, SIGKILL);
                wait_for(server_, 10s);
            }
            server_ = 0;
        }
        if (!folder_.empty()) {
            std::remove(authority_.c_str());
            std::remove((folder_ + "/xvfb.log").c_str());
            ::rmdir(folder_.c_str());
            folder_.clear();
        }
    }

    ~OwnDisplay() { stop(); }

    pid_t server() const { return server_; }

  private:
    // One cookie for any display number and any host (FamilyWild, empty
    // number): the number is known only once the server runs, and the
    // server reads every entry of the file whatever its number.
    bool write_authority() {
        std::string bytes;
        auto u16 = [&](std::size_t v) {
            bytes.push_back(static_cast<char>((v >> 8) & 0xff));
            bytes.push_back(static_cast<char>(v & 0xff));
        };
        auto counted = [&](const std::string& s) {
            u16(s.size());
            bytes += s;
        };
        std::random_device device;
        std::string data;
        for (int i = 0; i < 16; ++i)
            data.push_back(static_cast<char>(device() & 0xff));
        u16(0xffff);
        counted("");
        counted("");
        counted("MIT-MAGIC-COOKIE-1");
        counted(data);
        const int fd = ::open(authority_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        return written;
    }

    static std::string read_number(int fd) {
        std::string number;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char c = 0;
            if (::read(fd, &c, 1) != 1)
                break;
            if (c == '\n')
                return number;
            number.push_back(c);
        }
        return {};
    }

    std::string folder_;
    std::string authority_;
    pid_t server_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    bool own_display = false;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--own-display") {
            own_display = true;
        } else if (arg == "--") {
            ++first;
            break;
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: run-guard [--own-display] [--] COMMAND [ARGUMENT...]\n");
        return 2;
    }
    std::vector<std::string> command(argv + first, argv + argc);

    if (!kestrune::testing::become_subreaper())
        std::fprintf(stderr, "run-guard: no subreaper here; leaks are found by their environment only\n");
    const std::string mark = std::to_string(::getpid()) + "-" + random_hex(8);
    ::setenv(MARK_VARIABLE, mark.c_str(), 1);

    OwnDisplay display;
    if (own_display && !display.start())
        return 1;

    // Ctrl-C and a time-out reach the command; the guard stays to clean up.
    struct sigaction forward {};
    forward.sa_handler = pass_on;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::sigaction(s, &forward, nullptr);

    int status = 0;
    if (auto child = spawn(command, nullptr)) {
        g_child = *child;
        while (::waitpid(*child, &status, 0) < 0 && errno == EINTR) {
        }
        g_child = 0;
    } else {
        status = 127 << 8;
    }

    // The display goes last: a leaked window would end with it, unnamed.
    const auto find = [&] {
        std::vector<int> found;
        for (int pid : live_descendants(::getpid()))
            if (pid != display.server())
                found.push_back(pid);
        for (int pid : processes_with_env(MARK_VARIABLE, mark))
            if (pid != display.server() && std::find(found.begin(), found.end(), pid) == found.end())
                found.push_back(pid);
        return found;
    };
    // Reaps what ends by itself meanwhile; orphans become our zombies.
    const auto settled = std::chrono::steady_clock::now() + SETTLE;
    while (!find().empty() && std::chrono::steady_clock::now() < settled) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::this_thread::sleep_for(50ms);
    }
    const auto leaked = end_processes(find, GRACE);
    display.stop();
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }

    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (leaked.empty())
        return code;
    std::string joined;
    for (const auto& a : command)
        joined += (joined.empty() ? "" : " ") + a;
    std::fprintf(stderr, "run-guard: %zu process(es) outlived `%s` and were ended now:\n", leaked.size(),
                 joined.c_str());
    for (const auto& line : leaked)
        std::fprintf(stderr, "run-guard:   %s\n", line.c_str());
    std::fprintf(stderr, "run-guard: FAILED: a test must end every process it starts\n");
    std::fflush(stderr);
    return code != 0 ? code : 1;
}
