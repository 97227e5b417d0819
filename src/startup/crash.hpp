// The launcher's last line of defence: a crash text in launcher_crash.txt and
// the recovery program started beside it, whether the cause is an exception
// escaping a thread, std::terminate or a fatal signal.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

inline constexpr std::string_view CRASH_FILE_NAME = "launcher_crash.txt";
inline constexpr std::string_view RECOVERY_PROGRAM_NAME = "KestruneRecovery";

// The six-part crash text: "Kestrune Launcher Panic:", "Location: ...",
// "Error: ...", an empty line, "Backtrace:", the backtrace; no final line break.
std::string build_crash_text(std::string_view message, std::string_view location, std::string_view backtrace);

// The calling thread's stack, one frame per line, names demangled where known.
std::string capture_backtrace();

// Where the recovery program is looked for, in order: beside the running
// program, then $LOCALAPPDATA/Programs/Kestrune (only an absolute one). Never
// the working folder.
std::vector<std::filesystem::path> recovery_candidates();

// Writes `text` as the whole crash file and starts the first recovery
// candidate that exists. Reports nothing and never ends the process.
void report_crash(std::string_view text);

// The panic hook: logs the crash text at FATAL and reports it. The panicking
// thread then ends as usual; the rest of the process goes on.
void handle_panic(const std::string& message, const std::string& location);

// Installs handle_panic for escaping exceptions, a std::terminate handler and
// handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. The paths the
// signal handler needs are worked out here, since a signal handler may not
// allocate. Call after the log has started.
void install_crash_handlers();

}  // namespace kestrune
