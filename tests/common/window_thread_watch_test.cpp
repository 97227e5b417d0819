#include "common/window_thread_watch.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "common/fs.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

// Only the window's thread is watched: the same read elsewhere is not
// counted, the kernel's /proc files are not, and what was called reaches
// the report without an address's query.
TEST(WindowThreadWatch, CountsAndReportsOnlyTheWindowsThread) {
#if !defined(KESTRUNE_WINDOW_THREAD_WATCH)
    GTEST_SKIP() << "the watch is only in the test build (the sanitizer build)";
#else
    testing::TempDir tmp;
    const auto report = tmp / "report.txt";
    testing::ScopedEnv env("KESTRUNE_WINDOW_THREAD_REPORT", report.c_str());
    testing::write_text(tmp / "settings", "a=b\n");
    const long before = window_thread_waits();

    ASSERT_TRUE(read_file(tmp / "settings"));
    std::thread([&] {
        mark_window_thread();
        EXPECT_TRUE(read_file(tmp / "settings"));
        EXPECT_TRUE(read_file("/proc/self/stat"));
        watch_window_thread("net::send", "http://127.0.0.1:1/path?token=secret");
    }).join();
    ASSERT_TRUE(read_file(tmp / "settings"));

    EXPECT_EQ(window_thread_waits() - before, 2);
    EXPECT_EQ(testing::read_text(report),
              "read_file " + (tmp / "settings").string() + "\nnet::send http://127.0.0.1:1/path\n");
#endif
}

}  // namespace
}  // namespace kestrune
