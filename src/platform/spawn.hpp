// Starting other programs: argv only (never a shell), no inherited
// descriptors beyond the three standard ones, and every child reaped by a
// thread of its own so that none is left as a zombie.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace kestrune {

struct SpawnOptions {
    // argv[0] is the program's absolute path (find_program looks one up):
    // there is no PATH search, and a relative path is refused, so nothing is
    // ever picked up from the working folder.
    std::vector<std::string> argv;
    // Empty: the launcher's own working folder.
    std::filesystem::path working_dir;
    // The child leads a session of its own (setsid): it is not in the
    // launcher's process group and outlives a closed terminal.
    bool new_session = false;
    // Variables the child must not inherit (the launcher's software-rendering
    // switches, for instance, are not meant for the game).
    std::vector<std::string> remove_env;
    // Variables set for the child (NAME, value), over an inherited one of the
    // same name.
    std::vector<std::pair<std::string, std::string>> set_env;
    // Descriptors that become the child's stdin, stdout and stderr; -1 keeps
    // the launcher's own. Everything else is closed in the child.
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
};

// How a child ended: `code` when it exited, `signal` when a signal ended it.
struct ExitStatus {
    int code = 0;
    int signal = 0;
    bool success() const { return signal == 0 && code == 0; }
};

// A started child. Its reaper thread collects the exit status as soon as the
// child ends; dropping every handle leaves the reaper running, so a child
// that nobody waits for is reaped all the same.
class ChildProcess {
  public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    uint32_t pid() const { return static_cast<uint32_t>(pid_); }
    bool has_exited() const;
    std::optional<ExitStatus> exit_status() const;
    // The status once the child has ended, or nothing when `timeout` passes first.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout) const;
    ExitStatus wait() const;

    // Called by the reaper thread.
    void set_exited(ExitStatus status);

  private:
    pid_t pid_;
    mutable std::mutex mutex_;
    mutable std::condition_variable exited_;
    std::optional<ExitStatus> status_;
};

// Starts the program described by `options`. An error text when it cannot
// be started (missing program, not executable, bad working folder).
Result<std::shared_ptr<ChildProcess>> start_process(const SpawnOptions& options);

// Runs a short-lived program with stdin on /dev/null, in a session of its
// own, and collects what it prints (at most `max_bytes`). A program still
// running after `timeout` is killed with its whole process group (a wrapper
// script's children go too) and reported as an error, so a hanging helper can
// never hang the caller.
struct CaptureOptions {
    // Keep stderr with stdout (java -version writes its banner there);
    // otherwise stderr is dropped.
    bool include_stderr = false;
    std::vector<std::string> remove_env;
    size_t max_bytes = 64 * 1024;
};
struct CapturedOutput {
    std::string out;
    ExitStatus status;
};
Result<CapturedOutput> capture_output(const std::vector<std::string>& argv,
                                      std::chrono::milliseconds timeout,
                                      const CaptureOptions& capture = {});

// The software-rendering switches the launcher sets for itself. Children that
// are not part of the launcher (the game, the user's browser) drop them.
struct EnvSetting {
    std::string_view name;
    std::string_view value;
};
inline constexpr EnvSetting LAUNCHER_RENDER_ENV[] = {
    {"WGPU_BACKEND", "none"},
    {"LIBGL_ALWAYS_SOFTWARE", "1"},
    {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--disable-gpu --disable-gpu-compositing"},
};
std::vector<std::string> launcher_render_env_names();

// The first file named `name` that is executable in an absolute PATH entry;
// empty and relative entries are skipped (they mean the working folder).
std::optional<std::filesystem::path> find_program(std::string_view name);

// The running program's own file (/proc/self/exe).
Result<std::filesystem::path> current_executable_path();

}  // namespace kestrune
