// launcher.properties: every user setting of the launcher in one record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// A complete record in every case: a missing, unreadable or partly invalid
// file gives defaults field by field. A file that is not UTF-8 is copied to
// launcher.properties.bad first, since the next save replaces it. May save
// once (the ReplayMod default migration).
LauncherSettings load_settings();

// Writes the whole file; failures go to the log and standard error only.
void save_settings(const LauncherSettings& settings);

}  // namespace kestrune
