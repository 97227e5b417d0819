#include "common/fs.hpp"

#include <gtest/gtest.h>

#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

TEST(AppDataDir, Resolution) {
    testing::TempDir tmp;
    {
        testing::ScopedEnv appdata("APPDATA", (tmp.path() / "roaming").c_str());
        EXPECT_EQ(app_data_dir("kestrune"), tmp.path() / "roaming" / ".kestrune");
        EXPECT_EQ(app_data_dir("minecraft"), tmp.path() / "roaming" / ".minecraft");
    }
    testing::ScopedEnv no_appdata("APPDATA", nullptr);
    testing::ScopedEnv home("HOME", tmp.path().c_str());
    EXPECT_EQ(app_data_dir("kestrune"), tmp.path() / ".kestrune");
    EXPECT_FALSE(fs::exists(tmp.path() / ".kestrune"));
}

TEST(EnsureDir, CreatesPrivateFoldersAndLeavesFilesAlone) {
    testing::TempDir tmp;
    fs::path deep = tmp.path() / "a" / "b" / "c";
    ensure_dir(deep);
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(fs::status(tmp.path() / "a").permissions() & fs::perms::all, fs::perms::owner_all);

    fs::path file = tmp.path() / "file";
    testing::write_text(file, "x");
    ::testing::internal::CaptureStderr();
    ensure_dir(file);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::is_regular_file(file));

    ::testing::internal::CaptureStderr();
    ensure_dir(file / "below");
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("Failed to create directory " + (file / "below").string() + ": ", 0), 0u);
}

TEST(WriteFileAtomic, ReplacesWholeFileWithMode) {
    testing::TempDir tmp;
    fs::path target = tmp.path() / "settings";
    testing::write_text(target, "old contents that are longer");
    ASSERT_TRUE(write_file_atomic(target, "new").ok());
    EXPECT_EQ(testing::read_text(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(tmp.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
    auto failed = write_file_atomic(tmp.path() / "missing" / "x", "y");
    EXPECT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("cannot create"), std::string::npos);
}

}  // namespace
}  // namespace kestrune
