// The application core as the runtime sees it: the state record, the message
// set and the four functions of the Elm cycle. Later work grows the record
// and the message set; the runtime needs no change for that.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "ui/kit/element.hpp"
#include "ui/runtime/frame.hpp"
#include "ui/runtime/subscription.hpp"
#include "ui/runtime/task.hpp"

namespace kestrune {

namespace msg {
struct Noop {};
// The title bar's close button.
struct CloseRequested {};
// The title bar was pressed: the window follows the mouse.
struct DragWindow {};
struct WindowFocused {};
struct WindowIdReceived {
    std::optional<std::uint32_t> id;
};
}  // namespace msg

using AppMessage =
    std::variant<msg::Noop, msg::CloseRequested, msg::DragWindow, msg::WindowFocused, msg::WindowIdReceived>;

using Task = ui::Task<AppMessage>;
using Subscriptions = ui::Subscriptions<AppMessage>;
using Element = ui::kit::Element<AppMessage>;

struct LauncherApp {
    std::optional<std::uint32_t> window_id;
};

std::pair<LauncherApp, Task> new_app();
Task update_app(LauncherApp& app, AppMessage message);
Subscriptions app_subscription(const LauncherApp& app);
Element view(const LauncherApp& app);

// The window events the application listens to.
std::optional<AppMessage> map_window_event(const ui::WindowEvent& event);

}  // namespace kestrune
