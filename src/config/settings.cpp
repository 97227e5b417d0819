#include "config/settings.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "common/console.hpp"
#include "common/fs.hpp"
#include "config/properties.hpp"
#include "logger/logger.hpp"
#include "platform/autostart.hpp"
#include "strings/utf8.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kForceAnimationsKey = "FORCE_ENABLE_ANIMATIONS_THIS_IS_NOT_SUPPORTED";
constexpr std::string_view kReplayModMigratedKey = "replaymodDefaultEnforcedV1";
constexpr std::string_view kHeader = "Kestrune Launcher Settings";

void log_debug(const std::string& message) {
    log("DEBUG", message);
}

const std::string* find(const PropertiesMap& map, std::string_view key) {
    auto it = map.find(std::string(key));
    return it == map.end() ? nullptr : &it->second;
}

void read_text(const PropertiesMap& map, std::string_view key, std::string& field) {
    if (const std::string* value = find(map, key))
        field = *value;
}

void read_bool(const PropertiesMap& map, std::string_view key, bool& field) {
    if (const std::string* value = find(map, key)) {
        if (*value == "true")
            field = true;
        else if (*value == "false")
            field = false;
    }
}

// Decimal with an optional sign that fits in 32 bits; anything else is none.
std::optional<int32_t> parse_int32(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-')
            return std::nullopt;
    }
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

void read_int(const PropertiesMap& map, std::string_view key, int32_t& field) {
    if (const std::string* value = find(map, key))
        if (auto parsed = parse_int32(*value))
            field = *parsed;
}

std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> items;
    while (true) {
        size_t comma = text.find(',');
        std::string_view item = trim_unicode_white_space(text.substr(0, comma));
        if (!item.empty())
            items.emplace_back(item);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

std::string repair_language(std::string_view value) {
    std::string_view text = trim_unicode_white_space(value);
    // "french" in any case too: the text lookup reads it as French anyway, and
    // the language pick list then shows the entry the user chose.
    if (equals_ascii_ci(text, "french") ||
        text ==
            "Fran\xC3\xA7"
            "ais" ||
        equals_ascii_ci(text, "francais") || text.find("\\u00C3\\u00A7") != std::string_view::npos ||
        text.find("Fran\xC3\x83\xC2\xA7"
                  "ais") != std::string_view::npos)
        return "Fran\xC3\xA7"
               "ais";
    return std::string(text);
}

bool is_force_on(std::string_view value) {
    std::string_view text = trim_unicode_white_space(value);
    return equals_ascii_ci(text, "true") || text == "1";
}

bool animations_forced(const PropertiesMap& map) {
    if (const char* env = std::getenv(std::string(kForceAnimationsKey).c_str());
        env && is_valid_utf8(env) && is_force_on(env))
        return true;
    for (const auto& [key, value] : map)
        if (equals_ascii_ci(key, kForceAnimationsKey) && is_force_on(value))
            return true;
    return false;
}

// The next save replaces a file we could not read; keep the user's copy
// (consents, accepted policy versions) beside it instead of losing it.
void keep_unreadable_copy(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return;
    auto raw = read_small_file(path, PROPERTIES_MAX_BYTES);
    if (!raw)
        return;
    fs::path bad = path;
    bad += ".bad";
    if (auto kept = write_file_atomic(bad, *raw, 0600))
        log_debug(fmt::format("[Config] Kept the unreadable config as {}", bad.string()));
    else
        log_debug(fmt::format("[Config] Could not keep the unreadable config: {}", kept.error()));
}

void apply_map(const PropertiesMap& map, LauncherSettings& s) {
    read_text(map, "javaPath", s.javaPath);
    if (const std::string* language = find(map, "language"))
        s.language = repair_language(*language);
    read_int(map, "maxRam", s.maxRam);
    // The game's JVM refuses a heap of zero or less ("-Xmx-1M").
    if (s.maxRam <= 0)
        s.maxRam = DEFAULT_MAX_RAM;
    read_text(map, "jvmArgs", s.jvmArgs);
    read_bool(map, "betaMode", s.betaMode);
    read_bool(map, "telemetryAsked", s.telemetryAsked);
    read_bool(map, "telemetryEnabled", s.telemetryEnabled);
    read_bool(map, "telemetryHardware", s.telemetryHardware);
    read_bool(map, "telemetryUsage", s.telemetryUsage);
    read_bool(map, "telemetryMods", s.telemetryMods);
    if (animations_forced(map)) {
        s.animationsForced = true;
        const std::string* enable = find(map, "enableAnimations");
        s.enableAnimations = !enable || *enable == "true";
    } else {
        s.animationsForced = false;
        s.enableAnimations = false;
    }
    read_text(map, "accentColor", s.accentColor);
    read_text(map, "themeMode", s.themeMode);
    read_bool(map, "showFpsCounter", s.showFpsCounter);
    read_int(map, "acceptedPrivacyVersion", s.acceptedPrivacyVersion);
    read_int(map, "acceptedTosVersion", s.acceptedTosVersion);
    if (const std::string* alerts = find(map, "dismissedAlerts"))
        s.dismissedAlerts = split_list(*alerts);
    read_bool(map, "showRecentServers", s.showRecentServers);
    read_bool(map, find(map, "inAppUpdater") ? "inAppUpdater" : "experimentalAutoUpdater", s.inAppUpdater);
    read_bool(map, "legacyUi", s.legacyUi);
    read_bool(map, "modernSidebarCollapsed", s.modernSidebarCollapsed);
    read_bool(map, "enableReplayMod", s.enableReplayMod);
    read_bool(map, "closeToTray", s.closeToTray);
    if (const std::string* action = find(map, "launchAction"))
        s.launchAction = LaunchAction::from_text(*action);
}

const char* bool_text(bool value) {
    return value ? "true" : "false";
}

std::string join_list(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        out += items[i];
    }
    return out;
}

}  // namespace

std::string LaunchAction::from_text(std::string_view text) {
    if (text == CloseLauncher || text == KeepInBackground)
        return std::string(text);
    return std::string(DoNothing);
}

fs::path settings_path() {
    fs::path dir = app_data_dir(APP_DIR_NAME);
    ensure_dir(dir);
    return dir / "launcher.properties";
}

LauncherSettings load_settings() {
    LauncherSettings settings;
    fs::path path = settings_path();
    log_debug(fmt::format("[Config] Loading config from path: {}", path.string()));

    std::error_code ec;
    if (!fs::exists(fs::status(path, ec)) || ec) {
        log_debug("[Config] Config file does not exist, using defaults.");
        return settings;
    }
    auto map = read_properties(path);
    if (!map) {
        console_error_line(fmt::format("Failed to load config: {}", map.error()));
        log_debug(fmt::format("[Config] Error reading properties: {}", map.error()));
        keep_unreadable_copy(path);
        return settings;
    }

    apply_map(*map, settings);
    settings.startOnBoot = is_start_on_boot_enabled();

    // Older files could switch ReplayMod off by default; enable it once per
    // file, and the saved marker keeps the user's later choice.
    if (!find(*map, kReplayModMigratedKey)) {
        settings.enableReplayMod = true;
        save_settings(settings);
    }

    log_debug(fmt::format("[Config] Loaded successfully: lang={}, max_ram={}MB, accent={}, beta={}, anim={}",
                          settings.language, settings.maxRam, settings.accentColor, bool_text(settings.betaMode),
                          bool_text(settings.enableAnimations)));
    return settings;
}

void save_settings(const LauncherSettings& s) {
    fs::path path = settings_path();
    log_debug(fmt::format("[Config] Saving configuration to {}", path.string()));

    PropertiesMap map = {
        {"javaPath", s.javaPath},
        {"language", s.language},
        {"maxRam", std::to_string(s.maxRam)},
        {"jvmArgs", s.jvmArgs},
        {"betaMode", bool_text(s.betaMode)},
        {"telemetryAsked", bool_text(s.telemetryAsked)},
        {"telemetryEnabled", bool_text(s.telemetryEnabled)},
        {"telemetryHardware", bool_text(s.telemetryHardware)},
        {"telemetryUsage", bool_text(s.telemetryUsage)},
        {"telemetryMods", bool_text(s.telemetryMods)},
        {"enableAnimations", bool_text(s.animationsForced && s.enableAnimations)},
        {"accentColor", s.accentColor},
        {"themeMode", s.themeMode},
        {"showFpsCounter", bool_text(s.showFpsCounter)},
        {"acceptedPrivacyVersion", std::to_string(s.acceptedPrivacyVersion)},
        {"acceptedTosVersion", std::to_string(s.acceptedTosVersion)},
        {"dismissedAlerts", join_list(s.dismissedAlerts)},
        {"showRecentServers", bool_text(s.showRecentServers)},
        {"inAppUpdater", bool_text(s.inAppUpdater)},
        {"legacyUi", bool_text(s.legacyUi)},
        {"modernSidebarCollapsed", bool_text(s.modernSidebarCollapsed)},
        {"enableReplayMod", bool_text(s.enableReplayMod)},
        {"closeToTray", bool_text(s.closeToTray)},
        {"startOnBoot", bool_text(s.startOnBoot)},
        {"launchAction", s.launchAction},
        {std::string(kReplayModMigratedKey), "true"},
    };
    if (s.animationsForced)
        map.emplace(kForceAnimationsKey, "true");

    if (auto written = write_properties(path, map, kHeader)) {
        log_debug("[Config] Config saved successfully.");
    } else {
        console_error_line(fmt::format("Failed to save config: {}", written.error()));
        log_debug(fmt::format("[Config] Failed to save config: {}", written.error()));
    }
}

}  // namespace kestrune
