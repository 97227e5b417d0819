// The launcher's own background threads beside the GUI runtime: the tray
// icon with its menu, and one short-lived thread per desktop notification.
//
// Index:
//   tray          start_tray_icon, hide_to_tray, tray_host_available
//   tray menu     TrayEvent, TrayAction, tray_action_for, dispatch_tray_event
//   notifications show_notification, run_notification, escape_notification_text
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestrune::ui {

// ---------------------------------------------------------------------------
// Tray

inline constexpr std::string_view TRAY_OPEN_LABEL = "Open Kestrune";
inline constexpr std::string_view TRAY_QUIT_LABEL = "Quit Kestrune";

// Where the StatusNotifierItem and its menu (com.canonical.dbusmenu) live on
// the session bus; the item owns "org.kde.StatusNotifierItem-<pid>-1".
inline constexpr std::string_view TRAY_ITEM_PATH = "/StatusNotifierItem";
inline constexpr std::string_view TRAY_MENU_PATH = "/MenuBar";

// True when a StatusNotifierWatcher owns its name on the session bus: only
// then can a tray icon be seen at all.
bool tray_host_available();

// Starts the tray thread the first time it is called in the process; later
// and concurrent calls do nothing. Returns at once. The thread exports the
// item and its menu and registers the item with the watcher (again whenever
// the watcher reappears). Without a tray host the thread ends without an
// icon (hide_to_tray minimises in that case).
void start_tray_icon();

// How many tray threads this process has started: 0 or 1.
int tray_threads_started();

enum class TrayHide { HiddenToTray, Minimised };

// Close-to-tray and keep-in-background: with a tray host the tray starts and
// the window hides; without one the window is minimised through `minimise`,
// so that it can always be found again.
TrayHide hide_to_tray(const std::function<void()>& minimise);

// ---------------------------------------------------------------------------
// Tray menu

enum class TrayEvent {
    Activate,           // left click or double click on the icon
    SecondaryActivate,  // middle click on the icon
    OpenItem,           // "Open Kestrune"
    QuitItem,           // "Quit Kestrune"
    MenuDismissed,      // the menu closed without a choice
};

enum class TrayAction { None, ShowWindow, Quit };

TrayAction tray_action_for(TrayEvent event);

// Performs the event's action: show_main_window, or `exit_process(0)` for
// Quit (by default the launcher's immediate exit: nothing is saved).
void dispatch_tray_event(TrayEvent event, const std::function<void(int)>& exit_process = {});

// ---------------------------------------------------------------------------
// Notifications

// Copies both texts and shows a desktop notification from a new thread.
void show_notification(std::string title, std::string body);

// The notification thread's body: shows it for 5 s; a failure prints
// "[Notification] Failed to display desktop notification: <reason>" to stderr.
void run_notification(const std::string& title, const std::string& body);

// The text with <, >, &, ' and " escaped: notification servers read markup,
// and a chat message must show as typed.
std::string escape_notification_text(std::string_view text);

}  // namespace kestrune::ui
