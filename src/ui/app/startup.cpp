// new_app: the state built from the data folder before the first frame, and
// the start-up batch whose messages then flow through update_app.
#include <charconv>
#include <cmath>

#include "common/cmdline.hpp"
#include "common/fs.hpp"
#include "skin_library/skin_library.hpp"
#include "ui/app/app.hpp"
#include "ui/app/handlers.hpp"
#include "ui/app/tasks.hpp"
#include "ui/style/theme.hpp"

namespace kestrune {

namespace {

constexpr std::uint64_t TWO_GIB = 2147483648ULL;
constexpr const char* DEBUG_LOADING_STATUS = "Debug Loading Mode (--debug-loading active)...";

double slider_maximum_mb(std::uint64_t total_bytes) {
    if (total_bytes < TWO_GIB)
        return 2048;
    return std::floor(static_cast<double>(total_bytes / 1048576));
}

void tell_unreadable(LauncherApp& app, FileNoticeKind kind, const std::optional<UnreadableFile>& file) {
    if (!file)
        return;
    if (file->kept)
        add_file_notice(app, FileNotice{kind, file->kept->string(), true});
    else
        add_file_notice(app, FileNotice{kind, file->not_kept, false});
}

}  // namespace

std::uint64_t parse_meminfo_total(std::string_view meminfo) {
    constexpr std::string_view KEY = "MemTotal:";
    std::size_t line = 0;
    while (line < meminfo.size()) {
        std::size_t end = meminfo.find('\n', line);
        if (end == std::string_view::npos)
            end = meminfo.size();
        std::string_view text = meminfo.substr(line, end - line);
        if (text.substr(0, KEY.size()) == KEY) {
            text.remove_prefix(KEY.size());
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
                text.remove_prefix(1);
            std::uint64_t value = 0;
            auto [rest, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec != std::errc())
                return 0;
            std::string_view unit(rest, text.data() + text.size() - rest);
            while (!unit.empty() && unit.front() == ' ')
                unit.remove_prefix(1);
            // The kernel writes kB (KiB); a bare number is bytes.
            if (unit.substr(0, 2) == "kB")
                return value > UINT64_MAX / 1024 ? 0 : value * 1024;
            return value;
        }
        line = end + 1;
    }
    return 0;
}

std::uint64_t total_memory_bytes() {
    auto text = read_file("/proc/meminfo");
    return text ? parse_meminfo_total(*text) : 0;
}

std::pair<LauncherApp, Task> build_app(StartupInputs inputs) {
    LauncherApp app;
    app.services = inputs.services;
    const Services& services = services_of(app);
    std::vector<Task> batch;

    // A file of the user's that could not be read is moved aside whole by its
    // loader; the window says so and where it went.
    SettingsLoad settings = load_settings_file();
    app.settings = std::move(settings.settings);
    tell_unreadable(app, FileNoticeKind::SettingsUnreadable, settings.unreadable);
    // The refusal's new file: a failure is said; one that went through is
    // no save of the user's (the defaults are still what is in use).
    if (!settings.saved)
        note_settings_save(app, settings.saved);
    AccountStoreLoad store = load_account_store();
    app.accounts = std::move(store.accounts);
    std::optional<Account> active = std::move(store.active);
    tell_unreadable(app, FileNoticeKind::AccountsUnreadable, store.unreadable);

    // The legacy token's refresh and the active account's are one sign-in:
    // neither ends the other, and the last success of the two wins.
    std::optional<std::uint64_t> startup_sign_in;
    std::optional<UnreadableFile> legacy_unreadable;
    std::optional<std::string> legacy_token = take_legacy_refresh_token(&legacy_unreadable);
    tell_unreadable(app, FileNoticeKind::AccountsUnreadable, legacy_unreadable);
    if (legacy_token) {
        startup_sign_in = begin_sign_in(app, std::nullopt, false);
        batch.push_back(start_legacy_token_task(*legacy_token, *startup_sign_in, app.services));
    }

    // The runtime bakes the icon font itself: only the window id is asked for.
    batch.push_back(start_window_id_task());
    app.total_ram_mb = slider_maximum_mb(inputs.total_memory_bytes);

    ui::set_accent_color(app.settings.accentColor);
    ui::set_theme_mode(app.settings.themeMode);

    // Only the index: the previews are rendered off this thread once the
    // library is shown, so the first frame does not wait for the library.
    SkinLibraryLoad library = load_skin_library_file();
    app.saved_skins = std::move(library.entries);
    app.skin_library_unreadable = std::move(library.unreadable);
    // Their icons are decoded once the first frame is shown (FirstFrameShown).
    app.recent_servers = load_recent_servers();
    app.social_stream = make_social_stream(app.social_events);
    app.game_running = services.ports.find_running_game_pid();
    app.login_in_progress = active.has_value() || legacy_token.has_value();
    app.last_frame_instant = services.ports.now();

    if (active)
        active->avatar.reset();  // avatars arrive later, by ProfileLoaded
    app.current_account = active;
    reset_settings_buffers(app);
    app.fps_counter_on = app.settings.showFpsCounter;

    CrashFileRead crash = services.ports.take_pending_crash(services.data_dir);
    if (crash.state == CrashFileState::Read)
        receive_crash_report(app, std::move(crash.crash));  // the window shows anyway

    batch.push_back(start_immediate_clock_task());
    batch.push_back(start_update_check_task(app.services));
    batch.push_back(start_privacy_version_task(app.services));
    batch.push_back(start_tos_version_task(app.services));
    batch.push_back(start_sweep_temporaries_task(app.services));

    app.debug_loading = has_debug_loading_flag(inputs.args);
    if (app.debug_loading) {
        app.login_in_progress = true;
        app.status_text = DEBUG_LOADING_STATUS;
    } else if (active) {
        if (active->refresh_token.empty()) {
            app.login_modal_open = true;
            app.signed_in_ready = false;
            app.login_in_progress = false;
            app.status_text = tr_args(app, "account_disconnected", {active->name});
        } else {
            app.status_text = tr_args(app, "authenticating", {active->name});
            if (startup_sign_in)
                app.signin_account = active->uuid;
            else
                startup_sign_in = begin_sign_in(app, active->uuid, false);
            batch.push_back(
                start_startup_auth_task(active->uuid, active->refresh_token, *startup_sign_in, app.services));
        }
    }

    batch.push_back(start_migration_task(app.services));
    for (const auto& account : app.accounts)
        batch.push_back(start_avatar_task(account.uuid, account.name, app.services));
    if (app.current_account)
        batch.push_back(start_ban_status_task(app.current_account->uuid, app.account_epoch, app.services));
    batch.push_back(start_health_probe_task(app.services));

    return {std::move(app), Task::batch(std::move(batch))};
}

std::pair<LauncherApp, Task> new_app() {
    return build_app(StartupInputs{command_line(), total_memory_bytes(), production_services()});
}

}  // namespace kestrune
