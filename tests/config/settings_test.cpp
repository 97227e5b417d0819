/*
 * Drives the launcher's settings store through its public calls, against a private home folder.
 * load_settings and load_settings_file read launcher.properties, save_settings and store_settings
 * write it, and remember_dismissed_alert bounds the list of alert ids. The fixture plants the file
 * text, the autostart entry and the forcing variable, then checks the parsed fields, the saved
 * keys and their order, and migrations that save once. It also checks how a file that cannot be
 * read is moved aside while telemetry stays off. Each case rewrites the whole file before loading,
 * so no case depends on another.
 */
#include "config/settings.hpp"

#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "config/properties.hpp"
#include "platform/autostart.hpp"
#include "support/console_capture.hpp"
#include "support/no_writes.hpp"
#include "support/planted_files.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// The same name is read both as an environment variable and as a file key, and the cases below
// show that either one can set animationsForced.
constexpr const char* kForceVar = "FORCE_ENABLE_ANIMATIONS_THIS_IS_NOT_SUPPORTED";

// A private data folder and autostart folder, and no forcing variable from
// the machine running the tests.
class SettingsTest : public ::testing::Test {
  protected:
    testing::ScopedHome home;
    // Passing nullptr unsets the variable for the fixture's lifetime, so the test machine's
    // environment cannot force animations. A test that wants the variable pushes a second
    // ScopedEnv on top of this one.
    testing::ScopedEnv no_force{kForceVar, nullptr};

    fs::path file() const { return home.data_dir() / "launcher.properties"; }
    void write_file(const std::string& text) const { testing::write_text(file(), text); }
    // The launcher's own entry as start on boot would write it.
    void enable_autostart() const { testing::write_text(autostart_entry_path(), "[Desktop Entry]\nExec=x\n"); }

    // Splits the saved file at each newline and skips empty lines and lines starting with '#'. It
    // keeps the text before the first '=' as the key, in file order, so the order of the save can
    // be compared.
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

// Without a file, neither the autostart entry nor the forcing variable changes the result: plain
// defaults come back and no file is created.
TEST_F(SettingsTest, NoFileGivesDefaultsAndWritesNothing) {
    enable_autostart();
    testing::ScopedEnv force(kForceVar, "true");
    EXPECT_EQ(load_settings(), LauncherSettings{});
    EXPECT_FALSE(fs::exists(file()));
}

// An empty file counts as one to migrate. The variable, here with blanks and in upper case, still
// forces animations and turns them on, and startOnBoot follows the autostart entry. The migration
// then writes all 27 keys, with the replay marker set to true.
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

// Each case writes its lines as the whole file, loads it, and compares one field rendered as text.
// A bool prints as true or false, and several fields are joined with '/'.
TEST_F(SettingsTest, ValueRules) {
    using Field = std::function<std::string(const LauncherSettings&)>;
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    // maxRam takes only a whole number above zero, with at most one leading '+': 4096MB, an empty
    // value, 99999999999, +-3072, 0 and -1 all give the default 2048, while +3072 gives 3072.
    Field max_ram = [](auto& s) { return std::to_string(s.maxRam); };
    // Every recognised alias (french in three casings, an escaped form, and the doubly encoded
    // one) becomes the francais spelling. The lower-case spelling, Deutsch and an empty value pass
    // through unchanged.
    Field language = [](auto& s) { return s.language; };
    // inAppUpdater falls back to the experimentalAutoUpdater key only when inAppUpdater itself is
    // absent. With neither key present, it is true.
    Field in_app = [&](auto& s) { return b(s.inAppUpdater); };
    Field consent = [&](auto& s) {
        return b(s.telemetryEnabled) + "/" + b(s.telemetryHardware) + "/" + b(s.telemetryUsage) + "/" +
               b(s.telemetryMods);
    };
    // enableAnimations alone stays off. The force key, matched here in any case, takes 1 or True
    // but not yes. Once forced, animations are on when enableAnimations is absent, and off unless
    // it is written exactly as true.
    Field animations = [&](auto& s) { return b(s.animationsForced) + "/" + b(s.enableAnimations); };
    // Brackets each id, so " a, ,b,a," giving [a][b][a] shows that items are trimmed, empty items
    // are dropped and a repeated id is kept.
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
    // acceptedTosVersion keeps -1, while acceptedPrivacyVersion=2x gives 0. betaMode needs exactly
    // true, and closeToTray keeps its default true for no. launchAction keeps only an exact known
    // value and otherwise becomes do_nothing. Without the replay marker, enableReplayMod=false is
    // turned back to true; once the marker key is in the file, here even with the value no, the
    // false stands. startOnBoot comes from the autostart entry, never from the file.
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
        // A telemetry switch is consent only as exactly "true": anything else
        // typed there is a refusal, never the default.
        {"", consent, "true/true/true/true"},
        {"telemetryEnabled=true\ntelemetryHardware=true\ntelemetryUsage=true\ntelemetryMods=true", consent,
         "true/true/true/true"},
        {"telemetryEnabled=False", consent, "false/true/true/true"},
        {"telemetryEnabled=no", consent, "false/true/true/true"},
        {"telemetryEnabled=", consent, "false/true/true/true"},
        {"telemetryHardware=0\ntelemetryUsage=off\ntelemetryMods=TRUE", consent, "true/false/false/false"},
    };
    // The trailing newline ends the last line. The << c.lines names the failing case in the
    // output.
    for (const auto& c : cases) {
        write_file(c.lines + "\n");
        EXPECT_EQ(c.field(load_settings()), c.expected) << c.lines;
    }
}

// The first load migrates replay back on and saves the marker, so the user's later false survives
// the next load.
TEST_F(SettingsTest, MigrationSavesOnceAndKeepsTheUsersChoiceAfterwards) {
    write_file("enableReplayMod=false\n");
    EXPECT_TRUE(load_settings().enableReplayMod);
    LauncherSettings s = load_settings();
    s.enableReplayMod = false;
    save_settings(s);
    EXPECT_FALSE(load_settings().enableReplayMod);
}

// Without forcing, a save writes enableAnimations=false even though the field is true, and leaves
// out the force key, giving 26 entries instead of 27.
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

// Entries come out sorted byte by byte, so the upper-case force key comes first.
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
    // The saved file is readable and writable by its owner only.
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Once written, the force key keeps animations allowed without the variable.
    EXPECT_TRUE(load_settings().animationsForced);
}

// The values include backslashes, the francais spelling, quotes and a newline in jvmArgs, a
// negative ToS version and a repeated alert id, and each must come back unchanged.
TEST_F(SettingsTest, SavedSettingsReadBackFieldForField) {
    enable_autostart();
    // With the variable set and the autostart entry present, the loaded animationsForced and
    // startOnBoot can equal the saved true values.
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

// What the user set, in a file the reader would take if it were not spoiled.
const std::string USERS_SETTINGS =
    "language=Fran\xC3\xA7"
    "ais\nthemeMode=light\nmaxRam=6144\nacceptedPrivacyVersion=7\ncloseToTray=false\ntelemetryEnabled=false\n";

// Whatever stands at the name and cannot be read is moved aside whole, never
// read again under the bound that refused it, and never written over: the
// start uses the defaults with telemetry off (the file may have held a
// refusal), and the save writes a new file at the free name. What is put
// there later is moved aside by the save in turn, beside the first copy.
TEST_F(SettingsTest, WhatCannotBeReadIsMovedAsideWholeAndTelemetryStaysOff) {
    // planted_cases supplies other forms a file can fail to be read in. Two text cases are added
    // here.
    std::vector<testing::UnreadableCase> cases = testing::planted_cases();
    // A 5 MiB alert id dismissed by an older version made files like this one.
    const std::string over_the_bound =
        USERS_SETTINGS + "dismissedAlerts=" + std::string(PROPERTIES_MAX_BYTES, 'x') + "\n";
    const std::string latin1 =
        "acceptedPrivacyVersion=3\ntelemetryEnabled=false\nlanguage=Fran\xE7"
        "ais\n";
    // Pointer identity picks each label. The lambdas capture pointers to the two strings, which
    // outlive the loop.
    for (const std::string* text : {&over_the_bound, &latin1})
        cases.push_back({text == &latin1 ? "Latin-1 text" : "the user's settings a line over the bound",
                         [text](const fs::path& at) { testing::write_text(at, *text); },
                         [text](const fs::path& at) { return testing::read_text(at) == *text; }});

    // The expected result is all defaults except telemetry, which is refused.
    LauncherSettings refused_nothing;
    refused_nothing.telemetryEnabled = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own home, so the copies moved aside are counted per case.
        testing::ScopedHome own;
        const fs::path path = own.data_dir() / "launcher.properties";
        c.plant(path);
        kestrune::testing::ErrorLines error_lines;
        SettingsLoad load = load_settings_file();
        EXPECT_EQ(error_lines.take().rfind("Failed to load config: ", 0), 0u);
        EXPECT_EQ(load.settings, refused_nothing);
        ASSERT_TRUE(load.unreadable);
        // When no copy could be kept, not_kept explains why.
        ASSERT_TRUE(load.unreadable->kept) << load.unreadable->not_kept;
        const fs::path kept = *load.unreadable->kept;
        // The copy stays in the data folder, and kept_whole confirms its bytes or state are
        // unchanged.
        EXPECT_EQ(kept.parent_path(), own.data_dir());
        EXPECT_TRUE(c.kept_whole(kept));
        // The refusal is written at once: the next start finds it.
        EXPECT_TRUE(load.saved.ok()) << load.saved.error();
        EXPECT_EQ(read_properties(path).value().at("telemetryEnabled"), "false");
        EXPECT_FALSE(load_settings().telemetryEnabled);

        // The same unreadable content planted again at the name is moved aside by store_settings
        // too, so two whole copies then stand beside the new file.
        fs::remove(path);
        c.plant(path);
        ASSERT_TRUE(store_settings(load.settings).ok());
        EXPECT_TRUE(read_properties(path).ok());
        const std::vector<fs::path> copies = testing::kept_aside(own.data_dir(), "launcher.properties");
        ASSERT_EQ(copies.size(), 2u);
        for (const auto& copy : copies)
            EXPECT_TRUE(c.kept_whole(copy)) << copy;
    }
}

// When the new file cannot be written (a full disk), the name stays empty;
// the copy kept aside still stands for the refusal at every later start,
// until a start with room writes it down.
TEST_F(SettingsTest, ARefusalKeptAsideSurvivesAFullDisk) {
    // The byte after caf is not valid UTF-8, which makes the file unreadable.
    write_file("# caf\xE9\ntelemetryEnabled=false\n");
    SettingsLoad first;
    {
        kestrune::testing::ErrorLines error_lines;
        testing::NoWrites full_disk;
        first = load_settings_file();
    }
    ASSERT_TRUE(first.unreadable && first.unreadable->kept);
    // NoWrites stops the save, so the name is left empty.
    EXPECT_FALSE(first.saved);
    EXPECT_FALSE(first.settings.telemetryEnabled);
    EXPECT_FALSE(fs::exists(file()));

    SettingsLoad second;
    {
        kestrune::testing::ErrorLines error_lines;
        testing::NoWrites full_disk;
        second = load_settings_file();
    }
    // With nothing at the name, there is nothing to move aside. Telemetry stays off because the
    // copy kept aside still stands for the refusal.
    EXPECT_FALSE(second.unreadable);
    EXPECT_FALSE(second.saved);
    EXPECT_FALSE(second.settings.telemetryEnabled);

    // Writes are allowed again: the refusal is saved, and no second copy is made.
    SettingsLoad third = load_settings_file();
    EXPECT_TRUE(third.saved.ok()) << third.saved.error();
    EXPECT_FALSE(third.settings.telemetryEnabled);
    EXPECT_EQ(read_properties(file()).value().at("telemetryEnabled"), "false");
    EXPECT_FALSE(load_settings().telemetryEnabled);
    EXPECT_EQ(testing::kept_aside(home.data_dir(), "launcher.properties").size(), 1u);
}

// Root reads any file whatever its mode: the case can only be made by
// another user.
TEST_F(SettingsTest, FileWithoutPermissionIsMovedAside) {
    // Running as root skips the test, since root would read the file anyway.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a file of mode 000";
    write_file(USERS_SETTINGS);
    fs::permissions(file(), fs::perms::none);
    kestrune::testing::ErrorLines error_lines;
    SettingsLoad load = load_settings_file();
    EXPECT_FALSE(load.settings.telemetryEnabled);
    ASSERT_TRUE(load.unreadable && load.unreadable->kept);
    // The copy keeps mode none, so read permission is given back before comparing its text.
    fs::permissions(*load.unreadable->kept, fs::perms::owner_read);
    EXPECT_EQ(testing::read_text(*load.unreadable->kept), USERS_SETTINGS);
}

// A save that cannot be written (a full disk) says so and leaves the file
// as it was.
TEST_F(SettingsTest, FailedSaveIsGivenBackAndChangesNothing) {
    write_file(USERS_SETTINGS);
    LauncherSettings settings = load_settings();
    const std::string before = testing::read_text(file());
    settings.language = "English";
    Status saved;
    {
        kestrune::testing::ErrorLines error_lines;
        testing::NoWrites full_disk;
        saved = store_settings(settings);
    }
    ASSERT_FALSE(saved);
    // The error names the data folder, and the file keeps its earlier bytes.
    EXPECT_NE(saved.error().find(home.data_dir().string()), std::string::npos) << saved.error();
    EXPECT_EQ(testing::read_text(file()), before);
}

// Dismissed alerts keep the file small: an id too long to be an alert's is
// never stored, and only the newest ids are kept, whether they come from the
// window or from a file.
TEST_F(SettingsTest, DismissedAlertsStayBounded) {
    // An id exactly DISMISSED_ALERT_ID_MAX_BYTES long is accepted. A repeat of it, one byte more,
    // 5 MiB and an empty id are each refused and return false.
    LauncherSettings s;
    const std::string longest(DISMISSED_ALERT_ID_MAX_BYTES, 'a');
    EXPECT_TRUE(remember_dismissed_alert(s, longest));
    EXPECT_FALSE(remember_dismissed_alert(s, longest));
    EXPECT_FALSE(remember_dismissed_alert(s, longest + "a"));
    EXPECT_FALSE(remember_dismissed_alert(s, std::string(5 << 20, 'z')));
    EXPECT_FALSE(remember_dismissed_alert(s, ""));
    for (std::size_t i = 0; i < DISMISSED_ALERTS_KEPT; ++i)
        EXPECT_TRUE(remember_dismissed_alert(s, "alert-" + std::to_string(i)));
    ASSERT_EQ(s.dismissedAlerts.size(), DISMISSED_ALERTS_KEPT);
    // Adding DISMISSED_ALERTS_KEPT new ids pushes out the oldest one, the long id.
    EXPECT_EQ(s.dismissedAlerts.front(), "alert-0");  // the long one was the oldest
    EXPECT_EQ(s.dismissedAlerts.back(), "alert-" + std::to_string(DISMISSED_ALERTS_KEPT - 1));

    // A 64 KiB id is dropped on load. Of the DISMISSED_ALERTS_KEPT + 10 ids that follow, the ten
    // oldest fall out, so the first one kept is id-10.
    std::string ids = std::string(64 << 10, 'b') + ",";
    for (std::size_t i = 0; i < DISMISSED_ALERTS_KEPT + 10; ++i)
        ids += "id-" + std::to_string(i) + ",";
    write_file("dismissedAlerts=" + ids + "\n");
    LauncherSettings loaded = load_settings();
    ASSERT_EQ(loaded.dismissedAlerts.size(), DISMISSED_ALERTS_KEPT);
    EXPECT_EQ(loaded.dismissedAlerts.front(), "id-10");
    ASSERT_TRUE(store_settings(s).ok());
    // With the list at its bound, the whole file stays under 16 KiB.
    EXPECT_LT(fs::file_size(file()), 16u << 10);
}

}  // namespace
}  // namespace kestrune
