// A tray host as a panel is, over a PrivateBus: a StatusNotifierWatcher of
// the test's own that takes the items' registrations, and the calls a panel
// makes on an item (its properties, a click, its exported menu).
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "private_bus.hpp"
#include "ui/tray/tray.hpp"

namespace kestrune::ui {

inline constexpr const char* WATCHER_XML = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// The watcher side of a tray host: owns org.kde.StatusNotifierWatcher and
// records the items that register, on a thread and main context of its own.
class Watcher {
  public:
    explicit Watcher(const PrivateBus& bus)
        : service_(
              bus,
              WATCHER_XML,
              "/StatusNotifierWatcher",
              "org.kde.StatusNotifierWatcher",
              [this](const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
                      const gchar* service = nullptr;
                      g_variant_get(parameters, "(&s)", &service);
                      std::lock_guard lock(mutex_);
                      items_.emplace_back(service);
                  }
                  g_dbus_method_invocation_return_value(invocation, nullptr);
              },
              [](const gchar* name) {
                  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0)
                      return g_variant_new_boolean(TRUE);
                  if (g_strcmp0(name, "ProtocolVersion") == 0)
                      return g_variant_new_int32(0);
                  return g_variant_new_strv(nullptr, 0);
              }) {}
    bool owns_its_name() const { return service_.owns_its_name(); }
    std::vector<std::string> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> items_;
    // Last: its thread, which records the items, ends before they go.
    BusService service_;
};

// One synchronous call as a panel makes it; the reply, or nullptr.
inline GVariant* call(GDBusConnection* bus,
                      const std::string& service,
                      std::string_view path,
                      const char* interface,
                      const char* method,
                      GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, service.c_str(), std::string(path).c_str(), interface, method,
                                                  parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (error) {
        ADD_FAILURE() << method << ": " << error->message;
        g_error_free(error);
    }
    return reply;
}

inline GVariant* item_property(GDBusConnection* bus, const std::string& service, const char* name) {
    GVariant* reply = call(bus, service, TRAY_ITEM_PATH, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply)
        return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

struct MenuEntry {
    int id;
    std::string label;
};

// The top level of the exported menu, as GetLayout gives it.
inline std::vector<MenuEntry> menu_entries(GDBusConnection* bus,
                                           const std::string& service,
                                           std::string_view menu_path) {
    std::vector<MenuEntry> entries;
    GVariant* reply = call(bus, service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply)
        return entries;
    GVariant* layout = g_variant_get_child_value(reply, 1);  // (ia{sv}av)
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        MenuEntry entry{};
        GVariant* properties = nullptr;
        g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
        const gchar* label = nullptr;
        if (g_variant_lookup(properties, "label", "&s", &label))
            entry.label = label;
        entries.push_back(entry);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
}

}  // namespace kestrune::ui
