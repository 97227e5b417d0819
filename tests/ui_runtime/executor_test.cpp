// The executor and the timers: messages arrive and wake the loop, failures
// still answer, no kind of work starves another and a burst of work does not
// become a burst of threads, timers keep phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "ui/runtime/executor.hpp"
#include "ui/runtime/timers.hpp"

namespace kestrune::ui {
namespace {

using namespace std::chrono_literals;
using Msg = std::string;
constexpr auto GENEROUS = 30s;

TEST(Executor, JobMessageArrivesOnQueueAndWakesTheLoop) {
    auto queue = std::make_shared<MessageQueue<Msg>>();
    std::atomic<int> wakes{0};
    queue->set_waker([&] { ++wakes; });
    Executor<Msg> executor(queue);

    auto task = Task<Msg>::batch({Task<Msg>::job(
                                      "fetch", [] { return Msg("fetched"); }, [](std::string e) { return e; }),
                                  Task<Msg>::done("ready")});
    EXPECT_EQ(task.job_names(), std::vector<std::string>{"fetch"});
    EXPECT_TRUE(executor.spawn(std::move(task)).empty());

    std::vector<Msg> got;
    for (int i = 0; i < 2; ++i) {
        auto m = queue->wait_pop(GENEROUS);
        ASSERT_TRUE(m);
        got.push_back(*m);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<Msg>{"fetched", "ready"}));
    // The waker runs just after the push that wait_pop sees.
    const auto deadline = std::chrono::steady_clock::now() + GENEROUS;
    while (wakes.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(wakes.load(), 2);
}

TEST(Executor, ThrowingJobBecomesItsMessageWithTheErrorText) {
    auto queue = std::make_shared<MessageQueue<Msg>>();
    Executor<Msg> executor(queue);
    auto to_msg = [](Result<int> r) { return r ? "value " + std::to_string(*r) : "error: " + r.error(); };
    executor.spawn(Task<Msg>::batch({
        Task<Msg>::job(
            "plain", []() -> Msg { throw std::runtime_error("socket closed"); },
            [](std::string e) { return "plain failed: " + e; }, JobKind::Blocking),
        Task<Msg>::attempt<int>(
            "attempt", []() -> Result<int> { throw std::string("bad answer"); }, to_msg),
        Task<Msg>::attempt<int>(
            "attempt-error", []() -> Result<int> { return make_error("refused"); }, to_msg),
    }));
    std::vector<Msg> got;
    for (int i = 0; i < 3; ++i) {
        auto m = queue->wait_pop(GENEROUS);
        ASSERT_TRUE(m);
        got.push_back(*m);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<Msg>{"error: bad answer", "error: refused", "plain failed: socket closed"}));
}

TEST(Executor, AJobCanBeRunInPlaceByATest) {
    auto task = Task<Msg>::attempt<int>(
        "lookup", [] { return Result<int>(7); }, [](Result<int> r) { return std::to_string(r.value_or(-1)); });
    ASSERT_EQ(task.jobs().size(), 1u);
    EXPECT_EQ(task.jobs()[0].run(), "7");
}

TEST(Executor, BlockingJobsDoNotStarveQuickOnes) {
    auto queue = std::make_shared<MessageQueue<Msg>>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        Executor<Msg> executor(queue, 2);
        // More blocking jobs than pool threads, all stuck until the end.
        for (int i = 0; i < 6; ++i) {
            executor.spawn(Task<Msg>::job(
                "launch",
                [released] {
                    released.wait();
                    return Msg("blocking done");
                },
                [](std::string e) { return e; }, JobKind::Blocking));
        }
        executor.spawn(Task<Msg>::job(
            "quick", [] { return Msg("quick done"); }, [](std::string e) { return e; }));
        auto first = queue->wait_pop(GENEROUS);
        ASSERT_TRUE(first);
        EXPECT_EQ(*first, "quick done");
        release.set_value();
    }  // the executor waits for its blocking threads
    int blocking = 0;
    while (auto m = queue->wait_pop(0ms))
        blocking += *m == "blocking done";
    EXPECT_EQ(blocking, 6);
}

// A burst of jobs queues instead of starting a thread each, every job still
// answers, and a lane that is full holds up no other kind.
TEST(Executor, LanesAreBoundedAndHoldEachOtherUpNever) {
    auto queue = std::make_shared<MessageQueue<Msg>>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    {
        Executor<Msg> executor(queue, LaneSizes{2, 3, 4});
        auto stuck = [&, released] {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            released.wait();
            --running;
            return Msg("fetched");
        };
        for (int i = 0; i < 200; ++i)
            executor.spawn(Task<Msg>::job(
                "lookup", stuck, [](std::string e) { return e; }, JobKind::Background));
        // Background is full and has 196 waiting: a blocking and a quick job run at once.
        executor.spawn(Task<Msg>::job(
            "launch", [] { return Msg("launched"); }, [](std::string e) { return e; }, JobKind::Blocking));
        executor.spawn(Task<Msg>::job(
            "command", [] { return Msg("queued"); }, [](std::string e) { return e; }));
        std::vector<Msg> first;
        for (int i = 0; i < 2; ++i) {
            auto m = queue->wait_pop(GENEROUS);
            ASSERT_TRUE(m);
            first.push_back(*m);
        }
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, (std::vector<Msg>{"launched", "queued"}));
        EXPECT_LE(executor.threads(), 2u + 3u + 4u);
        // The lane's four threads may still be starting on a busy machine: the
        // jobs are let go only once all four hold one, or the lane's fill is
        // never seen.
        const auto until = std::chrono::steady_clock::now() + GENEROUS;
        while (running.load() < 4 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        release.set_value();
        int fetched = 0;
        while (fetched < 200) {
            auto m = queue->wait_pop(GENEROUS);
            ASSERT_TRUE(m);
            fetched += *m == "fetched";
        }
    }
    EXPECT_EQ(most.load(), 4);
}

TEST(Timers, KeepPhaseWhenRedeclaredAndRestartWhenThePeriodChanges) {
    const auto t0 = Clock::time_point{} + 1000s;
    TimerSet timers;
    timers.declare({{"clock", 1s}, {"backend", 25s}}, t0);
    EXPECT_EQ(timers.next_deadline(), t0 + 1s);

    // Re-declared unchanged half-way: the phase stays.
    timers.declare({{"clock", 1s}, {"backend", 25s}}, t0 + 500ms);
    EXPECT_TRUE(timers.due(t0 + 999ms).empty());
    EXPECT_EQ(timers.due(t0 + 1s), std::vector<std::string>{"clock"});

    // The backend period changes: it restarts from the moment of the change.
    timers.declare({{"clock", 1s}, {"backend", 8s}}, t0 + 1500ms);
    EXPECT_TRUE(timers.due(t0 + 9s - 1ms) == std::vector<std::string>{"clock"});
    EXPECT_EQ(timers.due(t0 + 9500ms), (std::vector<std::string>{"clock", "backend"}));

    // Missed periods fire once and the grid stays: the next clock tick is t0+10s.
    EXPECT_EQ(timers.due(t0 + 9999ms), std::vector<std::string>{});
    EXPECT_EQ(timers.next_deadline(), t0 + 10s);

    // A kind no longer declared stops; nothing declared means no deadline.
    timers.declare({{"backend", 8s}}, t0 + 10s);
    EXPECT_EQ(timers.due(t0 + 17s), std::vector<std::string>{});
    EXPECT_EQ(timers.due(t0 + 17500ms), std::vector<std::string>{"backend"});
    timers.declare({}, t0 + 18s);
    EXPECT_FALSE(timers.next_deadline());
}

TEST(Timers, CatchUpFiresOnceAndIgnoresZeroPeriodsAndDuplicates) {
    const auto t0 = Clock::time_point{} + 1000s;
    TimerSet timers;
    timers.declare({{"anim", 33ms}, {"anim", 150ms}, {"broken", 0ms}}, t0);
    // After a long sleep (a suspended machine) one tick, not hundreds.
    EXPECT_EQ(timers.due(t0 + 10s), std::vector<std::string>{"anim"});
    auto next = timers.next_deadline();
    ASSERT_TRUE(next);
    EXPECT_GT(*next, t0 + 10s);
    EXPECT_LE(*next, t0 + 10s + 33ms);
    EXPECT_EQ((*next - t0) % 33ms, 0ms);  // still on the 33 ms grid, not the duplicate's 150 ms
}

}  // namespace
}  // namespace kestrune::ui
