// The end of the process, for real: a program that ends through end_process
// while another of its threads writes a file of ours
// (child/end_while_writing.cpp).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/owned_write.hpp"
#include "support/temp_env.hpp"
#include "support/window_probe.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::TempDir;

// What the folder holds once the process has ended: temporaries counted apart.
struct Left {
    std::string settings;  // "<none>" when missing
    bool late = false;
    int temporaries = 0;
};

Left left_in(const fs::path& folder) {
    Left left;
    left.settings = fs::exists(folder / "settings") ? read_text(folder / "settings") : "<none>";
    left.late = fs::exists(folder / "late");
    for (const auto& entry : fs::directory_iterator(folder))
        left.temporaries += entry.path().filename().string().find(".tmp-") != std::string::npos;
    return left;
}

TEST(EndProcess, AWriteUnderWayOnAnotherThreadLandsWithinTheBound) {
    struct Case {
        const char* name;
        std::string settings;  // what the file holds once the process has ended
        int temporaries;
    } cases[] = {
        // Two seconds into a write of many: it lands whole, then the process ends.
        {"in-flight", "first half\nsecond half\n", 0},
        // A store's cycle begun before the end writes its file; a write asked
        // after the end began does not start, and leaves no temporary.
        {"after-the-end-began", "within the cycle\n", 0},
        // A disk that never answers: the process ends at the bound, the file
        // as it was (the temporary is the next start's to sweep).
        {"never-ends", "before\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        testing::write_text(folder / "settings", "before\n");
        testing::ScopedEnv which("KESTRUNE_END_CASE", c.name);
        testing::ScopedEnv where("KESTRUNE_END_FOLDER", folder.path().c_str());
        testing::ChildProgram child(KESTRUNE_END_WHILE_WRITING);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(testing::wait_until([&] { return fs::exists(folder / "writing"); })) << "no write began";
        // Within the bound once the write is under way, whatever the disk does
        // (a safety bound, with room for a loaded machine).
        const auto limit = std::chrono::duration_cast<std::chrono::seconds>(OWNED_WRITE_END_WAIT) + 5s;
        ASSERT_TRUE(testing::wait_until([&] { return child.try_wait().has_value(); }, limit)) << "it did not end";
        const int status = *child.try_wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const Left left = left_in(folder.path());
        EXPECT_EQ(left.settings, c.settings);
        EXPECT_EQ(left.temporaries, c.temporaries);
        EXPECT_FALSE(left.late);
        if (std::string(c.name) == "after-the-end-began")
            EXPECT_NE(read_text(folder / "late-refused").find("the launcher is ending"), std::string::npos);
    }
}

}  // namespace
}  // namespace kestrune
