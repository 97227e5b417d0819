// A session bus of a test's own: the tray and notification tests talk to
// the programs under test over it, never over the desktop's.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/spawn.hpp"
#include "support/temp_env.hpp"

namespace kestrune::ui {

// Waits on a condition, never on a fixed sleep.
template <class F>
bool eventually(F condition) {
    using namespace std::chrono_literals;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// A bus daemon of the test's own, ended with the test. It starts no service
// on demand (a notification daemon installed on the machine, say): only
// what the test puts on it is there.
class PrivateBus {
  public:
    PrivateBus() {
        const auto config = folder_ / "bus.conf";
        testing::write_text(config,
                            "<busconfig><type>session</type>"
                            "<listen>unix:dir=" +
                                folder_.path().string() +
                                "</listen>"
                                "<auth>EXTERNAL</auth>"
                                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        auto daemon = start_process(
            {.argv = {"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"},
             .stdout_fd = fds[1]});
        ::close(fds[1]);
        if (daemon) {
            daemon_ = *daemon;
            char c;
            while (::read(fds[0], &c, 1) == 1 && c != '\n')
                address_ += c;
        }
        ::close(fds[0]);
    }
    ~PrivateBus() {
        if (daemon_) {
            ::kill(static_cast<pid_t>(daemon_->pid()), SIGTERM);
            daemon_->wait();
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

    // A connection of the test's own (not GLib's shared one).
    GDBusConnection* connect() const {
        return g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }

  private:
    testing::TempDir folder_;
    std::shared_ptr<ChildProcess> daemon_;
    std::string address_;
};

// A service of the test's own on a PrivateBus: one object at `path` with the
// interface of `xml`, owning the well-known `name`, served on a thread and
// main context of its own until it is destroyed. `on_call` answers every
// method call (a value or an error on the invocation); `on_property` reads a
// property, when the interface has any.
class BusService {
  public:
    using Call = std::function<void(const gchar* method, GVariant* parameters, GDBusMethodInvocation*)>;
    using Property = std::function<GVariant*(const gchar* name)>;

    BusService(const PrivateBus& bus,
               const char* xml,
               const char* path,
               const char* name,
               Call on_call,
               Property on_property = {})
        : on_call_(std::move(on_call)), on_property_(std::move(on_property)), context_(g_main_context_new()) {
        loop_ = g_main_loop_new(context_, FALSE);
        thread_ = std::thread([this, &bus, xml, path, name] { serve(bus, xml, path, name); });
    }
    ~BusService() {
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    bool owns_its_name() const { return owned_.load(); }

  private:
    void serve(const PrivateBus& bus, const char* xml, const char* path, const char* name) {
        g_main_context_push_thread_default(context_);
        GDBusConnection* connection = bus.connect();
        if (connection) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
            static const GDBusInterfaceVTable vtable = {call, property, nullptr, {}};
            g_dbus_connection_register_object(connection, path, node->interfaces[0], &vtable, this, nullptr, nullptr);
            g_bus_own_name_on_connection(
                connection, name, G_BUS_NAME_OWNER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, gpointer self) { static_cast<BusService*>(self)->owned_ = true; },
                nullptr, this, nullptr);
            g_main_loop_run(loop_);
            g_dbus_node_info_unref(node);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_context_pop_thread_default(context_);
    }

    static void call(GDBusConnection*,
                     const gchar*,
                     const gchar*,
                     const gchar*,
                     const gchar* method,
                     GVariant* parameters,
                     GDBusMethodInvocation* invocation,
                     gpointer self) {
        static_cast<BusService*>(self)->on_call_(method, parameters, invocation);
    }

    static GVariant*
    property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer self) {
        const auto* service = static_cast<BusService*>(self);
        return service->on_property_ ? service->on_property_(name) : nullptr;
    }

    const Call on_call_;
    const Property on_property_;
    GMainContext* context_;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::atomic<bool> owned_{false};
};

}  // namespace kestrune::ui
