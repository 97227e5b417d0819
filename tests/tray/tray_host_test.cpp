// The tray against a real session bus with a small StatusNotifierWatcher of
// our own: the icon registers itself and the window hides. Runs in a fresh
// process (the tray starts once per process) under the test's own bus daemon.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/spawn.hpp"
#include "platform/window.hpp"
#include "support/temp_env.hpp"
#include "ui/tray/tray.hpp"

namespace kestrune::ui {
namespace {

constexpr const char* WATCHER_XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

std::atomic<int> g_registered{0};

void watcher_call(GDBusConnection*,
                  const gchar*,
                  const gchar*,
                  const gchar*,
                  const gchar* method,
                  GVariant*,
                  GDBusMethodInvocation* invocation,
                  gpointer) {
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0)
        ++g_registered;
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant*
watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer) {
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0)
        return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
}

// Serves the watcher on its own thread and main context until the process ends.
void serve_watcher(std::string address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus)
        return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
    static const GDBusInterfaceVTable vtable = {watcher_call, watcher_property, nullptr, {}};
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
    g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                 nullptr, nullptr);
    while (true)
        g_main_context_iteration(context, TRUE);
}

template <class F>
bool eventually(F condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// GLib ends a process whose session bus goes away with SIGTERM; here the
// bus going away is the plan.
void stop_bus(pid_t daemon) {
    ::signal(SIGTERM, SIG_IGN);
    ::kill(daemon, SIGTERM);
}

// The whole scenario; exits with 0 when everything held, else with the step number.
[[noreturn]] void tray_with_a_host() {
    auto failed = [](int step, pid_t daemon) {
        stop_bus(daemon);
        std::_Exit(step);
    };
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        std::_Exit(10);
    SpawnOptions options;
    options.argv = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"};
    options.stdout_fd = pipe_fds[1];
    auto daemon = start_process(options);
    ::close(pipe_fds[1]);
    if (!daemon)
        std::_Exit(11);
    const pid_t daemon_pid = static_cast<pid_t>((*daemon)->pid());
    std::string address;
    char c;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n')
        address += c;
    if (address.empty())
        failed(12, daemon_pid);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    std::thread(serve_watcher, address).detach();
    if (!eventually([] { return tray_host_available(); }))
        failed(1, daemon_pid);

    std::atomic<int> hidden{0};
    set_main_window_hooks(MainWindowHooks{[&] { ++hidden; }, [] {}});
    int minimised = 0;
    if (hide_to_tray([&] { ++minimised; }) != TrayHide::HiddenToTray || hidden != 1 || minimised != 0)
        failed(2, daemon_pid);
    // The icon shows up at the watcher once; hiding again adds no second one.
    if (!eventually([] { return g_registered.load() >= 1; }))
        failed(3, daemon_pid);
    hide_to_tray([] {});
    start_tray_icon();
    if (tray_threads_started() != 1 || hidden != 2)
        failed(4, daemon_pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (g_registered.load() != 1)
        failed(5, daemon_pid);
    stop_bus(daemon_pid);
    std::_Exit(0);
}

TEST(TrayHost, IconRegistersWithTheWatcherAndTheWindowHides) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (make test runs it under Xvfb)";
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "needs dbus-daemon";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(tray_with_a_host(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kestrune::ui
