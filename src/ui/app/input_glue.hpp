// Control values to messages: the closures the views hand their text fields,
// toggles, pick lists and sliders. Each builds its message from the control's
// value alone (a text field sends its whole text on every edit, a toggle its
// new state, a pick list the chosen option's text), e.g.
//     K::text_input(app.chat_input).on_input(input::chat_input)
//
// Index:
//   text fields    java_path, ram_text, jvm_args, chat_input, report_reason, friend_name,
//                  skin_username, rename, server_search
//   toggles        the settings switches and the export options
//   slider         ram_slider
//   pick lists     language, region, version, game_mode, launch_action
#pragma once

#include <functional>
#include <string>

#include "config/settings.hpp"
#include "ui/app/messages.hpp"

namespace kestrune::input {

// ---------------------------------------------------------------------------
// text fields

inline AppMessage java_path(std::string text) {
    return msg::JavaPathInput{std::move(text)};
}
inline AppMessage ram_text(std::string text) {
    return msg::RamInputChanged{std::move(text)};
}
inline AppMessage jvm_args(std::string text) {
    return msg::JvmArgsInput{std::move(text)};
}
inline AppMessage chat_input(std::string text) {
    return msg::ChatInputChanged{std::move(text)};
}
inline AppMessage report_reason(std::string text) {
    return msg::ReportReasonInput{std::move(text)};
}
inline AppMessage friend_name(std::string text) {
    return msg::FriendNameInput{std::move(text)};
}
inline AppMessage skin_username(std::string text) {
    return msg::SkinUsernameInput{std::move(text)};
}
inline AppMessage rename(std::string text) {
    return msg::RenameInput{std::move(text)};
}
inline AppMessage server_search(std::string text) {
    return msg::ServerSearchInput{std::move(text)};
}

// ---------------------------------------------------------------------------
// toggles

inline AppMessage auto_updater(bool on) {
    return msg::AutoUpdaterToggled{on};
}
inline AppMessage legacy_ui(bool on) {
    return msg::LegacyUiToggled{on};
}
inline AppMessage telemetry_hardware(bool on) {
    return msg::TelemetryHardwareToggled{on};
}
inline AppMessage telemetry_usage(bool on) {
    return msg::TelemetryUsageToggled{on};
}
inline AppMessage telemetry_mods(bool on) {
    return msg::TelemetryModsToggled{on};
}
inline AppMessage export_cosmetics(bool on) {
    return msg::ExportCosmeticsToggled{on};
}
inline AppMessage export_social(bool on) {
    return msg::ExportSocialToggled{on};
}
inline AppMessage export_telemetry(bool on) {
    return msg::ExportTelemetryToggled{on};
}
inline AppMessage replay_mod(bool on) {
    return msg::ReplayModToggled{on};
}
inline AppMessage start_on_boot(bool on) {
    return msg::StartOnBootToggled{on};
}
inline AppMessage close_to_tray(bool on) {
    return msg::CloseToTrayToggled{on};
}
inline AppMessage fps_counter(bool on) {
    return msg::FpsCounterToggled{on};
}
inline AppMessage recent_servers(bool on) {
    return msg::RecentServersToggled{on};
}

// ---------------------------------------------------------------------------
// slider

inline AppMessage ram_slider(double value) {
    return msg::RamSliderChanged{value};
}

// ---------------------------------------------------------------------------
// pick lists

inline AppMessage language(std::string option) {
    return msg::LanguageSelected{std::move(option)};
}
inline AppMessage region(std::string option) {
    return msg::RegionFilterChosen{std::move(option)};
}
inline AppMessage version(std::string option) {
    return msg::VersionFilterChosen{std::move(option)};
}
inline AppMessage game_mode(std::string option) {
    return msg::GameModeFilterChosen{std::move(option)};
}

// The launch-action pick list shows translated labels; its message carries
// the setting's value. The closure holds the labels of the two options that
// do something; any other label (the "do nothing" one included) means
// "do_nothing".
inline std::function<AppMessage(std::string)> launch_action(std::string keep_in_background_label,
                                                            std::string close_launcher_label) {
    return [keep = std::move(keep_in_background_label),
            close = std::move(close_launcher_label)](std::string chosen) -> AppMessage {
        if (chosen == keep)
            return msg::LaunchActionChosen{std::string(LaunchAction::KeepInBackground)};
        if (chosen == close)
            return msg::LaunchActionChosen{std::string(LaunchAction::CloseLauncher)};
        return msg::LaunchActionChosen{std::string(LaunchAction::DoNothing)};
    };
}

}  // namespace kestrune::input
