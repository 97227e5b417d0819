// What the views are handed: the control closures, the styles that read the
// state, and the small value functions and list operations of the state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "ui/app/app_styles.hpp"
#include "ui/app/input_glue.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

using testing::as;

// Picks alternative M out of the message with as<M>, printing the variant index if it is another
// one, then compares the member named by the pointer-to-member with the expected value. An ASSERT
// failure returns only from this helper, so the test goes on to its next control.
template <class M, class V>
void expect_message(const AppMessage& m, V M::*field, const V& value, const char* control) {
    const M* typed = as<M>(m);
    ASSERT_TRUE(typed) << control << " gave variant " << m.index();
    EXPECT_EQ(typed->*field, value) << control;
}

TEST(InputGlue, EachControlSendsItsMessageWithTheValue) {
    // The text has surrounding spaces and non-ASCII letters, so each text control must pass it on
    // byte for byte, with no trimming or case folding.
    const std::string t = " Ünïcode text ";
    expect_message(input::java_path(t), &msg::JavaPathInput::text, t, "java path");
    expect_message(input::ram_text(t), &msg::RamInputChanged::text, t, "memory field");
    expect_message(input::jvm_args(t), &msg::JvmArgsInput::text, t, "jvm args");
    expect_message(input::chat_input(t), &msg::ChatInputChanged::text, t, "chat");
    expect_message(input::report_reason(t), &msg::ReportReasonInput::text, t, "report reason");
    expect_message(input::friend_name(t), &msg::FriendNameInput::text, t, "friend name");
    expect_message(input::skin_username(t), &msg::SkinUsernameInput::text, t, "skin player name");
    expect_message(input::rename(t), &msg::RenameInput::text, t, "rename");
    expect_message(input::server_search(t), &msg::ServerSearchInput::text, t, "server search");
    // Every toggle is checked with both values, so a control that always sends true or always
    // sends false fails.
    for (bool on : {true, false}) {
        expect_message(input::auto_updater(on), &msg::AutoUpdaterToggled::on, on, "updater");
        expect_message(input::legacy_ui(on), &msg::LegacyUiToggled::on, on, "legacy layout");
        expect_message(input::telemetry_hardware(on), &msg::TelemetryHardwareToggled::on, on, "hardware");
        expect_message(input::telemetry_usage(on), &msg::TelemetryUsageToggled::on, on, "usage");
        expect_message(input::telemetry_mods(on), &msg::TelemetryModsToggled::on, on, "mods");
        expect_message(input::export_cosmetics(on), &msg::ExportCosmeticsToggled::on, on, "export cosmetics");
        expect_message(input::export_social(on), &msg::ExportSocialToggled::on, on, "export social");
        expect_message(input::export_telemetry(on), &msg::ExportTelemetryToggled::on, on, "export telemetry");
        expect_message(input::replay_mod(on), &msg::ReplayModToggled::on, on, "replay mod");
        expect_message(input::start_on_boot(on), &msg::StartOnBootToggled::on, on, "start on boot");
        expect_message(input::close_to_tray(on), &msg::CloseToTrayToggled::on, on, "close to tray");
        expect_message(input::fps_counter(on), &msg::FpsCounterToggled::on, on, "fps counter");
        expect_message(input::recent_servers(on), &msg::RecentServersToggled::on, on, "recent servers");
    }
    // The slider value travels as a double, compared exactly.
    expect_message(input::ram_slider(8192.0), &msg::RamSliderChanged::value, 8192.0, "slider");
    expect_message(input::language(std::string("Français")), &msg::LanguageSelected::language, std::string("Français"),
                   "language");
    expect_message(input::region(t), &msg::RegionFilterChosen::region, t, "region");
    expect_message(input::version(t), &msg::VersionFilterChosen::version, t, "version");
    expect_message(input::game_mode(t), &msg::GameModeFilterChosen::mode, t, "game mode");
}

TEST(InputGlue, LaunchActionLabelBecomesTheSettingsValue) {
    // launch_action takes the two shown labels and returns a chooser: the first label maps to
    // keep_in_background, the second to close_launcher, and any other text to do_nothing.
    auto choose = input::launch_action("Garder en arrière-plan", "Fermer le launcher");
    struct Case {
        const char* label;
        const char* value;
    } cases[] = {
        {"Garder en arrière-plan", "keep_in_background"},
        {"Fermer le launcher", "close_launcher"},
        {"Ne rien faire", "do_nothing"},
        {"fermer le launcher", "do_nothing"},  // compared exactly
        {"close_launcher", "do_nothing"},      // a value is not a label
        {"", "do_nothing"},
    };
    for (const auto& c : cases)
        expect_message(choose(c.label), &msg::LaunchActionChosen::action, std::string(c.value), c.label);
}

// Compares only text colour, background, border and shadow. Any other field of ContainerStyle may
// differ without failing the checks below.
bool same(const ui::ContainerStyle& a, const ui::ContainerStyle& b) {
    return a.text_color == b.text_color && a.background == b.background && a.border == b.border && a.shadow == b.shadow;
}

// Only the exact theme string "light" picks the light card: "Light", "light " and "" all fall back
// to dark. Each case runs with animations on and off.
TEST(AppStyles, ThemeAndAnimationsFromTheSettings) {
    const auto dark = ui::surface_card_style(false);
    const auto light = ui::surface_card_style(true);
    ASSERT_FALSE(same(dark, light));
    struct Case {
        const char* theme;
        bool light;
    } themes[] = {{"light", true}, {"dark", false}, {"Light", false}, {"light ", false}, {"", false}};
    for (const auto& t : themes) {
        for (bool animations : {true, false}) {
            SCOPED_TRACE(::testing::Message() << '"' << t.theme << "\" animations " << animations);
            LauncherApp app;
            app.settings.themeMode = t.theme;
            app.settings.enableAnimations = animations;
            EXPECT_TRUE(same(app_surface_card_style(app), t.light ? light : dark));
            // The shadow comes with animations only; light comes from the theme, or from the view.
            auto themed = app_modal_card_themed_style(app);
            // The themed modal card has the default Shadow exactly when animations are off.
            EXPECT_EQ(themed.shadow == ui::Shadow{}, !animations);
            EXPECT_TRUE(same(themed, ui::modal_card_style(animations, t.light)));
            // With an explicit light flag the setting's theme is ignored, and only the animations
            // setting carries over.
            EXPECT_TRUE(same(app_modal_card_style(app, true), ui::modal_card_style(animations, true)));
            EXPECT_TRUE(same(app_modal_card_style(app, false), ui::modal_card_style(animations, false)));
        }
    }
}

TEST(StateValues, ChatTimesNamesAndTimestamps) {
    // POSIX zone "CET-1" means UTC+1 with no summer time, and tzset makes the C library read the
    // new TZ.
    testing::ScopedEnv zone("TZ", "CET-1");  // UTC+1, no summer time
    ::tzset();
    EXPECT_EQ(format_chat_time(std::nullopt), std::nullopt);
    // 18:05Z becomes 19:05 local time. In the next case 18:05+02:00 is 16:05Z, giving 17:05, and
    // fractional seconds are accepted.
    EXPECT_EQ(format_chat_time("2024-03-03T18:05:00Z"), "19:05");
    EXPECT_EQ(format_chat_time("2024-03-03T18:05:00.123456+02:00"), "17:05");
    // 23:30-01:00 is 00:30Z the next day, shown as 01:30 with the date dropped.
    EXPECT_EQ(format_chat_time("2024-03-03T23:30:00-01:00"), "01:30");
    EXPECT_EQ(format_chat_time("yesterday"), std::nullopt);
    EXPECT_EQ(format_chat_time("2024-03-03T18:05:00"), std::nullopt);  // no zone: not an instant
    // Unsets TZ and rereads it, so the checks below do not run under the fixed zone.
    testing::ScopedEnv back("TZ", nullptr);
    ::tzset();

    EXPECT_EQ(player_name_or_default(std::nullopt), "User");
    EXPECT_EQ(player_name_or_default(std::string("Alex")), "Alex");
    EXPECT_EQ(timestamp_or_now(std::string("not a date")), "not a date");
    // With no value the current time is produced, 20 characters long like 2024-03-03T18:05:00Z. It
    // must carry a zone, since format_chat_time rejects a zoneless time.
    std::string now = timestamp_or_now(std::nullopt);
    EXPECT_EQ(now.size(), 20u) << now;
    EXPECT_TRUE(format_chat_time(now));
    EXPECT_EQ(clone_optional_bytes(std::nullopt), std::nullopt);
    EXPECT_EQ(clone_optional_bytes(std::string_view("id")), "id");
}

// Lookups return the first entry with a matching key, while removals drop every entry with it.
// Here two accounts share "a", and both go.
TEST(StateValues, ListLookupsTakeTheFirstRemovalsTakeEvery) {
    LauncherApp app;
    app.accounts = {
        {"a", "first", "r", std::nullopt}, {"b", "B", "r", std::nullopt}, {"a", "second", "r", std::nullopt}};
    EXPECT_EQ(find_account(app, "a")->name, "first");
    EXPECT_EQ(find_account(app, "A"), nullptr);  // byte for byte
    remove_accounts(app, "a");
    ASSERT_EQ(app.accounts.size(), 1u);
    EXPECT_EQ(app.accounts[0].uuid, "b");

    app.chat_messages = {{"", "You", "one", std::nullopt, false},
                         {"m2", "You", "two", std::nullopt, false},
                         {"", "friend", "three", std::nullopt, false},
                         {"", "You", "four", std::nullopt, false},
                         {"m5", "You", "five", std::nullopt, false}};
    // The pending message is the newest one sent as "You" that still has an empty id. "m2" and
    // "m5" have ids and "three" is a friend's, so "four" is found. After the resize only "one"
    // qualifies, and once it is erased nothing does.
    ASSERT_TRUE(find_pending_chat_message(app));
    EXPECT_EQ(find_pending_chat_message(app)->content, "four");  // the newest unconfirmed own message
    app.chat_messages.resize(3);
    EXPECT_EQ(find_pending_chat_message(app)->content, "one");
    app.chat_messages.erase(app.chat_messages.begin());
    EXPECT_EQ(find_pending_chat_message(app), nullptr);

    // The later "f1" replaces the earlier one, so the list holds f2, f1 (with z) and f3. Removing
    // "f1" leaves two, and removing party "x" takes f3, leaving f2.
    app.friendships = {{"f1", "me", "x", "ACCEPTED"},
                       {"f2", "y", "me", "PENDING"},
                       {"f1", "me", "z", "PENDING"},
                       {"f3", "x", "me", "PENDING"}};
    (void)app.friendships.remove_id("f1");
    ASSERT_EQ(app.friendships.size(), 2u);
    (void)app.friendships.remove_party("x");
    ASSERT_EQ(app.friendships.size(), 1u);
    EXPECT_EQ(app.friendships.front().id, "f2");

    // Both "n1" alerts are removed, leaving "n2", though the lookup returns the first, "a".
    app.alerts = {GlobalAlert{"n1", "a"}, GlobalAlert{"n2", "b"}, GlobalAlert{"n1", "c"}};
    EXPECT_EQ(find_alert(app, "n1")->content, "a");
    remove_alerts(app, "n1");
    ASSERT_EQ(app.alerts.size(), 1u);
    app.saved_skins = {SavedSkinEntry{"s1", "one"}, SavedSkinEntry{"s2", "two"}, SavedSkinEntry{"s1", "again"}};
    EXPECT_EQ(find_saved_skin(app, "s1")->name, "one");
    remove_saved_skins(app, "s1");
    ASSERT_EQ(app.saved_skins.size(), 1u);
    EXPECT_EQ(app.saved_skins[0].id, "s2");
}

}  // namespace
}  // namespace kestrune
