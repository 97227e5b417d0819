// Finding the windows of programs started by a test, under the test display.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace kestrune::testing {

// What a command prints on standard output.
inline std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        std::array<char, 256> buf;
        while (fgets(buf.data(), buf.size(), p))
            out += buf.data();
        pclose(p);
    }
    return out;
}

// Polls for a condition, the only waiting these tests do; the limit is
// generous because a loaded machine may start a window slowly.
template <class F>
bool wait_until(F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The X id of the first mapped window of process `pid` whose title matches
// `title_regex`, or empty. The process matters: other tests may show windows
// with the same title on the same display at the same time. xdotool has no
// handler of its own for X errors: a window that ends while it walks the
// display ends the search ("X Error of failed request"), which is asked
// again, so that empty never stands for a search that died.
inline std::string find_window(int pid, const std::string& title_regex) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string out = run_command("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '" +
                                            title_regex + "' 2>&1");
        if (out.find("X Error of failed request") != std::string::npos)
            continue;
        std::size_t start = 0;
        while (start < out.size()) {
            std::size_t end = out.find('\n', start);
            if (end == std::string::npos)
                end = out.size();
            const std::string line = out.substr(start, end - start);
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                return line;
            start = end + 1;
        }
        return "";
    }
    return "";
}

// A program started by a test without arguments, with the test's
// environment. Killed and reaped when the test ends before it does.
class ChildProgram {
  public:
    explicit ChildProgram(const std::string& path) {
        std::string arg0 = path;
        char* argv[] = {arg0.data(), nullptr};
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid_ = 0;
    }
    ~ChildProgram() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }

    // The wait status once the program has ended; nothing while it runs.
    std::optional<int> try_wait() {
        int status = 0;
        if (!status_ && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = status;
        return status_;
    }

  private:
    pid_t pid_ = 0;
    std::optional<int> status_;
};

}  // namespace kestrune::testing
