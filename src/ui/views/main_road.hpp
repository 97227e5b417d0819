// The screens of the main road: the root view and its two layouts, the home
// page (legacy and modern), the staff alerts and the force-close modal, the
// modern sidebar and the account modal. Each reads the state and returns its
// element; none starts work.
//
//   root.cpp           view_root and the pieces only it places
//   home.cpp           view_launch_panel, view_game_running_bar, view_modern_home
//   alerts.cpp         view_alerts, view_force_close_modal
//   sidebar.cpp        view_sidebar
//   account_modal.cpp  view_account_modal
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ui/app/app.hpp"
#include "ui/kit/assets.hpp"

namespace kestrune::views {

// The window: nothing while hidden to the tray, the backend-down screen while
// the backend is offline, else the legacy or the modern layout.
Element view_root(const LauncherApp& app);

// Home content. `light` is the root view's light flag.
Element view_launch_panel(const LauncherApp& app, bool light);
// The game-running pill and close button: the legacy column or the modern row.
Element view_game_running_bar(const LauncherApp& app, bool modern);
Element view_modern_home(const LauncherApp& app, bool light, ui::EmbeddedImage title_logo);
// The release-channel pick list's message.
AppMessage channel_message(ReleaseChannel channel);

// The staff alerts, or nothing when there are none (the layouts then add no row).
// Beside each banner, once there are two, where it stands among those kept
// and how many the cap turned away. `tight`: the page under them is short of
// room (the home with the crash card): a banner keeps one line and the stack
// one banner's height, an opened alert two lines beside its buttons, so that
// PLAY stays whole under the update banner too.
std::optional<Element> view_alerts(const LauncherApp& app, bool tight = false);
Element view_force_close_modal(const LauncherApp& app, bool light);

Element view_sidebar(const LauncherApp& app, bool light, bool collapsed);
Element view_account_modal(const LauncherApp& app);

// ---------------------------------------------------------------------------
// shared by the views above

// The staff name that may dismiss every alert, compared byte for byte.
inline constexpr std::string_view STAFF_NAME = "_Halvo";

// Sum of every unread count; the social entry shows it when above 0.
std::uint64_t unread_total(const LauncherApp& app);
// The accent badge with the unread total, or nothing when it is 0.
std::optional<Element> unread_badge(const LauncherApp& app);

// An account's avatar at size x size when its bytes decode, else the account
// icon at `icon_size` (inverted when `invert_icon`). One decoded image per
// distinct bytes, whatever the number of frames.
Element avatar_or_icon(const std::optional<std::vector<std::uint8_t>>& avatar,
                       float size,
                       float icon_size,
                       bool invert_icon);

// The title logo for the theme: the dark mark on light, the white mark on dark.
ui::EmbeddedImage title_logo(bool light);

}  // namespace kestrune::views
