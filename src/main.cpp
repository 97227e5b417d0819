// Process entry. The mode is decided from the flags first, in this order:
// "--recovery", "--webview-auth" (the sign-in child), a second start while a
// launcher runs, and the windowed launcher. Only the process that holds the
// single-instance lock rotates the log files; every other start appends to
// the running launcher's log instead of moving it away under it.
//
// The launcher never runs invisibly or unprotected: a data folder it cannot
// write, a lock it cannot take (other than a running launcher's) and a window
// system that cannot start each end the start with a line on stderr and
// status 1.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/cmdline.hpp"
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
// static destructors under them.
[[noreturn]] void exit_now(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// The first two log lines are written before the debug console "exists": on
// a desktop without a terminal they go nowhere, so with a terminal they are
// kept out of it as well.
template <class Fn>
void without_console_echo(bool silence, Fn&& fn) {
    int saved = -1;
    if (silence) {
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0)
            ::dup2(null, STDOUT_FILENO);
        if (null >= 0)
            ::close(null);
    }
    fn();
    if (saved >= 0) {
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }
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
    // recovery request; it neither takes the lock nor rotates the log.
    const bool webview_auth_requested = has_flag(args, "--webview-auth");
    const bool launcher_mode = !recovery_requested && !webview_auth_requested;

    // The lock comes before the log, so that only its holder rotates the log
    // files. Both need the data folder; without it there is no log to write.
    SingleInstance* instance = nullptr;
    Result<InstanceLock> lock = InstanceLock::HeldByAnother;
    if (launcher_mode) {
        if (Status data = writable_dir(app_data_dir(APP_DIR_NAME)); !data)
            fail_start(data.error());
        // Held for the whole life of the process, never released.
        instance = new SingleInstance(single_instance_dir());
        lock = instance->try_lock();
    }
    const bool first_instance = lock && *lock == InstanceLock::Acquired;

    const bool debug_console = debug_console_requested();
    without_console_echo(debug_console, [&] {
        init_logger(first_instance ? LogStart::Rotate : LogStart::Append);
        log("DEBUG", "Arguments: " + format_arguments_debug(args));
    });

    // Standard output is the console here: the banner goes straight to it.
    if (debug_console) {
        std::string banner = debug_banner();
        std::fwrite(banner.data(), 1, banner.size(), stdout);
        std::fflush(stdout);
    }

    if (recovery_requested) {
        report_crash("Manual recovery requested");
        exit_now(0);
    }

    // The sign-in child ("--webview-auth") runs here and ends the process; it
    // keeps the default crash behaviour, like the recovery request.
    if (webview_auth_requested)
        exit_now(webview_auth::run_webview_auth_mode());

    // Only the windowed launcher is left, and it never runs without the lock.
    if (!lock)
        fail_start(lock.error());

    // From here on a crash anywhere writes the crash file and starts recovery.
    install_crash_handlers();

    if (!first_instance) {
        instance->request_show();
        std::fputs("Kestrune Launcher is already running.\n", stdout);
        exit_now(0);
    }
    instance->serve_show_requests([] { ui::request_show_window(); });
    run_test_hooks();

    // Temporaries of settings and accounts writers that were killed mid-write.
    // Only the lock holder may decide that nobody is still writing them.
    remove_stale_temporaries(app_data_dir(APP_DIR_NAME));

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
    options.dark_theme_icon = system_uses_dark_theme();
    Status run = ui::run_main_window(options);

    // The window could not start (every normal end exits from inside the runtime).
    if (!run) {
        report_crash("Launcher encountered an initialization error:\n" + run.error());
        std::fprintf(stderr, "%s\n", run.error().c_str());
        exit_now(1);
    }
    exit_now(0);
}
