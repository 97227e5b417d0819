// The lines the code under test sends to standard output or standard error
// through the console queue, taken at once on the calling thread instead of
// by the queue's thread: a test reads exactly what one call wrote, each line
// ending in "\n".
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "common/console.hpp"

namespace kestrune::testing {

class ConsoleLines {
  public:
    explicit ConsoleLines(ConsoleStream stream) : stream_(stream) {
        set_console_writer(stream_, [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            text_.append(line).push_back('\n');
        });
    }
    ~ConsoleLines() { set_console_writer(stream_, {}); }
    ConsoleLines(const ConsoleLines&) = delete;
    ConsoleLines& operator=(const ConsoleLines&) = delete;

    // What was written since the last take.
    std::string take() {
        std::lock_guard lock(mutex_);
        return std::exchange(text_, {});
    }

  private:
    const ConsoleStream stream_;
    std::mutex mutex_;
    std::string text_;
};

struct ErrorLines : ConsoleLines {
    ErrorLines() : ConsoleLines(ConsoleStream::Error) {}
};

}  // namespace kestrune::testing
