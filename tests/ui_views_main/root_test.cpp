// The root view: which one element the window shows for a state, in both
// layouts, and the navigation of the legacy bar and the modern sidebar.
#include <functional>

#include "view_fixture.hpp"

namespace kestrune::testing {
namespace {

struct ChainCase {
    const char* name;
    std::function<void(LauncherApp&)> set;
    const char* shown;
    std::vector<const char*> hidden;
};

std::vector<ChainCase> chain_cases() {
    auto alert = [] {
        GlobalAlert a;
        a.id = "a1";
        a.content = "Maintenance tonight";
        return a;
    };
    return {
        {"hidden beats offline and modals",
         [](LauncherApp& a) {
             a.hidden_to_tray = true;
             a.backend_status = BackendStatus::Offline;
             a.account_modal_open = true;
         },
         "hidden",
         {"page:backend-down", "modal:account", "close", "page:home"}},
        {"offline replaces banner, alerts and modal",
         [alert](LauncherApp& a) {
             a.backend_status = BackendStatus::Offline;
             a.update_version = "9.9.9";
             a.alerts = {alert()};
             a.force_close_open = true;
         },
         "page:backend-down",
         {"banner:update", "alerts", "modal:force-close", "nav:home", "sidebar"}},
        {"report over settings",
         [](LauncherApp& a) {
             a.settings_open = true;
             a.report = ReportTarget{"u", "n", "c", "m"};
         },
         "modal:report",
         {"page:settings"}},
        {"privacy over terms",
         [](LauncherApp& a) { a.privacy_modal_open = a.tos_modal_open = true; },
         "modal:privacy",
         {"modal:terms", "page:home"}},
        {"login over device code",
         [](LauncherApp& a) {
             a.login_modal_open = true;
             a.device_code = DeviceCodeInfo{"d", "ABCD", "http://127.0.0.1/device", 5};
         },
         "modal:login",
         {"modal:device-code"}},
        {"device code", [](LauncherApp& a) { a.device_code = DeviceCodeInfo{"d", "ABCD", "u", 5}; },
         "modal:device-code", {"page:home"}},
        {"force close over beta warning",
         [](LauncherApp& a) { a.force_close_open = a.beta_warning_open = true; }, "modal:force-close",
         {"modal:beta-warning"}},
        {"servers alone", [](LauncherApp& a) { a.servers_open = true; }, "page:servers", {"page:home"}},
        {"account modal over social",
         [](LauncherApp& a) { a.account_modal_open = a.social_open = true; }, "modal:account", {"page:social"}},
        {"nothing open", [alert](LauncherApp& a) { a.alerts = {alert()}; }, "page:home", {"page:servers"}},
    };
}

TEST(RootView, ChainShowsExactlyTheFirstMatchInBothLayouts) {
    ViewFixture f;
    for (bool legacy : {true, false}) {
        for (const auto& c : chain_cases()) {
            SCOPED_TRACE(std::string(c.name) + (legacy ? " (legacy)" : " (modern)"));
            f.app = f.base.app();
            f.app.settings.legacyUi = legacy;
            c.set(f.app);
            f.draw();
            EXPECT_TRUE(f.shown(c.shown));
            for (const char* id : c.hidden)
                EXPECT_FALSE(f.h.find(id)) << id;
        }
    }
}

TEST(RootView, AlertsRowOnlyWhenThereAreAlerts) {
    ViewFixture f;
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        f.app.settings.legacyUi = legacy;
        f.app.alerts.clear();
        f.draw();
        EXPECT_FALSE(f.h.find("alerts"));
        const float home_top = f.h.find("page:home")->rect.y;

        GlobalAlert a;
        a.id = "a1";
        a.content = "Servers restart at 9";
        f.app.alerts = {a};
        f.draw();
        ASSERT_TRUE(f.shown("alerts"));
        // The alerts push the page down; without them nothing holds their room.
        EXPECT_GT(f.h.find("page:home")->rect.y, home_top);
        f.app.alerts.clear();
        f.draw();
        EXPECT_FLOAT_EQ(f.h.find("page:home")->rect.y, home_top);
    }
}

TEST(RootView, CloseButtonsDoNothingWhileSignInRuns) {
    ViewFixture f;
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        f.app.settings.legacyUi = legacy;
        f.app.login_in_progress = true;
        f.draw();
        ASSERT_TRUE(f.shown("close"));
        EXPECT_TRUE(f.click("close").empty());
        f.app.login_in_progress = false;
        f.draw();
        EXPECT_TRUE(sends_only<msg::CloseRequested>(f.click("close")));
    }
}

TEST(RootView, BackendDownButtonsSendTheirMessages) {
    ViewFixture f;
    f.app.backend_status = BackendStatus::Offline;
    f.draw();
    EXPECT_TRUE(sends_only<msg::CheckBackend>(f.click("backend:retry")));
    EXPECT_TRUE(sends_only<msg::CloseRequested>(f.click("backend:quit")));
    auto m = f.click("backend:discord");
    ASSERT_TRUE(sends_only<msg::OpenUrl>(m));
    EXPECT_EQ(std::get<msg::OpenUrl>(m[0]).url.rfind("https://", 0), 0u);
}

TEST(RootView, UpdateBannerSendsDownload) {
    ViewFixture f;
    f.app.update_version = "2.2.0";
    f.draw();
    ASSERT_TRUE(f.shown("banner:update"));
    EXPECT_TRUE(sends_only<msg::DownloadUpdate>(f.click("update:download")));
}

// --- navigation

struct NavCase {
    const char* name;
    std::function<void(LauncherApp&)> set;
    bool home_pressable;
};

TEST(Navigation, HomeEntryIsPressableOnlyAwayFromHome) {
    std::vector<NavCase> cases{
        {"home", [](LauncherApp&) {}, false},
        {"servers", [](LauncherApp& a) { a.servers_open = true; }, true},
        {"settings", [](LauncherApp& a) { a.settings_open = true; }, true},
        {"report", [](LauncherApp& a) { a.report = ReportTarget{}; }, true},
        {"account", [](LauncherApp& a) { a.account_modal_open = true; }, true},
    };
    ViewFixture f;
    for (bool legacy : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (legacy ? " (legacy)" : " (modern)"));
            f.app = f.base.app();
            f.app.settings.legacyUi = legacy;
            c.set(f.app);
            f.draw();
            ASSERT_TRUE(f.shown("nav:home"));
            EXPECT_EQ(f.enabled("nav:home"), c.home_pressable);
            if (c.home_pressable)
                EXPECT_TRUE(sends_only<msg::GoHome>(f.click("nav:home")));
        }
    // The modern sidebar also counts the device-code panel as away from home;
    // the legacy bar looks at its six flags and the report only.
    f.app = f.base.app();
    f.app.device_code = DeviceCodeInfo{"d", "ABCD", "u", 5};
    f.draw();
    EXPECT_TRUE(f.enabled("nav:home"));
    f.app.settings.legacyUi = true;
    f.draw();
    EXPECT_FALSE(f.enabled("nav:home"));
}

TEST(Navigation, EntriesSendTheirMessages) {
    ViewFixture f;
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        f.app.settings.legacyUi = legacy;
        f.draw();
        EXPECT_TRUE(sends_only<msg::ToggleServers>(f.click("nav:servers")));
        EXPECT_TRUE(sends_only<msg::OpenSocial>(f.click("nav:social")));
        EXPECT_TRUE(sends_only<msg::OpenSettings>(f.click("nav:settings")));
        EXPECT_TRUE(sends_only<msg::ToggleAccountManager>(f.click("nav:account")));
        // The legacy bar has no skins entry.
        EXPECT_EQ(f.h.find("nav:skins") != nullptr, !legacy);
    }
    f.app.settings.legacyUi = false;
    f.draw();
    EXPECT_TRUE(sends_only<msg::OpenSkins>(f.click("nav:skins")));
    EXPECT_TRUE(sends_only<msg::ToggleSidebarCollapsed>(f.click("sidebar:toggle")));
    f.app.settings.modernSidebarCollapsed = true;
    f.draw();
    EXPECT_LT(f.h.find("sidebar")->rect.w, 80);
    EXPECT_TRUE(sends_only<msg::ToggleSidebarCollapsed>(f.click("sidebar:toggle")));
    EXPECT_TRUE(sends_only<msg::OpenSkins>(f.click("nav:skins")));
}

TEST(Navigation, UnreadBadgeShowsTheSum) {
    ViewFixture f;
    for (bool legacy : {true, false})
        for (bool collapsed : {true, false}) {
            SCOPED_TRACE(std::string(legacy ? "legacy" : "modern") + (collapsed ? " collapsed" : ""));
            f.app.settings.legacyUi = legacy;
            f.app.settings.modernSidebarCollapsed = collapsed;
            f.app.unread_counts = {{"a", 5}, {"b", 7}};
            f.draw();
            ASSERT_TRUE(f.shown("badge:unread"));
            EXPECT_TRUE(f.h.find_text("12"));
            f.app.unread_counts = {{"a", 0}, {"b", 0}};
            f.draw();
            EXPECT_FALSE(f.h.find("badge:unread"));
        }
}

}  // namespace
}  // namespace kestrune::testing
