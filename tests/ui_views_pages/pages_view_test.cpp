// The pages drawn headless through the root view: which element a state
// shows, in both layouts where they differ, and the one message a press
// sends (or none). The social pages are in social_pages_test.cpp: a file
// that names the message set costs its compiler much memory, so the pages
// are in two.
//
// Index:
//   restricted account
//   server browser and recent servers
//   skins
//   settings and export
//   about
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>

#include "imaging/imaging.hpp"
#include "strings/translate.hpp"
#include "strings/unicode_case.hpp"
#include "ui/app/messages_visit.hpp"
#include "ui/views/pages.hpp"
#include "ui_views_pages/pages_fixture.hpp"

namespace kestrune::testing {
namespace {

using namespace pages;

// ---------------------------------------------------------------------------
// restricted account

struct RestrictedCase {
    // The label SCOPED_TRACE shows for this case, with the layout added by in_layout.
    const char* name;
    // Copied into PlayerBanInfo::banned; without it no restriction shows the page.
    bool banned;
    BanRestrictions restrictions;
    // Set as restricted_dismissed, the state Continue leaves behind.
    bool dismissed;
    // Whether page:restricted is drawn; when false, nothing else in the case is checked.
    bool shown;
    // A key beginning with "RESTRICTIONS" stands for the upper-cased text of
    // restrictions_active_banner; any other key is translated as it is.
    const char* title_key = "";  // "upper:" prefix: the key's text in upper case
    // The badges expected, in the order they stack from the top; an empty list also means no
    // restricted-features block.
    std::vector<const char*> badges = {};
    // Whether restricted-banner is drawn: the everything-blocked case shows it in place of badges.
    bool banner = false;
    // Whether restricted-continue is drawn and sends ContinueFromRestricted.
    bool continue_button = false;
};

// Over both layouts, the ban's restrictions decide whether the page shows, its title, its badges
// and their order, the banner, and the Continue button.
TEST(Restricted, ShownTitleBadgesAndContinueFollowTheBan) {
    BanRestrictions chat;
    chat.block_chat = true;
    BanRestrictions launch;
    launch.block_game_launch = true;
    BanRestrictions two;
    two.block_friends = two.block_reports = true;
    // Six flags given in declaration order, all set.
    const BanRestrictions all{true, true, true, true, true, true};
    // A blocked launch keeps the page up even when dismissed and gives no Continue; restrictions
    // without the ban flag never show the page.
    const std::vector<RestrictedCase> cases{
        {"chat only", true, chat, false, true, "RESTRICTIONS ACTIVE", {"badge_chat"}, false, true},
        {"chat only, continued", true, chat, true, false},
        {"launch blocked ignores continue",
         true,
         launch,
         true,
         true,
         "account_banned_title",
         {"badge_launch"},
         false,
         false},
        {"two, in the fixed order",
         true,
         two,
         false,
         true,
         "RESTRICTIONS ACTIVE",
         {"badge_friends", "badge_reports"},
         false,
         true},
        {"everything: banner, no badges", true, all, false, true, "account_banned_title", {}, true, false},
        {"banned without restrictions", true, {}, false, true, "RESTRICTIONS ACTIVE", {}, false, true},
        {"restrictions without the ban", false, all, false, false},
    };
    // Every badge in the order the page stacks them. Only the wanted ones may be found, and each
    // one found must lie lower than the one before it.
    const char* every_badge[] = {"badge_launch", "badge_multiplayer", "badge_friends",
                                 "badge_chat",   "badge_beta",        "badge_reports"};
    // One fixture for all cases: fresh replaces its whole state before each case.
    ViewFixture f;
    for (bool legacy : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(in_layout(c.name, legacy));
            // fresh comes first, since it replaces the app that signed_in then fills.
            fresh(f, legacy);
            signed_in(f.app);
            PlayerBanInfo ban;
            ban.banned = c.banned;
            ban.restrictions = c.restrictions;
            f.app.ban_info = ban;
            f.app.restricted_dismissed = c.dismissed;
            f.draw();
            // An ASSERT here ends the whole test on the first case that differs, not just that
            // case.
            ASSERT_EQ(f.shown("page:restricted"), c.shown);
            if (!c.shown)
                continue;
            // "RESTRICTIONS ACTIVE" becomes unicode_upper(tr(app, "restrictions_active_banner"));
            // "account_banned_title" becomes tr(app, "account_banned_title").
            const std::string title = std::string(c.title_key).rfind("RESTRICTIONS", 0) == 0
                                          ? unicode_upper(tr(f.app, "restrictions_active_banner"))
                                          : tr(f.app, c.title_key);
            EXPECT_EQ(f.h.find("restricted-title")->text, title);
            EXPECT_EQ(f.h.find("restricted-banner") != nullptr, c.banner);
            EXPECT_EQ(f.h.find("restricted-features") != nullptr, !c.badges.empty());
            // Starts below any drawn y, so the first badge found always passes the order check.
            float last_y = -1;
            for (const char* key : every_badge) {
                // Keys are compared as text through string_view, not by pointer.
                const bool wanted = std::find_if(c.badges.begin(), c.badges.end(), [&](const char* k) {
                                        return std::string_view(k) == key;
                                    }) != c.badges.end();
                const auto* badge = f.h.find(std::string("badge:") + key);
                EXPECT_EQ(badge != nullptr, wanted) << key;
                if (badge) {
                    // Strictly greater: two badges on one row would fail the order check.
                    EXPECT_GT(badge->rect.y, last_y) << key;
                    last_y = badge->rect.y;
                }
            }
            EXPECT_EQ(f.h.find("restricted-continue") != nullptr, c.continue_button);
            // Clicked only where expected, since click() reports an element it cannot find as a
            // failure.
            if (c.continue_button) {
                EXPECT_TRUE(sends_only<msg::ContinueFromRestricted>(f.click("restricted-continue")));
            }
            // Switch, refresh and appeal are checked in every case that shows the page.
            EXPECT_TRUE(sends_only<msg::ToggleAccountManager>(f.click("restricted-switch")));
            EXPECT_TRUE(sends_only<msg::RefreshBanStatus>(f.click("restricted-refresh")));
            EXPECT_EQ(only<msg::OpenUrl>(f.click("restricted-appeal")).url.rfind("https://", 0), 0u);
        }
}

// A reason that is absent, blank, or exactly the English staff default shows the translated
// default; any other reason is shown trimmed of surrounding blanks.
TEST(Restricted, StaffDefaultReasonIsTranslatedOtherReasonsShownTrimmed) {
    struct Case {
        std::optional<std::string> reason;
        std::optional<std::string> shown;  // none: the translated default
    };
    // Matching is case-sensitive, so the lower-case default is shown as written. Braces and %s
    // must come through literally.
    const std::vector<Case> cases{
        {"Access restricted by staff", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
        {"  Spam {} %s  ", "Spam {} %s"},
        {"access restricted by staff", "access restricted by staff"},
    };
    ViewFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.value_or("(none)"));
        fresh(f);
        // French, so the translated default can be told apart from the English reason text.
        f.app.settings.language = "Français";
        PlayerBanInfo ban;
        ban.banned = true;
        ban.reason = c.reason;
        f.app.ban_info = ban;
        f.draw();
        ASSERT_TRUE(f.h.find("restricted-reason"));
        const std::string french_default = translate("default_ban_reason", "Français");
        // Guards the case: if both texts were equal, the default cases would prove nothing.
        ASSERT_NE(french_default, "Access restricted by staff");
        EXPECT_EQ(f.h.find("restricted-reason")->text, c.shown.value_or(french_default));
    }
}

// ---------------------------------------------------------------------------
// server browser and recent servers

VuvadServer server(int i, std::string name = "") {
    VuvadServer s;
    s.id = "s" + std::to_string(i);
    s.name = name.empty() ? "Server " + std::to_string(i) : std::move(name);
    s.primary_address = "play" + std::to_string(i) + ".example.net";
    return s;
}

// The pager clamps the page into range, shows its place and the count, and turns off the buttons
// at either end.
TEST(ServerBrowser, PagerClampsAndDisablesAtTheEnds) {
    struct Case {
        const char* name;
        int servers;
        std::size_t page;
        const char* indicator;
        int cards;
        bool prev, next;
    };
    // Seven cards per page: 15 servers make 3 pages, and the last holds 15 − 2·7 = 1 card. A page
    // past the end clamps to the last one, and no servers still count as page 1 of 1.
    const std::vector<Case> cases{
        {"first of three", 15, 0, "Page 1 / 3 (15 servers)", 7, false, true},
        {"last of three", 15, 2, "Page 3 / 3 (15 servers)", 1, true, false},
        {"past the end shows the last", 15, 9, "Page 3 / 3 (15 servers)", 1, true, false},
        {"exactly one page", 7, 0, "Page 1 / 1 (7 servers)", 7, false, false},
        {"nothing", 0, 0, "Page 1 / 1 (0 servers)", 0, false, false},
        {"nothing, page left high", 0, 4, "Page 1 / 1 (0 servers)", 0, false, false},
    };
    ViewFixture f;
    for (bool legacy : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(in_layout(c.name, legacy));
            fresh(f, legacy);
            f.app.servers_open = true;
            for (int i = 0; i < c.servers; ++i)
                f.app.servers.push_back(server(i));
            f.app.server_page = c.page;
            f.draw();
            ASSERT_TRUE(f.shown("page:servers"));
            EXPECT_EQ(f.h.find("servers-page")->text, c.indicator);
            int cards = 0;
            // Every server is looked up, so a card drawn from another page would raise the count.
            for (int i = 0; i < c.servers; ++i)
                cards += f.h.find("server-card:s" + std::to_string(i)) != nullptr;
            EXPECT_EQ(cards, c.cards);
            // The empty text shows only when there are no servers at all.
            EXPECT_EQ(f.shown("servers-empty"), c.servers == 0);
            EXPECT_EQ(f.enabled("servers-prev"), c.prev);
            EXPECT_EQ(f.enabled("servers-next"), c.next);
            // Each button is pressed only when enabled, and must then send its one message.
            if (c.prev) {
                EXPECT_TRUE(sends_only<msg::PrevServerPage>(f.click("servers-prev")));
            }
            if (c.next) {
                EXPECT_TRUE(sends_only<msg::NextServerPage>(f.click("servers-next")));
            }
        }
    // The last page holds the fifteenth server.
    fresh(f);
    // The last page's single card must be the final server, s14.
    f.app.servers_open = true;
    for (int i = 0; i < 15; ++i)
        f.app.servers.push_back(server(i));
    f.app.server_page = 2;
    f.draw();
    EXPECT_TRUE(f.h.find("server-card:s14"));
}

// Names longer than 24 characters are cut by characters, not bytes. An entry without an icon shows
// its first character in upper case.
TEST(ServerBrowser, NamesAreCutByCharactersAndPlaceholdersUpperCased) {
    // 24 characters, one of them two bytes: whole. 25: 23 and the ellipsis.
    const std::string name24 = "\u00c9" + std::string(23, 'a');
    // 25 characters cut to 23 and the ellipsis: "é", then 22 b's, then "…".
    const std::string name25 = "\u00e9" + std::string(24, 'b');
    const std::string cut25 = "\u00e9" + std::string(22, 'b') + "\u2026";
    ViewFixture f;
    f.app.servers_open = true;
    // A two-character name that itself ends in an ellipsis, and an entry that will have no name.
    f.app.servers = {server(0, name24), server(1, name25), server(2, "\u00e9\u2026"), server(3, "")};
    // server() fills in "Server 3" for an empty name, so the name is cleared after it is made.
    f.app.servers[3].name.clear();
    f.draw();
    EXPECT_TRUE(f.h.find_text(name24));
    EXPECT_TRUE(f.h.find_text(cut25));
    EXPECT_FALSE(f.h.find_text(name25));
    // Entries without an icon show their first character in upper case.
    EXPECT_TRUE(f.h.find_text("\u00c9"));
    EXPECT_TRUE(f.h.find_text("S"));
}

struct JoinCase {
    const char* name;
    // True for the recent-server card on the home, false for the browser card.
    bool home_card;
    std::function<void(LauncherApp&)> set;
    std::optional<bool> beta;  // none: the press sends nothing
};

// The join button in the browser and on the home card is off while the game runs, an update is
// pending, a launch is busy or no one is signed in. When on, it sends QuickJoin with its address
// and beta flag.
TEST(ServerBrowser, QuickJoinInBrowserAndHomeCard) {
    auto beta_channel = [](LauncherApp& a) { a.channel = ReleaseChannel::Beta; };
    // The browser's beta follows the betaMode setting and the home card's follows the tester flag,
    // and either needs the Beta channel; the setting on the release channel gives false.
    const std::vector<JoinCase> cases{
        {"browser, ready", false, [](LauncherApp&) {}, false},
        {"home, ready", true, [](LauncherApp&) {}, false},
        {"browser waits for the game too", false, [](LauncherApp& a) { a.game_running = 7; }, std::nullopt},
        {"home waits for the game", true, [](LauncherApp& a) { a.game_running = 7; }, std::nullopt},
        {"browser, update pending", false, [](LauncherApp& a) { a.update_version = "9.9.9"; }, std::nullopt},
        {"home, update pending", true, [](LauncherApp& a) { a.update_version = "9.9.9"; }, std::nullopt},
        {"browser, launching", false, [](LauncherApp& a) { a.launch_busy = true; }, std::nullopt},
        {"browser, signed out", false,
         [](LauncherApp& a) {
             // Both cleared, so neither the ready flag nor an account remains.
             a.signed_in_ready = false;
             a.current_account.reset();
         },
         std::nullopt},
        {"browser: beta setting and channel", false,
         [&](LauncherApp& a) {
             a.settings.betaMode = true;
             beta_channel(a);
         },
         true},
        {"browser: tester without the setting", false,
         [&](LauncherApp& a) {
             a.is_beta_tester = true;
             beta_channel(a);
         },
         false},
        {"home: tester without the setting", true,
         [&](LauncherApp& a) {
             a.is_beta_tester = true;
             beta_channel(a);
         },
         true},
        {"home: setting without the tester", true,
         [&](LauncherApp& a) {
             a.settings.betaMode = true;
             beta_channel(a);
         },
         false},
        {"browser: setting on the release channel", false, [](LauncherApp& a) { a.settings.betaMode = true; }, false},
    };
    ViewFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(f);
        signed_in(f.app);
        f.app.servers = {server(0)};
        // The home card's address comes from the recent-servers list, not the browser's.
        f.app.recent_servers = {RecentServer{"Hub", "mc.example.org", std::nullopt}};
        // Closing the browser leaves the home, where the recent card is drawn.
        f.app.servers_open = !c.home_card;
        c.set(f.app);
        f.draw();
        const std::string id = c.home_card ? "recent-card-join:mc.example.org" : "server-join:s0";
        const std::string address = c.home_card ? "mc.example.org" : "play0.example.net";
        ASSERT_TRUE(f.shown(id));
        // Enabled exactly when a press is expected to send QuickJoin.
        EXPECT_EQ(f.enabled(id), c.beta.has_value());
        // The label follows the beta flag even while the press is off.
        if (c.beta) {
            EXPECT_TRUE(f.h.find_text(tr(f.app, *c.beta ? "quick_beta" : "quick_play")));
        }
        // Clicked even when disabled: a disabled press must send nothing.
        auto m = f.click(id);
        if (!c.beta) {
            EXPECT_TRUE(m.empty());
            continue;
        }
        const auto& join = only<msg::QuickJoin>(m);
        EXPECT_EQ(join.address, address);
        EXPECT_EQ(join.beta, *c.beta);
    }
}

// ---------------------------------------------------------------------------
// skins

SavedSkinEntry saved(std::string id, std::optional<std::string> owner) {
    SavedSkinEntry e;
    e.id = id;
    e.name = "Skin " + id;
    e.filename = id + ".png";
    e.account_uuid = std::move(owner);
    if (e.account_uuid)
        e.account_name = "Owner";
    return e;
}

// The account filter keeps only exact uuid matches and shows no filter without an account. The
// empty state differs when only the filter hides everything.
TEST(Skins, LibraryFilterAndEmptyForms) {
    ViewFixture f;
    auto open = [&](bool account_only, bool with_account) {
        fresh(f);
        if (with_account)
            signed_in(f.app);
        f.app.skins_open = true;
        f.app.skins_tab = 1;
        f.app.skin_library_account_only = account_only;
        // a is this account's, b another's, c nobody's, and d is this account's uuid without
        // dashes, which the filter must not match.
        f.app.saved_skins = {saved("a", std::string(ME)), saved("b", std::string("other")), saved("c", std::nullopt),
                             saved("d", std::string("11111111222233334444555555555555"))};
    };
    // This account only: exact uuids, not the dash-free form nor the unowned.
    open(true, true);
    f.draw();
    EXPECT_TRUE(f.h.find("saved-skin:a"));
    for (const char* id : {"saved-skin:b", "saved-skin:c", "saved-skin:d"})
        EXPECT_FALSE(f.h.find(id)) << id;
    // Each filter button sends its own account_only value; the click alone does not change the
    // state.
    EXPECT_FALSE(only<msg::SkinLibraryFilterChanged>(f.click("library-filter-all")).account_only);
    EXPECT_TRUE(only<msg::SkinLibraryFilterChanged>(f.click("library-filter-account")).account_only);
    // No account: every entry, no filter buttons, though the flag is set.
    open(true, false);
    // An empty find_text would fail here if the flag still filtered without an account.
    f.draw();
    for (const char* id : {"saved-skin:a", "saved-skin:b", "saved-skin:c", "saved-skin:d"})
        EXPECT_TRUE(f.h.find(id)) << id;
    EXPECT_FALSE(f.h.find("library-filter-all"));

    // Nothing of this account: its own empty text, and the way back to all.
    open(true, true);
    // Skins exist, but none belong to this account.
    f.app.saved_skins = {saved("b", std::string("other"))};
    f.draw();
    ASSERT_TRUE(f.shown("library-empty"));
    EXPECT_TRUE(f.h.find_text(tr(f.app, "no_saved_skins_for_account")));
    // Here the empty state's button leads back to all skins; with no skins at all it opens tab 0.
    EXPECT_FALSE(only<msg::SkinLibraryFilterChanged>(f.click("library-empty-button")).account_only);
    // Nothing at all: the general text, and the way to the skin tab.
    open(false, true);
    f.app.saved_skins.clear();
    f.draw();
    EXPECT_TRUE(f.h.find_text(tr(f.app, "no_saved_skins")));
    EXPECT_EQ(only<msg::SkinsTabSelected>(f.click("library-empty-button")).tab, 0);
}

// With hundreds of saved skins, a filter shown for the first time starts at
// its first card, not at the other filter's offset (which lands on an
// unrelated card); coming back to a filter finds it where it was left.
TEST(Skins, EachLibraryFilterKeepsItsOwnPlace) {
    ViewFixture f;
    fresh(f);
    signed_in(f.app);
    f.app.skins_open = true;
    f.app.skins_tab = 1;
    // Every third skin is the account's: its first is "k2".
    for (int i = 0; i < 300; ++i)
        f.app.saved_skins.push_back(saved("k" + std::to_string(i), std::string(i % 3 == 2 ? ME : "other")));
    f.draw();
    const auto* grid_item = f.h.find("skin-library-grid");
    ASSERT_TRUE(grid_item);
    // Taken once; the grid is assumed not to move while it scrolls.
    const auto grid = grid_item->rect;
    // The card at the top left of the view.
    const auto top_card = [&] {
        const ui::DrawnItem* top = nullptr;
        for (const auto& item : f.h.core().drawn())
            if (item.test_id.starts_with("saved-skin:") && item.visible && item.rect.y >= grid.y - 1 &&
                (!top || item.rect.y < top->rect.y || (item.rect.y == top->rect.y && item.rect.x < top->rect.x)))
                top = &item;
        return top ? top->test_id.substr(std::string_view("saved-skin:").size()) : std::string("none");
    };
    ASSERT_EQ(top_card(), "k0");
    // Eight turns of −5 at the grid's centre; a negative amount moves down the list.
    for (int i = 0; i < 8; ++i)
        f.h.scroll_at(grid.x + grid.w / 2, grid.y + grid.h / 2, -5);
    const std::string all_place = top_card();
    // Reaching at least k12 shows the scroll moved the view.
    ASSERT_GE(std::stoi(all_place.substr(1)), 12) << "the library did not scroll";

    // The filter buttons pressed as a person does, their message handled.
    const auto press = [&](const char* id) {
        for (auto& m : f.click(id))
            update_app(f.app, std::move(m));
        f.draw();
    };
    press("library-filter-account");
    // The account filter's first card, not the card at the all filter's offset.
    EXPECT_EQ(top_card(), "k2");
    f.h.scroll_at(grid.x + grid.w / 2, grid.y + grid.h / 2, -3);
    const std::string account_place = top_card();
    EXPECT_NE(account_place, "k2");

    // Going back and forth must restore each filter's own place.
    press("library-filter-all");
    EXPECT_EQ(top_card(), all_place);
    press("library-filter-account");
    EXPECT_EQ(top_card(), account_place);
}

// A card shows its preview once it has arrived; until then the figure's
// outline, and a plain "No preview" where none could be made.
TEST(Skins, LibraryCardsShowWhereTheirPreviewIs) {
    // A card with an arrived preview draws it; a waiting one shows the pending outline; a failed
    // one shows "No preview".
    ViewFixture f;
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy);
        fresh(f, legacy);
        f.app.skins_open = true;
        f.app.skins_tab = 1;
        f.app.saved_skins = {saved("ready", std::nullopt), saved("waiting", std::nullopt),
                             saved("failed", std::nullopt)};
        // 128×256 RGBA, all zero at first. The loop sets red and alpha to 255, giving opaque pure
        // red.
        ui::kit::Pixels red{128, 256, std::vector<std::uint8_t>(128 * 256 * 4, 0)};
        for (std::size_t i = 0; i < red.rgba.size(); i += 4)
            red.rgba[i] = red.rgba[i + 3] = 255;
        f.app.skin_previews["ready"] = ui::kit::ImageHandle::from_pixels(std::move(red));
        // Waiting and failed are marked by id in their own sets.
        f.app.skin_previews_rendering = {"waiting"};
        f.app.skin_previews_failed = {"failed"};
        f.draw();
        EXPECT_FALSE(f.h.find("saved-skin-preview-pending:ready"));
        EXPECT_FALSE(f.h.find("saved-skin-no-preview:ready"));
        EXPECT_TRUE(f.h.find("saved-skin-preview-pending:waiting"));
        EXPECT_FALSE(f.h.find("saved-skin-no-preview:waiting"));
        EXPECT_TRUE(f.h.find("saved-skin-no-preview:failed"));
        EXPECT_FALSE(f.h.find("saved-skin-preview-pending:failed"));
        EXPECT_TRUE(f.h.find_text(tr(f.app, "skin_preview_unavailable")));
        // The arrived preview is drawn: its card holds a red figure the waiting one lacks.
        auto reddish = [&](const std::string& id) {
            int n = 0;
            const auto pixels = pixels_of(f, id);
            for (std::size_t i = 0; i + 2 < pixels.size(); i += 4)
                n += pixels[i] > 200 && pixels[i + 1] < 60 && pixels[i + 2] < 60;
            return n;
        };
        // The ready card must hold more than half of 44 × 88, 1936, red pixels beyond the waiting
        // card.
        EXPECT_GT(reddish("saved-skin:ready") - reddish("saved-skin:waiting"), 44 * 88 / 2);
    }
}

// Fetch needs a name that is not blank, and upload needs a chosen file name with its bytes. A
// fetch in progress turns both off, and an upload in progress turns off all three.
TEST(Skins, FetchUploadAndResetFollowTheirState) {
    struct Case {
        const char* name;
        std::function<void(LauncherApp&)> set;
        bool fetch, upload, reset;
    };
    const std::vector<Case> cases{
        {"nothing typed or chosen", [](LauncherApp&) {}, false, false, true},
        {"blanks typed", [](LauncherApp& a) { a.skin_username_input = " \t "; }, false, false, true},
        {"a name and a file",
         [](LauncherApp& a) {
             a.skin_username_input = " Notch ";
             a.skin_file_name = "/home/u/notch.png";
             a.skin_file_bytes = std::vector<std::uint8_t>{1, 2, 3};
         },
         true, true, true},
        // The account's current skin in the preview, "No PNG file selected"
        // beside Browse...: nothing named, nothing to send.
        {"only the current skin shown",
         [](LauncherApp& a) {
             a.skin_file_bytes = std::vector<std::uint8_t>{1, 2, 3};
         },
         false, false, true},
        {"fetch running",
         [](LauncherApp& a) {
             a.skin_username_input = "Notch";
             a.skin_loading = true;
         },
         false, false, true},
        {"upload running",
         [](LauncherApp& a) {
             a.skin_file_name = "Steve.png";
             a.skin_file_bytes = std::vector<std::uint8_t>{1};
             a.skin_busy = true;
         },
         false, false, false},
    };
    ViewFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(f);
        signed_in(f.app);
        f.app.skins_open = true;
        c.set(f.app);
        f.draw();
        EXPECT_EQ(f.enabled("skin-fetch"), c.fetch);
        EXPECT_EQ(f.enabled("skin-upload"), c.upload);
        EXPECT_EQ(f.enabled("skin-reset"), c.reset);
        // Checked twice: the fetch sends exactly FetchSkinByUsername when on, and nothing at all
        // when off.
        auto fetch = f.click("skin-fetch");
        EXPECT_EQ(sends_only<msg::FetchSkinByUsername>(fetch), c.fetch);
        EXPECT_EQ(fetch.empty(), !c.fetch);
        EXPECT_EQ(sends_only<msg::UploadSkin>(f.click("skin-upload")), c.upload);
        EXPECT_EQ(sends_only<msg::ResetSkin>(f.click("skin-reset")), c.reset);
    }
    // Enter in the name field sends the fetch even for blanks: the handler
    // decides.
    fresh(f);
    f.app.skins_open = true;
    f.app.skin_username_input = "   ";
    f.draw();
    // The click focuses the field; the messages it sent are dropped before Enter.
    ASSERT_TRUE(f.h.click("skin-username"));
    f.h.take_messages();
    f.h.press_enter();
    EXPECT_TRUE(sends_only<msg::FetchSkinByUsername>(f.h.take_messages()));
}

// Cape names are made readable or filled in, and only a state of exactly "ACTIVE" counts as
// equipped. While a change is busy, equip and unequip send nothing.
TEST(Skins, CapeCardsNamesAndButtons) {
    ViewFixture f;
    signed_in(f.app);
    f.app.skins_open = true;
    f.app.skins_tab = 2;
    // The test expects "my first cape", "Migrator Cape" and, for the blank name, "Minecraft Cape".
    f.app.capes = {MojangCape{"c1", "INACTIVE", "", std::string("my-first_cape")},
                   MojangCape{"c2", "INACTIVE", "", std::string("Migrator")},
                   MojangCape{"c3", "active", "", std::string("  ")}};
    f.draw();
    EXPECT_TRUE(f.h.find_text("my first cape"));
    EXPECT_TRUE(f.h.find_text("Migrator Cape"));
    EXPECT_TRUE(f.h.find_text("Minecraft Cape"));
    // "active" in lower case is not equipped: nothing to unequip.
    EXPECT_FALSE(f.h.find("cape-equipped:c3"));
    // With no cape equipped, unequip stays off.
    EXPECT_FALSE(f.enabled("capes-unequip"));
    EXPECT_EQ(only<msg::EquipCape>(f.click("cape-equip:c2")).cape_id, "c2");

    // Upper case makes c3 the equipped cape.
    f.app.capes[2].state = "ACTIVE";
    f.draw();
    EXPECT_TRUE(f.h.find("cape-equipped:c3"));
    EXPECT_TRUE(sends_only<msg::UnequipCape>(f.click("capes-unequip")));
    // While busy, unequip is off and an equip press sends nothing.
    f.app.cape_busy = true;
    f.draw();
    EXPECT_FALSE(f.enabled("capes-unequip"));
    EXPECT_TRUE(f.click("cape-equip:c2").empty());
}

// Every card of the library, in the default modern layout (expanded sidebar)
// and in the legacy one, lies wholly inside the grid and the window, and its
// delete button answers once scrolled to.
TEST(Skins, EveryLibraryCardFitsAndItsDeleteAnswers) {
    // 900 wide, the width the right-edge check below uses.
    ViewFixture f(900, 600);
    // Four layouts: modern and legacy, each with the sidebar expanded and collapsed.
    for (bool legacy : {false, true})
        for (bool collapsed : {false, true}) {
            SCOPED_TRACE(in_layout(collapsed ? "collapsed sidebar" : "expanded sidebar", legacy));
            fresh(f, legacy);
            f.app.settings.modernSidebarCollapsed = collapsed;
            signed_in(f.app);
            f.app.skins_open = true;
            f.app.skins_tab = 1;
            for (int i = 0; i < 7; ++i)
                f.app.saved_skins.push_back(saved("k" + std::to_string(i), std::string(ME)));
            f.draw();
            const auto* grid = f.h.find("skin-library-grid");
            ASSERT_TRUE(grid);
            const auto g = grid->rect;
            for (int i = 0; i < 7; ++i) {
                const std::string id = "saved-skin-delete:k" + std::to_string(i);
                // Scroll until the card's button is wholly in view.
                for (int step = 0; step < 20; ++step) {
                    const auto* b = f.h.find(id);
                    ASSERT_TRUE(b) << id;
                    // Stops once the button lies wholly between the grid's top and bottom.
                    if (b->rect.y >= g.y && b->rect.y + b->rect.h <= g.y + g.h)
                        break;
                    f.h.scroll_at(g.x + g.w / 2, g.y + g.h / 2, b->rect.y < g.y ? 1 : -1);
                }
                const auto* b = f.h.find(id);
                const auto* card = f.h.find("saved-skin:k" + std::to_string(i));
                ASSERT_TRUE(card);
                // The card must lie inside the grid across, its button inside the card, and the
                // button inside the window's 900 pixels.
                EXPECT_GE(card->rect.x, g.x) << id;
                EXPECT_LE(card->rect.x + card->rect.w, g.x + g.w) << id;
                EXPECT_LE(b->rect.x + b->rect.w, card->rect.x + card->rect.w) << id;
                EXPECT_LE(b->rect.x + b->rect.w, 900.0f) << id;
                EXPECT_TRUE(b->visible && b->enabled) << id;
                EXPECT_EQ(only<msg::DeleteSavedSkin>(f.click(id)).id, "k" + std::to_string(i));
            }
        }
}

// ---------------------------------------------------------------------------
// settings and export

TEST(Settings, MemoryBelowTheRangeIsDrawnAtItsStartAndTheInputKeepsItsText) {
    // A pending value below the range draws the slider at its start, and one above the total
    // memory draws it at its end. The input shows what was typed.
    ViewFixture f;
    f.app.settings_open = true;
    f.app.settings_tab = 1;
    // The top of the range: 16384 MB.
    f.app.total_ram_mb = 16384;
    // Sets the pending value and the typed text, draws, and returns the slider's pixels.
    auto slider_at = [&](std::int32_t pending, const char* typed) {
        f.app.pending_ram_mb = pending;
        f.app.ram_input = typed;
        f.draw();
        return pixels_of(f, "settings-ram-slider");
    };
    const auto at_start = slider_at(1024, "1024");
    // 512 lies below the range and is drawn as 1024, the start, while the input keeps "512".
    EXPECT_EQ(slider_at(512, "512"), at_start);
    EXPECT_EQ(f.h.find("settings-ram-input")->text, "512");
    EXPECT_EQ(slider_at(99999, "99999"), slider_at(16384, "16384"));
    // A value within the range must look different, so the comparisons above can tell drawings
    // apart.
    EXPECT_NE(slider_at(8192, "8192"), at_start);
}

// The pink swatch is drawn as selected only when the accent is exactly "pink"; "Pink" draws it
// unselected.
TEST(Settings, AccentSwatchSelectedOnlyOnTheExactValue) {
    ViewFixture f;
    f.app.settings_open = true;
    f.app.settings_tab = 2;
    auto pink_with = [&](const char* accent) {
        f.app.settings.accentColor = accent;
        f.draw();
        return pixels_of(f, "accent:pink");
    };
    const auto unselected = pink_with("cyan");
    EXPECT_EQ(pink_with("Pink"), unselected);
    EXPECT_NE(pink_with("pink"), unselected);
    EXPECT_EQ(only<msg::AccentChosen>(f.click("accent:emerald")).accent, "emerald");
}

// A stored action that is unknown or empty shows "do nothing"; a choice from the list sends its
// value.
TEST(Settings, UnknownLaunchActionShowsDoNothingAndAChoiceSendsItsValue) {
    ViewFixture f;
    f.app.settings_open = true;
    for (const char* stored : {"sometimes", "", "close_launcher"}) {
        SCOPED_TRACE(stored);
        f.app.launch_action_choice = stored;
        f.draw();
        const bool close = std::string_view(stored) == "close_launcher";
        EXPECT_EQ(f.h.find("settings-launch-action")->text,
                  tr(f.app, close ? "launch_action_close_launcher" : "launch_action_do_nothing"));
    }
    f.app.launch_action_choice = "sometimes";
    f.draw();
    // Opens the pick list; its messages are dropped, then the option is clicked by its text.
    ASSERT_TRUE(f.h.click("settings-launch-action"));
    f.h.take_messages();
    ASSERT_TRUE(f.h.click_text(tr(f.app, "launch_action_keep_in_background")));
    EXPECT_EQ(only<msg::LaunchActionChosen>(f.h.take_messages()).action, "keep_in_background");
}

// The export modal replaces the settings page, its tabs and its buttons, and shows the result text
// literally, braces and %s included.
TEST(Settings, ExportModalTakesThePagePlace) {
    ViewFixture f;
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(in_layout("export", legacy));
        fresh(f, legacy);
        f.app.settings_open = true;
        f.app.export_modal_open = true;
        f.app.export_result = std::string("Export failed: {} %s");
        f.draw();
        ASSERT_TRUE(f.shown("modal:export"));
        for (const char* id :
             {"page:settings", "settings-tab-0", "settings-save", "settings-cancel", "settings-language"})
            EXPECT_FALSE(f.h.find(id)) << id;
        EXPECT_EQ(f.h.find("export-result")->text, "Export failed: {} %s");
        EXPECT_TRUE(sends_only<msg::ExportData>(f.click("export-submit")));
        EXPECT_TRUE(sends_only<msg::CancelExport>(f.click("export-cancel")));
    }
}

struct SwitchCase {
    const char* id;
    // Tab 9 stands for the export modal: it opens the modal over tab 0.
    std::uint8_t tab, section;
    std::function<void(LauncherApp&, bool)> set;  // the switch's source, and its rival set the other way
};

// Each switch, set on and off, shows its own source's value: its press sends the opposite.
// Switches with a rival have the rival set the other way, so a switch that read the rival would
// fail.
TEST(Settings, EverySwitchShowsItsOwnSource) {
    const std::vector<SwitchCase> cases{
        {"settings-close-to-tray", 0, 0, [](LauncherApp& a, bool v) { a.settings.closeToTray = v; }},
        {"settings-replaymod", 0, 1, [](LauncherApp& a, bool v) { a.settings.enableReplayMod = v; }},
        {"settings-recent-servers", 0, 1, [](LauncherApp& a, bool v) { a.settings.showRecentServers = v; }},
        {"settings-start-on-boot", 0, 2, [](LauncherApp& a, bool v) { a.settings.startOnBoot = v; }},
        {"settings-auto-updater", 0, 2,
         [](LauncherApp& a, bool v) {
             a.pending_updater = v;
             a.settings.inAppUpdater = !v;
         }},
        {"settings-fps", 1, 0,
         [](LauncherApp& a, bool v) {
             a.fps_counter_on = v;
             a.settings.showFpsCounter = !v;
         }},
        {"settings-legacy-ui", 2, 0,
         [](LauncherApp& a, bool v) {
             a.pending_legacy_ui = v;
             a.settings.legacyUi = !v;
         }},
        {"settings-telemetry-hardware", 3, 0, [](LauncherApp& a, bool v) { a.settings.telemetryHardware = v; }},
        {"settings-telemetry-usage", 3, 0, [](LauncherApp& a, bool v) { a.settings.telemetryUsage = v; }},
        {"settings-telemetry-mods", 3, 0, [](LauncherApp& a, bool v) { a.settings.telemetryMods = v; }},
        {"export-cosmetics", 9, 0, [](LauncherApp& a, bool v) { a.export_cosmetics = v; }},
        {"export-social", 9, 0, [](LauncherApp& a, bool v) { a.export_social = v; }},
        {"export-telemetry", 9, 0, [](LauncherApp& a, bool v) { a.export_telemetry = v; }},
    };
    ViewFixture f;
    for (const auto& c : cases)
        for (bool on : {true, false}) {
            SCOPED_TRACE(std::string(c.id) + (on ? " on" : " off"));
            fresh(f);
            f.app.settings_open = true;
            f.app.export_modal_open = c.tab == 9;
            // 9 is not a real tab; the export switches are drawn over tab 0.
            f.app.settings_tab = c.tab == 9 ? 0 : c.tab;
            f.app.settings_section = c.section;
            c.set(f.app, on);
            f.draw();
            ASSERT_TRUE(f.shown(c.id));
            // toggled_to reads the `on` field of the one message sent.
            EXPECT_EQ(toggled_to(f.click(c.id)), std::optional<bool>(!on));
        }
}

// Inputs, pick lists and switch labels keep dark text on the light theme's
// white card (white on white once hid them).
TEST(Settings, LightThemeValuesAreDrawnDark) {
    struct Case {
        std::uint8_t tab;
        const char* id;
    };
    const Case cases[] = {{0, "settings-language"}, {0, "settings-close-to-tray"}, {1, "settings-java-path"}};
    ViewFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        fresh(f);
        f.app.settings.themeMode = "light";
        f.app.settings_open = true;
        f.app.settings_tab = c.tab;
        // Also exercises the accent-coloured switch track.
        f.app.settings.closeToTray = true;  // an accent track, not a dark one
        f.app.java_path_input = "/opt/jdk/bin/java";
        f.draw();
        const auto px = pixels_of(f, c.id);
        int dark = 0;
        for (std::size_t i = 0; i + 3 < px.size(); i += 4)
            dark += 0.2126 * px[i] + 0.7152 * px[i + 1] + 0.0722 * px[i + 2] < 90;
        // More than 20 dark pixels, so there is text drawn in a dark colour.
        EXPECT_GT(dark, 20);
    }
    // The theme is process-wide: it goes back to dark for the tests that follow.
    ui::set_theme_mode("dark");
}

// ---------------------------------------------------------------------------
// about

TEST(About, JavaMemoryAndTesterLines) {
    // The about page shows the Java line, the pending memory, and the tester or release lines.
    struct Case {
        const char* name;
        std::string java_input;
        std::int32_t pending_ram;
        bool tester;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    };
    // A blank path shows "System Default (Java 25)"; a path is shown with its blanks. The pending
    // memory is shown, not maxRam.
    const std::vector<Case> cases{
        {"blank path, tester",
         " \t ",
         3072,
         true,
         {"System Default (Java 25)", "3072 MB RAM", "1.8.9 BETA TESTER", "Beta Preview Build:"},
         {"1.8.9 RELEASE", "Modded Pipeline:"}},
        {"path kept with its blanks",
         "  /opt/jdk 25/bin/java  ",
         1024,
         false,
         {"  /opt/jdk 25/bin/java  ", "1024 MB RAM", "1.8.9 RELEASE", "Modded Pipeline:"},
         {"System Default (Java 25)", "1.8.9 BETA TESTER", "Beta Preview Build:"}},
    };
    ViewFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(f);
        f.app.settings_open = true;
        f.app.settings_tab = 4;
        f.app.java_path_input = c.java_input;
        f.app.pending_ram_mb = c.pending_ram;
        f.app.settings.maxRam = 2048;  // the saved value is not what is shown
        f.app.is_beta_tester = c.tester;
        f.draw();
        ASSERT_TRUE(f.shown("page:about"));
        for (const auto& t : c.shown)
            EXPECT_TRUE(f.h.find_text(t)) << t;
        for (const auto& t : c.absent)
            EXPECT_FALSE(f.h.find_text(t)) << t;
    }
    // Both links come from the site endpoint; patch notes add "/patch-notes".
    const std::string site = services_of(f.app).endpoints.kestrune_site;
    EXPECT_EQ(only<msg::OpenUrl>(f.click("about-website")).url, site);
    EXPECT_EQ(only<msg::OpenUrl>(f.click("about-patch-notes")).url, site + "/patch-notes");
}

}  // namespace
}  // namespace kestrune::testing
