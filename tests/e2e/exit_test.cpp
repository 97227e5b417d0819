// Every way out of the real launcher keeps what it is writing: a settings
// save on a slow disk (its flush held, tests/support/slow_fsync.c) lands
// whole before the tray's Quit, a hang-up or the close button ends the
// process, and a refresh token the sign-in service has rotated is on disk for
// the next start whatever moment Alt+F4 comes. The tray's Quit comes from a
// tray host of the test's own, over a private session bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "account_manager/account_manager.hpp"
#include "common/owned_write.hpp"
#include "fakes/fake_world.hpp"
#include "fakes/microsoft_fakes.hpp"
#include "launcher_fixture.hpp"
#include "support/x11_close.hpp"
#include "tray/tray_panel.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::ScopedEnv;
using testing::wait_until;

// How long the slow disk holds each flush of the file: about what a network
// home takes, well inside the end's wait.
constexpr const char* FLUSH_HELD_MS = "2500";
// What the end may take past the flush on a loaded machine (a safety bound).
constexpr auto END_BOUND = std::chrono::duration_cast<std::chrono::seconds>(OWNED_WRITE_END_WAIT) + 6s;

class ExitWhileWriting : public testing::LauncherFixture {
  protected:
    fakes::FakeWorld world{fakes::FakeWorldOptions{.game = false}};
    fs::path flush_began = tools / "flush-began";

    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (make test runs it under Xvfb)";
        prepare(world.outside_world());
    }

    // The launchers started from now on flush files whose path holds `name`
    // slowly, and mark each such flush's start at `flush_began`.
    void slow_disk_for(const std::string& name) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        asan_.emplace("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str());
        preload_.emplace("LD_PRELOAD", KESTRUNE_SLOW_FSYNC_LIB);
        match_.emplace("KESTRUNE_SLOW_FSYNC_MATCH", name.c_str());
        held_.emplace("KESTRUNE_SLOW_FSYNC_MS", FLUSH_HELD_MS);
        mark_.emplace("KESTRUNE_SLOW_FSYNC_MARK", flush_began.c_str());
    }

    // The launcher's wait status once it has ended, within `limit`.
    std::optional<int> ended_within(std::chrono::seconds limit) {
        std::optional<int> status;
        wait_until([&] { return (status = launcher->try_wait()).has_value(); }, limit);
        return status;
    }

    static bool ended_normally(const std::optional<int>& status) {
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    // The temporaries of writes left beside the data folder's files.
    int temporaries_left() const {
        int left = 0;
        for (const auto& entry : fs::directory_iterator(home.data_dir()))
            left += entry.path().filename().string().find(".tmp-") != std::string::npos;
        return left;
    }

  private:
    std::optional<ScopedEnv> asan_, preload_, match_, held_, mark_;
};

enum class Way { TrayQuit, HangUp, CloseButton };

TEST_F(ExitWhileWriting, EveryWayOutWaitsForASaveUnderWay) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        GTEST_SKIP() << "the tray's Quit needs dbus-daemon";
    const struct {
        const char* name;
        Way way;
    } cases[] = {
        {"the tray's Quit", Way::TrayQuit}, {"a hang-up", Way::HangUp}, {"the close button", Way::CloseButton}};
    slow_disk_for("launcher.properties");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bus outlives the launcher, which stop() then ends with all
        // else left below the test: the bus's daemon goes first.
        auto bus = std::make_unique<ui::PrivateBus>();
        try {
            ASSERT_FALSE(bus->address().empty());
            ui::Watcher panel_host(*bus);
            ASSERT_TRUE(wait_until([&] { return panel_host.owns_its_name(); }));
            ScopedEnv session_bus("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str());
            fs::remove(home.data_dir() / "launcher.properties");
            start(fmt::format("closeToTray={}\nreplaymodDefaultEnforcedV1=true\n", c.way == Way::TrayQuit));
            need("page:home");

            GDBusConnection* panel = nullptr;
            std::string item, menu_path;
            if (c.way == Way::TrayQuit) {
                // Hidden to the tray, and shown again from it, as a user does.
                const auto shown = [&] { return !testing::find_window(launcher->pid(), "^Kestrune$").empty(); };
                click("close");
                ASSERT_TRUE(wait_until([&] { return !panel_host.items().empty() && !shown(); }))
                    << "not hidden to the tray";
                item = panel_host.items().front();
                panel = bus->connect();
                ASSERT_TRUE(panel);
                GVariant* menu = ui::item_property(panel, item, "Menu");
                ASSERT_TRUE(menu);
                menu_path = g_variant_get_string(menu, nullptr);
                g_variant_unref(menu);
                if (GVariant* reply = ui::call(panel, item, ui::TRAY_ITEM_PATH, "org.kde.StatusNotifierItem",
                                               "Activate", g_variant_new("(ii)", 10, 10)))
                    g_variant_unref(reply);
                ASSERT_TRUE(wait_until(shown)) << "the tray did not show the window again";
            }

            // Settings, Appearance: the legacy layout, saved.
            click("nav:settings");
            click("settings-tab-2");
            click("settings-legacy-ui");
            fs::remove(flush_began);
            click("settings-save");
            ASSERT_TRUE(wait_until([&] { return fs::exists(flush_began); })) << "the Save did not begin";
            std::this_thread::sleep_for(500ms);

            switch (c.way) {
                case Way::TrayQuit: {
                    const auto entries = ui::menu_entries(panel, item, menu_path);
                    ASSERT_EQ(entries.size(), 2u);
                    // The process may end before it answers: no reply asked.
                    g_dbus_connection_call(
                        panel, item.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                        g_variant_new("(isvu)", entries[1].id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
                    g_dbus_connection_flush_sync(panel, nullptr, nullptr);
                    break;
                }
                case Way::HangUp:
                    ::kill(launcher->pid(), SIGHUP);
                    break;
                case Way::CloseButton:
                    click("close");
                    break;
            }
            const std::optional<int> status = ended_within(END_BOUND);
            EXPECT_TRUE(ended_normally(status)) << (status ? *status : -1);
            if (panel) {
                g_dbus_connection_close_sync(panel, nullptr, nullptr);
                g_object_unref(panel);
            }
            EXPECT_NE(read_text(home.data_dir() / "launcher.properties").find("legacyUi=true"), std::string::npos)
                << "the Save was lost";
            EXPECT_EQ(temporaries_left(), 0);
        } catch (const testing::RoadBlocked&) {
        }
        bus.reset();
        stop();
    }
}

// The service voids the old refresh token once it has the request: from
// there until the new one is written, a quit waits (within its bound), or the
// next start would have to sign in again.
TEST_F(ExitWhileWriting, AQuitDuringARotationKeepsTheNewRefreshToken) {
    const struct {
        const char* name;
        bool answer_held;  // else the new token's flush is held
    } cases[] = {{"the answer on its way", true}, {"the new token being written", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            fs::remove(home.data_dir() / "accounts.properties");
            ASSERT_TRUE(store_signed_in_account(
                Account{fakes::FAKE_PROFILE_ID, fakes::FAKE_PROFILE_NAME, "refresh-before", std::nullopt},
                "access-before"));
            // The start's refresh of the active account: its answer holds a new
            // refresh token, sent when the test lets it go.
            auto asked = std::make_shared<std::atomic<bool>>(false);
            auto answer = std::make_shared<std::atomic<bool>>(!c.answer_held);
            // Whatever happens, the fake's thread is let go with the test.
            struct Release {
                std::shared_ptr<std::atomic<bool>> answer;
                ~Release() { *answer = true; }
            } release{answer};
            world.microsoft.login.on("POST", "/oauth20_token.srf", [asked, answer](const fakes::RecordedRequest&) {
                *asked = true;
                wait_until([&] { return answer->load(); }, 30s);
                return fakes::MicrosoftFakes::tokens("ms-access-token", "refresh-rotated");
            });
            if (!c.answer_held)
                slow_disk_for("accounts.properties");
            fs::remove(flush_began);
            start("closeToTray=false\nreplaymodDefaultEnforcedV1=true\n");

            if (c.answer_held) {
                ASSERT_TRUE(wait_until([&] { return asked->load(); })) << "no refresh was asked";
                EXPECT_TRUE(testing::close_window(std::stoul(window)));
                // Let the quit begin before the answer comes; a slower one
                // only makes the case weaker, never wrong.
                std::this_thread::sleep_for(500ms);
                *answer = true;
            } else {
                ASSERT_TRUE(wait_until([&] { return fs::exists(flush_began); })) << "no rotation was written";
                EXPECT_TRUE(testing::close_window(std::stoul(window)));
            }
            const std::optional<int> status = ended_within(END_BOUND);
            EXPECT_TRUE(ended_normally(status)) << (status ? *status : -1);
            // What the next start reads.
            const AccountStoreLoad next_start = load_account_store();
            ASSERT_TRUE(next_start.active);
            EXPECT_EQ(next_start.active->refresh_token, "refresh-rotated");
            EXPECT_EQ(temporaries_left(), 0);
            stop();
        } catch (const testing::RoadBlocked&) {
            stop();
        }
    }
}

}  // namespace
}  // namespace kestrune
