// Scenes of the main road: the home page in its states, the crash card on the
// signed-in home, force close, the account modal, both sidebar forms, the
// backend-down screen, the banner with two alerts, long staff alerts
// (banners, one opened, two over the crash card), a flood of them, and the
// crash card under the update banner and alerts. The sign-in, policy,
// beta and ReplayMod cards are the modal scenes'.
#include "screens.hpp"

namespace kestrune::gallery {

namespace {

Account account(std::string uuid, std::string name) {
    Account a;
    a.uuid = std::move(uuid);
    a.name = std::move(name);
    return a;
}

void signed_in(LauncherApp& app) {
    app.accounts = {account("0f1e2d3c-0000-4000-8000-000000000001", "Steve"),
                    account("0f1e2d3c-0000-4000-8000-000000000002", "Alexandrinaaaa")};
    app.current_account = app.accounts[0];
    app.signed_in_ready = true;
}

GlobalAlert alert(std::string id, std::string content, bool dismissible) {
    GlobalAlert a;
    a.id = std::move(id);
    a.content = std::move(content);
    a.dismissible = dismissible;
    return a;
}

std::string long_log(int lines) {
    std::string log;
    for (int i = 0; i < lines; ++i)
        log += "[12:00:" + std::to_string(i % 60) + "] [Client thread/ERROR]: line " + std::to_string(i) + "\n";
    return log;
}

// A paragraph of staff prose, `bytes` long at least.
std::string alert_prose(std::size_t bytes) {
    const std::string sentence =
        "Scheduled maintenance: the game servers, the friends list and the skin service restart in turn tonight; "
        "expect short disconnections, and keep the launcher open to be told when each one is back. ";
    std::string out;
    while (out.size() < bytes)
        out += sentence;
    return out;
}

// A long alert, one cut when it came (a megabyte and a half, of which the
// state kept the start), and a short one that cannot be dismissed.
std::vector<GlobalAlert> long_alerts() {
    return {alert("long", alert_prose(400), true), alert("huge", alert_prose(ALERT_KEPT_BYTES - 200), true),
            alert("short", "Beta 1.1 is out: report bugs on the forum.", false)};
}

// The crash card under both banners: the update and staff alerts.
void crash_under_banners(LauncherApp& app, std::vector<GlobalAlert> alerts) {
    signed_in(app);
    app.update_version = "2.2.0";
    app.alerts = std::move(alerts);
    app.crash_modal_open = true;
    app.crash_log = long_log(40);
    app.crash_started = 1765746000;
    app.waiting_crashes.resize(3);
}

// 40 alerts sent, the newest 32 kept.
void alert_flood(LauncherApp& app) {
    for (int i = 40; i > 40 - static_cast<int>(MAX_ALERTS); --i)
        app.alerts.push_back(
            alert("flood-" + std::to_string(i), "Alert " + std::to_string(i) + ": " + alert_prose(300), i % 2 == 0));
    app.alerts_dropped = 40 - MAX_ALERTS;
}

void long_launch_failure(LauncherApp& app, bool beta_tester) {
    signed_in(app);
    app.is_beta_tester = beta_tester;
    app.status_text = tr_args(
        app, "launch_failed",
        {"Failed to download client.jar: HTTP 500 Internal Server Error for "
         "http://127.0.0.1:47101/v1/client/0123456789abcdef0123456789abcdef01234567/client.jar (after 3 attempts; "
         "mirrors tried: http://127.0.0.1:47102/v1/client/ and http://127.0.0.1:47103/v1/client/, both HTTP 500)"});
    app.launch_failure_status = app.status_text;
}

}  // namespace

std::vector<Scene> main_road_scenes() {
    std::vector<Scene> scenes{
        {"home-signed-out", [](LauncherApp&) {}},
        {"home-ready", signed_in},
        {"home-busy",
         [](LauncherApp& app) {
             app.login_in_progress = true;
             app.status_text = "Waiting for device login...";
             app.animation_angle = 120;
         }},
        {"home-launching",
         [](LauncherApp& app) {
             signed_in(app);
             app.launch_busy = app.launching = true;
             app.launch_progress = 0.45;
             app.status_text = tr(app, "preparing_engine");
             app.launch_step = tr_args(app, "downloading_library", {"lwjgl_util-2.9.4-nightly-20150209.jar"});
         }},
        // The longest step text: an asset's is short, a library's name is not.
        {"home-launching-long-step",
         [](LauncherApp& app) {
             signed_in(app);
             app.launch_busy = app.launching = true;
             app.launch_progress = 0.3;
             app.status_text = tr_args(app, "quick_join_connecting", {"play.a-rather-long-server-name.example.net"});
             app.launch_step = tr_args(app, "downloading_library",
                                       {"fabric-loader-0.19.5-with-a-much-longer-classifier-than-usual.jar"});
         }},
        // What a failed launch left: the card keeps its size for the retry.
        {"home-failed",
         [](LauncherApp& app) {
             signed_in(app);
             app.status_text = tr_args(app, "launch_failed", {"Download failed: HTTP 503 Service Unavailable"});
             app.launch_failure_status = app.status_text;
         }},
        // A failure far longer than the card's two lines: cut with "…", PLAY
        // where it was (beside the beta button too).
        {"home-failed-long", [](LauncherApp& app) { long_launch_failure(app, false); }},
        {"home-failed-long-beta", [](LauncherApp& app) { long_launch_failure(app, true); }},
        {"home-running",
         [](LauncherApp& app) {
             signed_in(app);
             app.game_running = 4242;
         }},
        {"home-blocked",
         [](LauncherApp& app) {
             signed_in(app);
             PlayerBanInfo ban;
             ban.banned = true;
             ban.block_game_launch = true;
             ban.reason = "Use of a modified client";
             app.ban_info = ban;
         }},
        {"home-beta",
         [](LauncherApp& app) {
             signed_in(app);
             app.is_beta_tester = true;
             app.channel = ReleaseChannel::Beta;
         }},
        {"crash-open",
         [](LauncherApp& app) {
             signed_in(app);
             app.crash_modal_open = true;
             app.crash_log = long_log(40);
         }},
        {"crash-uploaded",
         [](LauncherApp& app) {
             signed_in(app);
             app.crash_modal_open = true;
             app.crash_log = long_log(40);
             app.crash_link = "https://mclo.gs/abc123";
         }},
        // The least room the card has: the update banner and an alert above it.
        {"crash-under-banner",
         [](LauncherApp& app) {
             signed_in(app);
             app.update_version = "2.2.0";
             app.alerts = {alert("a1", "Servers restart at 21:00 UTC for maintenance.", true)};
             app.crash_modal_open = true;
             app.crash_log = long_log(40);
             app.crash_started = 1765746000;
             app.waiting_crashes.resize(3);
         }},
        {"force-close",
         [](LauncherApp& app) {
             signed_in(app);
             app.game_running = 4242;
             app.force_close_open = true;
         }},
        {"force-close-closing",
         [](LauncherApp& app) {
             signed_in(app);
             app.game_running = 4242;
             app.force_close_open = app.force_closing = true;
             app.animation_angle = 200;
         }},
        {"account",
         [](LauncherApp& app) {
             signed_in(app);
             app.account_modal_open = true;
         }},
        {"sidebar-expanded",
         [](LauncherApp& app) {
             signed_in(app);
             app.current_account->name = "Alexandrinaaaa";
             app.unread_counts = {{"a", 5}, {"b", 7}};
         }},
        {"sidebar-collapsed",
         [](LauncherApp& app) {
             signed_in(app);
             app.settings.modernSidebarCollapsed = true;
             app.unread_counts = {{"a", 3}};
         }},
        {"backend-down", [](LauncherApp& app) { app.backend_status = BackendStatus::Offline; }},
        {"banner-alerts",
         [](LauncherApp& app) {
             signed_in(app);
             app.update_version = "2.2.0";
             app.alerts = {alert("a1", "Servers restart at 21:00 UTC for maintenance.", true),
                           alert("a2", "Beta 1.1 is out: report bugs on the forum.", false)};
         }},
        // Staff alerts as long as they come: banners cut at three lines, one
        // opened to be read with what was left out counted, and two over the
        // crash card, where PLAY stays in view.
        {"alerts-long",
         [](LauncherApp& app) {
             signed_in(app);
             app.alerts = long_alerts();
         }},
        {"alerts-long-open",
         [](LauncherApp& app) {
             signed_in(app);
             app.alerts = long_alerts();
             app.alert_bytes_left_out["huge"] = (3u << 19) - ALERT_KEPT_BYTES;
             app.open_alert = "huge";
         }},
        {"crash-under-two-alerts",
         [](LauncherApp& app) {
             signed_in(app);
             app.alerts = {alert("a1", alert_prose(400), true), alert("a2", alert_prose(400), false)};
             app.crash_modal_open = true;
             app.crash_log = long_log(40);
         }},
        // The least room the crash card has: the update banner and staff
        // alerts, two, a flood of them, one opened, and for a beta tester
        // (whose beta button stands under PLAY).
        {"crash-under-banner-two-alerts",
         [](LauncherApp& app) {
             crash_under_banners(app, {alert("a1", alert_prose(400), true), alert("a2", alert_prose(400), false)});
         }},
        {"crash-under-banner-many-alerts",
         [](LauncherApp& app) {
             crash_under_banners(app, {});
             alert_flood(app);
         }},
        {"crash-under-banner-alert-open",
         [](LauncherApp& app) {
             crash_under_banners(app, long_alerts());
             app.alert_bytes_left_out["huge"] = (3u << 19) - ALERT_KEPT_BYTES;
             app.open_alert = "huge";
         }},
        {"crash-under-banner-recent-servers",
         [](LauncherApp& app) {
             crash_under_banners(app, {alert("a1", alert_prose(400), true), alert("a2", alert_prose(400), false)});
             for (int i = 0; i < 5; ++i)
                 app.recent_servers.push_back(
                     RecentServer{"Server " + std::to_string(i), "mc" + std::to_string(i) + ".example.org", {}});
         }},
        // Notices about the launcher's own files stand above them too.
        {"crash-under-banner-file-notice",
         [](LauncherApp& app) {
             crash_under_banners(app, {alert("a1", alert_prose(400), true), alert("a2", alert_prose(400), false)});
             app.file_notices = {
                 {FileNoticeKind::SettingsUnreadable, "/home/steve/.kestrune/launcher.properties.unreadable-48213-0"},
                 {FileNoticeKind::AccountsUnreadable, "/home/steve/.kestrune/accounts.properties.unreadable-48213-1"}};
         }},
        {"crash-under-banner-beta",
         [](LauncherApp& app) {
             crash_under_banners(app, {alert("a1", alert_prose(400), true), alert("a2", alert_prose(400), false)});
             app.is_beta_tester = true;
         }},
        // 40 alerts sent: the 32 kept, counted, the 8 turned away said.
        {"alerts-many",
         [](LauncherApp& app) {
             signed_in(app);
             alert_flood(app);
         }},
    };
    // Accent fills, accent texts and badges: drawn in every accent.
    for (auto& scene : scenes)
        if (scene.name == "home-signed-out" || scene.name == "home-ready" || scene.name == "sidebar-expanded" ||
            scene.name == "sidebar-collapsed" || scene.name == "account" || scene.name == "backend-down" ||
            scene.name == "banner-alerts" || scene.name == "crash-under-banner-two-alerts" ||
            scene.name == "alerts-many")
            scene.accents = true;
    return scenes;
}

}  // namespace kestrune::gallery
