// The comparison the hostile-world road makes after each mode: every loss a
// file can suffer while it still parses is caught, and what the launcher
// may change (a rotated token, a verified newer mod, an added skin) is not
// taken for one.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "account_manager/account_manager.hpp"
#include "common/fs.hpp"
#include "engine/files.hpp"
#include "engine/game_files.hpp"
#include "image_fixtures/image_fixtures.hpp"
#include "launcher_files/launcher_files.hpp"
#include "skin_library/skin_library.hpp"
#include "support/temp_env.hpp"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

// Fixed account ids; the expected loss texts below quote them verbatim.
constexpr const char* FIRST_UUID = "4566e69fc90748ee8d71d7ba5aa00d20";
constexpr const char* SECOND_UUID = "069a79f444e94726a5befca90e38aaf5";

// The one pinned mod that compare_verified hands to same_managed_mod; the two ModReplaced cases
// depend on it pairing fastmod-1.0.jar with fastmod-2.0.jar as the same mod.
net::GameFilePins pins() {
    net::GameFilePins pins;
    pins.modrinth_mods = {net::ModrinthMod{"Fast Mod", "fast", "fastmod-", "fastmod-1.0.jar", "", ""}};
    return pins;
}

fs::path mods_of(const fs::path& app_data) {
    return app_data / ".kestrune" / "mods";
}

// Puts a jar into mods/ and records it as verified with the engine's own
// digest; `recorded` replaces the digest in the record when given.
void add_verified_mod(const fs::path& app_data,
                      const std::string& name,
                      const std::string& bytes,
                      std::optional<std::string> recorded = std::nullopt) {
    const fs::path mods = mods_of(app_data);
    fs::create_directories(mods);
    write_text(mods / name, bytes);
    nlohmann::json record = nlohmann::json::object();
    // An existing record is read first so that earlier entries survive; otherwise adding a second
    // mod would drop the first.
    if (fs::exists(mods / VERIFIED_FILES_RECORD))
        record = nlohmann::json::parse(read_text(mods / VERIFIED_FILES_RECORD));
    // A given `recorded` value overrides the real digest. The 128 zeros used below are the length
    // of a SHA-512 hex digest, yet they will not match the jar, so that entry reads as not
    // present.
    record[name] = "sha512:" + recorded.value_or(*file_digest_hex(mods / name, DigestKind::Sha512));
    write_text(mods / VERIFIED_FILES_RECORD, record.dump(2));
}

// Removes both the jar and its record entry; the record must already exist, since it is parsed
// unconditionally.
void forget_verified_mod(const fs::path& app_data, const std::string& name) {
    const fs::path mods = mods_of(app_data);
    fs::remove(mods / name);
    auto record = nlohmann::json::parse(read_text(mods / VERIFIED_FILES_RECORD));
    record.erase(name);
    write_text(mods / VERIFIED_FILES_RECORD, record.dump(2));
}

// What a user who played yesterday has: two accounts (the second active),
// two saved skins, settings off their defaults, a verified mod.
void fill(const fs::path& app_data) {
    ScopedEnv appdata("APPDATA", app_data.c_str());
    save_accounts({Account{FIRST_UUID, "Steve", "first-refresh-token", std::nullopt},
                   Account{SECOND_UUID, "Alex", "second-refresh-token", std::nullopt}},
                  SECOND_UUID);
    // An ASSERT inside this void helper returns only from fill, so the test checks HasFatalFailure
    // right after calling it.
    ASSERT_TRUE(add_saved_skin("Blue", png_bytes(64, 64, {40, 90, 200, 255}), false, std::string(FIRST_UUID),
                               std::string("Steve")));
    ASSERT_TRUE(add_saved_skin("Slim", png_bytes(64, 64, {200, 90, 40, 255}), true, std::nullopt, std::nullopt));
    LauncherSettings settings;
    settings.maxRam = 3072;
    settings.jvmArgs = "-XX:+UseG1GC";
    settings.accentColor = "emerald";
    settings.telemetryAsked = true;
    settings.dismissedAlerts = {"maintenance-2026"};
    save_settings(settings);
    add_verified_mod(app_data, "fastmod-1.0.jar", "fast mod 1.0");
}

// One scenario: a change applied to the copied folder, and a substring that some loss text must
// contain.
struct Case {
    const char* name;
    std::function<void(const fs::path& app_data)> change;  // runs with APPDATA at the folder
    const char* loss;                                      // nullptr: nothing is lost
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

class LostMeaning : public ::testing::TestWithParam<Case> {};

// Both folders start identical: `before` is filled and then copied into `after`. Only `after` is
// changed, so any difference comes from the case's change alone.
TEST_P(LostMeaning, IsFoundOnlyWhereMeaningWent) {
    TempDir before;
    TempDir after;
    fill(before.path());
    ASSERT_FALSE(HasFatalFailure());
    fs::copy(before.path(), after.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    {
        // APPDATA is pointed at the copy so that helpers using the launcher's own paths, such as
        // save_accounts, write there and not to the real folder.
        ScopedEnv appdata("APPDATA", after.path().c_str());
        GetParam().change(after.path());
    }

    const auto lost = lost_meaning(read_launcher_files(before.path()), read_launcher_files(after.path()), pins());

    std::string all;
    for (const auto& text : lost)
        all += text + "\n";
    // With no expected loss, the list must be empty. Otherwise it must be non-empty and contain
    // the expected text, which lets a case name just a prefix, as SkinsReset does.
    if (!GetParam().loss) {
        EXPECT_TRUE(lost.empty()) << all;
    } else {
        ASSERT_FALSE(lost.empty()) << "not caught";
        EXPECT_NE(all.find(GetParam().loss), std::string::npos) << all;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files,
    LostMeaning,
    ::testing::Values(
        // What the road must catch.
        Case{"AccountsEmptied", [](const fs::path&) { save_accounts({}, ""); },
             "accounts.properties: the account 4566e69fc90748ee8d71d7ba5aa00d20 (Steve) is gone"},
        Case{"SkinsReset", [](const fs::path&) { write_text(skin_library_index_path(), "[]"); },
             "skins.json: the saved skin"},
        Case{"SettingsBackToDefaults", [](const fs::path&) { save_settings(LauncherSettings{}); },
             "launcher.properties: the settings' values changed"},
        Case{"VerifiedRecordForgotten",
             [](const fs::path& app_data) { write_text(mods_of(app_data) / VERIFIED_FILES_RECORD, "{}"); },
             "mods/kestrune-verified.json: the entry of fastmod-1.0.jar is gone"},
        Case{"ActiveAccountSwitched",
             [](const fs::path&) {
                 // The same two accounts are saved again with only the active one changed, so the
                 // only reported difference is the switch.
                 save_accounts({Account{FIRST_UUID, "Steve", "first-refresh-token", std::nullopt},
                                Account{SECOND_UUID, "Alex", "second-refresh-token", std::nullopt}},
                               FIRST_UUID);
             },
             "the active account 069a79f444e94726a5befca90e38aaf5 became 4566e69fc90748ee8d71d7ba5aa00d20"},
        Case{"AccountTokenLost",
             [](const fs::path&) {
                 // Erasing just the token key is expected to make the loader drop the account
                 // entirely, so the loss is reported as the account being gone.
                 EXPECT_TRUE(
                     update_accounts_file([](PropertiesMap& map) { map.erase(std::string(FIRST_UUID) + ".token"); }));
             },
             "the account 4566e69fc90748ee8d71d7ba5aa00d20 (Steve) is gone"},
        Case{"ModReplacedByAnUnverifiedOne",
             [](const fs::path& app_data) {
                 // The new jar's recorded digest does not match its bytes, so it cannot count as a
                 // replacement and the old entry's loss is reported.
                 forget_verified_mod(app_data, "fastmod-1.0.jar");
                 add_verified_mod(app_data, "fastmod-2.0.jar", "fast mod 2.0", std::string(128, '0'));
             },
             "the entry of fastmod-1.0.jar is gone"},
        // What the launcher may change.
        Case{"Unchanged", [](const fs::path&) {}, nullptr},
        Case{"RefreshTokenRotated",
             [](const fs::path&) { ASSERT_TRUE(store_rotated_refresh_token(FIRST_UUID, "rotated-token")); }, nullptr},
        Case{"ModReplacedByAVerifiedNewerOne",
             [](const fs::path& app_data) {
                 // Here the new version is recorded with its real digest, so compare_verified
                 // accepts it as replacing 1.0.
                 forget_verified_mod(app_data, "fastmod-1.0.jar");
                 add_verified_mod(app_data, "fastmod-2.0.jar", "fast mod 2.0");
             },
             nullptr},
        Case{"SkinAdded",
             [](const fs::path&) {
                 // An added skin is not a loss, because compare_skins only looks for the skins
                 // that `before` held.
                 ASSERT_TRUE(
                     add_saved_skin("Red", png_bytes(64, 64, {200, 0, 0, 255}), false, std::nullopt, std::nullopt));
             },
             nullptr}),
    case_name);

}  // namespace
}  // namespace kestrune::testing
