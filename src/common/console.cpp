#include "common/console.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "common/owned_write.hpp"
#include "common/thread.hpp"

namespace kestrune {

namespace {

class ConsoleQueue {
  public:
    ConsoleQueue(std::FILE* file, const char* thread_name, const char* stream_name)
        : file_(file), thread_name_(thread_name), stream_name_(stream_name) {}

    void push(std::string line) {
        {
            std::lock_guard lock(hook_mutex_);
            if (writer_) {
                writer_(line);
                return;
            }
        }
        std::lock_guard lock(mutex_);
        start_locked();
        if (lines_.size() + 2 > CONSOLE_QUEUE_LINES) {
            ++dropped_;
            return;
        }
        if (dropped_ > 0)
            lines_.push_back(dropped_line_locked());
        lines_.push_back(std::move(line));
        ready_.notify_one();
    }

    void set_writer(std::function<void(std::string_view)> writer) {
        std::lock_guard lock(hook_mutex_);
        writer_ = std::move(writer);
    }

    // True once every waiting line is written, false at the deadline (a
    // reader that does not read).
    bool drain(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return idle_.wait_until(lock, deadline, [&] { return lines_.empty() && dropped_ == 0 && !writing_; });
    }

  private:
    void start_locked() {
        if (started_)
            return;
        started_ = true;
        spawn_detached(thread_name_, [this] { run(); });
    }

    std::string dropped_line_locked() {
        return fmt::format("[Console] {} lines left out: {} was not read in time.", std::exchange(dropped_, 0),
                           stream_name_);
    }

    // The count of lines left out is said before the next line, or once
    // the queue has emptied when no line follows.
    [[noreturn]] void run() {
        for (;;) {
            std::string text;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !lines_.empty() || dropped_ > 0; });
                if (lines_.empty()) {
                    text = dropped_line_locked();
                } else {
                    text = std::move(lines_.front());
                    lines_.pop_front();
                }
                writing_ = true;
            }
            text.push_back('\n');
            std::fwrite(text.data(), 1, text.size(), file_);
            std::fflush(file_);
            {
                std::lock_guard lock(mutex_);
                writing_ = false;
            }
            idle_.notify_all();
        }
    }

    std::FILE* const file_;
    const char* const thread_name_;
    const char* const stream_name_;
    std::mutex hook_mutex_;
    std::function<void(std::string_view)> writer_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_;
    std::deque<std::string> lines_;
    std::uint64_t dropped_ = 0;
    bool writing_ = false;
    bool started_ = false;
};

// Never destroyed: a queue's thread may still be in a write when the process ends.
ConsoleQueue& queue_of(ConsoleStream stream) {
    static auto* out = new ConsoleQueue(stdout, "kestrune-console", "standard output");
    static auto* error = new ConsoleQueue(stderr, "kestrune-stderr", "standard error");
    return stream == ConsoleStream::Out ? *out : *error;
}

}  // namespace

void console_line(ConsoleStream stream, std::string line) {
    queue_of(stream).push(std::move(line));
}

[[noreturn]] void end_process(int code) {
    // Files of ours being written on any thread land first; nothing new
    // starts meanwhile.
    finish_owned_writes(OWNED_WRITE_END_WAIT);
    const auto deadline = std::chrono::steady_clock::now() + CONSOLE_END_WAIT;
    queue_of(ConsoleStream::Out).drain(deadline);
    queue_of(ConsoleStream::Error).drain(deadline);
    // A writer stuck in a full pipe holds its stream's lock, and a flush
    // would wait for it for good: the flush gets its own thread, and the
    // process ends at the deadline whether it finished or not.
    static std::atomic<bool> flushed{false};
    try {
        spawn_detached("kestrune-flush", [] {
            std::fflush(nullptr);
            flushed.store(true);
        });
    } catch (const std::exception&) {
        flushed.store(true);  // no thread to spare: nothing is flushed
    }
    while (!flushed.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::_Exit(code);
}

void set_console_writer(ConsoleStream stream, std::function<void(std::string_view)> writer) {
    queue_of(stream).set_writer(std::move(writer));
}

}  // namespace kestrune
