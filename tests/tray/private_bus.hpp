// A session bus of a test's own: the tray and notification tests talk to
// the programs under test over it, never over the desktop's.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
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

}  // namespace kestrune::ui
