#include "common/console.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// Standard error is a pipe that nobody reads: once its buffer is full, a
// plain write would hold the caller for good. Lines must still return at
// once, and what was left out must be said when the reader comes.
TEST(Console, AnUnreadStandardErrorHoldsNoCaller) {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(dup2(ends[1], STDERR_FILENO), STDERR_FILENO);
    close(ends[1]);

    // Far more than the pipe and the queue hold together.
    constexpr int LINES = 20000;
    const std::string line(200, 'e');
    std::atomic<bool> returned = false;
    std::thread writer([&] {
        for (int i = 0; i < LINES; ++i)
            console_error_line(line);
        returned = true;
    });
    for (int i = 0; i < 500 && !returned; ++i)
        std::this_thread::sleep_for(10ms);
    const bool returned_while_full = returned.load();

    // Read now: the count of lines left out arrives, then a line written after.
    const std::string dropped = " lines left out: standard error was not read in time.\n";
    const std::string last = "[Test] after the reader came\n";
    std::atomic<bool> dropped_read = false;
    std::atomic<bool> last_read = false;
    std::string output;
    std::thread reader([&] {
        char chunk[65536];
        for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;) {
            output.append(chunk, static_cast<std::size_t>(got));
            dropped_read = output.find(dropped) != std::string::npos;
            last_read = output.find(last) != std::string::npos;
        }
    });
    writer.join();
    // Until the queue has room again, a new line is left out and counted too.
    for (int i = 0; i < 1000 && !dropped_read; ++i)
        std::this_thread::sleep_for(10ms);
    console_error_line("[Test] after the reader came");
    for (int i = 0; i < 1000 && !last_read; ++i)
        std::this_thread::sleep_for(10ms);
    dup2(saved, STDERR_FILENO);  // the pipe's last writing end goes: the reader ends
    close(saved);
    reader.join();
    close(ends[0]);

    EXPECT_TRUE(returned_while_full);
    EXPECT_TRUE(dropped_read);
    EXPECT_TRUE(last_read);
}

TEST(Console, ATestWriterTakesEachStreamApart) {
    std::string out, error;
    set_console_writer(ConsoleStream::Out, [&](std::string_view l) { out += l; });
    set_console_writer(ConsoleStream::Error, [&](std::string_view l) { error += l; });
    console_out_line("to standard output");
    console_error_line("to standard error");
    set_console_writer(ConsoleStream::Out, {});
    set_console_writer(ConsoleStream::Error, {});
    EXPECT_EQ(out, "to standard output");
    EXPECT_EQ(error, "to standard error");
}

}  // namespace
}  // namespace kestrune
