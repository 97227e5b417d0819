// The launcher's own background threads beside the GUI runtime: the tray
// icon with its menu, and the one thread that shows desktop notifications.
//
// Index:
//   tray          start_tray_icon, hide_to_tray, tray_host_available
//   tray menu     TrayEvent, TrayAction, tray_action_for, dispatch_tray_event
//   notifications ChatNotification, show_notification, notification_message_body,
//                 escape_notification_text
#pragma once

#include <cstddef>
#include <cstdint>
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
// Quit (by default the launcher's exit, on the tray's thread: nothing is
// saved, and nothing waits but a write of a file of ours under way on another
// thread, such as a settings save, which lands first).
void dispatch_tray_event(TrayEvent event, const std::function<void(int)>& exit_process = {});

// ---------------------------------------------------------------------------
// Notifications

// A chat message for the desktop.
struct ChatNotification {
    std::string sender;    // who sent it: what waiting notifications are gathered by
    std::string title;     // "Message from <name>"
    std::string body;      // the start of the message
    std::string language;  // the settings' language, for the count's wording
};

// How long a sender's first message waits for the rest of its burst.
inline constexpr int NOTIFICATION_GATHER_MS = 300;
// Senders whose notification may wait at once; one more sender gets none
// of their own, and the last notification of the queue says how many others
// wrote.
inline constexpr std::size_t NOTIFICATION_SENDERS_WAITING = 32;

// Queues the notification for the notification thread (started the first
// time) and returns at once, whatever the desktop does. That thread alone
// talks to the notification server, one notification at a time, each shown
// for 5 s. Messages of one sender that wait together (a burst) become one
// notification: the latest title and text under the count of messages. A
// failure prints "[Notification] Failed to display desktop notification:
// <reason>" to stderr once, and again only after a notification was shown.
void show_notification(ChatNotification notification);

// The text a notification shows for `count` messages whose latest is `body`:
// the body itself for one, else "<count> new messages" (in `language`) above it.
std::string notification_message_body(std::uint64_t count, const std::string& body, const std::string& language);

// Threads show_notification has started in this process: 0 or 1.
int notification_threads_started();

// No notification waits or is being shown.
bool notifications_settled();

// The text with <, >, &, ' and " escaped: notification servers read markup,
// and a chat message must show as typed.
std::string escape_notification_text(std::string_view text);

}  // namespace kestrune::ui
