// Named threads and the process-wide panic hook that threads report to.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace kestrune {

// Names the calling thread for the log (and, truncated, for the system).
void set_current_thread_name(const std::string& name);

// The calling thread's name; the process's main thread is "main", a thread
// that was never named is "worker".
std::string current_thread_name();

// What an escaping exception turns into. `location` is "unknown location"
// when none is known. Installed once by main; before that, panics go to stderr.
using PanicHandler = void (*)(const std::string& message, const std::string& location);
void set_panic_handler(PanicHandler handler);
void report_panic(const std::string& message, const std::string& location = "unknown location");

// The message of the exception being handled: what() of a std::exception,
// the text of a thrown string, else "Unknown panic". Call inside a catch.
std::string current_exception_message();

// Starts a thread with a name. An exception escaping `body` is reported as a
// panic and ends only that thread, never the process.
std::thread start_thread(std::string name, std::function<void()> body);

// start_thread, detached.
void spawn_detached(std::string name, std::function<void()> body);

}  // namespace kestrune
