// Chat notifications as a notification server sees them, over a private
// session bus: a small server of our own (org.freedesktop.Notifications)
// records every Notify call, and the bursts come from a process of their
// own (notification_host), since the notification thread is one per process.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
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
#include "ui/tray/tray.hpp"

namespace kestrune::ui {
namespace {

using namespace std::chrono_literals;

// Introspection data the fake server registers; answer() reads summary and body by position 3 and
// 4, so Notify's argument order here must follow the notification standard.
constexpr const char* SERVER_XML = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)xml";

// Summary and body of one Notify call; equality lets the whole recorded sequence be compared with
// the expected one.
struct Shown {
    std::string summary;
    std::string body;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << "{" << shown.summary << " | " << shown.body << "}";
}

// A notification server that records what it is asked to show, on a thread
// and main context of its own. A notification whose summary holds "Refused"
// is answered with an error, as a server that failed.
class NotificationServer {
  public:
    // The handler captures this; service_ is declared last, so the mutex and the call list exist
    // before any call can arrive.
    explicit NotificationServer(const PrivateBus& bus)
        : service_(bus,
                   SERVER_XML,
                   "/org/freedesktop/Notifications",
                   "org.freedesktop.Notifications",
                   [this](const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                       answer(method, parameters, invocation);
                   }) {}
    // The test waits on this before starting the host, so the host's first Notify finds the name
    // owned.
    bool owns_its_name() const { return service_.owns_its_name(); }
    // Returns a copy taken under the lock, since the service thread may still be appending.
    std::vector<Shown> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    void answer(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        if (g_strcmp0(method, "Notify") == 0) {
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            // "&s" borrows the strings from parameters without copying; they stay valid through
            // this call, and they are copied into calls_ below.
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            guint32 id = 0;
            {
                std::lock_guard lock(mutex_);
                // Refused calls are recorded too, so the expected sequence includes them; the id
                // is the count after the push, so ids start at 1 and never repeat.
                calls_.push_back({summary, body});
                id = static_cast<guint32>(calls_.size());
            }
            if (std::string_view(summary).find("Refused") != std::string_view::npos)
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                           "refused by the test");
            else
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else if (g_strcmp0(method, "GetCapabilities") == 0) {
            // The array is null-terminated, as the ^as format needs.
            const gchar* capabilities[] = {"body", "body-markup", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        } else if (g_strcmp0(method, "GetServerInformation") == 0) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "kestrune", "1", "1.2"));
        } else {
            // CloseNotification and any other method get an empty reply.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    // Guards calls_ between the service thread, which appends, and the test thread, which reads.
    mutable std::mutex mutex_;
    std::vector<Shown> calls_;
    // Last: its thread, which calls answer(), ends before the calls go.
    BusService service_;
};

// Parsed output of one host run; peak_threads stays -1 and done false when the host never started
// or printed nothing.
struct HostRun {
    std::vector<std::string> errors;
    int peak_threads = -1;
    bool done = false;
    std::string output;
};

// Runs notification_host with `bursts` on `bus` to its end.
HostRun run_host(const PrivateBus& bus, const std::vector<std::string>& bursts) {
    HostRun run;
    // The host program's path comes from the environment; without it the test fails rather than
    // guessing a path.
    const char* host_program = std::getenv("KESTRUNE_NOTIFICATION_HOST");
    if (!host_program) {
        ADD_FAILURE() << "KESTRUNE_NOTIFICATION_HOST names the notification_host program";
        return run;
    }
    testing::TempDir tmp;
    const auto output = tmp / "host.out";
    // The host writes to a file rather than a pipe, so the test need not read while it waits.
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    SpawnOptions options;
    options.argv = {host_program};
    options.argv.insert(options.argv.end(), bursts.begin(), bursts.end());
    // Points the host at the private bus only, so its notifications never reach the user's
    // session.
    options.set_env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    options.stdout_fd = out;
    auto host = start_process(options);
    ::close(out);
    if (!host) {
        ADD_FAILURE() << host.error();
        return run;
    }
    // After 300 seconds a host still running is killed and reaped, and the test goes on with
    // whatever output it left.
    if (!(*host)->wait_for(300s)) {
        kill_process((*host)->pid());
        (*host)->wait();
        ADD_FAILURE() << "the host did not end";
    }
    run.output = testing::read_text(output);
    std::size_t start = 0;
    // Splits on newlines; a last line without a newline is ignored. The prefixes "error: " and
    // "peak-threads " are 7 and 13 characters long.
    for (std::size_t end; (end = run.output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = run.output.substr(start, end - start);
        if (line.starts_with("error: "))
            run.errors.push_back(line.substr(7));
        else if (line.starts_with("peak-threads "))
            run.peak_threads = std::atoi(line.c_str() + 13);
        else if (line == "done")
            run.done = true;
    }
    return run;
}

// The host's own threads, the notification thread and GLib's two (its bus
// worker and its main worker): a few, whatever the number of messages.
constexpr int MOST_THREADS = 8;

// Every error line from the host must begin with this text.
constexpr std::string_view FAILURE = "[Notification] Failed to display desktop notification: ";

// `senders` senders of `messages` messages each, taken in turn, as one
// burst; and what the server is shown of it: a notification for each of the
// first NOTIFICATION_SENDERS_WAITING, the last of which says `others`.
struct Crowd {
    std::string burst;
    std::vector<Shown> shown;
};

// Senders are named P101, P102 and on; each sends `messages`, so the expected body is the count
// followed by that sender's last message. The "others" texts in the test fit a bound of 32 waiting
// senders: 1000 leave 968 others, 33 leave 1.
Crowd crowd(int senders, int messages, const std::string& others) {
    Crowd crowd{std::to_string(messages), {}};
    for (int i = 1; i <= senders; ++i) {
        const std::string name = "P" + std::to_string(100 + i);
        crowd.burst += ":" + name;
        if (i <= static_cast<int>(NOTIFICATION_SENDERS_WAITING))
            crowd.shown.push_back({"Message from " + name, std::to_string(messages) + " new messages\n" + name + " " +
                                                               std::to_string(messages - 1)});
    }
    // back() needs at least one sender and, with a nonzero bound, at least one shown notification.
    crowd.shown.back().body += "\n" + others;
    return crowd;
}

// Skipped without /usr/bin/dbus-daemon.
TEST(NotificationServer, EachBurstOfASenderIsOneNotificationAndAFailureIsSaidOnce) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "needs dbus-daemon";
    const Crowd thousand = crowd(1000, 3, "968 other people wrote to you too");
    const Crowd one_more = crowd(33, 2, "1 other person wrote to you too");
    struct Case {
        const char* name;
        bool server;
        std::vector<std::string> bursts;
        std::vector<Shown> shown;  // what reaches the server, in order
        int failures;
    };
    // With a server, each sender of a burst gets one notification with its count and last message;
    // a refusal is said again only after a success in between, so the five bursts give two errors.
    // Without a server every burst fails, said once.
    const Case cases[] = {
        {"a server: one notification per burst and sender; a refusal said again only after a success",
         true,
         {"1000:Alex:Bea:Cy", "100:Refused", "500:Alex", "100:Refused", "100:Refused"},
         {
             {"Message from Alex", "1000 new messages\nAlex 999"},
             {"Message from Bea", "1000 new messages\nBea 999"},
             {"Message from Cy", "1000 new messages\nCy 999"},
             {"Message from Refused", "100 new messages\nRefused 99"},
             {"Message from Alex", "500 new messages\nAlex 499"},
             {"Message from Refused", "100 new messages\nRefused 99"},
             {"Message from Refused", "100 new messages\nRefused 99"},
         },
         2},
        {"no server on the bus: every burst fails, said once", false, {"1000:Alex:Bea", "1000:Cy"}, {}, 1},
        {"more senders than may wait: the last notification says how many others wrote, each once",
         true,
         {thousand.burst},
         thousand.shown,
         0},
        {"one sender more than may wait", true, {one_more.burst}, one_more.shown, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bus for each case, so no server or owned name carries over.
        PrivateBus bus;
        ASSERT_FALSE(bus.address().empty());
        // Stays empty in the no-server case, where nothing owns the name and every send fails.
        std::unique_ptr<NotificationServer> server;
        if (c.server) {
            server = std::make_unique<NotificationServer>(bus);
            ASSERT_TRUE(eventually([&] { return server->owns_its_name(); }));
        }
        // The host runs against the bus, with the server's thread answering meanwhile.
        HostRun run = run_host(bus, c.bursts);
        ASSERT_TRUE(run.done) << run.output;
        EXPECT_GT(run.peak_threads, 0);
        // The thread peak stays within MOST_THREADS whatever the number of messages, as in the
        // 1000-sender case.
        EXPECT_LE(run.peak_threads, MOST_THREADS);
        // ASSERT, so the prefix checks run only once the error count is right.
        ASSERT_EQ(static_cast<int>(run.errors.size()), c.failures) << run.output;
        for (const auto& error : run.errors)
            EXPECT_TRUE(error.starts_with(FAILURE)) << error;
        if (server) {
            // Compares the full sequence of recorded calls, in order, against the case's expected
            // list.
            EXPECT_EQ(server->calls(), c.shown);
        }
    }
}

}  // namespace
}  // namespace kestrune::ui
