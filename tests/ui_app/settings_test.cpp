// The settings page through update_app: which messages change the working
// settings and save them, the edit buffers, the memory value, the save,
// privacy (telemetry, the export, policy versions) and the Java picker.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/properties.hpp"
#include "support/console_capture.hpp"
#include "support/no_writes.hpp"
#include "ui/style/theme.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

using testing::AppFixture;
using testing::as;
using Names = std::vector<std::string>;

// The jobs run synchronously in task order and their messages are collected; feeding them back to
// update_app is left to the caller.
std::vector<AppMessage> run_jobs(const Task& task) {
    std::vector<AppMessage> out;
    for (const auto& job : task.jobs())
        out.push_back(job.run());
    return out;
}

TEST(Settings, EachMessageItsFieldAndWhetherItSaves) {
    struct Case {
        // A fresh fixture per case keeps settings_saves counting only this one message.
        const char* name;
        AppMessage message;
        std::function<bool(const LauncherApp&)> changed;
        bool saves;
    };
    // Buffered edits (language, Java path, JVM arguments, updater, legacy layout) change only
    // their working field, and settings stay as they were until SaveSettings. Switches such as
    // telemetry, ReplayMod, recent servers, tray, launch action and sidebar write settings and
    // save once. Tabs, sections, channel and export state save nothing.
    const Case cases[] = {
        {"language waits for the save", msg::LanguageSelected{"Français"},
         [](const LauncherApp& a) { return a.language_choice == "Français" && a.settings.language == "English"; },
         false},
        {"Java path waits", msg::JavaPathInput{"/opt/java"},
         [](const LauncherApp& a) { return a.java_path_input == "/opt/java" && a.settings.javaPath.empty(); }, false},
        {"JVM arguments wait", msg::JvmArgsInput{"-Xss2m"},
         [](const LauncherApp& a) { return a.jvm_args_input == "-Xss2m"; }, false},
        {"updater switch waits", msg::AutoUpdaterToggled{false},
         [](const LauncherApp& a) { return !a.pending_updater && a.settings.inAppUpdater; }, false},
        {"legacy layout waits", msg::LegacyUiToggled{true},
         [](const LauncherApp& a) { return a.pending_legacy_ui && !a.settings.legacyUi; }, false},
        {"hardware telemetry", msg::TelemetryHardwareToggled{false},
         [](const LauncherApp& a) { return !a.settings.telemetryHardware; }, true},
        {"usage telemetry", msg::TelemetryUsageToggled{false},
         [](const LauncherApp& a) { return !a.settings.telemetryUsage; }, true},
        {"mods telemetry", msg::TelemetryModsToggled{false},
         [](const LauncherApp& a) { return !a.settings.telemetryMods; }, true},
        {"ReplayMod", msg::ReplayModToggled{false}, [](const LauncherApp& a) { return !a.settings.enableReplayMod; },
         true},
        {"ReplayMod info", msg::ReplayModInfoToggled{true}, [](const LauncherApp& a) { return a.replaymod_info_open; },
         false},
        {"recent servers", msg::RecentServersToggled{false},
         [](const LauncherApp& a) { return !a.settings.showRecentServers; }, true},
        {"close to tray", msg::CloseToTrayToggled{false}, [](const LauncherApp& a) { return !a.settings.closeToTray; },
         true},
        {"launch action at once", msg::LaunchActionChosen{"close_launcher"},
         [](const LauncherApp& a) {
             return a.settings.launchAction == "close_launcher" && a.launch_action_choice == "close_launcher";
         },
         true},
        {"sidebar", msg::ToggleSidebarCollapsed{},
         [](const LauncherApp& a) { return a.settings.modernSidebarCollapsed; }, true},
        {"settings tab", msg::SettingsTabSelected{3}, [](const LauncherApp& a) { return a.settings_tab == 3; }, false},
        {"general section", msg::SettingsSectionSelected{2},
         [](const LauncherApp& a) { return a.settings_section == 2; }, false},
        {"channel", msg::ChannelSelected{ReleaseChannel::Beta},
         [](const LauncherApp& a) { return a.channel == ReleaseChannel::Beta; }, false},
        {"export options", msg::ExportSocialToggled{false}, [](const LauncherApp& a) { return !a.export_social; },
         false},
        {"export result", msg::ExportFinished{std::string("Service Unavailable")},
         [](const LauncherApp& a) { return a.export_result == "Service Unavailable"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        LauncherApp app = f.app();
        // The fresh app must fail the predicate first; otherwise a case could pass without the
        // message doing anything.
        EXPECT_FALSE(c.changed(app));
        // Each of these handlers returns an empty Task, with no jobs or actions.
        EXPECT_TRUE(update_app(app, c.message).empty());
        EXPECT_TRUE(c.changed(app));
        EXPECT_EQ(f.log->settings_saves, c.saves ? 1 : 0);
    }
}

// Every handler that saves the settings says in the window when the file
// could not be written (a full disk), and why; the next save that goes
// through ends the notice.
TEST(Settings, FailedSavesAreSaidInTheWindow) {
    // Each of these handlers writes the settings file, so each must leave a notice when the write
    // fails.
    const std::pair<const char*, AppMessage> saves[] = {
        {"the page's save", msg::SaveSettings{}},
        {"a switch", msg::CloseToTrayToggled{false}},
        {"telemetry withdrawn", msg::TelemetryConsentWithdrawn{}},
        {"a policy accepted", msg::AcceptPrivacy{}},
        {"an accent", msg::AccentChosen{"cyan"}},
        {"an alert dismissed", msg::DismissAlertPressed{"a1"}},
    };
    for (const auto& [name, message] : saves) {
        SCOPED_TRACE(name);
        AppFixture f;
        LauncherApp app = f.app();
        // The alert "a1" and privacy version 3 give DismissAlertPressed and AcceptPrivacy
        // something to act on, so they reach their save.
        app.alerts = {GlobalAlert{"a1", "x"}};
        app.latest_privacy_version = 3;
        {
            // Both guards end with this block, so writes fail only for the one update inside it.
            kestrune::testing::ErrorLines error_lines;
            testing::NoWrites full_disk;
            update_app(app, message);
        }
        // Exactly one notice is left, and its detail names the file that could not be written.
        ASSERT_EQ(app.file_notices.size(), 1u);
        EXPECT_EQ(app.file_notices[0].kind, FileNoticeKind::SettingsNotSaved);
        EXPECT_NE(app.file_notices[0].detail.find("launcher.properties"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(settings_path()));

        // This save goes through: the notice disappears and the file reads back.
        update_app(app, msg::FpsCounterToggled{true});
        EXPECT_TRUE(app.file_notices.empty());
        EXPECT_TRUE(read_properties(settings_path()).ok());
        // AccentChosen changes process-wide accent state, so it is reset before the next case or
        // test runs.
        ui::set_accent_color("");
    }
}

// A notice about a file that could not be read at start stops saying what
// no longer stands once the window's state is saved: the defaults are no
// longer what is in use (or a sign-in is kept), and a file said to block
// every save did not.
TEST(Settings, NoticesAboutUnreadableFilesFollowTheSavesThatGoThrough) {
    const std::string kept = "/home/steve/.kestrune/launcher.properties.unreadable-4242-0";
    AppFixture f;
    LauncherApp app = f.app();
    // Two notices are present at start: one for the settings file, with kept as its detail, and
    // one for the accounts file.
    app.file_notices = {{FileNoticeKind::SettingsUnreadable, kept, true},
                        {FileNoticeKind::AccountsUnreadable, "Permission denied", false}};
    {
        kestrune::testing::ErrorLines error_lines;
        testing::NoWrites full_disk;
        update_app(app, msg::SaveSettings{});
    }
    // The failed save only adds a SettingsNotSaved notice next to the two; neither is marked saved
    // since.
    ASSERT_EQ(app.file_notices.size(), 3u);
    EXPECT_FALSE(app.file_notices[0].saved_since) << "a save that failed changed nothing";

    update_app(app, msg::SaveSettings{});
    ASSERT_EQ(app.file_notices.size(), 2u);
    // A successful save removes the failure notice and sets the fourth field, saved_since, on the
    // settings notice.
    EXPECT_EQ(app.file_notices[0], (FileNotice{FileNoticeKind::SettingsUnreadable, kept, true, true}));
    EXPECT_EQ(app.file_notices[1].kind, FileNoticeKind::AccountsUnreadable);

    // An accounts save with no error removes the accounts notice whose third field is false. The
    // one pushed next, with true, stays and is only marked saved after a SignIn save.
    note_accounts_save(app, {}, AccountsSave::List);
    ASSERT_EQ(app.file_notices.size(), 1u) << "the accounts file no longer blocks a save";
    app.file_notices.push_back({FileNoticeKind::AccountsUnreadable, kept, true});
    note_accounts_save(app, {}, AccountsSave::List);
    EXPECT_FALSE(app.file_notices[1].saved_since) << "a switch is no sign-in";
    note_accounts_save(app, {}, AccountsSave::SignIn);
    EXPECT_TRUE(app.file_notices[1].saved_since);
}

// An alert id of megabytes (staff may send one) is never stored: the
// settings file stays small enough to be read at the next start.
TEST(Settings, ADismissedAlertNeverGrowsTheFile) {
    AppFixture f;
    LauncherApp app = f.app();
    // 5 << 20 is 5,242,880 characters.
    const std::string huge(5 << 20, 'x');
    app.alerts = {GlobalAlert{huge, "x"}, GlobalAlert{"a1", "y"}};
    // The huge alert leaves the window, but its id is not stored and nothing is saved.
    update_app(app, msg::DismissAlertPressed{huge});
    EXPECT_EQ(app.alerts.size(), 1u);
    EXPECT_TRUE(app.settings.dismissedAlerts.empty());
    EXPECT_EQ(f.log->settings_saves, 0);
    update_app(app, msg::DismissAlertPressed{"a1"});
    // After "a1" is dismissed, the file stays under 16 << 10, or 16,384, bytes and reloads holding
    // only "a1".
    EXPECT_LT(std::filesystem::file_size(settings_path()), 16u << 10);
    EXPECT_EQ(load_settings().dismissedAlerts, std::vector<std::string>{"a1"});
}

TEST(Settings, AFailedExportComesBackToSayWhy) {
    AppFixture f;
    LauncherApp app = f.app();
    // The first field of this AuthResult goes to the export body as "uuid" and the third as
    // "token".
    app.session = AuthResult{"u1", "Alex", "acc", "r"};
    update_app(app, msg::OpenExportModal{});
    // ExportData closes the modal and queues one "export" job.
    EXPECT_EQ(update_app(app, msg::ExportData{}).job_names(), Names{"export"});
    EXPECT_FALSE(app.export_modal_open);
    // Saved, or the save dialog cancelled: nothing to say.
    update_app(app, msg::ExportFinished{std::nullopt});
    EXPECT_FALSE(app.export_modal_open);
    // A message text reopens the modal to show it; nullopt leaves it closed.
    update_app(app, msg::ExportFinished{std::string("Service Unavailable")});
    EXPECT_TRUE(app.export_modal_open);
    EXPECT_EQ(app.export_result, "Service Unavailable");
}

TEST(Settings, SwitchesWithEffects) {
    AppFixture f;
    LauncherApp app = f.app();
    update_app(app, msg::StartOnBootToggled{true});
    EXPECT_TRUE(app.settings.startOnBoot);
    EXPECT_EQ(f.log->start_on_boot, std::vector<bool>{true});

    update_app(app, msg::AccentChosen{"purple"});
    EXPECT_EQ(app.settings.accentColor, "purple");
    EXPECT_EQ(ui::current_accent_color(), ui::accent_color_by_name("purple"));
    ui::set_accent_color("pink");

    // Stale counter values and a clock moved 5 s on show that the toggle zeroes both counters and
    // stamps last_frame_instant with the fixture's current time.
    app.fps_value = 57;
    app.frame_count = 9;
    f.log->now += std::chrono::seconds(5);
    update_app(app, msg::FpsCounterToggled{true});
    EXPECT_TRUE(app.fps_counter_on && app.settings.showFpsCounter);
    EXPECT_EQ(app.fps_value, 0u);
    EXPECT_EQ(app.frame_count, 0u);
    EXPECT_EQ(app.last_frame_instant, f.log->now);
    // Three saves so far: start on boot, the accent and the FPS counter.
    EXPECT_EQ(f.log->settings_saves, 3);

    // Withdrawing consent: the delete request only with a session.
    update_app(app, msg::TelemetryConsentWithdrawn{});
    EXPECT_FALSE(app.settings.telemetryEnabled);
    EXPECT_TRUE(f.log->telemetry_deletes.empty());
    app.session = AuthResult{"u1", "Alex", "acc", "r"};
    update_app(app, msg::TelemetryConsentWithdrawn{});
    // Only this second withdrawal, made with a session, sends a delete, and it carries the
    // session's first field.
    EXPECT_EQ(f.log->telemetry_deletes, Names{"u1"});
}

TEST(Settings, MemoryValue) {
    using Limits = std::numeric_limits<std::int32_t>;
    struct Slider {
        double value;
        std::int32_t pending;
    } sliders[] = {
        {8192.0, 8192}, {4095.9, 4095}, {-1.5, -1}, {std::nan(""), 0}, {1e12, Limits::max()}, {-1e12, Limits::min()},
    };
    AppFixture f;
    LauncherApp app = f.app();
    for (const auto& s : sliders) {
        update_app(app, msg::RamSliderChanged{s.value});
        EXPECT_EQ(app.pending_ram_mb, s.pending) << s.value;
        EXPECT_EQ(app.ram_input, std::to_string(s.pending));
    }

    struct Typed {
        const char* text;
        std::int32_t pending;  // 777: kept from before
    } typed[] = {
        {"4096", 4096}, {"+12", 12},  {"-1", -1},          {"512", 512},         {"-2147483648", Limits::min()},
        {"4096 ", 777}, {" 1", 777},  {"2147483648", 777}, {"99999999999", 777}, {"", 777},
        {"+", 777},     {"+-3", 777}, {"12a", 777},
    };
    for (const auto& t : typed) {
        app.pending_ram_mb = 777;
        update_app(app, msg::RamInputChanged{t.text});
        EXPECT_EQ(app.pending_ram_mb, t.pending) << '"' << t.text << '"';
        EXPECT_EQ(app.ram_input, t.text);
    }

    // Whatever the box accepted is saved unchanged; the loader then reads a
    // value the JVM would refuse as the default.
    update_app(app, msg::RamInputChanged{"-1"});
    update_app(app, msg::SaveSettings{});
    EXPECT_EQ(app.settings.maxRam, -1);
    // -1 is saved as -1, but load_settings reads it back as 2048.
    EXPECT_EQ(load_settings().maxRam, 2048);
}

TEST(Settings, BuffersOpenCancelAndSave) {
    AppFixture f;
    LauncherApp app = f.app();
    app.settings.enableAnimations = true;
    app.servers_open = app.social_open = true;
    // Servers, social and a report target are set so the checks after OpenSettings can show they
    // close.
    app.report = ReportTarget{};

    update_app(app, msg::OpenSettings{});
    EXPECT_TRUE(app.settings_open);
    EXPECT_FALSE(app.servers_open || app.social_open || app.report);
    // pending_animations is copied from settings each time the page opens.
    EXPECT_TRUE(app.pending_animations);  // refreshed on opening

    // Edits survive leaving by another page and coming back...
    update_app(app, msg::JavaPathInput{"/opt/jdk/bin/java"});
    update_app(app, msg::RamInputChanged{"3072"});
    update_app(app, msg::SettingsTabSelected{2});
    update_app(app, msg::ToggleServers{});
    update_app(app, msg::OpenSettings{});
    EXPECT_EQ(app.java_path_input, "/opt/jdk/bin/java");
    EXPECT_EQ(app.ram_input, "3072");
    // Leaving through the servers panel keeps the typed buffers but not the tab, which reopens at
    // 0.
    EXPECT_EQ(app.settings_tab, 0);

    // ...and not the way home.
    update_app(app, msg::GoHome{});
    EXPECT_FALSE(app.settings_open);
    EXPECT_EQ(app.java_path_input, "");
    // GoHome discards the buffers: the Java path is emptied and the memory returns to
    // DEFAULT_MAX_RAM.
    EXPECT_EQ(app.pending_ram_mb, DEFAULT_MAX_RAM);
    EXPECT_EQ(app.ram_input, std::to_string(DEFAULT_MAX_RAM));

    // Saving writes every buffer; animations stay on only while forced.
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced);
        // pending_animations is true in both passes, yet the saved enableAnimations equals
        // animationsForced.
        app.settings.animationsForced = forced;
        update_app(app, msg::OpenSettings{});
        update_app(app, msg::JavaPathInput{"/opt/java"});
        update_app(app, msg::LanguageSelected{"Français"});
        update_app(app, msg::RamInputChanged{"4096"});
        update_app(app, msg::AutoUpdaterToggled{false});
        app.pending_animations = true;
        update_app(app, msg::SaveSettings{});
        EXPECT_FALSE(app.settings_open);
        LauncherSettings saved = load_settings();
        EXPECT_EQ(saved.javaPath, "/opt/java");
        EXPECT_EQ(saved.language, "Français");
        EXPECT_EQ(saved.maxRam, 4096);
        EXPECT_FALSE(saved.inAppUpdater);
        EXPECT_EQ(app.settings.enableAnimations, forced);
        // The raw property text is checked as well as the loaded value.
        EXPECT_EQ(read_properties(settings_path())->at("enableAnimations"), forced ? "true" : "false");
    }
}

TEST(Settings, PolicyVersions) {
    struct Case {
        const char* name;
        Result<std::int32_t> latest;
        bool modal;
    };
    const Case cases[] = {
        {"equal", std::int32_t{2}, false},
        {"newer", std::int32_t{3}, true},
        {"older", std::int32_t{1}, false},
        {"error", make_error("Invalid format"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        LauncherApp app = f.app();
        // Both accepted versions are 2, so only a latest of 3 opens the modals; equal, older or a
        // failed load do not.
        app.settings.acceptedPrivacyVersion = app.settings.acceptedTosVersion = 2;
        update_app(app, msg::PrivacyVersionLoaded{c.latest});
        update_app(app, msg::TosVersionLoaded{c.latest});
        EXPECT_EQ(app.privacy_modal_open, c.modal);
        EXPECT_EQ(app.tos_modal_open, c.modal);
        if (!c.modal)
            continue;
        update_app(app, msg::AcceptPrivacy{});
        update_app(app, msg::AcceptTos{});
        EXPECT_FALSE(app.privacy_modal_open || app.tos_modal_open);
        LauncherSettings saved = load_settings();
        // Accepting stores the latest version seen, 3, not the old 2.
        EXPECT_EQ(saved.acceptedPrivacyVersion, 3);
        EXPECT_EQ(saved.acceptedTosVersion, 3);
    }
}

TEST(Settings, ExportNeedsASession) {
    fakes::FakeServer api;
    api.on("POST", "/api/export-data", fakes::Reply::json(R"({"a":1})"));
    net::Endpoints endpoints = fakes::nowhere_endpoints();
    endpoints.kestrune_api = api.origin();
    AppFixture f;
    LauncherApp app = f.start({"kestrune"}, 8ULL << 30, endpoints).first;

    update_app(app, msg::OpenExportModal{});
    // Without a session nothing is queued, the modal closes and no request reaches the API.
    EXPECT_TRUE(update_app(app, msg::ExportData{}).empty());
    EXPECT_FALSE(app.export_modal_open);
    EXPECT_EQ(api.count("/api/export-data"), 0u);

    app.session = AuthResult{"u1", "Alex", "acc", "r"};
    update_app(app, msg::OpenExportModal{});
    update_app(app, msg::ExportTelemetryToggled{false});
    const auto target = f.home.root() / "export.json";
    // The queued answer is what the save dialog returns, so the export is written to target.
    f.log->dialog_answers.push_back(std::optional<std::filesystem::path>(target));
    auto answers = run_jobs(update_app(app, msg::ExportData{}));
    ASSERT_EQ(answers.size(), 1u);
    update_app(app, answers[0]);
    EXPECT_FALSE(app.export_result);
    // The file holds the reply pretty-printed with two-space indents. The body carries the
    // options, with telemetry false from the toggle, plus the session's token and uuid.
    EXPECT_EQ(testing::read_text(target), "{\n  \"a\": 1\n}");
    EXPECT_EQ(api.requests_to("/api/export-data")[0].body,
              R"({"options":{"cosmetics":true,"social":true,"telemetry":false},"token":"acc","uuid":"u1"})");

    // A failed export reports the translated text; opening again clears it.
    api.on("POST", "/api/export-data", fakes::Reply::json("{}", 500));
    answers = run_jobs(update_app(app, msg::ExportData{}));
    update_app(app, answers.at(0));
    // A 500 reply yields the translated text "Service Unavailable"; reopening the modal clears it.
    EXPECT_EQ(app.export_result, "Service Unavailable");
    update_app(app, msg::OpenExportModal{});
    EXPECT_FALSE(app.export_result);
}

TEST(Settings, JavaPickerShowsEveryFile) {
    AppFixture f;
    LauncherApp app = f.app();
    app.java_path_input = "/before";
    f.log->dialog_answers.push_back(std::optional<std::filesystem::path>("/opt/jdk-25/bin/java"));
    auto picked = run_jobs(update_app(app, msg::BrowseJavaPath{}));
    ASSERT_EQ(f.log->dialogs.size(), 1u);
    const FileDialogRequest& request = f.log->dialogs[0];
    // The picker opens a file rather than a save dialog, with one "Executable" filter of
    // ANY_EXTENSION.
    EXPECT_FALSE(request.save);
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "Executable");
    EXPECT_EQ(request.filters[0].extensions, Names{ANY_EXTENSION});
    update_app(app, picked.at(0));
    EXPECT_EQ(app.java_path_input, "/opt/jdk-25/bin/java");

    // Cancelled, or no dialog at all: nothing changes.
    f.log->dialog_answers.push_back(make_error("neither zenity nor kdialog"));
    // The first pass gets the queued error, and the second finds no answer queued; neither changes
    // the path.
    for (int i = 0; i < 2; ++i) {
        picked = run_jobs(update_app(app, msg::BrowseJavaPath{}));
        update_app(app, picked.at(0));
        EXPECT_EQ(app.java_path_input, "/opt/jdk-25/bin/java");
    }
}

}  // namespace
}  // namespace kestrune
