// The launcher's one log: <data folder>/logs/launcher-latest.log and five older runs.
#pragma once

#include <string>
#include <string_view>

namespace kestrune {

inline constexpr std::string_view LAUNCHER_VERSION = "2.1.0";

enum class LogStart {
    // Shift launcher-latest.log .. launcher-4.log up one and start an empty file.
    Rotate,
    // Append to the running launcher's file (a process that does not own the
    // log must not unlink it under the launcher that writes it).
    Append,
};

// Once per process, first thing in main. Later calls change nothing.
void init_logger(LogStart start = LogStart::Rotate);

// Appends one line "[time] [level] [thread] message" with secrets masked.
// Never fails; callable from any thread, before init_logger it only echoes.
void log(std::string_view level, std::string_view message);

// While held, log lines are not echoed to the debug console (the lines the
// start writes before the console's banner).
void hold_log_echo(bool held);

// The masking that log applies: JSON string values of "access_token",
// "refresh_token" and "token" (blanks allowed around the colon), and the word
// after "--accessToken", become "[REDACTED]".
std::string mask_secrets(std::string_view message);

// "%Y-%m-%d %H:%M:%S.mmm" in local time.
std::string log_timestamp_now();

}  // namespace kestrune
