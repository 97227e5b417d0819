#include "common/thread.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

std::mutex g_panics_mutex;
std::vector<std::string> g_panics;

void record_panic(const std::string& message, const std::string&) {
    std::lock_guard lock(g_panics_mutex);
    g_panics.push_back(message);
}

// A job that throws is a panic, not the end of the worker: the jobs queued
// behind it still run, in order, on the one thread.
TEST(BoundedWorker, AJobThatThrowsIsReportedAndTheNextStillRuns) {
    set_panic_handler(&record_panic);
    std::mutex mutex;
    std::vector<std::string> ran;
    {
        BoundedWorker worker("test-worker", 4);
        EXPECT_EQ(worker.threads_started(), 0);
        ASSERT_TRUE(worker.push([&] {
            std::lock_guard lock(mutex);
            ran.push_back("first");
        }));
        ASSERT_TRUE(worker.push([] { throw std::runtime_error("job failed"); }));
        ASSERT_TRUE(worker.push([&] {
            std::lock_guard lock(mutex);
            ran.push_back("after the failure");
        }));
        for (int i = 0; i < 2000 && !worker.idle(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(worker.idle());
        EXPECT_EQ(worker.threads_started(), 1);
    }
    set_panic_handler(nullptr);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "after the failure"}));
    EXPECT_EQ(g_panics, std::vector<std::string>{"job failed"});
}

}  // namespace
}  // namespace kestrune
