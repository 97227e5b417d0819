// The settings page and its edit buffers, privacy and telemetry consent, the
// data export, policy versions and the small preferences outside the page.
//
// Index:
//   page        opening, leaving, tabs
//   buffers     inputs that wait for the save, the memory value, the save
//   at once     switches and choices that are saved as they change
//   privacy     telemetry, the data export, policy versions
//   elsewhere   sidebar, release channel, ReplayMod info, file notices
#include <cmath>
#include <limits>

#include "ui/app/handlers.hpp"
#include "ui/app/tasks.hpp"
#include "ui/style/theme.hpp"

namespace kestrune {

namespace {

// Every save says in the window when it could not be written: the settings
// hold for this run only then.
void save(LauncherApp& app) {
    note_settings_save(app, services_of(app).ports.save_settings(app.settings));
}

// The slider's value as whole megabytes: cut toward zero, saturated, NaN as 0.
std::int32_t ram_from_slider(double value) {
    using Limits = std::numeric_limits<std::int32_t>;
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(Limits::min()))
        return Limits::min();
    if (value >= static_cast<double>(Limits::max()))
        return Limits::max();
    return static_cast<std::int32_t>(value);
}

// The whole text as a signed 32-bit decimal number: one optional sign, then
// digits and nothing else.
std::optional<std::int32_t> ram_from_text(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{1} << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    using Limits = std::numeric_limits<std::int32_t>;
    if (value < Limits::min() || value > Limits::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

// ---------------------------------------------------------------------------
// page

Task handle::on(LauncherApp& app, msg::OpenSettings) {
    app.settings_open = true;
    app.account_modal_open = app.social_open = app.servers_open = app.skins_open = false;
    app.report.reset();
    // Only these buffers follow the settings on every opening; the others keep
    // what was typed until a save or a cancel.
    app.pending_animations = app.settings.enableAnimations;
    app.pending_updater = app.settings.inAppUpdater;
    app.pending_legacy_ui = app.settings.legacyUi;
    app.launch_action_choice = app.settings.launchAction;
    app.settings_tab = 0;
    app.settings_section = 0;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::GoHome) {
    app.settings_open = app.account_modal_open = app.social_open = app.skins_open = app.servers_open = false;
    app.report.reset();
    reset_settings_buffers(app);  // unsaved edits are dropped
    app.settings_tab = 0;
    app.settings_section = 0;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::SettingsTabSelected m) {
    app.settings_tab = m.tab;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::SettingsSectionSelected m) {
    app.settings_section = m.section;
    return Task::none();
}

// ---------------------------------------------------------------------------
// buffers

Task handle::on(LauncherApp& app, msg::LanguageSelected m) {
    app.language_choice = std::move(m.language);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::JavaPathInput m) {
    app.java_path_input = std::move(m.text);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::BrowseJavaPath) {
    return start_java_picker_task(app.services);
}

Task handle::on(LauncherApp& app, msg::JavaPathPicked m) {
    if (m.path)
        app.java_path_input = std::move(*m.path);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::RamSliderChanged m) {
    app.pending_ram_mb = ram_from_slider(m.value);
    app.ram_input = std::to_string(app.pending_ram_mb);
    return Task::none();
}

// The box shows what was typed; only a whole number becomes the pending
// value, and no range is applied.
Task handle::on(LauncherApp& app, msg::RamInputChanged m) {
    if (auto value = ram_from_text(m.text))
        app.pending_ram_mb = *value;
    app.ram_input = std::move(m.text);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::JvmArgsInput m) {
    app.jvm_args_input = std::move(m.text);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::AutoUpdaterToggled m) {
    app.pending_updater = m.on;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::LegacyUiToggled m) {
    app.pending_legacy_ui = m.on;
    return Task::none();
}

// Nothing is checked here: the launch checks the Java path when it uses it.
Task handle::on(LauncherApp& app, msg::SaveSettings) {
    LauncherSettings& s = app.settings;
    s.language = app.language_choice;
    s.javaPath = app.java_path_input;
    s.maxRam = app.pending_ram_mb;
    s.jvmArgs = app.jvm_args_input;
    s.betaMode = app.pending_beta_mode;
    s.inAppUpdater = app.pending_updater;
    s.legacyUi = app.pending_legacy_ui;
    s.launchAction = app.launch_action_choice;
    s.enableAnimations = s.animationsForced && app.pending_animations;
    save(app);
    app.settings_open = false;
    return Task::none();
}

// ---------------------------------------------------------------------------
// at once

Task handle::on(LauncherApp& app, msg::ReplayModToggled m) {
    app.settings.enableReplayMod = m.on;
    save(app);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::RecentServersToggled m) {
    app.settings.showRecentServers = m.on;
    save(app);
    return Task::none();
}

// Saved as chosen even when the autostart entry could not be changed.
Task handle::on(LauncherApp& app, msg::StartOnBootToggled m) {
    app.settings.startOnBoot = m.on;
    (void)services_of(app).ports.set_start_on_boot(m.on);
    save(app);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::CloseToTrayToggled m) {
    app.settings.closeToTray = m.on;
    save(app);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::LaunchActionChosen m) {
    app.launch_action_choice = m.action;
    app.settings.launchAction = std::move(m.action);
    save(app);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::FpsCounterToggled m) {
    app.fps_counter_on = m.on;
    app.settings.showFpsCounter = m.on;
    save(app);
    if (m.on) {
        app.frame_count = 0;
        app.fps_value = 0;
        app.last_frame_instant = services_of(app).ports.now();
    }
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::AccentChosen m) {
    app.settings.accentColor = m.accent;
    ui::set_accent_color(m.accent);
    save(app);
    return Task::none();
}

// ---------------------------------------------------------------------------
// privacy

Task handle::on(LauncherApp& app, msg::TelemetryHardwareToggled m) {
    app.settings.telemetryHardware = m.on;
    save(app);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::TelemetryUsageToggled m) {
    app.settings.telemetryUsage = m.on;
    save(app);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::TelemetryModsToggled m) {
    app.settings.telemetryMods = m.on;
    save(app);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::TelemetryConsentWithdrawn) {
    app.settings.telemetryEnabled = false;
    save(app);
    if (app.session) {
        const Services& services = services_of(app);
        services.ports.delete_telemetry(app.session->uuid, app.session->access_token, services.endpoints);
    }
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::ExportCosmeticsToggled m) {
    app.export_cosmetics = m.on;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::ExportSocialToggled m) {
    app.export_social = m.on;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::ExportTelemetryToggled m) {
    app.export_telemetry = m.on;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::OpenExportModal) {
    app.export_modal_open = true;
    app.export_result.reset();
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::CancelExport) {
    app.export_modal_open = false;
    app.export_result.reset();
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::ExportData) {
    DataExportOptions options{app.export_cosmetics, app.export_social, app.export_telemetry};
    std::string failure_text = tr(app, "service_unavailable");
    app.export_modal_open = false;
    if (!app.session)
        return Task::none();
    return start_export_task(app.session->uuid, app.session->access_token, std::move(failure_text), options,
                             app.services);
}

Task handle::on(LauncherApp& app, msg::ExportFinished m) {
    // The modal closed when the export started and is the only place its
    // text is drawn: a failure opens it again, or it would go unseen.
    if (m.error)
        app.export_modal_open = true;
    app.export_result = std::move(m.error);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::PrivacyVersionLoaded m) {
    if (!m.result)
        return Task::none();
    app.latest_privacy_version = *m.result;
    if (app.settings.acceptedPrivacyVersion < *m.result)
        app.privacy_modal_open = true;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::TosVersionLoaded m) {
    if (!m.result)
        return Task::none();
    app.latest_tos_version = *m.result;
    if (app.settings.acceptedTosVersion < *m.result)
        app.tos_modal_open = true;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::AcceptPrivacy) {
    app.settings.acceptedPrivacyVersion = app.latest_privacy_version;
    save(app);
    app.privacy_modal_open = false;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::AcceptTos) {
    app.settings.acceptedTosVersion = app.latest_tos_version;
    save(app);
    app.tos_modal_open = false;
    return Task::none();
}

// ---------------------------------------------------------------------------
// elsewhere

Task handle::on(LauncherApp& app, msg::ToggleSidebarCollapsed) {
    app.settings.modernSidebarCollapsed = !app.settings.modernSidebarCollapsed;
    save(app);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::ChannelSelected m) {
    app.channel = m.channel;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::ReplayModInfoToggled m) {
    app.replaymod_info_open = m.open;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::DismissFileNotice m) {
    dismiss_file_notice(app, m.kind);
    return Task::none();
}

}  // namespace kestrune
