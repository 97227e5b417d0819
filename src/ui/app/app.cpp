/*
 * Handles the window side of the application. new_app starts from a default state and asks once
 * for the window id; update_app stores that id when it comes back, uses it for title-bar drags and
 * exits on a close request. The subscription turns every window event into a message.
 */
#include "ui/app/app.hpp"

#include <type_traits>

namespace kestrune {

std::pair<LauncherApp, Task> new_app() {
    // The window id is asked for once at start so that a title-bar drag can
    // name its window straight away.
    Task start = Task::perform(ui::action::QueryWindowId<AppMessage>{
        [](std::optional<std::uint32_t> id) -> AppMessage { return msg::WindowIdReceived{id}; }});
    return {LauncherApp{}, std::move(start)};
}

Task update_app(LauncherApp& app, AppMessage message) {
    return std::visit(
        [&](auto& m) -> Task {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, msg::CloseRequested>) {
                return Task::perform(ui::action::Exit{0});
            } else if constexpr (std::is_same_v<M, msg::DragWindow>) {
                return Task::perform(ui::action::DragWindow{app.window_id});
            } else if constexpr (std::is_same_v<M, msg::WindowIdReceived>) {
                app.window_id = m.id;
                return Task::none();
            } else {
                return Task::none();  // Noop, WindowFocused
            }
        },
        message);
}

std::optional<AppMessage> map_window_event(const ui::WindowEvent& event) {
    if (event.kind == ui::WindowEvent::Kind::FocusGained)
        return msg::WindowFocused{};
    // Every event except a focus gain reports its window id, so the stored id follows the window
    // of the latest event.
    return msg::WindowIdReceived{event.window_id};
}

Subscriptions app_subscription(const LauncherApp&) {
    Subscriptions subs;
    subs.window_events(map_window_event);
    return subs;
}

}  // namespace kestrune
