// The tray as a tray host sees it, over a private session bus: a small
// StatusNotifierWatcher of our own takes the item's registration, and the
// test then clicks it the way a panel does (Activate, SecondaryActivate, the
// exported menu). The item lives in a process of its own (tray_item_host),
// since the tray starts once per process and its quit ends the process.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_control.hpp"
#include "platform/spawn.hpp"
#include "private_bus.hpp"
#include "support/temp_env.hpp"
#include "tray_panel.hpp"
#include "ui/tray/tray.hpp"

namespace kestrune::ui {
namespace {

using namespace std::chrono_literals;

TEST(TrayHost, ClicksAndTheMenuReachTheLauncher) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "needs dbus-daemon";
    const char* host_program = std::getenv("KESTRUNE_TRAY_HOST");
    ASSERT_TRUE(host_program) << "KESTRUNE_TRAY_HOST names the tray_item_host program";

    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    auto watcher = std::make_unique<Watcher>(bus);
    ASSERT_TRUE(eventually([&] { return watcher->owns_its_name(); }));

    testing::TempDir tmp;
    const auto output = tmp / "host.out";
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::shared_ptr<ChildProcess> host;
    {
        testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
        auto started = start_process({.argv = {host_program}, .stdout_fd = out});
        ASSERT_TRUE(started) << started.error();
        host = *started;
    }
    ::close(out);
    struct KillHost {
        std::shared_ptr<ChildProcess> host;
        ~KillHost() {
            if (!host->has_exited())
                kill_process(host->pid());
        }
    } kill_host{host};
    auto said = [&](const std::string& line) {
        std::string text = testing::read_text(output);
        int count = 0;
        for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
            count += at == 0 || text[at - 1] == '\n';
        return count;
    };

    // Three hides: the window hid each time, one tray thread, one icon.
    ASSERT_TRUE(eventually([&] { return said("threads 1") == 1; })) << testing::read_text(output);
    EXPECT_EQ(said("hidden"), 3);
    EXPECT_EQ(said("minimised"), 0);
    ASSERT_TRUE(eventually([&] { return !watcher->items().empty(); }));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(watcher->items().size(), 1u);
    const std::string item = watcher->items().front();
    EXPECT_EQ(item, "org.kde.StatusNotifierItem-" + std::to_string(host->pid()) + "-1");

    GDBusConnection* panel = bus.connect();
    ASSERT_TRUE(panel);
    // A left click must reach Activate, not open the menu.
    GVariant* is_menu = item_property(panel, item, "ItemIsMenu");
    ASSERT_TRUE(is_menu);
    EXPECT_FALSE(g_variant_get_boolean(is_menu));
    g_variant_unref(is_menu);
    GVariant* menu = item_property(panel, item, "Menu");
    ASSERT_TRUE(menu);
    const std::string menu_path = g_variant_get_string(menu, nullptr);
    g_variant_unref(menu);
    GVariant* pixmaps = item_property(panel, item, "IconPixmap");
    ASSERT_TRUE(pixmaps);
    EXPECT_GT(g_variant_n_children(pixmaps), 0u);
    g_variant_unref(pixmaps);

    // Left (and double) click, then middle click: the window shows each time.
    for (const char* method : {"Activate", "SecondaryActivate"}) {
        const int before = said("shown");
        if (GVariant* reply =
                call(panel, item, TRAY_ITEM_PATH, "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 10, 10)))
            g_variant_unref(reply);
        EXPECT_TRUE(eventually([&] { return said("shown") == before + 1; })) << method;
    }

    // The right click's menu: the two items, in order.
    auto entries = menu_entries(panel, item, menu_path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, TRAY_OPEN_LABEL);
    EXPECT_EQ(entries[1].label, TRAY_QUIT_LABEL);
    auto click = [&](int id) {
        if (GVariant* reply = call(panel, item, menu_path, "com.canonical.dbusmenu", "Event",
                                   g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u)))
            g_variant_unref(reply);
    };
    // Quit ends the process at once, maybe before it answers: no reply asked.
    auto click_without_reply = [&](int id) {
        g_dbus_connection_call(panel, item.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        g_dbus_connection_flush_sync(panel, nullptr, nullptr);
    };
    const int before_open = said("shown");
    click(entries[0].id);
    EXPECT_TRUE(eventually([&] { return said("shown") == before_open + 1; }));
    EXPECT_FALSE(host->has_exited());

    // A panel that restarts gets the icon again.
    watcher.reset();
    watcher = std::make_unique<Watcher>(bus);
    EXPECT_TRUE(eventually([&] { return watcher->items() == std::vector<std::string>{item}; }));

    click_without_reply(entries[1].id);
    auto status = host->wait_for(60s);
    ASSERT_TRUE(status) << "\"Quit Kestrune\" did not end the process";
    EXPECT_TRUE(status->success()) << status->code << "/" << status->signal;

    g_dbus_connection_close_sync(panel, nullptr, nullptr);
    g_object_unref(panel);
}

}  // namespace
}  // namespace kestrune::ui
