// The file dialogs against stand-ins: zenity and kdialog as scripts on an
// otherwise empty PATH, and the desktop portal as a small FileChooser of our
// own on a private session bus.
#include "platform/file_dialog.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "platform/spawn.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScopedEnv;
using testing::ScopedHome;
using testing::TempDir;
using testing::write_text;

// Shared by the zenity, kdialog and portal cases, which expect it as "*.[jJ][sS][oO][nN]",
// "*.json|JSON" and a portal glob filter respectively.
const std::vector<FileFilter> JSON_FILTER = {{"JSON", {"json"}}};

// Flattens a PickedFile into one string so that each case needs a single EXPECT_EQ: a failure
// reads "error: " plus its text, an empty optional reads "<cancelled>", and a chosen file reads as
// its path.
std::string describe(const PickedFile& picked) {
    if (!picked)
        return "error: " + picked.error();
    return picked->has_value() ? (*picked)->string() : "<cancelled>";
}

// A helper program that writes each argument on its own line to `record`,
// then runs `tail`.
void write_helper(const fs::path& path, const fs::path& record, const std::string& tail) {
    // Each argument gets its own printf and newline, so an argument holding spaces or shell
    // characters lands on one line exactly as it was passed.
    write_text(path, fmt::format("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '{}'; done\n{}\n",
                                 record.string(), tail));
    fs::permissions(path, fs::perms::owner_all);
}

// Members are built in declaration order, and record needs bin, so bin must come first. The
// "disabled:" bus address keeps the portal out of reach, so the dialogs fall through to whatever
// helper sits in bin, the only folder on PATH.
struct HelperSetup {
    ScopedHome home;
    TempDir bin;
    fs::path record = bin / "argv";
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "disabled:"};
    ScopedEnv path{"PATH", bin.path().c_str()};
};

// Each case builds a fresh setup, so the record starts absent and holds only this call's argv.
TEST(FileDialog, ZenityByArgv) {
    struct Case {
        const char* name;
        std::string tail;
        std::string expected;
    };
    const Case cases[] = {
        {"chosen", "printf '%s\\n' '/data/my export.json'", "/data/my export.json"},
        {"cancelled", "exit 1", "<cancelled>"},
        {"nothing printed", "exit 0", "<cancelled>"},
        {"a relative answer", "echo x.json", "error: The file dialog (zenity) gave no usable path: x.json"},
        {"broken", "exit 5", "error: The file dialog (zenity) failed with status 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HelperSetup setup;
        write_helper(setup.bin / "zenity", setup.record, c.tail);
        // A title that a shell would run stays text.
        const std::string title = "Export $(touch pwned) `id`";
        // The suggested name is expected joined to home_dir(), so the save dialog opens in the
        // (scoped) home folder.
        EXPECT_EQ(describe(pick_save_file(title, JSON_FILTER, "kestrune_data_export.json")), c.expected);
        // The argv is checked in every case because it is fixed before the helper runs, whatever
        // its exit status turns out to be.
        EXPECT_EQ(read_text(setup.record),
                  fmt::format("--file-selection\n--title={}\n--save\n--confirm-overwrite\n--filename={}\n"
                              "--file-filter=JSON | *.[jJ][sS][oO][nN]\n",
                              title, (home_dir() / "kestrune_data_export.json").string()));
        // Checked relative to the current folder, where a title run by a shell would have created
        // the file.
        EXPECT_FALSE(fs::exists("pwned"));
    }

    HelperSetup setup;
    // The answer's upper-case extension comes back unchanged; the character-class globs let the
    // dialog itself match either case.
    write_helper(setup.bin / "zenity", setup.record, "echo /skins/a.PNG");
    // Each filter becomes its own --file-filter argument, with its extensions joined by spaces.
    EXPECT_EQ(describe(pick_open_file("Skin", {{"PNG image", {"png"}}, {"Any", {"png", "jpg"}}})), "/skins/a.PNG");
    EXPECT_EQ(read_text(setup.record),
              "--file-selection\n--title=Skin\n--file-filter=PNG image | *.[pP][nN][gG]\n"
              "--file-filter=Any | *.[pP][nN][gG] *.[jJ][pP][gG]\n");

    // Every file, also one without an extension (a Java program is "java").
    fs::remove(setup.record);
    // An empty title still yields "--title=", and ANY_EXTENSION turns into a bare "*".
    EXPECT_EQ(describe(pick_open_file("", {{"Executable", {ANY_EXTENSION}}})), "/skins/a.PNG");
    EXPECT_EQ(read_text(setup.record), "--file-selection\n--title=\n--file-filter=Executable | *\n");
}

// kdialog takes each option and its value as separate arguments, then the start path, then one
// "pattern|name" filter.
TEST(FileDialog, KdialogWhenThereIsNoZenity) {
    HelperSetup setup;
    write_helper(setup.bin / "kdialog", setup.record, "echo /data/out.json");
    EXPECT_EQ(describe(pick_save_file("Export", JSON_FILTER, "kestrune_data_export.json")), "/data/out.json");
    EXPECT_EQ(read_text(setup.record), fmt::format("--title\nExport\n--getsavefilename\n{}\n*.json|JSON\n",
                                                   (home_dir() / "kestrune_data_export.json").string()));

    fs::remove(setup.record);
    write_helper(setup.bin / "kdialog", setup.record, "exit 1");
    // With no filters, no filter argument is passed and the dialog starts in the home folder; exit
    // status 1 counts as a cancel.
    EXPECT_EQ(describe(pick_open_file("Skin", {})), "<cancelled>");
    EXPECT_EQ(read_text(setup.record), fmt::format("--title\nSkin\n--getopenfilename\n{}\n", home_dir().string()));

    fs::remove(setup.record);
    // Only the argv matters here, so the result is ignored.
    pick_open_file("", {{"Executable", {ANY_EXTENSION}}});
    EXPECT_EQ(read_text(setup.record),
              fmt::format("--title\n\n--getopenfilename\n{}\n*|Executable\n", home_dir().string()));
}

// Neither helper is on PATH and the bus is disabled, so every way of asking fails.
TEST(FileDialog, NoDialogAtAllIsAnError) {
    HelperSetup setup;
    auto picked = pick_open_file("Skin", JSON_FILTER);
    ASSERT_FALSE(picked);
    EXPECT_NE(picked.error().find("neither zenity nor kdialog"), std::string::npos) << picked.error();
}

// ---------------------------------------------------------------------------
// The portal

constexpr const char* CHOOSER_XML = R"(<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="SaveFile">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
  </interface>
</node>)";

// A FileChooser that answers every request at once with `response` and `uris`.
struct FakePortal {
    // Guards all three fields: portal_call reads and appends on PortalBus's server thread, while
    // the test calls answer and seen on its own thread.
    std::mutex mutex;
    guint32 response = 0;
    std::vector<std::string> uris;
    std::vector<std::string> calls;  // "<method> <title> <options>"

    void answer(guint32 code, std::vector<std::string> chosen = {}) {
        std::lock_guard<std::mutex> guard(mutex);
        response = code;
        uris = std::move(chosen);
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
};

// GDBus handler for both methods. It builds the request handle from the caller's unique name and
// handle_token, returns that handle, then signals Response to the caller alone. For example,
// sender ":1.7" with token "t" gives /org/freedesktop/portal/desktop/request/1_7/t.
void portal_call(GDBusConnection* bus,
                 const gchar* sender,
                 const gchar*,
                 const gchar*,
                 const gchar* method,
                 GVariant* parameters,
                 GDBusMethodInvocation* invocation,
                 gpointer data) {
    auto* portal = static_cast<FakePortal*>(data);
    const gchar* title = nullptr;
    GVariant* options = nullptr;
    // "&s" borrows strings from parameters; "@a{sv}" takes a new reference to options, released
    // further down. The first string, the parent window, is skipped.
    g_variant_get(parameters, "(&s&s@a{sv})", nullptr, &title, &options);
    const gchar* token = "none";
    // Without a handle_token in the options, the path ends in "none".
    g_variant_lookup(options, "handle_token", "&s", &token);
    // Skipping the first character drops the leading ':' of a unique bus name.
    std::string unique = sender + 1;
    for (char& c : unique)
        c = c == '.' ? '_' : c;
    std::string handle = fmt::format("/org/freedesktop/portal/desktop/request/{}/{}", unique, token);
    gchar* printed = g_variant_print(options, FALSE);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    guint32 response;
    {
        std::lock_guard<std::mutex> guard(portal->mutex);
        portal->calls.push_back(fmt::format("{} {} {}", method, title, printed));
        response = portal->response;
        // The pointers borrow portal->uris, so they stay valid only under the lock;
        // g_variant_new_strv copies them before the lock is released.
        std::vector<const char*> uris;
        for (const auto& uri : portal->uris)
            uris.push_back(uri.c_str());
        g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris.data(), uris.size()));
    }
    g_free(printed);
    g_variant_unref(options);
    // The reply and the signal go out in this order over one connection, so the caller learns the
    // handle before the Response for it arrives.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
    g_dbus_connection_emit_signal(bus, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(u@a{sv})", response, g_variant_builder_end(&results)), nullptr);
}

// A bus daemon of the test's own with the fake portal on it, for the life of the object.
class PortalBus {
  public:
    // Starts a session dbus-daemon that prints its address on the pipe. Closing the write end here
    // lets the read see end-of-file if the daemon dies silently. Any failure leaves address_
    // empty, which the test asserts against.
    PortalBus() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        SpawnOptions options;
        options.argv = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"};
        options.stdout_fd = fds[1];
        auto started = start_process(options);
        ::close(fds[1]);
        if (started) {
            daemon_ = *started;
            char c;
            while (::read(fds[0], &c, 1) == 1 && c != '\n')
                address_ += c;
        }
        ::close(fds[0]);
        if (address_.empty())
            return;
        // serve writes ready exactly once, before its loop, so this reference to a local is never
        // used after the constructor returns; 1 means the portal name is owned, -1 means setup
        // failed.
        std::atomic<int> ready{0};
        server_ = std::thread([this, &ready] { serve(ready); });
        while (ready == 0)
            std::this_thread::yield();
        if (ready < 0)
            address_.clear();
    }
    // stop_ is set before the wakeup so that the blocked iteration returns and sees it. The thread
    // is joined, closing its connection, before the daemon is terminated and reaped.
    ~PortalBus() {
        stop_ = true;
        if (context_)
            g_main_context_wakeup(context_);
        if (server_.joinable())
            server_.join();
        if (daemon_) {
            ::kill(static_cast<pid_t>(daemon_->pid()), SIGTERM);
            daemon_->wait();
        }
    }
    const std::string& address() const { return address_; }
    // Registered with GDBus as the handler's user data, so it must live as long as the server
    // thread.
    FakePortal portal;

  private:
    // Runs on server_; with its own context pushed as the thread default, method calls are
    // dispatched by this thread's loop.
    void serve(std::atomic<int>& ready) {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(CHOOSER_XML, nullptr);
        static const GDBusInterfaceVTable vtable = {portal_call, nullptr, nullptr, {}};
        // The vtable is static so that it outlives the registration; an id of 0 means the
        // registration failed.
        bool ok = bus && node &&
                  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                                    &vtable, &portal, nullptr, nullptr) > 0;
        // Owned before the test asks: RequestName answers once the name is ours.
        GVariant* owned = ok ? g_dbus_connection_call_sync(
                                   bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u),
                                   G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)
                             : nullptr;
        ready = owned ? 1 : -1;
        if (owned)
            g_variant_unref(owned);
        // Each iteration blocks until a message arrives or the destructor's wakeup.
        while (!stop_)
            g_main_context_iteration(context_, TRUE);
        if (node)
            g_dbus_node_info_unref(node);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(context_);
    }

    std::shared_ptr<ChildProcess> daemon_;
    std::string address_;
    std::thread server_;
    std::atomic<bool> stop_{false};
    GMainContext* context_ = nullptr;
};

// The portal must win over zenity, and only a non-desktop failure code hands over to the next
// dialog.
TEST(FileDialog, PortalChooserFirst) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "needs dbus-daemon";
    PortalBus bus;
    ASSERT_FALSE(bus.address().empty());
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    // A zenity on PATH is never asked while the portal answers.
    TempDir bin;
    write_helper(bin / "zenity", bin / "argv", "echo /wrong");
    ScopedEnv path("PATH", bin.path().c_str());

    // The file URI is percent-decoded, so "%20" comes back as a space.
    bus.portal.answer(0, {"file:///home/u/my%20skins/Steve.PNG"});
    EXPECT_EQ(describe(pick_open_file("Choose a skin", {{"PNG", {"png"}}})), "/home/u/my skins/Steve.PNG");
    bus.portal.answer(0, {"file:///home/u/kestrune_data_export.json"});
    EXPECT_EQ(describe(pick_save_file("Export", JSON_FILTER, "kestrune_data_export.json")),
              "/home/u/kestrune_data_export.json");
    // Response code 1 means the user cancelled, which reads as a cancel rather than a fallback.
    bus.portal.answer(1);
    EXPECT_EQ(describe(pick_open_file("Choose a skin", {})), "<cancelled>");
    // A chosen non-file URI is an error, not a reason to try zenity.
    bus.portal.answer(0, {"sftp://host/x.json"});
    EXPECT_EQ(describe(pick_open_file("Choose", {})),
              "error: The chosen file is not on this computer: sftp://host/x.json");
    EXPECT_FALSE(fs::exists(bin / "argv"));

    const auto calls = bus.portal.seen();
    // Taken before the fallback call below, so exactly the four calls above are counted.
    ASSERT_EQ(calls.size(), 4u);
    const std::string& open = calls[0];
    EXPECT_EQ(open.rfind("OpenFile Choose a skin ", 0), 0u) << open;
    // Each portal filter is a name with (type, pattern) pairs, where type 0 marks a glob.
    EXPECT_NE(open.find("'filters': <[('PNG', [(uint32 0, '*.[pP][nN][gG]')])]>"), std::string::npos) << open;
    EXPECT_NE(open.find("'current_filter': <('PNG', [(uint32 0, '*.[pP][nN][gG]')])>"), std::string::npos) << open;
    EXPECT_NE(open.find("'modal': <true>"), std::string::npos) << open;
    const std::string& save = calls[1];
    EXPECT_EQ(save.rfind("SaveFile Export ", 0), 0u) << save;
    EXPECT_NE(save.find("'current_name': <'kestrune_data_export.json'>"), std::string::npos) << save;

    // A portal that fails in its own way hands over to the next dialog.
    bus.portal.answer(2);
    EXPECT_EQ(describe(pick_open_file("Choose", {})), "/wrong");
}

}  // namespace
}  // namespace kestrune
