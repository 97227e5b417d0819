// What reaches update_app without anyone asking: window events, the social
// connection's events and the timers. Declared anew after every update; the
// runtime keeps what is declared again unchanged (a timer keeps its phase).
#include <chrono>

#include "ui/app/app.hpp"

namespace kestrune {

namespace {

using namespace std::chrono_literals;

// The home page is showing.
bool nothing_open(const LauncherApp& app) {
    return !app.settings_open && !app.skins_open && !app.force_close_open && !app.servers_open &&
           !app.account_modal_open && !app.social_open && !app.beta_warning_open && !app.replaymod_info_open &&
           !app.report;
}

bool busy(const LauncherApp& app) {
    return app.login_in_progress || app.launch_busy || app.servers_loading || app.force_closing;
}

bool slow_tick_wanted(const LauncherApp& app) {
    return (nothing_open(app) && app.fps_counter_on) || (app.servers_open && !app.recent_tab);
}

}  // namespace

std::optional<AppMessage> map_window_event(const ui::WindowEvent& event) {
    using Kind = ui::WindowEvent::Kind;
    // A window shown from the tray or by a second start, or restored, need not
    // gain the focus on Linux; it must still be drawn again.
    if (event.kind == Kind::FocusGained || event.kind == Kind::Shown || event.kind == Kind::Restored)
        return msg::WindowFocused{};
    if (event.kind == Kind::FirstFrame)
        return msg::FirstFrameShown{};
    return msg::WindowIdReceived{event.window_id};
}

std::shared_ptr<ui::EventStream<AppMessage>> make_social_stream(std::shared_ptr<SocialEventChannel> channel) {
    // Each event handled makes room for one more of the connection's: what
    // the window has taken but not handled still counts against the bound.
    auto gate = channel;
    return std::make_shared<ui::ChannelStream<AppMessage, SocialEvent>>(
        std::move(channel), [](SocialEvent event) -> AppMessage { return msg::SocialEventReceived{std::move(event)}; },
        []() -> AppMessage { return msg::Noop{}; }, [gate = std::move(gate)] { gate->handled(); });
}

Subscriptions app_subscription(const LauncherApp& app) {
    Subscriptions subs;
    subs.window_events(map_window_event);
    if (app.social_stream)
        subs.stream("social", app.social_stream);
    if (app.skin_preview_stream)
        subs.stream("skin_previews", app.skin_preview_stream);
    if (app.friend_avatar_stream)
        subs.stream("friend_avatars", app.friend_avatar_stream);
    subs.every("backend", app.backend_status == BackendStatus::Offline ? 8s : 25s,
               [] { return AppMessage(msg::BackendTick{}); });
    subs.every("clock", 1s, [] { return AppMessage(msg::ClockTick{}); });
    // Nothing moves in a window hidden in the tray.
    if (!app.hidden_to_tray) {
        const bool animating = nothing_open(app) && app.settings.enableAnimations;
        if (animating || busy(app))
            subs.every("animation", 33ms, [] { return AppMessage(msg::AnimationTick{}); });
        else if (slow_tick_wanted(app))
            subs.every("animation", 150ms, [] { return AppMessage(msg::AnimationTick{}); });
        if (app.current_account)
            subs.every("ban_refresh", 120s, [] { return AppMessage(msg::RefreshBanStatus{}); });
    }
    return subs;
}

}  // namespace kestrune
