#include "ui/tray/tray.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "common/fs.hpp"
#include "common/thread.hpp"
#include "platform/window.hpp"
#include "ui/runtime/embedded.hpp"
#include "ui/runtime/runtime.hpp"

namespace kestrune::ui {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Tray

namespace {

std::atomic<bool> g_tray_started{false};
std::atomic<int> g_tray_threads{0};

constexpr const char* STATUS_NOTIFIER_WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* TRAY_ICON_NAME = "kestrune-tray";

// The icon as a file in a private folder: indicators name icons by theme path.
fs::path write_tray_icon() {
    fs::path folder = app_data_dir(APP_DIR_NAME) / "cache" / "tray";
    ensure_dir(folder);
    auto png = icon_white_png();
    std::string bytes(reinterpret_cast<const char*>(png.data()), png.size());
    if (!write_file_atomic(folder / (std::string(TRAY_ICON_NAME) + ".png"), bytes, 0600))
        return {};
    return folder;
}

void on_open(GtkMenuItem*, gpointer) {
    dispatch_tray_event(TrayEvent::OpenItem);
}

void on_quit(GtkMenuItem*, gpointer) {
    dispatch_tray_event(TrayEvent::QuitItem);
}

GtkWidget* menu_item(std::string_view label, void (*handler)(GtkMenuItem*, gpointer)) {
    GtkWidget* item = gtk_menu_item_new_with_label(std::string(label).c_str());
    g_signal_connect(item, "activate", G_CALLBACK(handler), nullptr);
    return item;
}

// The tray thread's body. Every GTK call of the tray is made here; the thread
// runs GTK's loop until the process ends.
void run_tray_icon() {
    if (!tray_host_available())
        return;
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "[Tray] GTK could not start; no tray icon\n");
        return;
    }
    fs::path icon_folder = write_tray_icon();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    AppIndicator* indicator =
        icon_folder.empty()
            ? app_indicator_new("kestrune", "application-x-executable", APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
            : app_indicator_new_with_path("kestrune", TRAY_ICON_NAME, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                          icon_folder.c_str());
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* open = menu_item(TRAY_OPEN_LABEL, on_open);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), menu_item(TRAY_QUIT_LABEL, on_quit));
    gtk_widget_show_all(menu);
    app_indicator_set_title(indicator, "Kestrune");
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    // A middle click opens the window without the menu.
    app_indicator_set_secondary_activate_target(indicator, open);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_main();
}

}  // namespace

namespace {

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

}  // namespace

bool tray_host_available() {
    if (!session_bus_configured())
        return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error)
            g_error_free(error);
        return false;
    }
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
        std::fprintf(stderr, "Cannot start the tray thread: %s\n", e.what());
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
// Tray menu

TrayAction tray_action_for(TrayEvent event) {
    switch (event) {
        case TrayEvent::OpenItem:
        case TrayEvent::SecondaryActivate:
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
// Notifications

namespace {

constexpr int NOTIFICATION_TIMEOUT_MS = 5000;

void print_notification_failure(const char* reason) {
    std::fprintf(stderr, "[Notification] Failed to display desktop notification: %s\n", reason);
}

}  // namespace

std::string escape_notification_text(std::string_view text) {
    gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    std::string result = escaped ? escaped : "";
    g_free(escaped);
    return result;
}

void run_notification(const std::string& title, const std::string& body) {
    static std::once_flag init_once;
    static bool initialised = false;
    std::call_once(init_once, [] { initialised = notify_init("Kestrune"); });
    if (!initialised) {
        print_notification_failure("the notification library could not start");
        return;
    }
    NotifyNotification* notification = notify_notification_new(escape_notification_text(title).c_str(),
                                                               escape_notification_text(body).c_str(), nullptr);
    notify_notification_set_timeout(notification, NOTIFICATION_TIMEOUT_MS);
    GError* error = nullptr;
    if (!notify_notification_show(notification, &error)) {
        print_notification_failure(error ? error->message : "unknown error");
        if (error)
            g_error_free(error);
    }
    g_object_unref(notification);
}

void show_notification(std::string title, std::string body) {
    try {
        spawn_detached("notification",
                       [title = std::move(title), body = std::move(body)] { run_notification(title, body); });
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "Cannot start the notification thread: %s\n", e.what());
    }
}

}  // namespace kestrune::ui
