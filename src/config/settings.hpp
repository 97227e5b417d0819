// launcher.properties: every user setting of the launcher in one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.hpp"
#include "common/result.hpp"

namespace kestrune {

// What follows a successful launch, held as its file text.
struct LaunchAction {
    static constexpr std::string_view DoNothing = "do_nothing";
    static constexpr std::string_view CloseLauncher = "close_launcher";
    static constexpr std::string_view KeepInBackground = "keep_in_background";

    // The text itself when it names one of the three, else "do_nothing".
    static std::string from_text(std::string_view text);
};

inline constexpr int32_t DEFAULT_MAX_RAM = 2048;

struct LauncherSettings {
    std::string javaPath;
    std::string language = "English";
    int32_t maxRam = DEFAULT_MAX_RAM;
    std::string jvmArgs;
    bool betaMode = false;
    bool telemetryAsked = false;
    bool telemetryEnabled = true;
    bool telemetryHardware = true;
    bool telemetryUsage = true;
    bool telemetryMods = true;
    bool enableAnimations = false;
    bool animationsForced = false;
    std::string accentColor = "pink";
    std::string themeMode = "dark";
    bool showFpsCounter = false;
    int32_t acceptedPrivacyVersion = 0;
    int32_t acceptedTosVersion = 0;
    std::vector<std::string> dismissedAlerts;
    bool showRecentServers = true;
    bool inAppUpdater = true;
    bool legacyUi = false;
    bool modernSidebarCollapsed = false;
    bool enableReplayMod = true;
    bool closeToTray = true;
    bool startOnBoot = false;
    std::string launchAction = std::string(LaunchAction::DoNothing);

    bool operator==(const LauncherSettings&) const = default;
};

// <data folder>/launcher.properties; makes sure the data folder exists.
std::filesystem::path settings_path();

// A dismissed alert's id is stored only up to this length, the longest id
// the social connection takes from an alert; of the ids, only the newest
// DISMISSED_ALERTS_KEPT. The settings file stays small whatever staff send:
// a file grown past what the reader takes would cost every other setting.
inline constexpr std::size_t DISMISSED_ALERT_ID_MAX_BYTES = 256;
inline constexpr std::size_t DISMISSED_ALERTS_KEPT = 256;

// Adds the id as the newest dismissed alert, the oldest going past the
// bound. False, and nothing changed, for an id already there, an empty one
// or one too long to store.
bool remember_dismissed_alert(LauncherSettings& settings, std::string_view id);

// What the start found in launcher.properties.
struct SettingsLoad {
    LauncherSettings settings;
    // Something stood at the name that could not be read (too large, no
    // regular file, unreadable, not UTF-8): it was kept aside whole and the
    // settings are the defaults, telemetry off, since the file may well
    // have held a refusal. A new file recording that refusal is written at
    // once, and also when the name is empty but such a file was once kept
    // aside (its first write failed): `saved` says how that write went.
    std::optional<UnreadableFile> unreadable;
    Status saved;
};

// A complete record in every case: a missing or partly invalid file gives
// defaults field by field, an unreadable one is moved aside (above). A
// telemetry switch is on only where the file says exactly "true". May save
// once (the ReplayMod default migration).
SettingsLoad load_settings_file();
// The same, for callers that need only the record.
LauncherSettings load_settings();

// Writes the whole file. Something at the name that cannot be read is first
// moved aside (the save fails when it cannot be), so a save never writes
// over what it could not read. A failure is logged and given back.
Status store_settings(const LauncherSettings& settings);
// The same, for callers that have nothing to tell: a failure is logged only.
void save_settings(const LauncherSettings& settings);

}  // namespace kestrune
