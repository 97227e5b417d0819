/*
 * Tests where the autostart entry lives, what it contains and when it counts as enabled. Each
 * fixture test runs under a scoped home, and entry() is the path the tests expect for the entry.
 * set_start_on_boot(true) writes an entry that launches the running program, and
 * set_start_on_boot(false) deletes it. The DesktopExec tests check the quoting of the Exec line
 * and the refusal of paths that are not valid UTF-8.
 */
#include "platform/autostart.hpp"

#include <gtest/gtest.h>

#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

class AutostartTest : public ::testing::Test {
  protected:
    testing::ScopedHome home;
    fs::path entry() const { return home.root() / "config" / "autostart" / "kestrune.desktop"; }
};

TEST_F(AutostartTest, OnWritesTheRunningProgramAndOffRemovesIt) {
    EXPECT_EQ(autostart_entry_path(), entry());
    EXPECT_FALSE(is_start_on_boot_enabled());
    EXPECT_TRUE(set_start_on_boot(false).ok());  // nothing to remove

    // A stale entry pointing at another program must be overwritten; the expected text below no
    // longer has the old Exec line.
    testing::write_text(entry(), "[Desktop Entry]\nExec=/old/place/kestrune\n");
    ASSERT_TRUE(set_start_on_boot(true).ok());
    EXPECT_TRUE(is_start_on_boot_enabled());
    // The Exec value is the running binary as /proc/self/exe resolves it, wrapped in double
    // quotes.
    fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(testing::read_text(entry()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Kestrune\n"
              "Exec=\"" +
                  self.string() +
                  "\"\n"
                  "Terminal=false\n"
                  "X-GNOME-Autostart-enabled=true\n");

    ASSERT_TRUE(set_start_on_boot(false).ok());
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(is_start_on_boot_enabled());
}

TEST_F(AutostartTest, EntriesTheDesktopWasToldToSkipAreOff) {
    // Hidden=true means off even with spaces around the sign and a CRLF ending, and so does
    // X-GNOME-Autostart-enabled=false; Hidden=false leaves the entry on.
    const std::pair<const char*, bool> cases[] = {
        {"[Desktop Entry]\nExec=x\n", true},
        {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=x\nHidden = true\r\n", false},
        {"[Desktop Entry]\nExec=x\nHidden=false\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
    };
    for (const auto& [text, enabled] : cases) {
        testing::write_text(entry(), text);
        EXPECT_EQ(is_start_on_boot_enabled(), enabled) << text;
    }
}

TEST_F(AutostartTest, ConfigHomeFallsBackToDotConfig) {
    // An unset, empty or relative XDG_CONFIG_HOME is ignored in favour of the home's .config
    // folder.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        testing::ScopedEnv xdg("XDG_CONFIG_HOME", value);
        EXPECT_EQ(autostart_entry_path(), home.root() / "home" / ".config" / "autostart" / "kestrune.desktop");
    }
}

TEST(DesktopExec, PathsSurviveBothEscapingLevels) {
    // There are two escaping levels. In /a"b the quote becomes \" inside the quoted string, and
    // then each backslash is doubled for the file, giving \\". A percent sign becomes %%.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/kestrune", R"("/usr/bin/kestrune")"},
        {"/opt/My Games/kestrune", R"("/opt/My Games/kestrune")"},
        {R"(/a"b)", R"("/a\\"b")"},
        {"/a$HOME", R"("/a\\$HOME")"},
        {"/a`id`", R"("/a\\`id\\`")"},
        {R"(/a\b)", R"("/a\\\\b")"},
        {"/100%/k", R"("/100%%/k")"},
        {"/a\nb", R"("/a\nb")"},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(desktop_exec_value(path), exec) << path;
}

TEST(DesktopExec, NonUtf8PathIsRefused) {
    // A lone \xE9 byte is not valid UTF-8 and is refused, while its two-byte form \xC3\xA9 is
    // accepted.
    EXPECT_FALSE(autostart_entry_text("/opt/caf\xE9/kestrune").ok());
    EXPECT_TRUE(autostart_entry_text("/opt/caf\xC3\xA9/kestrune").ok());
}

}  // namespace
}  // namespace kestrune
