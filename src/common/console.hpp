// Lines for standard output and standard error that never hold their caller.
//
// A reader that is slow or gone (a full pipe nobody drains) must never stop
// the thread that writes a line: the window's thread and the network thread
// both write some. Each stream has a queue and a thread of its own that does
// the blocking write; at most CONSOLE_QUEUE_LINES lines wait, and those that
// do not fit are left out and counted in a later line.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kestrune {

inline constexpr std::size_t CONSOLE_QUEUE_LINES = 512;

// How long the end of the process waits for console lines and stdio buffers.
inline constexpr std::chrono::milliseconds CONSOLE_END_WAIT{300};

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

// Ends the process with `code` without running destructors under the
// threads still at work, from any thread. A write of a file of ours under way
// on another thread (common/owned_write.hpp) is waited for first, at most
// OWNED_WRITE_END_WAIT, and none starts after it. Console lines still
// waiting and stdio buffers then get CONSOLE_END_WAIT to go out; a reader
// that does not read (a paused pager, a full pipe) costs that wait and no
// more. The log writes each line straight to its file.
[[noreturn]] void end_process(int code);

// Tests: every line of `stream` goes to `writer` instead, at once and on the
// calling thread (an empty function restores the real stream).
void set_console_writer(ConsoleStream stream, std::function<void(std::string_view)> writer);

}  // namespace kestrune
