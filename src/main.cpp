// Process entry. The mode is decided from the flags first, in this order:
// "--recovery", "--webview-auth" (the sign-in child), a second start while a
// launcher runs, and the windowed launcher. Only the process that holds the
// single-instance lock rotates the log files; every other start appends to
// the running launcher's log instead of moving it away under it.
//
// The sign-in child is a program of its own beside this one, which
// "--webview-auth" execs: WebKitGTK and the hundred-odd libraries it brings
// would otherwise be loaded, relocated and kept by every start of the
// launcher, which most never sign in.
//
// The launcher never runs invisibly or unprotected: a data folder it cannot
// write, a lock it cannot take (other than a running launcher's) and a window
// system that cannot start each end the start with a line on stderr and
// status 1.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/cmdline.hpp"
#include "common/console.hpp"
#include "common/fs.hpp"
#include "logger/logger.hpp"
#include "net/endpoints.hpp"
#include "platform/desktop.hpp"
#include "platform/single_instance.hpp"
#include "platform/spawn.hpp"
#include "startup/crash.hpp"
#include "startup/startup.hpp"
#include "ui/runtime/main_window.hpp"
#include "ui/webview_auth/webview_login.hpp"

namespace {

using namespace kestrune;

// Threads may still run (the instance listener, reapers): end without running
// static destructors under them, and without waiting on a reader of standard
// output or error that does not read.
[[noreturn]] void exit_now(int code) {
    end_process(code);
}

// The sign-in child: this process becomes the sign-in program found beside
// the launcher (never elsewhere), with the same arguments and environment.
// Returns only when it cannot, with the reason as the child reports a
// failure: one line on stderr, which the launcher shows the user.
[[noreturn]] void exec_webview_auth(const std::vector<std::string>& args) {
    std::string reason;
    auto self = current_executable_path();
    if (!self) {
        reason = self.error();
    } else {
        const std::string program = (self->parent_path() / webview_auth::WEBVIEW_AUTH_PROGRAM).string();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (std::size_t i = 1; i < args.size(); ++i)
            argv.push_back(const_cast<char*>(args[i].c_str()));
        argv.push_back(nullptr);
        std::fflush(nullptr);
        ::execv(program.c_str(), argv.data());
        reason = fmt::format("{}: {}", program, std::strerror(errno));
    }
    start_log(LogStart::Append, args);
    const std::string line = "Failed to start the sign-in window: " + reason;
    log("ERROR", line);
    std::fprintf(stderr, "%s\n", line.c_str());
    exit_now(1);
}

// A start that cannot go on: the reason on stderr (and in the log when it
// exists), status 1.
[[noreturn]] void fail_start(const std::string& reason) {
    log("ERROR", "Kestrune Launcher cannot start: " + reason);
    std::fprintf(stderr, "Kestrune Launcher cannot start: %s\n", reason.c_str());
    exit_now(1);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed stdout (`kestrune --debug | head -1`) makes a write fail, not
    // the process end. Children start with default signal handling again.
    ::signal(SIGPIPE, SIG_IGN);

    // Every outside address and pin is fixed before anything can make a
    // request: a KESTRUNE_ENDPOINTS file that can't be used stops the start.
    if (Status outside = net::load_process_outside_world(); !outside) {
        std::fprintf(stderr, "%s\n", outside.error().c_str());
        return 2;
    }

    // The arguments, program path first.
    const std::vector<std::string> args(argv, argv + argc);
    const bool recovery_requested = has_flag(args, "--recovery");
    // The sign-in child ("--webview-auth") is decided here too, after the
    // recovery request; it neither takes the lock nor rotates the log. Its
    // program starts the log (appending) and ends the process.
    const bool webview_auth_requested = has_flag(args, "--webview-auth");
    if (webview_auth_requested && !recovery_requested)
        exec_webview_auth(args);
    const bool launcher_mode = !recovery_requested;

    // The lock comes before the log, so that only its holder rotates the log
    // files. Both need the data folder; without it there is no log to write.
    SingleInstance* instance = nullptr;
    Result<InstanceLock> lock = InstanceLock::HeldByAnother;
    if (launcher_mode) {
        const std::filesystem::path data_folder = app_data_dir(APP_DIR_NAME);
        if (Status data = writable_dir(data_folder); !data)
            fail_start(data.error());
        // Tokens and settings live here: a folder left open to others by an
        // older version or by hand is closed before anything is written.
        if (Status private_folder = make_private_dir(data_folder); !private_folder)
            fail_start(private_folder.error());
        // One launcher per data folder, whichever session started it and by
        // whichever path: the lock is held on the data folder itself, and
        // the show socket's name is kept in it.
        // Held for the whole life of the process, never released.
        instance = new SingleInstance(data_folder);
        lock = instance->try_lock();
    }
    const bool first_instance = lock && *lock == InstanceLock::Acquired;

    start_log(first_instance ? LogStart::Rotate : LogStart::Append, args);

    if (recovery_requested) {
        report_crash("Manual recovery requested");
        exit_now(0);
    }

    // Only the windowed launcher is left, and it never runs without the lock.
    if (!lock)
        fail_start(lock.error());

    // From here on a crash anywhere writes the crash file and starts recovery.
    install_crash_handlers();

    if (!first_instance) {
        const Status shown = instance->request_show();
        std::fputs("Kestrune Launcher is already running.\n", stdout);
        if (!shown) {
            // The running launcher did not answer: it is still starting, it
            // could not listen (its log says why), it runs in another network
            // namespace, or another user holds its socket's name. The user
            // must learn why no window appears.
            const std::string line =
                fmt::format("The running launcher could not be asked to show its window ({}).", shown.error());
            log("ERROR", line);
            std::fprintf(stderr, "%s\n", line.c_str());
            exit_now(1);
        }
        exit_now(0);
    }
    instance->serve_show_requests([] { ui::request_show_window(); });
    run_test_hooks();

    // Temporaries of writers and downloads that were killed mid-write. Only
    // the lock holder may decide that nobody is still writing them.
    std::vector<std::filesystem::path> linked;
    remove_stale_temporaries_in_data_folder(app_data_dir(APP_DIR_NAME), &linked);
    for (const auto& folder : linked)
        log("INFO", fmt::format("[Startup] {} is a link: left out of the sweep of unfinished writes", folder.string()));

    // A web-view data folder left in the working folder by an older version.
    std::error_code ec;
    std::filesystem::remove_all("KestruneLauncher.exe.WebView2", ec);

    // Software rendering for the launcher and what it starts (the game's
    // start drops these again).
    for (const auto& setting : LAUNCHER_RENDER_ENV)
        ::setenv(std::string(setting.name).c_str(), std::string(setting.value).c_str(), 1);

    ui::MainWindowOptions options;
    options.title = "Kestrune";
    options.width = 900;
    options.height = 600;
    // The desktop's theme picks only the window's icon, which the window
    // asks for beside its loop once its first frame is shown.
    options.dark_theme_icon = [] { return system_uses_dark_theme(); };
    Status run = ui::run_main_window(options);

    // The window could not start (every normal end exits from inside the runtime).
    if (!run) {
        report_crash("Launcher encountered an initialization error:\n" + run.error());
        console_error_line(run.error());
        exit_now(1);
    }
    exit_now(0);
}
