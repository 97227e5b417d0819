// Index:
//   1. tray          the StatusNotifierItem, its menu, the tray thread
//   2. tray menu     what each click or menu item does
//   3. notifications
#include "ui/tray/tray.hpp"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "common/console.hpp"
#include "common/thread.hpp"
#include "logger/logger.hpp"
#include "platform/window.hpp"
#include "strings/translate.hpp"
#include "ui/kit/image.hpp"
#include "ui/runtime/embedded.hpp"
#include "ui/runtime/runtime.hpp"

namespace kestrune::ui {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// 1. Tray
//
// Our own StatusNotifierItem: the host calls Activate on a left or double
// click (ItemIsMenu is false) and shows the exported menu on a right click.
// Everything of the tray runs on the tray thread, which iterates GLib's
// default main context (libdbusmenu queues its work there) until the
// process ends.

namespace {

std::atomic<bool> g_tray_started{false};
std::atomic<int> g_tray_threads{0};

constexpr const char* STATUS_NOTIFIER_WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* STATUS_NOTIFIER_WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";

constexpr const char* ITEM_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
  </interface>
</node>)xml";

// The white mark at the sizes panels draw, as ARGB32 in network byte order.
GVariant* icon_pixmaps() {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (auto mark = kit::decode_image(icon_white_png())) {
        for (int size : {16, 22, 32, 48, 64}) {
            kit::Pixels pixels = kit::resize_image(*mark, size, size, false);
            std::string argb(pixels.rgba.size(), '\0');
            for (size_t i = 0; i + 3 < pixels.rgba.size(); i += 4) {
                argb[i] = static_cast<char>(pixels.rgba[i + 3]);
                argb[i + 1] = static_cast<char>(pixels.rgba[i]);
                argb[i + 2] = static_cast<char>(pixels.rgba[i + 1]);
                argb[i + 3] = static_cast<char>(pixels.rgba[i + 2]);
            }
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&builder, "(ii@ay)", size, size, bytes);
        }
    }
    return g_variant_builder_end(&builder);
}

void item_method(GDBusConnection*,
                 const gchar*,
                 const gchar*,
                 const gchar*,
                 const gchar* method,
                 GVariant*,
                 GDBusMethodInvocation* invocation,
                 gpointer) {
    // Answer first: the host must not wait on the window.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (g_strcmp0(method, "Activate") == 0)
        dispatch_tray_event(TrayEvent::Activate);
    else if (g_strcmp0(method, "SecondaryActivate") == 0)
        dispatch_tray_event(TrayEvent::SecondaryActivate);
    // ContextMenu: hosts show the exported menu themselves; Scroll: nothing.
}

GVariant*
item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer) {
    const std::string_view property = name;
    if (property == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (property == "Id")
        return g_variant_new_string("kestrune");
    if (property == "Title")
        return g_variant_new_string("Kestrune");
    if (property == "Status")
        return g_variant_new_string("Active");
    if (property == "WindowId")
        return g_variant_new_int32(0);
    if (property == "IconName" || property == "AttentionIconName")
        return g_variant_new_string("");
    if (property == "IconPixmap")
        return icon_pixmaps();
    if (property == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), "Kestrune",
                             "");
    if (property == "ItemIsMenu")
        return g_variant_new_boolean(FALSE);
    if (property == "Menu")
        return g_variant_new_object_path(TRAY_MENU_PATH.data());
    return nullptr;
}

void on_menu_item(DbusmenuMenuitem*, guint, gpointer event) {
    dispatch_tray_event(static_cast<TrayEvent>(GPOINTER_TO_INT(event)));
}

DbusmenuMenuitem* menu_item(std::string_view label, TrayEvent event) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, std::string(label).c_str());
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_menu_item),
                     GINT_TO_POINTER(static_cast<int>(event)));
    return item;
}

// The menu the host shows on a right click: "Open Kestrune", "Quit Kestrune".
void export_menu() {
    DbusmenuServer* server = dbusmenu_server_new(TRAY_MENU_PATH.data());
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    dbusmenu_menuitem_child_append(root, menu_item(TRAY_OPEN_LABEL, TrayEvent::OpenItem));
    dbusmenu_menuitem_child_append(root, menu_item(TRAY_QUIT_LABEL, TrayEvent::QuitItem));
    dbusmenu_server_set_root(server, root);
}

void on_registered(GObject* bus, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error)) {
        log("DEBUG", "[Tray] The icon is registered with the tray host");
        g_variant_unref(reply);
    } else {
        log("DEBUG", fmt::format("[Tray] The tray host refused the icon: {}", error ? error->message : "?"));
    }
    if (error)
        g_error_free(error);
}

// Called when the watcher (the tray host's side) appears, at start and again
// after a panel restarts, so the icon comes back with it.
void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer item_name) {
    g_dbus_connection_call(bus, STATUS_NOTIFIER_WATCHER, STATUS_NOTIFIER_WATCHER_PATH, STATUS_NOTIFIER_WATCHER,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", static_cast<const char*>(item_name)),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_registered, nullptr);
}

void on_item_name_acquired(GDBusConnection* bus, const gchar* name, gpointer) {
    g_bus_watch_name_on_connection(bus, STATUS_NOTIFIER_WATCHER, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                   nullptr, g_strdup(name), g_free);
}

// A session bus to ask: one named by the environment, or the usual socket.
// Without either, GIO would try to autolaunch a bus daemon that outlives us.
bool session_bus_configured() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return std::string_view(address) != "disabled:";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtime && *runtime && fs::exists(fs::path(runtime) / "bus", ec);
}

// The session bus that the tray shares with GLib's other users here. A bus
// that goes away must not end the launcher (GLib's default for it).
GDBusConnection* session_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error)
        g_error_free(error);
    if (bus)
        g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

// The tray thread's body.
void run_tray_icon() {
    if (!tray_host_available())
        return;
    GDBusConnection* bus = session_bus();
    if (!bus)
        return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(ITEM_XML, nullptr);
    static const GDBusInterfaceVTable vtable = {item_method, item_property, nullptr, {}};
    GError* error = nullptr;
    if (!g_dbus_connection_register_object(bus, TRAY_ITEM_PATH.data(), node->interfaces[0], &vtable, nullptr, nullptr,
                                           &error)) {
        console_error_line(fmt::format("[Tray] Cannot export the tray icon: {}", error ? error->message : "?"));
        if (error)
            g_error_free(error);
        return;
    }
    export_menu();
    // The well-known name hosts expect of an item; registering follows once it is ours.
    const std::string name = fmt::format("{}-{}-1", ITEM_INTERFACE, ::getpid());
    g_bus_own_name_on_connection(bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, on_item_name_acquired, nullptr,
                                 nullptr, nullptr);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}

}  // namespace

bool tray_host_available() {
    if (!session_bus_configured())
        return false;
    GDBusConnection* bus = session_bus();
    if (!bus)
        return false;
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", STATUS_NOTIFIER_WATCHER),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    bool owned = false;
    if (reply) {
        gboolean has_owner = FALSE;
        g_variant_get(reply, "(b)", &has_owner);
        owned = has_owner;
        g_variant_unref(reply);
    }
    if (error)
        g_error_free(error);
    g_object_unref(bus);
    return owned;
}

void start_tray_icon() {
    if (g_tray_started.exchange(true))
        return;
    try {
        spawn_detached("tray", run_tray_icon);
        g_tray_threads.fetch_add(1);
    } catch (const std::system_error& e) {
        // The flag stays set: like a tray that failed to start, it is not retried.
        console_error_line(fmt::format("Cannot start the tray thread: {}", e.what()));
    }
}

int tray_threads_started() {
    return g_tray_threads.load();
}

TrayHide hide_to_tray(const std::function<void()>& minimise) {
    if (!tray_host_available()) {
        if (minimise)
            minimise();
        return TrayHide::Minimised;
    }
    start_tray_icon();
    hide_main_window();
    return TrayHide::HiddenToTray;
}

// ---------------------------------------------------------------------------
// 2. Tray menu

TrayAction tray_action_for(TrayEvent event) {
    switch (event) {
        case TrayEvent::Activate:
        case TrayEvent::SecondaryActivate:
        case TrayEvent::OpenItem:
            return TrayAction::ShowWindow;
        case TrayEvent::QuitItem:
            return TrayAction::Quit;
        case TrayEvent::MenuDismissed:
            break;
    }
    return TrayAction::None;
}

void dispatch_tray_event(TrayEvent event, const std::function<void(int)>& exit_process) {
    switch (tray_action_for(event)) {
        case TrayAction::ShowWindow:
            show_main_window();
            break;
        case TrayAction::Quit:
            if (exit_process)
                exit_process(0);
            else
                exit_at_once(0);
            break;
        case TrayAction::None:
            break;
    }
}

// ---------------------------------------------------------------------------
// 3. Notifications
//
// libnotify is not thread-safe (shown from several threads at once it
// corrupts its lists), and a thread per message grows without bound under a
// burst of them. One thread of ours owns libnotify and a GLib context of its
// own, on which the server's signals (a notification closed) are dispatched
// as they come; callers only add to a small queue and wake that context.
// What waits is gathered by sender: a burst becomes one notification.

namespace {

constexpr int NOTIFICATION_TIMEOUT_MS = 5000;

struct WaitingNotification {
    ChatNotification latest;
    std::uint64_t count = 0;
    std::chrono::steady_clock::time_point first;
    // Senders turned away while this one waited, said under its text: set
    // on the last of the queue, which is shown after all of them wrote.
    std::uint64_t others = 0;
};

// Senders turned away told apart at most: past this many (each a uuid),
// every message of one more counts as one more sender.
constexpr std::size_t OTHERS_TOLD_APART = 4096;

void print_notification_failure(std::string_view reason) {
    console_error_line(fmt::format("[Notification] Failed to display desktop notification: {}", reason));
}

class NotificationQueue {
  public:
    NotificationQueue() : context_(g_main_context_new()) {}

    void push(ChatNotification notification) {
        {
            std::lock_guard lock(mutex_);
            if (!start_locked())
                return;
            auto same_sender = std::find_if(waiting_.begin(), waiting_.end(), [&](const WaitingNotification& w) {
                return w.latest.sender == notification.sender;
            });
            if (same_sender != waiting_.end()) {
                ++same_sender->count;
                same_sender->latest = std::move(notification);
            } else if (waiting_.size() < NOTIFICATION_SENDERS_WAITING) {
                waiting_.push_back({std::move(notification), 1, std::chrono::steady_clock::now()});
            } else {
                // The queue is full: the sender gets no notification of their
                // own, but the last one says how many others wrote.
                if (turned_away_.size() < OTHERS_TOLD_APART)
                    turned_away_.insert(std::move(notification.sender));
                else
                    ++turned_away_untold_;
                return;
            }
        }
        g_main_context_wakeup(context_);
    }

    bool settled() const {
        std::lock_guard lock(mutex_);
        return waiting_.empty() && !showing_;
    }

    int threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    bool start_locked() {
        if (threads_ > 0)
            return true;
        try {
            spawn_detached("notification", [this] { run(); });
        } catch (const std::system_error& e) {
            // Tried again with the next notification, said once.
            if (!start_failure_said_)
                console_error_line(fmt::format("Cannot start the notification thread: {}", e.what()));
            start_failure_said_ = true;
            return false;
        }
        threads_ = 1;
        return true;
    }

    [[noreturn]] void run() {
        g_main_context_push_thread_default(context_);
        for (;;) {
            std::optional<WaitingNotification> next;
            int wait_ms = -1;  // until woken
            {
                std::lock_guard lock(mutex_);
                showing_ = false;
                if (!waiting_.empty()) {
                    const auto due = waiting_.front().first + std::chrono::milliseconds(NOTIFICATION_GATHER_MS);
                    const auto now = std::chrono::steady_clock::now();
                    if (due <= now) {
                        next = std::move(waiting_.front());
                        waiting_.pop_front();
                        showing_ = true;
                        if (waiting_.empty()) {
                            next->others = turned_away_.size() + turned_away_untold_;
                            turned_away_.clear();
                            turned_away_untold_ = 0;
                        }
                    } else {
                        wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
                    }
                }
            }
            if (next) {
                show(*next);
                while (g_main_context_iteration(context_, FALSE)) {
                }
            } else {
                wait(wait_ms);
            }
        }
    }

    // Dispatches the context's sources until one ran, a push woke it, or
    // `ms` passed (-1: no limit).
    void wait(int ms) {
        GSource* timeout = nullptr;
        if (ms >= 0) {
            timeout = g_timeout_source_new(static_cast<guint>(ms));
            g_source_set_callback(
                timeout, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(timeout, context_);
        }
        g_main_context_iteration(context_, TRUE);
        if (timeout) {
            g_source_destroy(timeout);
            g_source_unref(timeout);
        }
    }

    void show(const WaitingNotification& waiting) {
        std::string failure = show_desktop_notification(waiting);
        if (failure.empty()) {
            failure_said_ = false;
        } else if (!failure_said_) {
            failure_said_ = true;
            print_notification_failure(failure);
        }
    }

    // The reason it could not be shown, or nothing.
    std::string show_desktop_notification(const WaitingNotification& waiting) {
        // Without a bus named, GLib would start one of its own that outlives us.
        if (!session_bus_configured())
            return "no session bus";
        if (!initialised_)
            initialised_ = notify_init("Kestrune");
        if (!initialised_)
            return "the notification library could not start";
        const ChatNotification& latest = waiting.latest;
        std::string body = notification_message_body(waiting.count, latest.body, latest.language);
        if (waiting.others > 0) {
            const std::string others =
                waiting.others == 1
                    ? translate("notification_other_wrote", latest.language)
                    : translate_args("notification_others_wrote", latest.language, {std::to_string(waiting.others)});
            body += body.empty() ? others : "\n" + others;
        }
        NotifyNotification* notification = notify_notification_new(escape_notification_text(latest.title).c_str(),
                                                                   escape_notification_text(body).c_str(), nullptr);
        notify_notification_set_timeout(notification, NOTIFICATION_TIMEOUT_MS);
        GError* error = nullptr;
        std::string failure;
        if (!notify_notification_show(notification, &error))
            failure = error ? error->message : "unknown error";
        if (error)
            g_error_free(error);
        g_object_unref(notification);
        return failure;
    }

    GMainContext* const context_;
    mutable std::mutex mutex_;
    std::deque<WaitingNotification> waiting_;
    std::unordered_set<std::string> turned_away_;
    std::uint64_t turned_away_untold_ = 0;
    bool showing_ = false;
    int threads_ = 0;
    bool start_failure_said_ = false;
    // The notification thread's own.
    bool initialised_ = false;
    bool failure_said_ = false;
};

// Never destroyed: its thread lives as long as the process.
NotificationQueue& notification_queue() {
    static auto* queue = new NotificationQueue();
    return *queue;
}

}  // namespace

std::string escape_notification_text(std::string_view text) {
    gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    std::string result = escaped ? escaped : "";
    g_free(escaped);
    return result;
}

std::string notification_message_body(std::uint64_t count, const std::string& body, const std::string& language) {
    if (count <= 1)
        return body;
    std::string text = translate_args("notification_message_count", language, {std::to_string(count)});
    if (!body.empty())
        text += "\n" + body;
    return text;
}

void show_notification(ChatNotification notification) {
    notification_queue().push(std::move(notification));
}

int notification_threads_started() {
    return notification_queue().threads();
}

bool notifications_settled() {
    return notification_queue().settled();
}

}  // namespace kestrune::ui
