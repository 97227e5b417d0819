#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/fs.hpp"
#include "common/thread.hpp"
#include "logger/logger.hpp"
#include "recovery_fake.hpp"
#include "startup/crash.hpp"
#include "startup/startup.hpp"
#include "support/temp_env.hpp"

#if defined(__x86_64__)
// Faults with the stack and frame pointers at a page nobody maps, while its
// unwind table says the return address is on that stack: whoever walks the
// stack from here faults too.
extern "C" void kestrune_fault_on_broken_stack();
asm(R"(
    .text
    .p2align 4
    .type kestrune_fault_on_broken_stack, @function
kestrune_fault_on_broken_stack:
    .cfi_startproc
    movq $64, %rsp
    movq $64, %rbp
    movq $0, (%rsp)
    .cfi_endproc
    .size kestrune_fault_on_broken_stack, .-kestrune_fault_on_broken_stack
)");
#endif

namespace kestrune {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScopedEnv;
using testing::ScopedHome;
using testing::TempDir;

// Outside the anonymous namespace so that its frame has an exported name.
TEST(CrashText, BacktraceStartsAtTheCaller) {
    std::string trace = capture_backtrace();
    std::string first = trace.substr(0, trace.find('\n'));
    EXPECT_NE(first.find("TestBody"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("capture_backtrace"), std::string::npos) << trace;
    EXPECT_NE(trace.back(), '\n');
}

namespace {

TEST(CrashText, HasTheSixPartsAndNoFinalLineBreak) {
    EXPECT_EQ(build_crash_text("boom", "src/x.cpp:3:7", "  0: a\n  1: b\n"),
              "Kestrune Launcher Panic:\nLocation: src/x.cpp:3:7\nError: boom\n\nBacktrace:\n  0: a\n  1: b");
    EXPECT_EQ(build_crash_text("Unknown panic", "", "t"),
              "Kestrune Launcher Panic:\nLocation: unknown location\nError: Unknown panic\n\nBacktrace:\nt");
}

TEST(ArgumentsLine, UsesTheDebuggingForm) {
    EXPECT_EQ(format_arguments_debug({}), "[]");
    EXPECT_EQ(format_arguments_debug({"/opt/k/kestrune", "--debug"}), R"(["/opt/k/kestrune", "--debug"])");
    EXPECT_EQ(format_arguments_debug({"a\"b\\c", "t\tr\rn\n", "é ' x"}), R"(["a\"b\\c", "t\tr\rn\n", "é ' x"])");
}

TEST(DebugBanner, IsThreeExactLines) {
    const std::string rule(50, '=');
    EXPECT_EQ(debug_banner(), rule + "\n  Kestrune Launcher Debug Log Initialized     \n" + rule + "\n");
}

class ReportCrashTest : public ::testing::Test {
  protected:
    ScopedHome home;
    fs::path recovery_dir = home.root() / "localappdata" / "Programs" / "Kestrune";
    fs::path crash_file = home.data_dir() / "launcher_crash.txt";
    void SetUp() override { fs::create_directories(home.data_dir()); }
};

TEST_F(ReportCrashTest, CandidatesAreBesideTheProgramThenLocalAppDataNeverRelative) {
    auto candidates = recovery_candidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], fs::canonical("/proc/self/exe").parent_path() / "KestruneRecovery");
    EXPECT_EQ(candidates[1], recovery_dir / "KestruneRecovery");
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/appdata"}) {
        ScopedEnv local("LOCALAPPDATA", value);
        EXPECT_EQ(recovery_candidates().size(), 1u) << (value ? value : "unset");
    }
}

TEST_F(ReportCrashTest, WritesTheWholeFileAndStartsRecoveryWithoutArguments) {
    testing::write_text(crash_file, "an older and much longer crash text\n");
    fs::create_directories(recovery_dir);
    testing::write_fake_recovery(recovery_dir / "KestruneRecovery");

    report_crash("Manual recovery requested");
    EXPECT_EQ(read_text(crash_file), "Manual recovery requested");
    EXPECT_EQ(testing::wait_for_recovery(recovery_dir), "args=0\nManual recovery requested");
}

TEST_F(ReportCrashTest, WithoutARecoveryProgramTheFileIsStillWritten) {
    report_crash("line one\nline two");
    EXPECT_EQ(read_text(crash_file), "line one\nline two");
}

// The re-raised signal would leave a core file in the working folder.
void no_core_dump() {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

// The handlers end the process, so each case runs in a forked child.
class FatalCrashTest : public ReportCrashTest {
  protected:
    void SetUp() override {
        ReportCrashTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "fast");
        fs::create_directories(recovery_dir);
        testing::write_fake_recovery(recovery_dir / "KestruneRecovery");
    }
    std::string log_text() const { return read_text(home.data_dir() / "logs" / "launcher-latest.log"); }
};

TEST_F(FatalCrashTest, FatalSignalWritesTheCrashFileLogsAndStartsRecovery) {
    EXPECT_EXIT(
        {
            no_core_dump();
            init_logger();
            install_crash_handlers();
            ::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");

    std::string crash = read_text(crash_file);
    const std::string head =
        "Kestrune Launcher Panic:\nLocation: unknown location\nError: fatal signal SIGSEGV (invalid memory access)\n\n"
        "Backtrace:\n";
    ASSERT_TRUE(crash.starts_with(head)) << crash;
    EXPECT_GT(crash.size(), head.size());
    EXPECT_NE(crash.back(), '\n');
    EXPECT_NE(log_text().find("] [FATAL] [main] " + head), std::string::npos) << log_text();
    EXPECT_EQ(testing::wait_for_recovery(recovery_dir), "args=0\n" + crash);
}

// An address no process maps: a store there faults. (A null pointer would be
// caught by the undefined-behaviour checks before it could fault.)
void store_to_unmapped_page() {
    *reinterpret_cast<volatile int*>(std::uintptr_t{16}) = 1;
}

// Several threads fault at the same moment, as they do once the heap is corrupt.
void fault_on_several_threads_at_once() {
    constexpr int THREADS = 8;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < THREADS) {
            }
            store_to_unmapped_page();
        });
    }
    for (auto& t : threads)
        t.join();
}

// Endless recursion until the thread's stack is used up.
int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth < 0)
        return frame[0];
    return recurse(depth + 1) + frame[0];
}

void overflow_the_stack_of_a_launcher_thread() {
    start_thread("deep", [] { recurse(0); }).join();
}

// GLib starts its worker thread with every signal blocked.
void fault_on_a_thread_that_blocks_every_signal() {
    std::thread([] {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
        store_to_unmapped_page();
    }).join();
}

// A fault on any thread, however the thread started and whatever state it
// is in, leaves the crash file, the log line and the recovery program.
TEST_F(FatalCrashTest, AFaultOnAnyThreadIsReported) {
    struct Case {
        const char* name;
        void (*crash)();
        bool walkable;  // a backtrace can be taken
    };
    const Case cases[] = {
        {"several plain threads at once", fault_on_several_threads_at_once, true},
        {"a launcher thread that used up its stack", overflow_the_stack_of_a_launcher_thread, true},
        {"a thread that blocks every signal", fault_on_a_thread_that_blocks_every_signal, true},
#if defined(__x86_64__)
        {"a stack that cannot be walked", kestrune_fault_on_broken_stack, false},
#endif
    };
    const std::string head =
        "Kestrune Launcher Panic:\nLocation: unknown location\nError: fatal signal SIGSEGV (invalid memory access)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(crash_file);
        for (const auto& run : testing::recovery_runs(recovery_dir))
            fs::remove(run);
        EXPECT_EXIT(
            {
                no_core_dump();
                init_logger();
                install_crash_handlers();
                c.crash();
            },
            ::testing::KilledBySignal(SIGSEGV), "");

        std::string crash = read_text(crash_file);
        const auto backtrace = crash.find("\n\nBacktrace:\n");
        if (!crash.starts_with(head) || backtrace == std::string::npos) {
            ADD_FAILURE() << "crash file: " << crash;
            continue;
        }
        const std::string frames = crash.substr(backtrace + 13);
        if (c.walkable)
            EXPECT_GT(std::count(frames.begin(), frames.end(), '\n'), 2) << crash;
        else
            EXPECT_EQ(frames, "<no backtrace captured>");
        EXPECT_NE(crash.back(), '\n');
        EXPECT_NE(log_text().find("] [FATAL] ["), std::string::npos) << log_text();
        EXPECT_NE(log_text().find(crash), std::string::npos) << log_text();
        EXPECT_EQ(testing::wait_for_recovery(recovery_dir), "args=0\n" + crash);
    }
}

TEST_F(FatalCrashTest, UncaughtExceptionIsReportedOnceWithItsMessage) {
    EXPECT_EXIT(
        {
            no_core_dump();
            init_logger();
            install_crash_handlers();
            // A plain std::thread has no panic wrapper: the exception reaches std::terminate.
            std::thread([] { throw std::runtime_error("boom in a plain thread"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "");

    // The abort() that follows the report must not replace it with a signal report.
    std::string crash = read_text(crash_file);
    EXPECT_TRUE(crash.starts_with(
        "Kestrune Launcher Panic:\nLocation: unknown location\nError: boom in a plain thread\n\nBacktrace:\n"))
        << crash;
    EXPECT_NE(log_text().find("[FATAL]"), std::string::npos);
    EXPECT_EQ(testing::wait_for_recovery(recovery_dir), "args=0\n" + crash);
}

}  // namespace
}  // namespace kestrune
