// The main-road screens drawn headless through the root view: which element
// a state shows, in both layouts, and the one message a press sends. One
// file, as every program that names the message set is slow to build.
//
// Index:
//   root view and navigation
//   home page
//   alerts, force close, account card and modal, legacy fit, theme
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

#include "support/repeat_text.hpp"
#include "ui/kit/image.hpp"
#include "view_fixture.hpp"

namespace kestrune::testing {
namespace {

// ---------------------------------------------------------------------------
// root view and navigation

struct ChainCase {
    // The name labels the trace; shown is the one id that must be found, and hidden lists the ids
    // the same frame must not contain.
    const char* name;
    std::function<void(LauncherApp&)> set;
    const char* shown;
    std::vector<const char*> hidden;
};

// Each case sets several overlapping flags at once; the root view must draw only the first one in
// its order, given as shown, and none of the ones below it.
std::vector<ChainCase> chain_cases() {
    // A plain alert, so cases can check whether the alerts row is replaced by what wins.
    auto alert = [] {
        GlobalAlert a;
        a.id = "a1";
        a.content = "Maintenance tonight";
        return a;
    };
    return {
        {"hidden beats offline and modals",
         [](LauncherApp& a) {
             // Hidden to the tray wins over an offline backend and an open modal, and even the
             // close button and home page are not drawn.
             a.hidden_to_tray = true;
             a.backend_status = BackendStatus::Offline;
             a.account_modal_open = true;
         },
         "hidden",
         {"page:backend-down", "modal:account", "close", "page:home"}},
        {"offline replaces banner, alerts and modal",
         [alert](LauncherApp& a) {
             // Offline wins over the update banner, the alerts, the force-close modal, the
             // navigation and the sidebar.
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
             // Any report target opens the report modal, which then hides the open settings page.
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
             // With both set, the login modal wins and the device-code panel is not drawn.
             a.device_code = DeviceCodeInfo{"d", "ABCD", "http://127.0.0.1/device", 5};
         },
         "modal:login",
         {"modal:device-code"}},
        {"device code",
         [](LauncherApp& a) {
             // A device code alone opens its panel in place of the home page.
             a.device_code = DeviceCodeInfo{"d", "ABCD", "u", 5};
         },
         "modal:device-code",
         {"page:home"}},
        {"force close over beta warning",
         [](LauncherApp& a) { a.force_close_open = a.beta_warning_open = true; },
         "modal:force-close",
         {"modal:beta-warning"}},
        {"servers alone", [](LauncherApp& a) { a.servers_open = true; }, "page:servers", {"page:home"}},
        {"account modal over social",
         [](LauncherApp& a) { a.account_modal_open = a.social_open = true; },
         "modal:account",
         {"page:social"}},
        {"nothing open", [alert](LauncherApp& a) { a.alerts = {alert()}; }, "page:home", {"page:servers"}},
    };
}

// Both layouts run every case; f.app is rebuilt from the base state for each one, so flags from
// one case never carry into the next.
TEST(RootView, ChainShowsExactlyTheFirstMatchInBothLayouts) {
    ViewFixture f;
    for (bool legacy : {true, false}) {
        for (const auto& c : chain_cases()) {
            SCOPED_TRACE(std::string(c.name) + (legacy ? " (legacy)" : " (modern)"));
            f.app = f.base.app();
            f.app.settings.legacyUi = legacy;
            c.set(f.app);
            f.draw();
            EXPECT_TRUE(f.h.find(c.shown)) << c.shown;
            for (const char* id : c.hidden)
                EXPECT_FALSE(f.h.find(id)) << id;
        }
    }
}

// The page's top is measured with no alerts, then again with one alert and again with none, so the
// row is shown to take room only while it is drawn.
TEST(RootView, AlertsRowOnlyWhenThereAreAlerts) {
    ViewFixture f;
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        f.app.settings.legacyUi = legacy;
        f.app.alerts.clear();
        f.draw();
        EXPECT_FALSE(f.h.find("alerts"));
        // The home page's top with no alerts row, the baseline for both redraws below.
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
        // With the alert gone, the page returns to exactly the same top, not just close to it.
        EXPECT_FLOAT_EQ(f.h.find("page:home")->rect.y, home_top);
    }
}

// Both layouts: while a sign-in runs the close button is drawn but must not send CloseRequested;
// once it ends, the same press sends only that message.
TEST(RootView, CloseButtonsDoNothingWhileSignInRuns) {
    ViewFixture f;
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        f.app.settings.legacyUi = legacy;
        f.app.login_in_progress = true;
        f.draw();
        ASSERT_TRUE(f.shown("close"));
        // The press falls through to the bar's drag area, never to a close.
        for (const auto& m : f.click("close"))
            EXPECT_FALSE(holds_alternative<msg::CloseRequested>(m));
        f.app.login_in_progress = false;
        f.draw();
        EXPECT_TRUE(sends_only<msg::CloseRequested>(f.click("close")));
    }
}

// The offline page's three buttons: retry checks the backend again, quit closes, and the third
// opens an outside page.
TEST(RootView, BackendDownButtonsSendTheirMessages) {
    ViewFixture f;
    f.app.backend_status = BackendStatus::Offline;
    f.draw();
    EXPECT_TRUE(sends_only<msg::CheckBackend>(f.click("backend:retry")));
    EXPECT_TRUE(sends_only<msg::CloseRequested>(f.click("backend:quit")));
    auto m = f.click("backend:discord");
    ASSERT_TRUE(sends_only<msg::OpenUrl>(m));
    // rfind from position 0 is zero only when the url starts with the https scheme.
    EXPECT_EQ(get<msg::OpenUrl>(m[0]).url.rfind("https://", 0), 0u);
}

// The banner is drawn whenever an update version is set, and its button sends only DownloadUpdate.
TEST(RootView, UpdateBannerSendsDownload) {
    ViewFixture f;
    f.app.update_version = "2.2.0";
    f.draw();
    ASSERT_TRUE(f.shown("banner:update"));
    EXPECT_TRUE(sends_only<msg::DownloadUpdate>(f.click("update:download")));
}

// --- navigation

struct NavCase {
    // home_pressable is whether the home entry must be enabled in that state; when it is, the
    // entry is also pressed.
    const char* name;
    std::function<void(LauncherApp&)> set;
    bool home_pressable;
};

// Each case opens one page or modal; only the plain home state leaves the home entry disabled, in
// both layouts.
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
            // Only an enabled entry is pressed, and it must send GoHome and nothing else.
            if (c.home_pressable) {
                EXPECT_TRUE(sends_only<msg::GoHome>(f.click("nav:home")));
            }
        }
    // The modern sidebar also counts the device-code panel as away from home;
    // the legacy bar looks at its six flags and the report only.
    f.app = f.base.app();
    // The same device-code state is drawn twice, the layout being the only change: first with the
    // base state's layout, then legacy.
    f.app.device_code = DeviceCodeInfo{"d", "ABCD", "u", 5};
    f.draw();
    EXPECT_TRUE(f.enabled("nav:home"));
    f.app.settings.legacyUi = true;
    f.draw();
    EXPECT_FALSE(f.enabled("nav:home"));
}

// In both layouts each entry sends exactly its own message; the skins entry and the sidebar toggle
// are checked afterwards, in the modern layout only.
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
    // Collapsed, the sidebar is narrower than 80, and its toggle and skins entry still send their
    // messages.
    f.app.settings.modernSidebarCollapsed = true;
    f.draw();
    EXPECT_LT(f.h.find("sidebar")->rect.w, 80);
    EXPECT_TRUE(sends_only<msg::ToggleSidebarCollapsed>(f.click("sidebar:toggle")));
    EXPECT_TRUE(sends_only<msg::OpenSkins>(f.click("nav:skins")));
}

// The badge shows the sum of all unread counts, here 5 + 7 = 12, in every layout and collapse
// setting, and is not drawn when every count is zero.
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
            // The keys remain but every count is zero, which is the same as nothing unread.
            f.app.unread_counts = {{"a", 0}, {"b", 0}};
            f.draw();
            EXPECT_FALSE(f.h.find("badge:unread"));
        }
}

// ---------------------------------------------------------------------------
// home page

enum class Press { None, Play, PlayBeta, Login };

// One row of a home test: a state to set up, what the page must show and hide, the texts it must
// draw, and the message its main button sends.
struct HomeCase {
    const char* name;
    // Applied to a freshly reset app, so a row sets only what it is about.
    std::function<void(LauncherApp&)> set;
    Press play;                           // what "home:play" (or "home:login") sends
    std::vector<const char*> shown;       // test ids
    std::vector<const char*> hidden;      // test ids
    // A "key:" prefix means the rest is a translation key; anything else is matched exactly as
    // drawn.
    std::vector<std::string> texts = {};  // keys or fixed texts drawn
};

// Ready and signed in with a fixed test account, which is not added to the account list.
void signed_in(LauncherApp& a) {
    a.signed_in_ready = true;
    a.current_account = account("uuid-1", "Steve");
}

// Signed in, and the account is the one the account card lists.
void signed_in_with_account(LauncherApp& a) {
    // Also lists that account in app.accounts, which the crash-card and alert tests below need
    // before drawing.
    signed_in(a);
    a.accounts = {*a.current_account};
}

// An active ban that blocks launching, beta versions, or both; the padded reason lets the trimming
// test see that blanks are removed.
void banned(LauncherApp& a, bool launch, bool beta) {
    PlayerBanInfo ban;
    ban.banned = true;
    ban.block_game_launch = launch;
    ban.block_beta_versions = beta;
    ban.reason = "  cheating  ";
    a.ban_info = ban;
}

// Exactly one message of the expected type, or none at all for Press::None; the final false covers
// values outside the enum.
bool sends(const std::vector<AppMessage>& m, Press p) {
    switch (p) {
        case Press::None:
            return m.empty();
        case Press::Play:
            return sends_only<msg::PlayPressed>(m);
        case Press::PlayBeta:
            return sends_only<msg::PlayBetaPressed>(m);
        case Press::Login:
            return sends_only<msg::LoginRequested>(m);
    }
    return false;
}

// Checks a drawn frame against a row: shown ids are visible, hidden ids are absent, every text is
// drawn, and one press on the main button sends what the row expects.
void check(ViewFixture& f, const HomeCase& c) {
    for (const char* id : c.shown)
        EXPECT_TRUE(f.shown(id)) << id;
    for (const char* id : c.hidden)
        EXPECT_FALSE(f.h.find(id)) << id;
    for (const auto& t : c.texts)
        EXPECT_TRUE(f.h.find_text(t.rfind("key:", 0) == 0 ? tr(f.app, t.substr(4)) : t)) << t;
    // The sign-in button is pressed only for a Login row, and PLAY for every other row.
    const char* button = c.play == Press::Login ? "home:login" : "home:play";
    // A button that is not drawn is not pressed, so rows that hide both check only what is shown
    // and hidden.
    if (f.h.find(button)) {
        EXPECT_TRUE(sends(f.click(button), c.play)) << button;
    }
}

// Legacy layout, one fresh app per row, with the legacy flag set before the row's own setup.
TEST(Home, LegacyLabelsAndMessages) {
    std::vector<HomeCase> cases{
        {"signed out beta tester",
         [](LauncherApp& a) { a.is_beta_tester = true; },
         Press::Login,
         {"home:login"},
         {"home:play", "home:play-beta"}},
        {"signed in", signed_in, Press::Play, {"home:play"}, {"home:login", "home:play-beta"}, {"key:play"}},
        {"update offered",
         [](LauncherApp& a) {
             signed_in(a);
             a.is_beta_tester = true;
             a.update_version = "3.0.0";
         },
         Press::None,
         {"home:play", "home:play-beta"},
         {}},
        {"launch blocked stays pressable",
         [](LauncherApp& a) {
             signed_in(a);
             banned(a, true, false);
         },
         Press::Play,
         {"home:blocked", "home:play"},
         {},
         {"key:launch_blocked_title", "key:launch_blocked_desc"}},
        {"idle status between logo and buttons",
         [](LauncherApp& a) {
             signed_in(a);
             a.status_text = "{} %s 100%";
         },
         Press::Play,
         {"home:status", "home:play"},
         {"home:busy"},
         {"{} %s 100%"}},
        {"sign-in running: spinner, no progress",
         [](LauncherApp& a) {
             a.login_in_progress = true;
             a.status_text = "Waiting for device login...";
         },
         Press::None,
         {"home:busy"},
         {"home:progress", "home:login"},
         {"Waiting for device login..."}},
        {"launching: the step's own text under the bar",
         [](LauncherApp& a) {
             signed_in(a);
             a.launch_busy = a.launching = true;
             a.launch_progress = 0.4;
             // The current step's own text is drawn under the bar in its own element.
             a.launch_step = "Downloading library: lwjgl-2.9.4.jar";
         },
         Press::None,
         {"home:busy", "home:progress", "home:step"},
         {"home:play"},
         {"Downloading library: lwjgl-2.9.4.jar"}},
        {"running hides the crash modal",
         [](LauncherApp& a) {
             signed_in(a);
             a.game_running = 42;
             a.crash_modal_open = true;
         },
         Press::None,
         {"home:running", "home:close-client"},
         {"modal:crash", "home:play"}},
        {"crash modal after the game",
         [](LauncherApp& a) {
             signed_in(a);
             a.crash_modal_open = true;
         },
         Press::Play,
         {"modal:crash", "home:play"},
         {}},
    };
    ViewFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.app = f.base.app();
        f.app.settings.legacyUi = true;
        c.set(f.app);
        // f.home_only is set for rows with an active ban and cleared for every other row, so the
        // reused fixture never keeps a previous row's value.
        f.home_only = f.app.ban_info && f.app.ban_info->banned;
        f.draw();
        check(f, c);
    }
}

// The trimmed ban reason follows the short reason label; a reason of only blanks gives a fixed
// text after the same label.
TEST(Home, LegacyBlockedCardQuotesTheTrimmedReason) {
    ViewFixture f;
    // Set before the first draw, as the table tests do for banned states.
    f.home_only = true;
    f.app.settings.legacyUi = true;
    signed_in(f.app);
    banned(f.app, true, false);
    f.draw();
    EXPECT_TRUE(f.h.find_text(tr(f.app, "reason_label_short") + ": cheating"));
    // Only blanks remain after trimming, so the fixed text is shown after the label.
    f.app.ban_info->reason = "   ";
    f.draw();
    EXPECT_TRUE(f.h.find_text(tr(f.app, "reason_label_short") + ": Access restricted by staff"));
}

// Modern layout: the base state's layout is used, since no row sets the legacy flag.
TEST(Home, ModernLabelsAndMessages) {
    // A signed-in beta tester on the given channel, shared by the channel and language rows.
    auto beta_tester = [](LauncherApp& a, ReleaseChannel channel) {
        signed_in(a);
        a.is_beta_tester = true;
        a.channel = channel;
    };
    std::vector<HomeCase> cases{
        {"signed out beta tester",
         [](LauncherApp& a) { a.is_beta_tester = true; },
         Press::Login,
         {"home:login", "home:quick-tools"},
         {"home:play", "home:channel", "home:beta-badge"}},
        {"release channel",
         [&](LauncherApp& a) { beta_tester(a, ReleaseChannel::Release); },
         Press::Play,
         {"home:play", "home:channel", "home:beta-badge"},
         {},
         {"key:play", "Release (1.8.9)", "Beta Access"}},
        {"beta channel",
         [&](LauncherApp& a) { beta_tester(a, ReleaseChannel::Beta); },
         Press::PlayBeta,
         {"home:play"},
         {},
         {"PLAY BETA", "Beta (1.8.9)"}},
        {"beta channel, beta blocked",
         [&](LauncherApp& a) {
             beta_tester(a, ReleaseChannel::Beta);
             // Beta versions blocked while on the beta channel: PLAY is drawn but silent, and no
             // reason line is shown.
             banned(a, false, true);
         },
         Press::None,
         {"home:play"},
         {"home:reason"},
         {"key:badge_beta"}},
        {"launch blocked",
         [&](LauncherApp& a) {
             signed_in(a);
             // In this layout a launch block leaves PLAY silent and shows the reason line with the
             // blocked title.
             banned(a, true, false);
         },
         Press::None,
         {"home:play", "home:reason"},
         {},
         {"key:launch_blocked_title"}},
        {"update offered",
         [&](LauncherApp& a) {
             signed_in(a);
             // With an update offered, PLAY is drawn but sends nothing.
             a.update_version = "3.0.0";
         },
         Press::None,
         {"home:play"},
         {}},
        {"a failed launch says why above PLAY",
         [](LauncherApp& a) {
             signed_in(a);
             // A failed launch's status text is drawn above PLAY, which still sends PlayPressed,
             // and no busy spinner is shown.
             a.status_text = "Launch failed: HTTP 500";
         },
         Press::Play,
         {"home:status", "home:play"},
         {"home:busy"},
         {"Launch failed: HTTP 500"}},
        {"sign-in running",
         [](LauncherApp& a) { a.login_in_progress = true; },
         Press::None,
         {"home:busy"},
         {"home:progress", "home:login"},
         {"Kestrune 1.8.9"}},
        {"launching: the step's own text under the bar",
         [](LauncherApp& a) {
             signed_in(a);
             a.launch_busy = a.launching = true;
             // No progress value is set here; the step element and its text are still expected.
             a.launch_step = "Checking assets...";
         },
         Press::None,
         {"home:busy", "home:progress", "home:step"},
         {},
         {"Checking assets..."}},
        {"running",
         [](LauncherApp& a) {
             signed_in(a);
             // A running game takes PLAY's place with the running panel and the close-client
             // button.
             a.game_running = 42;
         },
         Press::None,
         {"home:running", "home:close-client"},
         {"home:play"}},
        {"crash modal",
         [](LauncherApp& a) {
             signed_in(a);
             a.crash_modal_open = true;
         },
         Press::Play,
         {"modal:crash", "home:play"},
         {}},
        {"french spelling other than the two exact ones",
         [&](LauncherApp& a) {
             beta_tester(a, ReleaseChannel::Release);
             // Only two exact language spellings turn the badge French; this spelling keeps the
             // English label.
             a.settings.language = "français";
         },
         Press::Play,
         {"home:beta-badge"},
         {},
         {"Beta Access"}},
        {"French",
         [&](LauncherApp& a) {
             beta_tester(a, ReleaseChannel::Release);
             // The exact spelling gives the French badge label.
             a.settings.language = "French";
         },
         Press::Play,
         {"home:beta-badge"},
         {},
         {"Accès Bêta"}},
    };
    ViewFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.app = f.base.app();
        c.set(f.app);
        // As in the legacy table, the fixture flag follows whether this row's ban is active.
        f.home_only = f.app.ban_info && f.app.ban_info->banned;
        f.draw();
        check(f, c);
    }
}

// Both passes reuse one fixture; signing in and the running game are set again on each pass.
TEST(Home, RunningGameOffersForceCloseInBothLayouts) {
    ViewFixture f;
    for (bool legacy : {true, false}) {
        f.app.settings.legacyUi = legacy;
        signed_in(f.app);
        f.app.game_running = 7;
        f.draw();
        EXPECT_TRUE(sends_only<msg::OpenForceClose>(f.click("home:close-client")));
    }
}

// A launch moves nothing on the home page: from PLAY through the sign-in it
// may need, the bar's first frame, the steps, to the running game and back
// to idle once it ends, and through a failed launch and its retry, the card
// and what lies under it keep their places, and the page keeps fitting its
// area (a page cut by its scroll area would bring a scroll bar in). Drawn in
// turn in one window, as the stages follow each other.
TEST(Home, NothingMovesFromPlayThroughTheLaunchToTheRunningGame) {
    // One launch stage: a name for the trace and the state it adds to a freshly signed-in app.
    struct Stage {
        const char* name;
        std::function<void(LauncherApp&)> set;
    };
    // Shared by the bar's first frame, the stage with a step, and the retry, so all three start
    // from the same busy state.
    const auto launching = [](LauncherApp& a) {
        a.launch_busy = a.launching = true;
        a.status_text = "Preparing the game...";
    };
    const Stage stages[] = {
        {"idle", [](LauncherApp&) {}},
        {"signing in for the launch",
         [](LauncherApp& a) {
             a.login_in_progress = true;
             a.status_text = "Authenticating Steve...";
         }},
        {"the bar's first frame", launching},
        {"a step",
         [&](LauncherApp& a) {
             launching(a);
             a.launch_progress = 0.45;
             // A long step name, so a line that grows or wraps would be caught by the checks
             // below.
             a.launch_step = "Downloading library: lwjgl_util-2.9.4-nightly-20150209.jar";
         }},
        {"running", [](LauncherApp& a) { a.game_running = 42; }},
        {"the game ended", [](LauncherApp&) {}},
        {"a failed launch",
         [](LauncherApp& a) { a.status_text = "Launch failed: Download failed: HTTP 503 Service Unavailable"; }},
        {"its retry", launching},
        {"failed again", [](LauncherApp& a) { a.status_text = "Launch failed: HTTP 503"; }},
    };
    // The ids whose full rects must stay where the first stage put them, in the modern layout.
    const char* tracked[] = {"home:card", "home:quick-tools", "home:servers", "home:settings"};
    ViewFixture f;
    // The pixels of the strip a scroll bar would take at the right of the
    // home's scroll area (the last one drawn before the page).
    auto bar_strip = [&](const ui::DrawnItem* page) {
        // Walks the drawn items in order and keeps the last scrollable one before the page; when
        // none comes before it, the strip is empty and the caller's assertion fails.
        const ui::DrawnItem* area = nullptr;
        for (const auto& item : f.h.core().drawn()) {
            if (&item == page)
                break;
            if (std::string_view(item.kind) == "scrollable")
                area = &item;
        }
        std::vector<std::array<std::uint8_t, 4>> strip;
        if (!area)
            return strip;
        // Every second row and the six right-most columns of the area, so anything drawn in that
        // strip, a scroll bar among it, changes the pixels.
        for (float y = area->rect.y; y < area->rect.bottom(); y += 2)
            for (float x = area->rect.right() - 6; x < area->rect.right(); x += 1)
                strip.push_back(f.h.pixel(static_cast<int>(x), static_cast<int>(y)));
        return strip;
    };
    // Four runs: each layout, with and without the beta tester flag; each run keeps its own
    // baselines.
    for (bool legacy : {false, true})
        for (bool beta_tester : {false, true}) {
            // Baselines taken from the first stage that reaches them and compared with every later
            // stage of the same run.
            std::map<std::string, ui::Rect> idle;
            std::vector<std::array<std::uint8_t, 4>> idle_strip;
            std::optional<ui::Rect> card;
            for (const auto& stage : stages) {
                SCOPED_TRACE(::testing::Message() << (legacy ? "legacy, " : "modern, ") << stage.name
                                                  << (beta_tester ? ", beta tester" : ""));
                // A fresh app for every stage, so stages do not build on each other; only the
                // window and the fixture carry over.
                f.app = f.base.app();
                f.app.settings.legacyUi = legacy;
                signed_in(f.app);
                f.app.is_beta_tester = beta_tester;
                stage.set(f.app);
                f.draw();
                const ui::DrawnItem* page = f.h.find("page:home");
                ASSERT_TRUE(page && page->visible);
                // The page's drawn rect must equal its full rect: not cut at the top, and not
                // shorter than its content.
                EXPECT_EQ(page->rect.y, page->full.y);
                EXPECT_EQ(page->rect.h, page->full.h) << "the page no longer fits its area";
                // The running game has a page of its own in the legacy
                // layout, and its scroll area another place.
                if (legacy && f.app.game_running)
                    continue;
                // Each stage's first frame: no scroll bar comes in for it.
                auto strip = bar_strip(page);
                ASSERT_FALSE(strip.empty());
                // The first strip taken, from the idle stage, is the one every later stage must
                // match pixel for pixel.
                if (idle_strip.empty())
                    idle_strip = strip;
                EXPECT_TRUE(strip == idle_strip) << "a scroll bar is drawn";
                // Legacy compares the page's own full rect with the first one seen; modern
                // compares each tracked item instead.
                if (legacy) {
                    if (!card)
                        card = page->full;
                    EXPECT_EQ(page->full.x, card->x);
                    EXPECT_EQ(page->full.y, card->y);
                    EXPECT_EQ(page->full.w, card->w);
                    EXPECT_EQ(page->full.h, card->h);
                    continue;
                }
                for (const char* id : tracked) {
                    const ui::DrawnItem* item = f.h.find(id);
                    ASSERT_TRUE(item) << id;
                    // emplace succeeds only the first time an id is seen, which records its rect;
                    // every later stage compares with it.
                    if (idle.emplace(id, item->full).second)
                        continue;
                    EXPECT_EQ(item->full.x, idle[id].x) << id;
                    EXPECT_EQ(item->full.y, idle[id].y) << id;
                    EXPECT_EQ(item->full.w, idle[id].w) << id;
                    EXPECT_EQ(item->full.h, idle[id].h) << id;
                }
            }
        }
}

// Each quick tool on the home page sends only its own message; the servers tool sends a toggle
// rather than an open.
TEST(Home, QuickToolsOpenTheirPages) {
    ViewFixture f;
    f.draw();
    EXPECT_TRUE(sends_only<msg::ToggleServers>(f.click("home:servers")));
    EXPECT_TRUE(sends_only<msg::OpenSkins>(f.click("home:skins")));
    EXPECT_TRUE(sends_only<msg::OpenSettings>(f.click("home:settings")));
}

// Opening the pick list, then choosing the beta entry by its drawn text, must send one
// ChannelSelected carrying Beta.
TEST(Home, ChannelPickListSendsTheChosenChannel) {
    ViewFixture f;
    signed_in(f.app);
    f.app.is_beta_tester = true;
    f.draw();
    ASSERT_TRUE(f.h.click("home:channel"));
    // Whatever opening the list sent is dropped, so only the choice is counted.
    f.h.take_messages();
    ASSERT_TRUE(f.h.click_text("Beta (1.8.9)"));
    auto m = f.h.take_messages();
    ASSERT_EQ(m.size(), 1u);
    ASSERT_TRUE(holds_alternative<msg::ChannelSelected>(m[0]));
    EXPECT_EQ(get<msg::ChannelSelected>(m[0]).channel, ReleaseChannel::Beta);
}

// ---------------------------------------------------------------------------
// alerts, force close, account card and modal, legacy fit, theme

GlobalAlert alert(std::string id, bool dismissible) {
    // Content with format-like characters, so a view that formatted it would fail the text check.
    GlobalAlert a;
    a.id = std::move(id);
    a.content = "Restart %s at {}";
    a.dismissible = dismissible;
    return a;
}

// The dismiss button is drawn for a dismissible alert, or for a fixed one only when the signed-in
// name matches one staff name exactly; a change of case or a trailing blank breaks the match.
TEST(Alerts, DismissButtonByFlagAndStaffName) {
    struct Case {
        const char* name;
        bool dismissible;
        std::optional<std::string> account_name;
        bool button;
    };
    const std::vector<Case> cases{
        {"dismissible, signed out", true, std::nullopt, true},
        {"fixed, signed out", false, std::nullopt, false},
        {"fixed, staff", false, "_Halvo", true},
        {"fixed, staff in other case", false, "_halvo", false},
        {"fixed, staff with trailing blank", false, "_Halvo ", false},
        {"fixed, someone else", false, "Steve", false},
    };
    ViewFixture f;
    for (bool legacy : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (legacy ? " (legacy)" : " (modern)"));
            f.app = f.base.app();
            f.app.settings.legacyUi = legacy;
            // No name given: the app stays signed out.
            if (c.account_name)
                f.app.current_account = account("u1", *c.account_name);
            f.app.alerts = {alert("id-1", c.dismissible)};
            f.draw();
            ASSERT_TRUE(f.shown("alert:id-1"));
            // The content is shown as sent, never formatted.
            EXPECT_TRUE(f.h.find_text("Restart %s at {}"));
            EXPECT_EQ(f.h.find("alert-dismiss:id-1") != nullptr, c.button);
            if (c.button) {
                auto m = f.click("alert-dismiss:id-1");
                ASSERT_TRUE(sends_only<msg::DismissAlertPressed>(m));
                // The dismiss message carries the id of the alert it came from.
                EXPECT_EQ(get<msg::DismissAlertPressed>(m[0]).alert_id, "id-1");
            }
        }
}

// Three banners are stacked top to bottom in the order of the list, whatever their dismiss flags.
TEST(Alerts, ThreeBannersInListOrder) {
    ViewFixture f;
    f.app.alerts = {alert("a", true), alert("b", false), alert("c", true)};
    f.draw();
    const float a = f.h.find("alert:a")->rect.y, b = f.h.find("alert:b")->rect.y, c = f.h.find("alert:c")->rect.y;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

// However many alerts the state holds, the stack builds the few in view.
TEST(Alerts, OnlyTheBannersInViewAreBuilt) {
    ViewFixture f;
    // The state is filled with MAX_ALERTS alerts.
    for (std::size_t i = 0; i < MAX_ALERTS; ++i)
        f.app.alerts.push_back(alert("a" + std::to_string(i), true));
    f.draw();
    f.draw();  // the heights measured in the first frame settle the second
    int built = 0;
    for (const auto& item : f.h.core().drawn())
        built += item.test_id.rfind("alert:", 0) == 0;
    EXPECT_GE(built, 3);
    EXPECT_LE(built, 10);
    ASSERT_TRUE(f.shown("alerts"));
    // The stack itself is held to at most 180 high, however many alerts there are.
    EXPECT_LE(f.h.find("alerts")->rect.h, 180.0f);
}

// Beside every banner, once there are two, where it stands among those
// kept, and how many the cap turned away (both languages, one and many).
TEST(Alerts, EveryBannerSaysWhereItStandsAndWhatWasNotKept) {
    struct Case {
        // kept is how many alerts the state holds, and dropped is the value of alerts_dropped.
        std::size_t kept, dropped;
        const char* language;
        const char* first;  // nullptr: no count
        const char* second;
    };
    // One kept alert shows no count; two give "1 of 2" and "2 of 2"; with MAX_ALERTS kept, that
    // constant is the total, and the dropped number follows a middle dot. French uses the singular
    // for one dropped alert and the plural for five.
    const Case cases[] = {
        {1, 0, "English", nullptr, nullptr},
        {2, 0, "English", "1 of 2", "2 of 2"},
        {MAX_ALERTS, 8, "English", "1 of 32 \u00b7 8 more not shown", "2 of 32 \u00b7 8 more not shown"},
        {1, 1, "Fran\u00e7ais", "1 sur 1 \u00b7 1 autre non affich\u00e9e", nullptr},
        {3, 5, "Fran\u00e7ais", "1 sur 3 \u00b7 5 autres non affich\u00e9es",
         "2 sur 3 \u00b7 5 autres non affich\u00e9es"},
    };
    ViewFixture f;
    for (bool legacy : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << (legacy ? "legacy, " : "modern, ") << c.kept << " kept, " << c.dropped
                                              << " dropped, " << c.language);
            f.app = f.base.app();
            f.app.settings.legacyUi = legacy;
            f.app.settings.language = c.language;
            for (std::size_t i = 0; i < c.kept; ++i)
                f.app.alerts.push_back(alert("a" + std::to_string(i), true));
            f.app.alerts_dropped = c.dropped;
            f.draw();
            // A second draw, as in the test above, so the measured heights settle.
            f.draw();
            // The first two banners are checked; an expected nullptr means that banner's count
            // must not be built at all.
            for (const auto& [id, expected] : {std::pair{"a0", c.first}, std::pair{"a1", c.second}}) {
                const auto* count = f.h.find(std::string("alert-count:") + id);
                EXPECT_EQ(count != nullptr, expected != nullptr) << id;
                if (!count || !expected)
                    continue;
                EXPECT_EQ(count->text, expected);
                EXPECT_TRUE(count->visible);
                // The count is drawn whole and lies within its banner's left and right edges.
                EXPECT_FALSE(count->cut);
                const auto* banner = f.h.find(std::string("alert:") + id);
                ASSERT_TRUE(banner);
                EXPECT_GE(count->rect.x, banner->rect.x);
                EXPECT_LE(count->rect.right(), banner->rect.right());
            }
        }
}

// Over the crash card, under the update banner too, the stack is one whole
// banner high: the next one is not a sliver under it but wholly out of
// view, and its thumb brings it whole into view; PLAY stays whole.
TEST(Alerts, OverTheCrashCardTheStackShowsWholeBannersOneAtATime) {
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        // Made inside the loop so the drag done on the legacy pass does not carry into the modern
        // one.
        ViewFixture f;  // the stack's scroll starts at the top
        f.app = f.base.app();
        f.app.settings.legacyUi = legacy;
        signed_in_with_account(f.app);
        f.app.update_version = "2.2.0";
        f.app.alerts = {alert("a", true), alert("b", false)};
        for (auto& a : f.app.alerts)
            a.content = testing::repeat_text("Servers restart tonight for maintenance. ", 2000);
        f.app.crash_modal_open = true;
        // A long crash log so the crash card is as large as it gets.
        f.app.crash_log = testing::repeat_text("[12:00:00] [Client thread/ERROR]: line\n", 4000);
        f.draw();
        f.draw();
        // Drawn, visible and not clipped: the rect has the same top and height as the full rect.
        auto whole = [&](const char* id) {
            const auto* item = f.h.find(id);
            return item && item->visible && item->rect.y == item->full.y && item->rect.h == item->full.h;
        };
        // Either never built or built but not visible.
        auto hidden = [&](const char* id) {
            const auto* item = f.h.find(id);
            return !item || !item->visible;
        };
        EXPECT_TRUE(whole("alert:a"));
        EXPECT_TRUE(whole("alert-count:a"));
        EXPECT_TRUE(hidden("alert:b"));
        EXPECT_TRUE(whole("home:play"));

        const auto* thumb = f.h.find("alerts:thumb");
        ASSERT_TRUE(thumb && thumb->visible);
        // The thumb's centre, where the drag starts.
        const float x = thumb->rect.x + thumb->rect.w / 2, y = thumb->rect.y + thumb->rect.h / 2;
        f.h.hover(x, y);
        // The button is held down over two renders, with the mouse moved 100 down between them,
        // then released before the checking draw.
        f.h.core().set_button(true);
        f.h.render();
        f.h.core().move_mouse(x, y + 100);
        f.h.render();
        f.h.core().set_button(false);
        f.draw();
        EXPECT_TRUE(hidden("alert:a"));
        EXPECT_TRUE(whole("alert:b"));
        EXPECT_TRUE(whole("alert-count:b"));
        // The banner now in view is the second of two.
        EXPECT_EQ(f.h.find("alert-count:b")->text, "2 of 2");
        EXPECT_TRUE(whole("home:play"));
    }
}

// An alert opens to be read whole, with a line for what was cut when it
// came (bytes under a kilobyte, KB under a megabyte, MB from there; a
// French comma), as a cut message says it, and closes.
TEST(Alerts, OpenedAlertShowsAllItKeptAndWhatWasLeftOut) {
    // left_out is the number of bytes recorded as cut, or none when the alert came whole; line is
    // the text expected for it.
    struct Case {
        std::optional<std::size_t> left_out;
        const char* language;
        const char* line;
    };
    // Worked sizes: 3686 bytes is 3686 / 1024, about 3.6 KB; 100 bytes is under a kilobyte; 2 <<
    // 20 is exactly 2.0 MB; (3 << 19) + 1 is one byte over 1.5 MB, written "1,5 Mo" in French.
    const Case cases[] = {
        {std::nullopt, "English", nullptr},
        {3686, "English", "\u2026 3.6 KB more not shown"},
        {100, "English", "\u2026 100 bytes more not shown"},
        {2u << 20, "English", "\u2026 2.0 MB more not shown"},
        {(3u << 19) + 1, "Fran\u00e7ais", "\u2026 1,5 Mo de plus non affich\u00e9s"},
    };
    ViewFixture f;
    for (bool legacy : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(legacy ? "legacy " : "modern ") + (c.line ? c.line : "whole"));
            f.app = f.base.app();
            f.app.settings.legacyUi = legacy;
            f.app.settings.language = c.language;
            f.app.alerts = {alert("short", true), alert("long", false)};
            // Far longer than the three lines a banner shows.
            f.app.alerts[1].content = testing::repeat_text("A staff sentence of some length. ", 66000);
            // With no entry for the alert, no left-out line may be drawn.
            if (c.left_out)
                f.app.alert_bytes_left_out["long"] = *c.left_out;
            f.draw();
            auto m = f.click("alert-open:long");
            ASSERT_TRUE(sends_only<msg::OpenAlert>(m));
            EXPECT_EQ(get<msg::OpenAlert>(m[0]).alert_id, "long");

            // The click only sends OpenAlert, so the test sets the opened alert itself before
            // drawing the reader.
            f.app.open_alert = "long";
            f.draw();
            ASSERT_TRUE(f.shown("alert-reader:long"));
            // The stack gives way to the opened alert, whose text is all there
            // and goes on past the banner's three lines, in a scroll area.
            EXPECT_FALSE(f.h.find("alert:short"));
            const auto* text = f.h.find("alert-reader:text");
            ASSERT_TRUE(text);
            // The reader holds every byte of the content, nothing cut away.
            EXPECT_EQ(text->text_bytes, f.app.alerts[1].content.size());
            EXPECT_GT(text->lines, 100);
            // The drawn rect is shorter than the full text, so the text scrolls inside its area.
            EXPECT_LT(text->rect.h, text->full.h);
            const auto* line = f.h.find("alert-reader:left-out");
            EXPECT_EQ(line != nullptr, c.line != nullptr);
            if (line && c.line) {
                EXPECT_EQ(line->text, c.line);
            }
            // Not dismissible, signed out: nothing to dismiss it with.
            EXPECT_FALSE(f.h.find("alert-dismiss:long"));
            EXPECT_TRUE(sends_only<msg::CloseAlert>(f.click("alert-reader:close")));
            // PLAY keeps its room under the opened alert.
            signed_in_with_account(f.app);
            f.draw();
            const auto* play = f.h.find("home:play");
            ASSERT_TRUE(play && play->visible);
            EXPECT_EQ(play->rect.h, play->full.h);
        }
}

// Two alerts over the crash card: PLAY is in view and reached by a click in
// both layouts, the alerts above it, nothing drawn over it.
TEST(Alerts, PlayStaysInViewAndReachableUnderAlertsAndTheCrashCard) {
    // Two long alerts over the crash card, in both layouts: PLAY is whole, lies below the alert
    // stack, and a click on it sends PlayPressed.
    ViewFixture f;
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        f.app = f.base.app();
        f.app.settings.legacyUi = legacy;
        signed_in_with_account(f.app);
        // Three lines each: the stack as tall as two banners grow.
        f.app.alerts = {alert("a", true), alert("b", false)};
        for (auto& a : f.app.alerts)
            a.content = testing::repeat_text("Servers restart tonight for maintenance. ", 2000);
        f.app.crash_modal_open = true;
        f.app.crash_log = testing::repeat_text("[12:00:00] [Client thread/ERROR]: line\n", 4000);
        f.draw();
        f.draw();
        const auto* play = f.h.find("home:play");
        const auto* stack = f.h.find("alerts");
        ASSERT_TRUE(play && stack);
        ASSERT_TRUE(play->visible);
        EXPECT_EQ(play->rect.y, play->full.y);
        EXPECT_EQ(play->rect.h, play->full.h);
        // PLAY's top is at or below the bottom of the stack, so the two do not overlap.
        EXPECT_GE(play->rect.y, stack->rect.bottom());
        EXPECT_TRUE(sends_only<msg::PlayPressed>(f.click("home:play")));
    }
}

// Cancel and confirm each send only their own message; while a close runs, both buttons are
// replaced by the closing text.
TEST(ForceClose, ButtonsSendTheirMessages) {
    ViewFixture f;
    for (bool legacy : {true, false}) {
        f.app.settings.legacyUi = legacy;
        f.app.force_close_open = true;  // shown even when no game runs
        f.draw();
        ASSERT_TRUE(f.shown("modal:force-close"));
        EXPECT_TRUE(sends_only<msg::CancelForceClose>(f.click("force-close:cancel")));
        EXPECT_TRUE(sends_only<msg::ConfirmForceClose>(f.click("force-close:confirm")));

        // While the kill runs the card says so, and offers nothing to press.
        f.app.force_closing = true;
        f.draw();
        ASSERT_TRUE(f.shown("force-close:closing"));
        EXPECT_TRUE(f.h.find_text(tr(f.app, "force_close_closing")));
        EXPECT_FALSE(f.h.find("force-close:cancel") || f.h.find("force-close:confirm"));
        // Cleared so that the next layout pass starts with the buttons again.
        f.app.force_closing = false;
    }
}

// A real 32-pixel head from the image fixtures.
std::vector<std::uint8_t> png_fixture() {
    // Read from the source tree named by the environment; a file that fails to open gives an empty
    // vector, which the avatar test rejects.
    std::ifstream in(std::string(std::getenv("KESTRUNE_SOURCE_DIR")) + "/assets/icons/account.png", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Names are measured in characters, not bytes: up to 13 are shown whole, and longer names keep 12
// characters followed by an ellipsis.
TEST(AccountCard, NamesAreCutByCharactersPast13) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // An accented first letter takes two bytes in UTF-8, so a byte count would cut a 13-character
    // name.
    const std::vector<Case> cases{
        {"Abcdefghijklm", "Abcdefghijklm"},                  // 13: whole
        {"Abcdefghijklmn", "Abcdefghijkl\u2026"},            // 14: 12 and the ellipsis
        {"\u00c9bcdefghijklm", "\u00c9bcdefghijklm"},        // 13 characters, 14 bytes
        {"\u00c9bcdefghijklmn", "\u00c9bcdefghijkl\u2026"},  // 14 characters
    };
    ViewFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.app.current_account = account("u1", c.name);
        f.app.accounts = {*f.app.current_account};
        f.draw();
        ASSERT_TRUE(f.h.find("account-card:name"));
        EXPECT_EQ(f.h.find("account-card:name")->text, c.shown);
    }
}

// The active account is marked and has no switch button; every row's buttons send their account's
// uuid.
TEST(AccountModal, RowsMarkTheActiveAccountAndSendUuids) {
    ViewFixture f;
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        f.app = f.base.app();
        f.app.settings.legacyUi = legacy;
        f.app.accounts = {account("u1", "Alex"), account("u2", "Steve")};
        // Not an image: the row falls back to the account icon and still draws.
        f.app.accounts[1].avatar = std::vector<std::uint8_t>{'n', 'o', 'p', 'e'};
        f.app.current_account = f.app.accounts[0];
        f.app.account_modal_open = true;
        f.draw();
        ASSERT_TRUE(f.shown("modal:account"));
        EXPECT_TRUE(f.h.find_text(tr(f.app, "active_account")));
        // The active account has no switch button, since it is already in use.
        EXPECT_FALSE(f.h.find("account-switch:u1"));
        auto m = f.click("account-switch:u2");
        ASSERT_TRUE(sends_only<msg::SwitchAccount>(m));
        EXPECT_EQ(get<msg::SwitchAccount>(m[0]).uuid, "u2");
        m = f.click("account-logout:u1");
        ASSERT_TRUE(sends_only<msg::Logout>(m));
        EXPECT_EQ(get<msg::Logout>(m[0]).uuid, "u1");
        EXPECT_TRUE(sends_only<msg::AddAccount>(f.click("account:add")));
        EXPECT_TRUE(sends_only<msg::OpenSkins>(f.click("account:change-skin")));
    }
    // Signed out: nothing is marked and every row can be switched to.
    f.app.current_account.reset();
    // Redrawn with the modal still open and no account active.
    f.draw();
    EXPECT_TRUE(f.h.find("account-switch:u1"));
    EXPECT_FALSE(f.h.find_text(tr(f.app, "active_account")));
    // While a sign-in runs the rows stay, disabled: a press sends nothing.
    f.app.login_in_progress = true;
    f.draw();
    // Neither a switch nor a logout button may be enabled while the sign-in runs.
    EXPECT_FALSE(f.enabled("account-switch:u1") || f.enabled("account-logout:u2"));
    EXPECT_TRUE(f.click("account-switch:u1").empty());
    EXPECT_TRUE(f.click("account-logout:u2").empty());
}

// The image cache count taken after the first frame must not grow over five more frames, each
// given a fresh copy of the same avatar bytes.
TEST(Avatars, OneDecodedImagePerDistinctBytes) {
    ViewFixture f;
    auto head = png_fixture();
    ASSERT_FALSE(head.empty());
    f.app.current_account = account("u1", "Alex");
    f.app.current_account->avatar = head;
    f.app.accounts = {*f.app.current_account};
    f.app.account_modal_open = true;
    f.draw();
    // The count after the first frame, with the avatar already decoded once.
    const std::size_t entries = ui::kit::image_cache_entries();
    for (int i = 0; i < 5; ++i) {
        // A fresh copy of the same bytes each frame, as a state copy gives.
        f.app.current_account->avatar = std::vector<std::uint8_t>(head);
        f.draw();
    }
    EXPECT_EQ(ui::kit::image_cache_entries(), entries);
}

TEST(LegacyFit, NavigationBarStaysInASmallWindow) {
    // A 900 by 600 window holding an update banner, three alerts and the account modal with three
    // accounts, all at once.
    ViewFixture f(900, 600);
    f.app.settings.legacyUi = true;
    f.app.update_version = "9.0.0";
    f.app.alerts = {alert("a", true), alert("b", true), alert("c", true)};
    f.app.accounts = {account("u1", "Alex"), account("u2", "Steve"), account("u3", "Kai")};
    f.app.current_account = f.app.accounts[0];
    f.app.account_modal_open = true;
    f.draw();
    const auto* nav = f.h.find("nav:settings");
    ASSERT_TRUE(nav);
    // The bottom of the settings entry stays inside the 600-high window.
    EXPECT_LE(nav->rect.y + nav->rect.h, 600.0f);
    const auto* modal = f.h.find("modal:account");
    ASSERT_TRUE(modal);
    // The card gave up height rather than push the bar out, and its buttons
    // are still inside it.
    EXPECT_LT(modal->rect.h, 500.0f);
    const auto* add = f.h.find("account:add");
    ASSERT_TRUE(add);
    EXPECT_LE(add->rect.y + add->rect.h, modal->rect.y + modal->rect.h);
    EXPECT_TRUE(sends_only<msg::OpenSettings>(f.click("nav:settings")));
    // Both the navigation entry and the modal's add button still take their press in the small
    // window.
    EXPECT_TRUE(sends_only<msg::AddAccount>(f.click("account:add")));
}

// With the light theme the navigation icons are drawn dark, in both layouts.
TEST(Theme, NavIconsAreDarkOnTheLightTheme) {
    ViewFixture f;
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        f.app.settings.legacyUi = legacy;
        f.app.settings.themeMode = "light";
        f.app.servers_open = false;
        f.draw();
        const auto* entry = f.h.find("nav:servers");
        ASSERT_TRUE(entry);
        // Legacy squares centre the icon; modern rows start with it.
        const float x = legacy ? entry->rect.x + entry->rect.w / 2 : entry->rect.x + 10 + 8;
        const float y = entry->rect.y + entry->rect.h / 2;
        int dark = 0;
        // A 13 by 13 square around the icon's spot; a pixel counts as dark when all three channels
        // are below 90, and more than five such pixels pass.
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                auto p = f.h.pixel(static_cast<int>(x) + dx, static_cast<int>(y) + dy);
                dark += p[0] < 90 && p[1] < 90 && p[2] < 90;
            }
        EXPECT_GT(dark, 5);
        // The window itself is light (beside the page, where no card lies).
        auto bg = f.h.pixel(896, 300);
        EXPECT_GT(bg[0] + bg[1] + bg[2], 3 * 180);
    }
    // Set back to dark at the end so that tests after this one do not inherit the light theme.
    ui::set_theme_mode("dark");
}

}  // namespace
}  // namespace kestrune::testing
