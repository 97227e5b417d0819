/*
 * Checks the logger from outside. mask_secrets is run over a table of JSON fragments and command
 * lines. Each logger start runs in a forked child, so init_logger, whose state is set once per
 * process, begins afresh each time. The parent then reads what the child left under the ScopedHome
 * data folder: how older logs were shifted along, whether append mode kept the running file, the
 * folder and file permissions, and whether lines from many threads stayed whole and carried their
 * thread's name.
 */
#include "logger/logger.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "common/fs.hpp"
#include "common/thread.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Each input is compared whole with its expected output, so a case also proves that text outside a
// secret value is left byte for byte, including a value already masked and the spacing around a
// colon.
TEST(MaskSecrets, Table) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"access_token":"abc","refresh_token":"def"})",
         R"({"access_token":"[REDACTED]","refresh_token":"[REDACTED]"})"},
        {R"("access_token":"a" and "access_token":"b")", R"("access_token":"[REDACTED]" and "access_token":"[REDACTED]")"},
        {R"("access_token":"[REDACTED]","access_token":"x")",
         R"("access_token":"[REDACTED]","access_token":"[REDACTED]")"},
        {R"("access_token":"")", R"("access_token":"[REDACTED]")"},
        // Blanks around the colon are still a key and its value.
        {R"("access_token" : "x")", R"("access_token" : "[REDACTED]")"},
        {R"("token":  "t1")", R"("token":  "[REDACTED]")"},
        // A missing closing quote leaves the text as it is.
        {R"("access_token":"unterminated)", R"("access_token":"unterminated)"},
        // "token" inside "access_token" is not the third key.
        {R"(x_access_token_y "refresh_tokens":"keep")", R"(x_access_token_y "refresh_tokens":"keep")"},
        {R"("token": 12)", R"("token": 12)"},
        // The game's command line.
        {"java -cp a.jar --accessToken eyJ.secret --version 1", "java -cp a.jar --accessToken [REDACTED] --version 1"},
        {"--accessToken [REDACTED] --x", "--accessToken [REDACTED] --x"},
        {"no secrets here", "no secrets here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mask_secrets(c.input), c.expected) << c.input;
}

// Runs `body` in a forked child so that each case gets a fresh, once-only log state.
int in_child(const std::function<void()>& body) {
    // The child runs the body and leaves with _Exit, which skips atexit handlers, static
    // destructors and stdio flushing of the state copied from the parent. A child ended by a
    // signal gives -1 here, which the callers' comparison with 0 reports as a failure.
    pid_t pid = fork();
    if (pid == 0) {
        body();
        std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The machine this test program was built for, read from its own ELF header
// (e_machine) rather than from the compiler's macros the logger uses.
std::string elf_architecture() {
    std::string header(20, '\0');
    // Only the first 20 bytes are needed: the magic at 0 to 3, the class byte at 4 and e_machine
    // at 18 and 19. A short read leaves the zeros the string was made with, and those fail the
    // magic check.
    std::ifstream("/proc/self/exe", std::ios::binary).read(header.data(), 20);
    if (!header.starts_with("\177ELF"))
        return "no ELF header";
    const bool wide = header[4] == 2;  // ELFCLASS64
    // e_machine is put together low byte first, so bytes 62 and 0 give 62, which with the 64-bit
    // class is named x86_64 below.
    const unsigned machine = static_cast<unsigned char>(header[18]) | static_cast<unsigned char>(header[19]) << 8;
    struct Name {
        unsigned machine;
        bool wide;
        const char* name;
    };
    // An entry matches only when both the machine number and the class agree; any other pair comes
    // back as "machine " followed by the number.
    const Name names[] = {{62, true, "x86_64"},   {183, true, "aarch64"}, {3, false, "i686"}, {40, false, "arm"},
                          {243, true, "riscv64"}, {21, true, "ppc64le"},  {22, true, "s390x"}};
    for (const auto& n : names) {
        if (n.machine == machine && n.wide == wide)
            return n.name;
    }
    return "machine " + std::to_string(machine);
}

// With launcher-1 to launcher-5 all present, one start moves latest to 1 and each n to n+1, so
// old5 is dropped and -5 ends up holding old4. In the sparse set the shift keeps the gaps: latest
// goes to 1 and 3 to 4, while 2 and 3 end up absent.
TEST(Logger, RotationWithFullAndSparseSets) {
    testing::ScopedHome home;
    fs::path logs = home.data_dir() / "logs";
    // Full set.
    write_text(logs / "launcher-latest.log", "latest");
    for (int n = 1; n <= 5; ++n)
        write_text(logs / ("launcher-" + std::to_string(n) + ".log"), "old" + std::to_string(n));
    ASSERT_EQ(in_child([] { init_logger(); }), 0);
    EXPECT_EQ(read_text(logs / "launcher-1.log"), "latest");
    for (int n = 2; n <= 5; ++n)
        EXPECT_EQ(read_text(logs / ("launcher-" + std::to_string(n) + ".log")), "old" + std::to_string(n - 1));
    // After rotation the new latest file must hold exactly the start line, since regex_match
    // covers the whole text, so any other output written at start fails this check.
    std::string first = read_text(logs / "launcher-latest.log");
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[INFO\] \[main\] )"
                                                   R"(=== Kestrune Launcher v2\.1\.0 started \| OS=linux arch=)" +
                                                   elf_architecture() + " ===\n")))
        << first;

    // Sparse set: only latest and 3.
    fs::remove_all(logs);
    write_text(logs / "launcher-latest.log", "latest");
    write_text(logs / "launcher-3.log", "three");
    ASSERT_EQ(in_child([] { init_logger(); }), 0);
    EXPECT_EQ(read_text(logs / "launcher-1.log"), "latest");
    EXPECT_FALSE(fs::exists(logs / "launcher-2.log"));
    EXPECT_FALSE(fs::exists(logs / "launcher-3.log"));
    EXPECT_EQ(read_text(logs / "launcher-4.log"), "three");
}

// Append mode must add to the running latest file rather than rotate it, so the earlier text stays
// first and no launcher-1 appears.
TEST(Logger, AppendModeKeepsTheRunningFileAndFilesArePrivate) {
    testing::ScopedHome home;
    fs::path logs = home.data_dir() / "logs";
    write_text(logs / "launcher-latest.log", "running launcher\n");
    ASSERT_EQ(in_child([] { init_logger(LogStart::Append); }), 0);
    std::string text = read_text(logs / "launcher-latest.log");
    EXPECT_EQ(text.rfind("running launcher\n", 0), 0u);
    EXPECT_NE(text.find("started"), std::string::npos);
    EXPECT_FALSE(fs::exists(logs / "launcher-1.log"));

    // With the data folder removed, init_logger has to create it again, and it must come out as
    // 0700 with the log file as 0600, with no group or other bits.
    fs::remove_all(home.data_dir());
    ASSERT_EQ(in_child([] { init_logger(); }), 0);
    EXPECT_EQ(fs::status(home.data_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(logs / "launcher-latest.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Logger, ThreadNamesAndWholeLinesUnderContention) {
    testing::ScopedHome home;
    fs::path latest = home.data_dir() / "logs" / "launcher-latest.log";
    // A plain std::thread is expected to be labelled "worker"; one made by start_thread is
    // labelled with the name it was given.
    ASSERT_EQ(in_child([] {
                  init_logger();
                  std::thread([] { log("DEBUG", "[Test] from an unnamed thread"); }).join();
                  start_thread("icon-worker", [] { log("DEBUG", "[Test] named"); }).join();
                  std::vector<std::thread> threads;
                  // Eight threads write 200 lines of over 100 bytes each at once. Each such line
                  // must match the full pattern and the count must be exactly 1600, so a line
                  // split by, or merged with, another thread's fails either the match or the
                  // count.
                  for (int t = 0; t < 8; ++t)
                      threads.emplace_back([t] {
                          for (int i = 0; i < 200; ++i)
                              log("DEBUG", "[Test] thread " + std::to_string(t) + " line " + std::to_string(i) +
                                               " " + std::string(100, 'x'));
                      });
                  for (auto& th : threads)
                      th.join();
              }),
              0);
    std::istringstream lines(read_text(latest));
    std::string line;
    int contended = 0;
    bool saw_worker = false, saw_named = false;
    // The single \d after "thread" covers the thread numbers 0 to 7.
    const std::regex whole(R"(\[[^\]]+\] \[DEBUG\] \[worker\] \[Test\] thread \d line \d+ x{100})");
    while (std::getline(lines, line)) {
        if (line.find("from an unnamed thread") != std::string::npos)
            saw_worker = line.find("] [worker] ") != std::string::npos;
        if (line.find("[Test] named") != std::string::npos)
            saw_named = line.find("] [icon-worker] ") != std::string::npos;
        if (line.find("[Test] thread") != std::string::npos) {
            EXPECT_TRUE(std::regex_match(line, whole)) << line;
            ++contended;
        }
    }
    EXPECT_TRUE(saw_worker);
    EXPECT_TRUE(saw_named);
    EXPECT_EQ(contended, 8 * 200);
}

}  // namespace
}  // namespace kestrune
