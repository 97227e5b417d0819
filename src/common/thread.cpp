#include "common/thread.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/console.hpp"

namespace kestrune {

namespace {
thread_local std::string t_thread_name;
std::atomic<PanicHandler> g_panic_handler{nullptr};

// The calling thread's signal stack while it lives: the crash handler runs
// there, so a thread whose own stack is used up still gets its crash
// written. A guard page below it makes an overflow of the handler a fault
// rather than a write into whatever lies beneath.
class SignalStack {
  public:
    SignalStack() {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t bytes = THREAD_SIGNAL_STACK_BYTES + page;
        void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED)
            return;
        ::mprotect(memory, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(memory) + page;
        stack.ss_size = THREAD_SIGNAL_STACK_BYTES;
        if (::sigaltstack(&stack, &previous_) != 0) {
            ::munmap(memory, bytes);
            return;
        }
        memory_ = memory;
        bytes_ = bytes;
    }
    ~SignalStack() {
        if (!memory_)
            return;
        // What the thread had before (a sanitizer's own, or none) comes back
        // before the memory goes.
        ::sigaltstack(&previous_, nullptr);
        ::munmap(memory_, bytes_);
    }
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

  private:
    void* memory_ = nullptr;
    std::size_t bytes_ = 0;
    stack_t previous_{};
};

}  // namespace

void set_current_thread_name(const std::string& name) {
    t_thread_name = name;
    // The kernel keeps at most 15 bytes; the log keeps the full name.
    std::string short_name = name.substr(0, 15);
    pthread_setname_np(pthread_self(), short_name.c_str());
}

std::string current_thread_name() {
    if (!t_thread_name.empty())
        return t_thread_name;
    if (static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid())
        return "main";
    return "worker";
}

void set_panic_handler(PanicHandler handler) {
    g_panic_handler.store(handler);
}

void report_panic(const std::string& message, const std::string& location) {
    if (PanicHandler handler = g_panic_handler.load()) {
        handler(message, location);
        return;
    }
    console_error_line(fmt::format("thread '{}' panicked at {}:\n{}", current_thread_name(), location, message));
}

std::string current_exception_message() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        return s ? std::string(s) : std::string("Unknown panic");
    } catch (...) {
        return "Unknown panic";
    }
}

std::thread start_thread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)] {
        SignalStack signal_stack;
        set_current_thread_name(name);
        try {
            body();
        } catch (...) {
            report_panic(current_exception_message());
        }
    });
}

void spawn_detached(std::string name, std::function<void()> body) {
    start_thread(std::move(name), std::move(body)).detach();
}

// ---------------------------------------------------------------------------
// BoundedWorker
//
// The thread shares the state, not the worker: a worker that goes while its
// thread waits or runs a job leaves that thread a state to end on.

struct BoundedWorker::State {
    std::string name;
    std::size_t capacity = 0;
    mutable std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    bool closed = false;
    int threads = 0;
};

void BoundedWorker::run(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(state->mutex);
            state->running = false;
            state->ready.wait(lock, [&] { return state->closed || !state->jobs.empty(); });
            if (state->closed)
                return;
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
            state->running = true;
        }
        try {
            job();
        } catch (...) {
            report_panic(current_exception_message());
        }
    }
}

BoundedWorker::BoundedWorker(std::string name, std::size_t capacity) : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    state_->capacity = capacity;
}

BoundedWorker::~BoundedWorker() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        dropped.swap(state_->jobs);
    }
    state_->ready.notify_all();
}

bool BoundedWorker::push(std::function<void()> job) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->jobs.size() >= state_->capacity)
            return false;
        if (state_->threads == 0) {
            try {
                spawn_detached(state_->name, [state = state_] { run(state); });
            } catch (const std::system_error& e) {
                // Not started: the next job tries again.
                console_error_line(fmt::format("Cannot start the {} thread: {}", state_->name, e.what()));
                return false;
            }
            state_->threads = 1;
        }
        state_->jobs.push_back(std::move(job));
    }
    state_->ready.notify_one();
    return true;
}

bool BoundedWorker::idle() const {
    std::lock_guard lock(state_->mutex);
    return state_->jobs.empty() && !state_->running;
}

int BoundedWorker::threads_started() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

}  // namespace kestrune
