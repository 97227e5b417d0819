// The launch and the running game, the window (close, focus, drag, id, links,
// the tray), the update banner, the crash modal and the two timers that
// drive the game watch and the animations.
//
// One game at a time: PLAY and quick join do nothing while a game runs or a
// launch is under way. A second game would take over game_pid, and the first
// would no longer be watched, force-closed or picked up after a crash.
//
// Index:
//   launch        PlayPressed, PlayBetaPressed, BetaWarningContinue/Cancel, QuickJoin,
//                 LaunchFinished
//   game          OpenForceClose, CancelForceClose, ConfirmForceClose, ForceCloseFinished
//   window        CloseRequested, WindowFocused, DragWindow, WindowIdReceived, OpenUrl,
//                 UpdateCheckFinished, DownloadUpdate
//   timers        AnimationTick, ClockTick
//   crash modal   CloseCrashModal, UploadCrashLog, CrashUploadResult, CopyCrashLogs, CopyCrashLink
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "logger/logger.hpp"
#include "ui/app/handlers.hpp"
#include "ui/app/tasks.hpp"

namespace kestrune {

namespace {

bool backend_offline(const LauncherApp& app) {
    return app.backend_status == BackendStatus::Offline;
}

// A ban record restricts only while its banned flag is set.
const PlayerBanInfo* active_ban(const LauncherApp& app) {
    return app.ban_info && app.ban_info->banned ? &*app.ban_info : nullptr;
}

Task clipboard(std::string text) {
    return Task::perform(ui::action::WriteClipboard{std::move(text)});
}

// The window goes to the tray (minimised without a tray host); the root view
// draws nothing and the animation timers stop until it shows again. Where
// nothing hid it (no window manager, a minimise refused) the runtime reports
// it shown, and WindowFocused draws it again.
Task hide_to_tray(LauncherApp& app) {
    app.hidden_to_tray = true;
    return Task::perform(ui::action::HideToTray{});
}

// Checks passed: the launch job starts, with a fresh progress cell.
Task start_launch(LauncherApp& app, LaunchRequest request, std::string status) {
    app.launch_busy = app.launching = true;
    app.launch_progress = 0;
    app.launch_step.clear();
    app.launch_progress_cell = std::make_shared<LaunchProgress>();
    app.status_text = std::move(status);
    if (request.server.empty())
        return start_launch_task(std::move(request), app.launch_progress_cell, app.services);
    return start_quick_join_task(std::move(request), app.launch_progress_cell, app.services);
}

// PLAY, and the beta warning's continue (a beta launch).
Task play(LauncherApp& app, bool beta) {
    if (app.game_running || backend_offline(app) || app.launch_busy)
        return Task::none();
    app.beta_warning_open = false;
    if (beta && !app.is_beta_tester) {
        app.status_text = tr(app, "beta_tester_restricted");
        return Task::none();
    }
    if (const PlayerBanInfo* ban = active_ban(app)) {
        const BanRestrictions restrictions = effective_restrictions(*ban);
        const std::string reason(ban_reason_text(*ban));
        if (restrictions.block_game_launch) {
            app.status_text = tr_args(app, "launch_blocked_staff", {reason});
            return Task::none();
        }
        if (beta && restrictions.block_beta_versions) {
            app.status_text = tr_args(app, "beta_blocked_staff", {reason});
            return Task::none();
        }
    }
    if (!app.session) {
        if (!app.current_account) {
            app.status_text = tr(app, "not_logged_in");
            return Task::none();
        }
        // Signed in afterwards, the user presses PLAY again.
        const Account& account = *app.current_account;
        app.login_in_progress = true;
        app.status_text = tr_args(app, "authenticating", {account.name});
        return start_launch_auth_task(account.uuid, account.refresh_token, begin_sign_in(app, account.uuid, false),
                                      app.services);
    }
    return start_launch(app, LaunchRequest{*app.session, app.settings, "", beta}, tr(app, "preparing_engine"));
}

constexpr std::size_t MAX_WAITING_CRASHES = 8;

// Never the card of an earlier game over the one that runs now: that report
// waits until the newer game has ended. A report that names no game cannot
// be told apart and shows at once.
bool may_show_now(const LauncherApp& app, const PendingCrash& crash) {
    return !crash.pid || !app.game_running || *crash.pid == *app.game_running;
}

// Past a few, the oldest give way: the newest tell most about now.
void keep_waiting(LauncherApp& app, PendingCrash crash) {
    auto at = std::upper_bound(app.waiting_crashes.begin(), app.waiting_crashes.end(), crash.id,
                               [](std::uint64_t id, const PendingCrash& other) { return id < other.id; });
    app.waiting_crashes.insert(at, std::move(crash));
    if (app.waiting_crashes.size() > MAX_WAITING_CRASHES)
        app.waiting_crashes.erase(app.waiting_crashes.begin());
}

// The card's report as it waits again, with the link it was given.
PendingCrash card_report(LauncherApp& app) {
    PendingCrash crash;
    crash.title = std::move(app.crash_title);
    crash.log = std::move(app.crash_log);
    crash.pid = app.crash_pid;
    crash.started = app.crash_started;
    crash.id = app.crash_id;
    crash.link = std::move(app.crash_link);
    crash.not_kept = std::move(app.crash_not_kept);
    return crash;
}

void show_on_card(LauncherApp& app, PendingCrash crash) {
    app.crash_title = std::move(crash.title);
    app.crash_log = std::move(crash.log);
    app.crash_pid = crash.pid;
    app.crash_started = crash.started;
    app.crash_id = crash.id;
    app.crash_link = std::move(crash.link);
    app.crash_not_kept = std::move(crash.not_kept);
    app.crash_modal_open = true;
    app.crash_upload_error.reset();
    app.crash_open_error.reset();
    app.crash_uploading = false;
    app.crash_logs_copied = false;
}

// The card shows the newest report that may show: a newer one takes the card
// and the one it held waits again (the card says how many wait), so the crash
// just seen is never hidden behind an older card, and each report stays until
// the user closes it.
Task show_next_crash(LauncherApp& app) {
    auto next = std::find_if(app.waiting_crashes.rbegin(), app.waiting_crashes.rend(),
                             [&](const PendingCrash& crash) { return may_show_now(app, crash); });
    if (next == app.waiting_crashes.rend() || (app.crash_modal_open && next->id < app.crash_id))
        return Task::none();
    PendingCrash crash = std::move(*next);
    app.waiting_crashes.erase(std::next(next).base());
    if (app.crash_modal_open)
        keep_waiting(app, card_report(app));
    show_on_card(app, std::move(crash));
    app.servers_open = false;
    app.settings_open = false;
    app.social_open = false;
    app.skins_open = false;
    app.force_close_open = false;
    // Shown again (also from the tray): the window event that follows clears
    // hidden_to_tray.
    return Task::perform(ui::action::ShowWindow{});
}

}  // namespace

// ---------------------------------------------------------------------------
// launch

Task handle::on(LauncherApp& app, msg::PlayPressed) {
    return play(app, false);
}

Task handle::on(LauncherApp& app, msg::BetaWarningContinue) {
    return play(app, true);
}

Task handle::on(LauncherApp& app, msg::PlayBetaPressed) {
    if (app.game_running || backend_offline(app))
        return Task::none();
    if (app.is_beta_tester)
        app.beta_warning_open = true;
    else
        app.status_text = tr(app, "beta_tester_restricted");
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::BetaWarningCancel) {
    app.beta_warning_open = false;
    return Task::none();
}

// Unlike PLAY, the ban record's top-level flags decide here (the launch's own
// check asks the backend again in any case). The join buttons are disabled
// while a game runs or a launch is busy; a press that still arrives says why
// nothing happens.
Task handle::on(LauncherApp& app, msg::QuickJoin m) {
    if (backend_offline(app))
        return Task::none();
    if (app.game_running || app.launch_busy) {
        app.status_text = tr(app, app.game_running ? "game_running" : "launching");
        return Task::none();
    }
    if (const PlayerBanInfo* ban = active_ban(app)) {
        const std::string reason = ban->reason.value_or(DEFAULT_BAN_REASON);
        if (ban->block_game_launch.value_or(false)) {
            app.status_text = tr_args(app, "launch_blocked_staff", {reason});
            return Task::none();
        }
        if (ban->block_multiplayer.value_or(false)) {
            app.status_text = tr_args(app, "multiplayer_blocked_staff", {reason});
            return Task::none();
        }
        if (m.beta && ban->block_beta_versions.value_or(false)) {
            app.status_text = tr_args(app, "beta_blocked_staff", {reason});
            return Task::none();
        }
    }
    if (app.session) {
        app.servers_open = false;
        std::string status = tr_args(app, "quick_join_connecting", {m.address});
        return start_launch(app, LaunchRequest{*app.session, app.settings, std::move(m.address), m.beta},
                            std::move(status));
    }
    if (app.current_account) {
        // The address is not kept: signed in, the user joins again.
        const Account& account = *app.current_account;
        app.servers_open = false;
        app.login_in_progress = true;
        app.status_text = tr_args(app, "authenticating", {account.name});
        return start_quick_join_auth_task(account.uuid, account.refresh_token, begin_sign_in(app, account.uuid, false),
                                          app.services);
    }
    app.status_text = tr(app, "not_logged_in");
    return Task::none();
}

// A process id of 0 counts as a launch without a game to watch. The card
// shows the start of a failure's text; the log keeps all of it (masked as
// every log line is).
Task handle::on(LauncherApp& app, msg::LaunchFinished m) {
    app.launch_busy = app.launching = false;
    app.launch_progress_cell.reset();
    app.launch_step.clear();
    if (m.session_saved)
        note_accounts_save(app, *m.session_saved, AccountsSave::List);
    if (!m.result) {
        log("ERROR", "[Launch] Launch failed: " + m.result.error());
        app.status_text = tr_args(app, "launch_failed", {m.result.error()});
        app.launch_failure_status = app.status_text;
        return Task::none();
    }
    if (*m.result > 0)
        app.game_running = *m.result;
    app.status_text.clear();
    if (app.settings.launchAction == "close_launcher")
        return Task::perform(ui::action::Exit{0});
    if (app.settings.launchAction == "keep_in_background")
        return hide_to_tray(app);
    return Task::none();
}

// ---------------------------------------------------------------------------
// game

Task handle::on(LauncherApp& app, msg::OpenForceClose) {
    app.force_close_open = true;
    return Task::none();
}

// While the kill runs the card only says so: there is nothing left to cancel.
Task handle::on(LauncherApp& app, msg::CancelForceClose) {
    if (!app.force_closing)
        app.force_close_open = false;
    return Task::none();
}

// The kill and the wait for the game to end run in a job, never on the
// window's thread. The port kills only while the id still belongs to the
// game: a game that ended since the last tick may have handed it on.
Task handle::on(LauncherApp& app, msg::ConfirmForceClose) {
    if (app.force_closing)
        return Task::none();
    if (!app.game_running) {
        app.force_close_open = false;
        return Task::none();
    }
    app.force_closing = true;
    return start_force_close_task(*app.game_running, app.services);
}

// The game counts as stopped only once it is: a game left running must keep
// PLAY away, or a second one would start beside it. A game the watch saw end
// meanwhile, or a newer one, is left as the watch has it.
Task handle::on(LauncherApp& app, msg::ForceCloseFinished m) {
    app.force_closing = false;
    app.force_close_open = false;
    if (!m.stopped) {
        app.status_text = tr(app, "force_close_failed");
        return Task::none();
    }
    if (app.game_running == m.pid)
        app.game_running.reset();
    return Task::none();
}

// ---------------------------------------------------------------------------
// window

// The window manager's own close (Alt+F4) still ends the launcher at once.
Task handle::on(LauncherApp& app, msg::CloseRequested) {
    if (app.login_in_progress)
        return Task::none();
    if (app.settings.closeToTray)
        return hide_to_tray(app);
    return Task::perform(ui::action::Exit{0});
}

Task handle::on(LauncherApp& app, msg::WindowFocused) {
    if (!app.hidden_to_tray)
        return Task::none();
    app.hidden_to_tray = false;
    return Task::perform(ui::action::ShowWindow{});
}

Task handle::on(LauncherApp& app, msg::DragWindow) {
    if (app.window_id)
        return Task::perform(ui::action::DragWindow{app.window_id});
    return start_window_drag_task();
}

Task handle::on(LauncherApp& app, msg::WindowIdReceived m) {
    app.window_id = m.id;
    return Task::none();
}

// Handing a link over runs a program: never on the window's thread. When
// nothing could open it, the crash card says why beside its link (which
// stays there to be copied); elsewhere the log line is all.
Task handle::on(LauncherApp& app, msg::OpenUrl m) {
    const bool crash_link = app.crash_modal_open && app.crash_link == m.url;
    if (!m.failure) {
        if (crash_link)
            app.crash_open_error.reset();
        return start_open_url_task(std::move(m.url), app.services);
    }
    if (crash_link)
        app.crash_open_error =
            tr(app, *m.failure == HelperFailure::Missing ? "crash_open_no_opener" : "crash_open_failed");
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::UpdateCheckFinished m) {
    app.update_version = std::move(m.version);
    return Task::none();
}

// The updater where the user enabled it and there is one; else the web site.
Task handle::on(LauncherApp& app, msg::DownloadUpdate) {
    return start_update_handover_task(app.settings.inAppUpdater, app.update_version, app.services);
}

// ---------------------------------------------------------------------------
// timers

Task handle::on(LauncherApp& app, msg::AnimationTick) {
    if (app.launching && app.launch_progress_cell) {
        app.launch_progress = std::max(app.launch_progress, app.launch_progress_cell->fraction());
        app.launch_step = app.launch_progress_cell->text();
    }
    if (app.login_in_progress || app.launch_busy || app.force_closing)
        app.animation_angle = std::fmod(app.animation_angle + 4.0f, 360.0f);
    if (app.settings.enableAnimations) {
        app.pulse_phase += 0.02f;
        if (app.pulse_phase > 10000.0f)
            app.pulse_phase = 0;
        app.home_opacity = std::sin(app.pulse_phase * 1.2f) * 0.5f + 0.5f;
    }
    if (app.fps_counter_on) {
        ++app.frame_count;
        ui::Clock::time_point now = services_of(app).ports.now();
        std::chrono::duration<double> elapsed = now - app.last_frame_instant;
        if (elapsed.count() >= 1.0) {
            double fps = std::round(app.frame_count / elapsed.count());
            constexpr double MAX = std::numeric_limits<std::uint32_t>::max();
            app.fps_value = static_cast<std::uint32_t>(std::clamp(fps, 0.0, MAX));
            app.frame_count = 0;
            app.last_frame_instant = now;
        }
    }
    return Task::none();
}

namespace {

// Every second: follows the game process and picks up a crash report.
Task follow_game(LauncherApp& app) {
    const Services& services = services_of(app);
    if (!app.game_running) {
        app.game_running = services.ports.find_running_game_pid();
    } else if (!services.ports.is_process_alive(*app.game_running)) {
        app.game_running.reset();
    }

    // A report that arrives while a launch runs can only be of an earlier
    // game: it waits until the new game's id is known.
    if (app.launch_busy)
        return Task::none();
    CrashFileRead crash = services.ports.take_pending_crash(services.data_dir);
    if (crash.state != CrashFileState::Absent) {
        // A crash ends the game it belongs to: the one watched here only when
        // it has ended too (a report may come late, from an earlier game).
        if (app.game_running && !services.ports.is_process_alive(*app.game_running))
            app.game_running.reset();
    }
    if (crash.state == CrashFileState::Read)
        return receive_crash_report(app, std::move(crash.crash));
    return show_next_crash(app);
}

}  // namespace

// ...and asks the names that friend requests and new friends wait for.
Task handle::on(LauncherApp& app, msg::ClockTick) {
    Task names = ask_waiting_names(app);
    return Task::batch({std::move(names), follow_game(app)});
}

// ---------------------------------------------------------------------------
// crash modal

Task receive_crash_report(LauncherApp& app, PendingCrash crash) {
    crash.id = ++app.crashes_read;
    keep_waiting(app, std::move(crash));
    return show_next_crash(app);
}

// Closed for good; the next report that waits, if any may show, comes at once.
Task handle::on(LauncherApp& app, msg::CloseCrashModal) {
    app.crash_modal_open = false;
    app.crash_log.clear();
    app.crash_link.reset();
    app.crash_not_kept.reset();
    app.crash_upload_error.reset();
    app.crash_open_error.reset();
    app.crash_uploading = false;
    app.crash_logs_copied = false;
    app.crash_pid.reset();
    app.crash_started.reset();
    app.status_text.clear();
    return show_next_crash(app);
}

// Once uploaded, the same button opens the link; while an upload runs it
// starts no second one.
Task handle::on(LauncherApp& app, msg::UploadCrashLog) {
    if (app.crash_link)
        return handle::on(app, msg::OpenUrl{*app.crash_link});
    if (app.crash_uploading)
        return Task::none();
    app.crash_uploading = true;
    app.crash_upload_error.reset();
    return start_crash_upload_task(app.crash_log, app.session ? app.session->access_token : std::string(), app.crash_id,
                                   app.services);
}

// The link goes straight to the clipboard too. The upload of a crash the
// modal no longer shows is not this crash's link, nor its error: a report
// that waits behind a newer one keeps its link for when it shows again.
Task handle::on(LauncherApp& app, msg::CrashUploadResult m) {
    if (m.crash != app.crash_id || !app.crash_modal_open) {
        for (PendingCrash& waiting : app.waiting_crashes)
            if (waiting.id == m.crash && m.result)
                waiting.link = *m.result;
        return Task::none();
    }
    app.crash_uploading = false;
    if (!m.result) {
        app.crash_upload_error = m.result.error();
        return Task::none();
    }
    app.crash_link = *m.result;
    app.crash_open_error.reset();
    return clipboard(std::move(*m.result));
}

Task handle::on(LauncherApp& app, msg::CopyCrashLogs) {
    app.crash_logs_copied = true;
    return clipboard(app.crash_log);
}

Task handle::on(LauncherApp& app, msg::CopyCrashLink) {
    if (!app.crash_link)
        return Task::none();
    return clipboard(*app.crash_link);
}

}  // namespace kestrune
