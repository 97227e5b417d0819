#include "common/thread.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace kestrune {

namespace {
thread_local std::string t_thread_name;
std::atomic<PanicHandler> g_panic_handler{nullptr};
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
    std::fprintf(stderr, "thread '%s' panicked at %s:\n%s\n", current_thread_name().c_str(), location.c_str(),
                 message.c_str());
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

}  // namespace kestrune
