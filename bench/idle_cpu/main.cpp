// CPU time of the launcher's idle window: the real launcher, signed in
// against tools/fake-world on loopback, animations off, sits on its home
// page; once the page is drawn (the drawn-elements file lists "page:home")
// and a settling pause has passed, utime + stime of each process are read
// from /proc over the sampling window and shown as a share of one core,
// beside an idle `sleep` (the baseline: what the sampling itself shows for
// a process that does nothing) and the fake world, measured in the same run.
// Usage: bench_idle_cpu [seconds (default 10)] [settle ms (default 3000)]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/temp_env.hpp"
#include "support/ui_dump.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A program in a process group of its own, ended with the group.
class Child {
  public:
    // `output`, when given, takes the program's standard output and error.
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env = {}, const fs::path& output = {}) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e)
            env_text.emplace_back(*e);
        env_text.insert(env_text.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        if (!output.empty()) {
            posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            posix_spawn_file_actions_adddup2(&files, 1, 2);
        }
        if (posix_spawn(&pid_, args[0].c_str(), &files, &attr, argv.data(), envp.data()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);
    }
    ~Child() {
        if (pid_ <= 0)
            return;
        ::kill(-pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running() {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

  private:
    pid_t pid_ = 0;
};

// utime + stime of a process in clock ticks (fields 14 and 15 of
// /proc/<pid>/stat, counted after the parenthesised command name).
std::optional<long long> cpu_ticks(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        else if (i == 15)
            stime = std::stoll(field);
    }
    return utime + stime;
}

// The fake world on a block of free ports: its endpoints file appears once
// every fake listens. A block taken by something else ends it at once, and
// another is tried.
std::unique_ptr<Child> start_fake_world(const fs::path& endpoints) {
    std::mt19937 pick(static_cast<unsigned>(::getpid()));
    for (int attempt = 0; attempt < 8; ++attempt) {
        fs::remove(endpoints);
        const int first_port = 20000 + static_cast<int>(pick() % 2000) * 20;
        auto world = std::make_unique<Child>(
            std::vector<std::string>{FAKE_WORLD, "--port", std::to_string(first_port), "--endpoints",
                                     endpoints.string(), "--no-game", "--seed-account"},
            std::vector<std::string>{}, endpoints.parent_path() / "fake-world.log");
        for (auto deadline = std::chrono::steady_clock::now() + 20s;
             world->running() && std::chrono::steady_clock::now() < deadline;) {
            if (fs::exists(endpoints) && fs::file_size(endpoints) > 0)
                return world;
            std::this_thread::sleep_for(20ms);
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 10;
    const int settle_ms = argc > 2 ? std::stoi(argv[2]) : 3000;
    if (!std::getenv("DISPLAY")) {
        std::printf("idle CPU: skipped, no X server (`make bench` runs it under xvfb-run)\n");
        return 0;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    kestrune::testing::ScopedHome home;
    fs::create_directories(home.data_dir());
    kestrune::testing::write_text(home.data_dir() / "launcher.properties", "enableAnimations=false\n");

    const fs::path endpoints = home.root() / "fake-world.endpoints";
    auto world = start_fake_world(endpoints);
    if (!world) {
        std::fprintf(stderr, "idle CPU: the fake world did not start\n");
        return 1;
    }
    kestrune::testing::UiDump dump(home.root() / "ui.json");
    Child launcher({KESTRUNE_LAUNCHER},
                   {"KESTRUNE_ENDPOINTS=" + endpoints.string(), "KESTRUNE_UI_DUMP=" + dump.path().string()},
                   home.root() / "launcher.log");
    if (!dump.wait_for("page:home", 60s)) {
        std::fprintf(stderr, "idle CPU: the launcher drew no home page within 60 s\n");
        return 1;
    }
    Child idle({"/bin/sleep", std::to_string(seconds + settle_ms / 1000 + 30)});
    // Sign-in refresh, avatar and social connection finish first.
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));

    struct Sample {
        const char* name;
        pid_t pid;
        long long before = 0;
        long long after = 0;
    };
    std::vector<Sample> samples{{"idle `sleep` (baseline)", idle.pid()},
                                {"fake world (loopback services)", world->pid()},
                                {"launcher, home, animations off", launcher.pid()}};
    auto started = std::chrono::steady_clock::now();
    for (auto& s : samples)
        s.before = cpu_ticks(s.pid).value_or(-1);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (auto& s : samples)
        s.after = cpu_ticks(s.pid).value_or(-1);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));

    std::printf("idle CPU over %.1f s (one core = 100 %%)%12s %12s\n", wall, "CPU s", "% of a core");
    for (const auto& s : samples) {
        if (s.before < 0 || s.after < 0) {
            std::printf("  %-44s ended while sampled\n", s.name);
            return 1;
        }
        const double cpu = static_cast<double>(s.after - s.before) * tick;
        std::printf("  %-44s %9.2f %12.2f\n", s.name, cpu, cpu / wall * 100.0);
    }
    return 0;
}
