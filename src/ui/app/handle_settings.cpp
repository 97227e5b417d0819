// The settings page and its edit buffers, privacy and telemetry consent, the
// data export, policy versions and the small preferences outside the page.
#include "ui/app/handlers.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// not handled yet: these change nothing and start nothing

Task handle::on(LauncherApp&, msg::OpenSettings) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::GoHome) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::LanguageSelected) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::JavaPathInput) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::BrowseJavaPath) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::JavaPathPicked) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::RamSliderChanged) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::RamInputChanged) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::JvmArgsInput) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::AutoUpdaterToggled) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::LegacyUiToggled) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::TelemetryHardwareToggled) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::TelemetryUsageToggled) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::TelemetryModsToggled) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ExportCosmeticsToggled) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ExportSocialToggled) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ExportTelemetryToggled) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::OpenExportModal) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CancelExport) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ExportData) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ExportFinished) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SaveSettings) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ReplayModInfoToggled) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ReplayModToggled) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::TelemetryConsentWithdrawn) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::StartOnBootToggled) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CloseToTrayToggled) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::LaunchActionChosen) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::PrivacyVersionLoaded) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::TosVersionLoaded) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::AcceptPrivacy) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::AcceptTos) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::FpsCounterToggled) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::AccentChosen) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SettingsTabSelected) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::SettingsSectionSelected) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::RecentServersToggled) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ToggleSidebarCollapsed) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ChannelSelected) {
    return Task::none();
}

}  // namespace kestrune
