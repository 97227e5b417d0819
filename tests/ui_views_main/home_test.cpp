// The home page in both layouts: what a state shows and the one message a
// press sends.
#include <functional>
#include <optional>

#include "view_fixture.hpp"

namespace kestrune::testing {
namespace {

// The message one press on the home's main button must produce; None means the press must produce
// no message at all, because sends then checks for an empty list.
enum class Press { None, Play, PlayBeta, Login };

// One table row of a home test: the state a row sets up, then what the drawn page must show, leave
// out and send when its main button is pressed.
struct HomeCase {
    const char* name;
    // Applied after the app has been reset to the base state, so a row only sets the fields it is
    // about.
    std::function<void(LauncherApp&)> set;
    Press play;                            // what "home:play" (or "home:login") sends
    // Each shown id must pass f.shown; each hidden id must not be found in the frame at all,
    // visible or not.
    std::vector<const char*> shown;        // test ids
    std::vector<const char*> hidden;       // test ids
    // An entry starting with "key:" is looked up through tr with those four characters cut, so
    // "key:play" checks the translated play label; any other entry must be drawn exactly as
    // written.
    std::vector<std::string> texts = {};   // keys or fixed texts drawn
};

// A ready, signed-in app with one fixed test account; most rows that expect PLAY to be drawn start
// from this.
void signed_in(LauncherApp& a) {
    a.signed_in_ready = true;
    a.current_account = account("uuid-1", "Steve");
}

// Sets an active ban whose flags pick what it blocks: launch blocks starting the game, beta blocks
// beta versions. The reason is padded with blanks, so the blocked-card test can check that it is
// trimmed.
void banned(LauncherApp& a, bool launch, bool beta) {
    PlayerBanInfo ban;
    ban.banned = true;
    ban.block_game_launch = launch;
    ban.block_beta_versions = beta;
    ban.reason = "  cheating  ";
    a.ban_info = ban;
}

// True only when m is exactly what p expects: an empty list for None, otherwise sends_only of the
// one matching message type. The closing false is reached only by a value outside the four
// enumerators.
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

// Checks one drawn frame against a row, then presses its main button once and checks what that
// press sent.
void check(ViewFixture& f, const HomeCase& c) {
    for (const char* id : c.shown)
        EXPECT_TRUE(f.shown(id)) << id;
    for (const char* id : c.hidden)
        EXPECT_FALSE(f.h.find(id)) << id;
    for (const auto& t : c.texts)
        EXPECT_TRUE(f.h.find_text(t.rfind("key:", 0) == 0 ? tr(f.app, t.substr(4)) : t)) << t;
    // A Login row presses the sign-in button; every other row presses the play button.
    const char* button = c.play == Press::Login ? "home:login" : "home:play";
    // When the button is not drawn the press is skipped, so rows that hide it check only what is
    // shown and hidden.
    if (f.h.find(button))
        EXPECT_TRUE(sends(f.click(button), c.play)) << button;
}

// Legacy layout: each row resets the app, turns the legacy layout on, applies its own setup, draws
// once and checks.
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
             // With an update offered, PLAY and the beta button are drawn but a press on PLAY
             // sends nothing.
             a.update_version = "3.0.0";
         },
         Press::None,
         {"home:play", "home:play-beta"},
         {}},
        {"launch blocked stays pressable",
         [](LauncherApp& a) {
             signed_in(a);
             // In this layout a launch block keeps PLAY pressable, and the blocked card shows its
             // translated title and description.
             banned(a, true, false);
         },
         Press::Play,
         {"home:blocked", "home:play"},
         {},
         {"key:launch_blocked_title", "key:launch_blocked_desc"}},
        {"idle status between logo and buttons",
         [](LauncherApp& a) {
             signed_in(a);
             // A status text full of format-like characters must be drawn as written, and no busy
             // spinner may be shown.
             a.status_text = "{} %s 100%";
         },
         Press::Play,
         {"home:status", "home:play"},
         {"home:busy"},
         {"{} %s 100%"}},
        {"sign-in running: spinner, no progress",
         [](LauncherApp& a) {
             // A running sign-in shows the spinner without a progress bar, and the sign-in button
             // is gone, so its press is skipped.
             a.login_in_progress = true;
             a.status_text = "Waiting for device login...";
         },
         Press::None,
         {"home:busy"},
         {"home:progress", "home:login"},
         {"Waiting for device login..."}},
        {"launching",
         [](LauncherApp& a) {
             signed_in(a);
             // Launching shows the spinner and a progress bar in place of PLAY.
             a.launch_busy = a.launching = true;
             a.launch_progress = 0.4;
         },
         Press::None,
         {"home:busy", "home:progress"},
         {"home:play"}},
        {"running hides the crash modal",
         [](LauncherApp& a) {
             signed_in(a);
             // A running game replaces PLAY with the running panel and its close-client button,
             // and the crash modal stays hidden although its flag is set.
             a.game_running = 42;
             a.crash_modal_open = true;
         },
         Press::None,
         {"home:running", "home:close-client"},
         {"modal:crash", "home:play"}},
        {"crash modal after the game",
         [](LauncherApp& a) {
             signed_in(a);
             // With no game running, the crash modal is drawn and PLAY under it still sends
             // PlayPressed.
             a.crash_modal_open = true;
         },
         Press::Play,
         {"modal:crash", "home:play"},
         {}},
    };
    ViewFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each row so that no row's flags leak into the next one.
        f.app = f.base.app();
        f.app.settings.legacyUi = true;
        c.set(f.app);
        f.draw();
        check(f, c);
    }
}

// The ban reason is quoted with its blanks trimmed; a reason made only of blanks falls back to a
// fixed text after the same label.
TEST(Home, LegacyBlockedCardQuotesTheTrimmedReason) {
    ViewFixture f;
    f.app.settings.legacyUi = true;
    signed_in(f.app);
    banned(f.app, true, false);
    f.draw();
    EXPECT_TRUE(f.h.find_text(tr(f.app, "reason_label_short") + ": cheating"));
    // Only blanks are left, so the fixed fallback replaces what would otherwise be an empty quote.
    f.app.ban_info->reason = "   ";
    f.draw();
    EXPECT_TRUE(f.h.find_text(tr(f.app, "reason_label_short") + ": Access restricted by staff"));
}

// Modern layout: the legacy flag is never set here, so each row draws with the base state's
// layout.
TEST(Home, ModernLabelsAndMessages) {
    // A signed-in beta tester on the given channel; rows pass Release or Beta.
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
             // With the beta channel picked and beta versions blocked, PLAY is drawn but silent,
             // the beta badge label is drawn, and no reason line is shown.
             banned(a, false, true);
         },
         Press::None,
         {"home:play"},
         {"home:reason"},
         {"key:badge_beta"}},
        {"launch blocked",
         [&](LauncherApp& a) {
             signed_in(a);
             // Unlike the legacy layout, a launch block here makes PLAY send nothing and shows the
             // reason line.
             banned(a, true, false);
         },
         Press::None,
         {"home:play", "home:reason"},
         {},
         {"key:launch_blocked_title"}},
        {"update offered",
         [&](LauncherApp& a) {
             signed_in(a);
             a.update_version = "3.0.0";
         },
         Press::None,
         {"home:play"},
         {}},
        {"sign-in running",
         [](LauncherApp& a) { a.login_in_progress = true; },
         Press::None,
         {"home:busy"},
         {"home:progress", "home:login"},
         {"Kestrune 1.8.9"}},
        {"launching",
         [](LauncherApp& a) {
             signed_in(a);
             a.launch_busy = a.launching = true;
         },
         Press::None,
         {"home:busy", "home:progress"},
         {}},
        {"running",
         [](LauncherApp& a) {
             signed_in(a);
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
             // Only two exact language spellings turn the badge French; this spelling still gets
             // the English label.
             a.settings.language = "français";
         },
         Press::Play,
         {"home:beta-badge"},
         {},
         {"Beta Access"}},
        {"French",
         [&](LauncherApp& a) {
             beta_tester(a, ReleaseChannel::Release);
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
        f.draw();
        check(f, c);
    }
}

// The fixture is reused for both layouts without a reset; signed_in and game_running are simply
// set again on the second pass.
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

TEST(Home, QuickToolsOpenTheirPages) {
    ViewFixture f;
    f.draw();
    EXPECT_TRUE(sends_only<msg::ToggleServers>(f.click("home:servers")));
    EXPECT_TRUE(sends_only<msg::OpenSkins>(f.click("home:skins")));
    EXPECT_TRUE(sends_only<msg::OpenSettings>(f.click("home:settings")));
}

// The pick list is drawn only for a signed-in beta tester.
TEST(Home, ChannelPickListSendsTheChosenChannel) {
    ViewFixture f;
    signed_in(f.app);
    f.app.is_beta_tester = true;
    f.draw();
    ASSERT_TRUE(f.h.click("home:channel"));
    // Opening the list may send messages of its own; take_messages empties the queue so only the
    // choice below is counted.
    f.h.take_messages();
    ASSERT_TRUE(f.h.click_text("Beta (1.8.9)"));
    auto m = f.h.take_messages();
    ASSERT_EQ(m.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<msg::ChannelSelected>(m[0]));
    EXPECT_EQ(std::get<msg::ChannelSelected>(m[0]).channel, ReleaseChannel::Beta);
}

}  // namespace
}  // namespace kestrune::testing
