#include "config/settings.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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

// A telemetry switch is consent only when it says exactly "true": any other
// value ("False", "no", a typo) was written by someone who meant to change
// it, and the bool rule's fallback, the default, would be consent.
void read_consent(const PropertiesMap& map, std::string_view key, bool& field) {
    if (const std::string* value = find(map, key))
        field = *value == "true";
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

// The newest DISMISSED_ALERTS_KEPT ids, each short enough to store; order
// and repeats stay.
std::vector<std::string> bounded_dismissed_alerts(std::vector<std::string> ids) {
    std::erase_if(ids, [](const std::string& id) { return id.size() > DISMISSED_ALERT_ID_MAX_BYTES; });
    if (ids.size() > DISMISSED_ALERTS_KEPT)
        ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(DISMISSED_ALERTS_KEPT));
    return ids;
}

// Whether anything stands at the name, a link leading nowhere included: only
// a name with nothing at it is a first start.
bool nothing_at(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Whether a settings file was once kept aside here as unreadable: the
// refusal it may have held stands until a new file records one, even when
// writing that file failed (a full disk) and the name is empty now.
bool kept_aside_before(const fs::path& path) {
    const std::string prefix = path.filename().string() + ".unreadable-";
    std::error_code ec;
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(prefix))
            return true;
    return false;
}

// Moves what stands at the name aside whole when it cannot be read, and
// says where it went.
UnreadableFile keep_aside(const fs::path& path, const std::string& reason) {
    UnreadableFile file = keep_unreadable_file(path, reason);
    if (file.kept)
        log_debug(fmt::format("[Config] Kept the unreadable config aside as {}", file.kept->string()));
    else
        log_debug(fmt::format("[Config] Could not move the unreadable config aside: {}", file.not_kept));
    return file;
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
    read_consent(map, "telemetryEnabled", s.telemetryEnabled);
    read_consent(map, "telemetryHardware", s.telemetryHardware);
    read_consent(map, "telemetryUsage", s.telemetryUsage);
    read_consent(map, "telemetryMods", s.telemetryMods);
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
        s.dismissedAlerts = bounded_dismissed_alerts(split_list(*alerts));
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

bool remember_dismissed_alert(LauncherSettings& settings, std::string_view id) {
    auto& ids = settings.dismissedAlerts;
    if (id.empty() || id.size() > DISMISSED_ALERT_ID_MAX_BYTES || std::find(ids.begin(), ids.end(), id) != ids.end())
        return false;
    ids.emplace_back(id);
    ids = bounded_dismissed_alerts(std::move(ids));
    return true;
}

SettingsLoad load_settings_file() {
    SettingsLoad load;
    LauncherSettings& settings = load.settings;
    fs::path path = settings_path();
    log_debug(fmt::format("[Config] Loading config from path: {}", path.string()));

    if (nothing_at(path)) {
        if (!kept_aside_before(path)) {
            log_debug("[Config] Config file does not exist, using defaults.");
            return load;
        }
        log_debug("[Config] Config file does not exist but an unreadable one was kept aside: defaults, telemetry off.");
        settings.telemetryEnabled = false;
        load.saved = store_settings(settings);
        return load;
    }
    auto map = read_properties(path);
    if (!map) {
        console_error_line(fmt::format("Failed to load config: {}", map.error()));
        log_debug(fmt::format("[Config] Error reading properties: {}", map.error()));
        // The file may have held a refusal: what it said is unknown, and
        // nothing the user may have switched off is switched on for it.
        settings.telemetryEnabled = false;
        load.unreadable = keep_aside(path, map.error());
        // Written at once: an empty name at the next start would mean the
        // defaults, and for telemetry the default is consent.
        if (load.unreadable->kept)
            load.saved = store_settings(settings);
        return load;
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
    return load;
}

LauncherSettings load_settings() {
    return load_settings_file().settings;
}

Status store_settings(const LauncherSettings& s) {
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
        {"dismissedAlerts", join_list(bounded_dismissed_alerts(s.dismissedAlerts))},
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

    // A file that cannot be read now (put there since the start, or left
    // there when it could not be moved) is the user's: never written over.
    Status written;
    if (!nothing_at(path)) {
        if (auto current = read_properties(path); !current) {
            UnreadableFile file = keep_aside(path, current.error());
            if (!file.kept)
                written = make_error(
                    fmt::format("{} ({}) could not be moved aside: {}", path.string(), current.error(), file.not_kept));
        }
    }
    if (written)
        written = write_properties(path, map, kHeader);
    if (written) {
        log_debug("[Config] Config saved successfully.");
    } else {
        console_error_line(fmt::format("Failed to save config: {}", written.error()));
        log_debug(fmt::format("[Config] Failed to save config: {}", written.error()));
    }
    return written;
}

void save_settings(const LauncherSettings& settings) {
    (void)store_settings(settings);
}

}  // namespace kestrune
