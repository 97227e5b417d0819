#include "config/settings.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "config/properties.hpp"
#include "platform/autostart.hpp"
#include "support/console_capture.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

constexpr const char* kForceVar = "FORCE_ENABLE_ANIMATIONS_THIS_IS_NOT_SUPPORTED";

// A private data folder and autostart folder, and no forcing variable from
// the machine running the tests.
class SettingsTest : public ::testing::Test {
  protected:
    testing::ScopedHome home;
    testing::ScopedEnv no_force{kForceVar, nullptr};

    fs::path file() const { return home.data_dir() / "launcher.properties"; }
    void write_file(const std::string& text) const { testing::write_text(file(), text); }
    // The launcher's own entry as start on boot would write it.
    void enable_autostart() const { testing::write_text(autostart_entry_path(), "[Desktop Entry]\nExec=x\n"); }

    std::vector<std::string> keys_in_file() const {
        std::vector<std::string> keys;
        std::string text = testing::read_text(file());
        size_t pos = 0;
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            std::string line = text.substr(pos, nl - pos);
            pos = nl + 1;
            if (!line.empty() && line[0] != '#')
                keys.push_back(line.substr(0, line.find('=')));
        }
        return keys;
    }
};

TEST_F(SettingsTest, PathIsInTheDataFolder) {
    EXPECT_EQ(settings_path(), file());
    EXPECT_TRUE(fs::is_directory(home.data_dir()));
}

TEST_F(SettingsTest, NoFileGivesDefaultsAndWritesNothing) {
    enable_autostart();
    testing::ScopedEnv force(kForceVar, "true");
    EXPECT_EQ(load_settings(), LauncherSettings{});
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsTest, EmptyFileMigratesAndSavesAFullFile) {
    enable_autostart();
    testing::ScopedEnv force(kForceVar, " TRUE ");
    write_file("");
    LauncherSettings loaded = load_settings();

    LauncherSettings expected;
    expected.startOnBoot = true;
    expected.animationsForced = true;
    expected.enableAnimations = true;
    EXPECT_EQ(loaded, expected);

    auto saved = read_properties(file());
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->size(), 27u);
    EXPECT_EQ(saved->at("replaymodDefaultEnforcedV1"), "true");
    EXPECT_EQ(saved->at("startOnBoot"), "true");
}

TEST_F(SettingsTest, ValueRules) {
    using Field = std::function<std::string(const LauncherSettings&)>;
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    Field max_ram = [](auto& s) { return std::to_string(s.maxRam); };
    Field language = [](auto& s) { return s.language; };
    Field in_app = [&](auto& s) { return b(s.inAppUpdater); };
    Field animations = [&](auto& s) { return b(s.animationsForced) + "/" + b(s.enableAnimations); };
    Field alerts = [](auto& s) {
        std::string out;
        for (auto& a : s.dismissedAlerts)
            out += "[" + a + "]";
        return out;
    };
    struct Case {
        std::string lines;
        Field field;
        std::string expected;
    };
    const std::string francais =
        "Fran\xC3\xA7"
        "ais";
    const Case cases[] = {
        {"maxRam=4096MB", max_ram, "2048"},
        {"maxRam=", max_ram, "2048"},
        {"maxRam=99999999999", max_ram, "2048"},
        {"maxRam=+3072", max_ram, "3072"},
        {"maxRam=+-3072", max_ram, "2048"},
        {"maxRam=0", max_ram, "2048"},   // the JVM refuses a heap of zero
        {"maxRam=-1", max_ram, "2048"},  // ... and "-Xmx-1M"
        {"acceptedTosVersion=-1", [](auto& s) { return std::to_string(s.acceptedTosVersion); }, "-1"},
        {"acceptedPrivacyVersion=2x", [](auto& s) { return std::to_string(s.acceptedPrivacyVersion); }, "0"},
        {"betaMode=TRUE", [&](auto& s) { return b(s.betaMode); }, "false"},
        {"closeToTray=no", [&](auto& s) { return b(s.closeToTray); }, "true"},
        {"closeToTray=false", [&](auto& s) { return b(s.closeToTray); }, "false"},
        {"language=french", language, francais},
        {"language=FRANCAIS", language, francais},
        {"language=French", language, francais},
        {"language=xx\\\\u00C3\\\\u00A7yy", language, francais},
        {"language=Fran\xC3\x83\xC2\x83\xC3\x82\xC2\xA7"
         "ais",
         language, francais},  // survives the reader's repair
        {"language=fran\xC3\xA7"
         "ais",
         language,
         "fran\xC3\xA7"
         "ais"},
        {"language=Deutsch", language, "Deutsch"},
        {"language=", language, ""},
        {"experimentalAutoUpdater=false", in_app, "false"},
        {"", in_app, "true"},
        {"inAppUpdater=true\nexperimentalAutoUpdater=false", in_app, "true"},
        {"dismissedAlerts= a, ,b,a,", alerts, "[a][b][a]"},
        {"launchAction=close_launcher", [](auto& s) { return s.launchAction; }, "close_launcher"},
        {"launchAction=keep_in_background", [](auto& s) { return s.launchAction; }, "keep_in_background"},
        {"launchAction=Close_Launcher", [](auto& s) { return s.launchAction; }, "do_nothing"},
        {"enableAnimations=true", animations, "false/false"},
        {"force_enable_animations_this_is_not_supported=1", animations, "true/true"},
        {"FORCE_ENABLE_ANIMATIONS_THIS_IS_NOT_SUPPORTED=yes\nenableAnimations=true", animations, "false/false"},
        {"FORCE_ENABLE_ANIMATIONS_THIS_IS_NOT_SUPPORTED=True\nenableAnimations=TRUE", animations, "true/false"},
        {"enableReplayMod=false", [&](auto& s) { return b(s.enableReplayMod); }, "true"},  // migration
        {"replaymodDefaultEnforcedV1=no\nenableReplayMod=false", [&](auto& s) { return b(s.enableReplayMod); },
         "false"},
        {"startOnBoot=true", [&](auto& s) { return b(s.startOnBoot); }, "false"},  // never read from the file
    };
    for (const auto& c : cases) {
        write_file(c.lines + "\n");
        EXPECT_EQ(c.field(load_settings()), c.expected) << c.lines;
    }
}

TEST_F(SettingsTest, MigrationSavesOnceAndKeepsTheUsersChoiceAfterwards) {
    write_file("enableReplayMod=false\n");
    EXPECT_TRUE(load_settings().enableReplayMod);
    LauncherSettings s = load_settings();
    s.enableReplayMod = false;
    save_settings(s);
    EXPECT_FALSE(load_settings().enableReplayMod);
}

TEST_F(SettingsTest, UnforcedSaveWritesAnimationsOff) {
    LauncherSettings s;
    s.enableAnimations = true;
    save_settings(s);
    auto saved = read_properties(file());
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->size(), 26u);
    EXPECT_EQ(saved->at("enableAnimations"), "false");
    EXPECT_EQ(saved->count("FORCE_ENABLE_ANIMATIONS_THIS_IS_NOT_SUPPORTED"), 0u);
}

TEST_F(SettingsTest, ForcedSaveWritesAllEntriesInOrder) {
    LauncherSettings s;
    s.animationsForced = true;
    s.enableAnimations = false;
    save_settings(s);
    const std::vector<std::string> expected = {
        "FORCE_ENABLE_ANIMATIONS_THIS_IS_NOT_SUPPORTED",
        "accentColor",
        "acceptedPrivacyVersion",
        "acceptedTosVersion",
        "betaMode",
        "closeToTray",
        "dismissedAlerts",
        "enableAnimations",
        "enableReplayMod",
        "inAppUpdater",
        "javaPath",
        "jvmArgs",
        "language",
        "launchAction",
        "legacyUi",
        "maxRam",
        "modernSidebarCollapsed",
        "replaymodDefaultEnforcedV1",
        "showFpsCounter",
        "showRecentServers",
        "startOnBoot",
        "telemetryAsked",
        "telemetryEnabled",
        "telemetryHardware",
        "telemetryMods",
        "telemetryUsage",
        "themeMode",
    };
    EXPECT_EQ(keys_in_file(), expected);
    std::string text = testing::read_text(file());
    EXPECT_EQ(text.rfind("#Kestrune Launcher Settings\n", 0), 0u);
    EXPECT_NE(text.find("# acceptedTosVersion indicates"), std::string::npos);
    EXPECT_NE(text.find("enableAnimations=false\n"), std::string::npos);
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Once written, the force key keeps animations allowed without the variable.
    EXPECT_TRUE(load_settings().animationsForced);
}

TEST_F(SettingsTest, SavedSettingsReadBackFieldForField) {
    enable_autostart();
    testing::ScopedEnv force(kForceVar, "1");
    LauncherSettings s;
    s.javaPath = "C:\\Program Files\\Java\\jdk-25\\bin\\javaw.exe";
    s.language =
        "Fran\xC3\xA7"
        "ais";
    s.maxRam = 6144;
    s.jvmArgs = " -XX:+UseZGC -Dname=\"a b\"\n-Dx=1 ";
    s.betaMode = true;
    s.telemetryAsked = true;
    s.telemetryEnabled = false;
    s.telemetryHardware = false;
    s.telemetryUsage = false;
    s.telemetryMods = false;
    s.enableAnimations = true;
    s.animationsForced = true;
    s.accentColor = "blue";
    s.themeMode = "light";
    s.showFpsCounter = true;
    s.acceptedPrivacyVersion = 4;
    s.acceptedTosVersion = -2;
    s.dismissedAlerts = {"alert-1", "alert-2", "alert-1"};
    s.showRecentServers = false;
    s.inAppUpdater = false;
    s.legacyUi = true;
    s.modernSidebarCollapsed = true;
    s.enableReplayMod = false;
    s.closeToTray = false;
    s.startOnBoot = true;
    s.launchAction = "keep_in_background";
    save_settings(s);
    EXPECT_EQ(load_settings(), s);
}

TEST_F(SettingsTest, UnreadableFileIsKeptBesideBeforeItIsReplaced) {
    const std::string latin1 =
        "acceptedPrivacyVersion=3\ntelemetryAsked=true\nlanguage=Fran\xE7"
        "ais\n";
    write_file(latin1);
    kestrune::testing::ErrorLines error_lines;
    LauncherSettings loaded = load_settings();
    std::string err = error_lines.take();
    EXPECT_EQ(loaded, LauncherSettings{});
    EXPECT_EQ(err.rfind("Failed to load config: ", 0), 0u) << err;

    fs::path bad = home.data_dir() / "launcher.properties.bad";
    EXPECT_EQ(testing::read_text(bad), latin1);
    EXPECT_EQ(testing::read_text(file()), latin1);  // loading alone changes nothing

    save_settings(loaded);
    EXPECT_TRUE(read_properties(file()).ok());
    EXPECT_EQ(testing::read_text(bad), latin1);
}

TEST_F(SettingsTest, FolderInPlaceOfTheFile) {
    fs::create_directories(file());
    kestrune::testing::ErrorLines error_lines;
    EXPECT_EQ(load_settings(), LauncherSettings{});
    EXPECT_FALSE(fs::exists(home.data_dir() / "launcher.properties.bad"));
    save_settings(LauncherSettings{});
    std::string err = error_lines.take();
    EXPECT_EQ(err.rfind("Failed to load config: ", 0), 0u) << err;
    EXPECT_NE(err.find("Failed to save config: "), std::string::npos) << err;
}

}  // namespace
}  // namespace kestrune
