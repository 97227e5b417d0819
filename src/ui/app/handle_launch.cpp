// The launch and the running game, the window (close, focus, drag, id, links,
// the tray), the update banner, the crash modal and the two timers that
// drive the game watch and the animations.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "ui/app/handlers.hpp"
#include "ui/app/tasks.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// window

Task handle::on(LauncherApp& app, msg::CloseRequested) {
    if (app.login_in_progress)
        return Task::none();
    // Hiding to the tray when closeToTray is on is not built yet: until then
    // the close button always ends the launcher.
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

Task handle::on(LauncherApp& app, msg::UpdateCheckFinished m) {
    app.update_version = std::move(m.version);
    return Task::none();
}

// ---------------------------------------------------------------------------
// timers

Task handle::on(LauncherApp& app, msg::AnimationTick) {
    if (app.login_in_progress || app.launch_busy)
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

// Every second: follows the game process and picks up a crash report.
Task handle::on(LauncherApp& app, msg::ClockTick) {
    const Services& services = services_of(app);
    if (!app.game_running) {
        app.game_running = services.ports.find_running_game_pid();
    } else if (!services.ports.is_process_alive(*app.game_running)) {
        app.game_running.reset();
    }

    CrashFileRead crash = services.ports.take_pending_crash(services.data_dir);
    if (crash.state == CrashFileState::Absent)
        return Task::none();
    app.game_running.reset();
    if (crash.state != CrashFileState::Read)
        return Task::none();
    app.crash_title = std::move(crash.crash.title);
    app.crash_log = std::move(crash.crash.log);
    app.crash_modal_open = true;
    app.crash_link.reset();
    app.crash_upload_error.reset();
    app.crash_uploading = false;
    app.crash_logs_copied = false;
    app.servers_open = false;
    app.settings_open = false;
    app.social_open = false;
    app.skins_open = false;
    app.force_close_open = false;
    // Shown again (also from the tray): the window event that follows clears
    // hidden_to_tray.
    return Task::perform(ui::action::ShowWindow{});
}

// ---------------------------------------------------------------------------
// not handled yet: these change nothing and start nothing

Task handle::on(LauncherApp&, msg::PlayPressed) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::PlayBetaPressed) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::BetaWarningContinue) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::BetaWarningCancel) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::DownloadUpdate) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::LaunchFinished) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::OpenUrl) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::OpenForceClose) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CancelForceClose) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::ConfirmForceClose) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CloseCrashModal) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::UploadCrashLog) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CrashUploadResult) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CopyCrashLogs) {
    return Task::none();
}

Task handle::on(LauncherApp&, msg::CopyCrashLink) {
    return Task::none();
}

}  // namespace kestrune
