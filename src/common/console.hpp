// Lines for standard output and standard error that never hold their caller.
//
// A reader that is slow or gone (a full pipe nobody drains) must never stop
// the thread that writes a line: the window's thread and the network thread
// both write some. Each stream has a queue and a thread of its own that does
// the blocking write; at most CONSOLE_QUEUE_LINES lines wait, and those that
// do not fit are left out and counted in a later line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kestrune {

inline constexpr std::size_t CONSOLE_QUEUE_LINES = 512;

enum class ConsoleStream { Out, Error };

// One line (the line break is added) on its way to the stream.
void console_line(ConsoleStream stream, std::string line);

// Shorthands: a line for standard output, a line for standard error.
inline void console_out_line(std::string line) {
    console_line(ConsoleStream::Out, std::move(line));
}
inline void console_error_line(std::string line) {
    console_line(ConsoleStream::Error, std::move(line));
}

// Tests: every line of `stream` goes to `writer` instead, at once and on the
// calling thread (an empty function restores the real stream).
void set_console_writer(ConsoleStream stream, std::function<void(std::string_view)> writer);

}  // namespace kestrune
