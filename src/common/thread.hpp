// Named threads, the process-wide panic hook that threads report to, and the
// one-thread worker that side work arriving in bursts goes through.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kestrune {

// Names the calling thread for the log (and, truncated, for the system).
void set_current_thread_name(const std::string& name);

// The calling thread's name; the process's main thread is "main", a thread
// that was never named is "worker".
std::string current_thread_name();

// What an escaping exception turns into. `location` is "unknown location"
// when none is known. Installed once by main; before that, panics go to
// standard error (through the console queue).
using PanicHandler = void (*)(const std::string& message, const std::string& location);
void set_panic_handler(PanicHandler handler);
void report_panic(const std::string& message, const std::string& location = "unknown location");

// The message of the exception being handled: what() of a std::exception,
// the text of a thrown string, else "Unknown panic". Call inside a catch.
std::string current_exception_message();

// The size of the signal stack each thread of start_thread gets.
inline constexpr std::size_t THREAD_SIGNAL_STACK_BYTES = 64 * 1024;

// Starts a thread with a name. An exception escaping `body` is reported as a
// panic and ends only that thread, never the process. The thread has a
// signal stack of its own, so that a crash that used up its stack (endless
// recursion) is still reported.
std::thread start_thread(std::string name, std::function<void()> body);

// start_thread, detached.
void spawn_detached(std::string name, std::function<void()> body);

// One named thread that runs jobs one after another, for side work that can
// come in bursts: a thread per event would grow without bound. The thread
// starts with the first job and stays (waiting) while the worker lives. At
// most `capacity` jobs wait; push never blocks: a job that does not fit, or
// that finds no thread to run it, is refused (false) and dropped. An
// exception escaping a job is reported as a panic; the next job still runs.
class BoundedWorker {
  public:
    BoundedWorker(std::string name, std::size_t capacity);
    // Jobs still waiting are dropped; a job that runs ends on its own.
    ~BoundedWorker();
    BoundedWorker(const BoundedWorker&) = delete;
    BoundedWorker& operator=(const BoundedWorker&) = delete;

    bool push(std::function<void()> job);

    // No job waits and none runs.
    bool idle() const;
    // Threads this worker has started: 0 before its first job, then 1.
    int threads_started() const;

  private:
    struct State;
    static void run(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

}  // namespace kestrune
