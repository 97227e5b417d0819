// The pages drawn headless through the root view: which element a state
// shows, in both layouts where they differ, and the one message a press
// sends (or none). One file, as every program that names the message set is
// slow to build.
//
// Index:
//   helpers
//   restricted account
//   server browser and recent servers
//   skins
//   social
//   report
//   long names and alerts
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
#include "ui_views_main/view_fixture.hpp"

namespace kestrune::testing {
namespace {

// ---------------------------------------------------------------------------
// helpers

constexpr const char* ME = "11111111-2222-3333-4444-555555555555";
constexpr const char* FRIEND = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

void signed_in(LauncherApp& a) {
    a.signed_in_ready = true;
    a.current_account = account(ME, "Steve");
}

template <class M>
const M& only(const std::vector<AppMessage>& messages) {
    static const M none{};
    EXPECT_TRUE(sends_only<M>(messages));
    return sends_only<M>(messages) ? get<M>(messages[0]) : none;
}

// The `on` value a switch's press sends: the opposite of what it shows.
std::optional<bool> toggled_to(const std::vector<AppMessage>& messages) {
    if (messages.size() != 1)
        return std::nullopt;
    return visit_message(
        [](const auto& m) -> std::optional<bool> {
            if constexpr (requires { m.on; })
                return m.on;
            else
                return std::nullopt;
        },
        messages[0]);
}

// The pixels under an element, to tell two drawings of it apart.
std::vector<std::uint8_t> pixels_of(const ViewFixture& f, const std::string& id) {
    std::vector<std::uint8_t> out;
    const auto* item = f.h.find(id);
    EXPECT_TRUE(item) << id;
    if (!item)
        return out;
    for (int y = static_cast<int>(item->rect.y); y < static_cast<int>(item->rect.y + item->rect.h); ++y)
        for (int x = static_cast<int>(item->rect.x); x < static_cast<int>(item->rect.x + item->rect.w); ++x) {
            auto p = f.h.pixel(x, y);
            out.insert(out.end(), p.begin(), p.end());
        }
    return out;
}

// A state as at start, drawn in the given layout.
void fresh(ViewFixture& f, bool legacy = false) {
    f.app = f.base.app();
    f.app.settings.legacyUi = legacy;
}

std::string in_layout(const char* name, bool legacy) {
    return std::string(name) + (legacy ? " (legacy)" : " (modern)");
}

int count_drawn(ViewFixture& f, std::string_view id) {
    int n = 0;
    for (const auto& item : f.h.core().drawn())
        n += item.test_id == id;
    return n;
}

std::string rfc3339(std::chrono::system_clock::time_point t) {
    const std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// ---------------------------------------------------------------------------
// restricted account

struct RestrictedCase {
    const char* name;
    bool banned;
    BanRestrictions restrictions;
    bool dismissed;
    bool shown;
    const char* title_key = "";  // "upper:" prefix: the key's text in upper case
    std::vector<const char*> badges = {};
    bool banner = false;
    bool continue_button = false;
};

TEST(Restricted, ShownTitleBadgesAndContinueFollowTheBan) {
    BanRestrictions chat;
    chat.block_chat = true;
    BanRestrictions launch;
    launch.block_game_launch = true;
    BanRestrictions two;
    two.block_friends = two.block_reports = true;
    const BanRestrictions all{true, true, true, true, true, true};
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
    const char* every_badge[] = {"badge_launch", "badge_multiplayer", "badge_friends",
                                 "badge_chat",   "badge_beta",        "badge_reports"};
    ViewFixture f;
    for (bool legacy : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(in_layout(c.name, legacy));
            fresh(f, legacy);
            signed_in(f.app);
            PlayerBanInfo ban;
            ban.banned = c.banned;
            ban.restrictions = c.restrictions;
            f.app.ban_info = ban;
            f.app.restricted_dismissed = c.dismissed;
            f.draw();
            ASSERT_EQ(f.shown("page:restricted"), c.shown);
            if (!c.shown)
                continue;
            const std::string title = std::string(c.title_key).rfind("RESTRICTIONS", 0) == 0
                                          ? unicode_upper(tr(f.app, "restrictions_active_banner"))
                                          : tr(f.app, c.title_key);
            EXPECT_EQ(f.h.find("restricted-title")->text, title);
            EXPECT_EQ(f.h.find("restricted-banner") != nullptr, c.banner);
            EXPECT_EQ(f.h.find("restricted-features") != nullptr, !c.badges.empty());
            float last_y = -1;
            for (const char* key : every_badge) {
                const bool wanted = std::find_if(c.badges.begin(), c.badges.end(), [&](const char* k) {
                                        return std::string_view(k) == key;
                                    }) != c.badges.end();
                const auto* badge = f.h.find(std::string("badge:") + key);
                EXPECT_EQ(badge != nullptr, wanted) << key;
                if (badge) {
                    EXPECT_GT(badge->rect.y, last_y) << key;
                    last_y = badge->rect.y;
                }
            }
            EXPECT_EQ(f.h.find("restricted-continue") != nullptr, c.continue_button);
            if (c.continue_button) {
                EXPECT_TRUE(sends_only<msg::ContinueFromRestricted>(f.click("restricted-continue")));
            }
            EXPECT_TRUE(sends_only<msg::ToggleAccountManager>(f.click("restricted-switch")));
            EXPECT_TRUE(sends_only<msg::RefreshBanStatus>(f.click("restricted-refresh")));
            EXPECT_EQ(only<msg::OpenUrl>(f.click("restricted-appeal")).url.rfind("https://", 0), 0u);
        }
}

TEST(Restricted, StaffDefaultReasonIsTranslatedOtherReasonsShownTrimmed) {
    struct Case {
        std::optional<std::string> reason;
        std::optional<std::string> shown;  // none: the translated default
    };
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
        f.app.settings.language = "Français";
        PlayerBanInfo ban;
        ban.banned = true;
        ban.reason = c.reason;
        f.app.ban_info = ban;
        f.draw();
        ASSERT_TRUE(f.h.find("restricted-reason"));
        const std::string french_default = translate("default_ban_reason", "Français");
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

TEST(ServerBrowser, PagerClampsAndDisablesAtTheEnds) {
    struct Case {
        const char* name;
        int servers;
        std::size_t page;
        const char* indicator;
        int cards;
        bool prev, next;
    };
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
            for (int i = 0; i < c.servers; ++i)
                cards += f.h.find("server-card:s" + std::to_string(i)) != nullptr;
            EXPECT_EQ(cards, c.cards);
            EXPECT_EQ(f.shown("servers-empty"), c.servers == 0);
            EXPECT_EQ(f.enabled("servers-prev"), c.prev);
            EXPECT_EQ(f.enabled("servers-next"), c.next);
            if (c.prev) {
                EXPECT_TRUE(sends_only<msg::PrevServerPage>(f.click("servers-prev")));
            }
            if (c.next) {
                EXPECT_TRUE(sends_only<msg::NextServerPage>(f.click("servers-next")));
            }
        }
    // The last page holds the fifteenth server.
    fresh(f);
    f.app.servers_open = true;
    for (int i = 0; i < 15; ++i)
        f.app.servers.push_back(server(i));
    f.app.server_page = 2;
    f.draw();
    EXPECT_TRUE(f.h.find("server-card:s14"));
}

TEST(ServerBrowser, NamesAreCutByCharactersAndPlaceholdersUpperCased) {
    // 24 characters, one of them two bytes: whole. 25: 23 and the ellipsis.
    const std::string name24 = "\u00c9" + std::string(23, 'a');
    const std::string name25 = "\u00e9" + std::string(24, 'b');
    const std::string cut25 = "\u00e9" + std::string(22, 'b') + "\u2026";
    ViewFixture f;
    f.app.servers_open = true;
    f.app.servers = {server(0, name24), server(1, name25), server(2, "\u00e9\u2026"), server(3, "")};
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
    bool home_card;
    std::function<void(LauncherApp&)> set;
    std::optional<bool> beta;  // none: the press sends nothing
};

TEST(ServerBrowser, QuickJoinInBrowserAndHomeCard) {
    auto beta_channel = [](LauncherApp& a) { a.channel = ReleaseChannel::Beta; };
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
        f.app.recent_servers = {RecentServer{"Hub", "mc.example.org", std::nullopt}};
        f.app.servers_open = !c.home_card;
        c.set(f.app);
        f.draw();
        const std::string id = c.home_card ? "recent-card-join:mc.example.org" : "server-join:s0";
        const std::string address = c.home_card ? "mc.example.org" : "play0.example.net";
        ASSERT_TRUE(f.shown(id));
        EXPECT_EQ(f.enabled(id), c.beta.has_value());
        // The label follows the beta flag even while the press is off.
        if (c.beta) {
            EXPECT_TRUE(f.h.find_text(tr(f.app, *c.beta ? "quick_beta" : "quick_play")));
        }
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

TEST(Skins, LibraryFilterAndEmptyForms) {
    ViewFixture f;
    auto open = [&](bool account_only, bool with_account) {
        fresh(f);
        if (with_account)
            signed_in(f.app);
        f.app.skins_open = true;
        f.app.skins_tab = 1;
        f.app.skin_library_account_only = account_only;
        f.app.saved_skins = {saved("a", std::string(ME)), saved("b", std::string("other")), saved("c", std::nullopt),
                             saved("d", std::string("11111111222233334444555555555555"))};
    };
    // This account only: exact uuids, not the dash-free form nor the unowned.
    open(true, true);
    f.draw();
    EXPECT_TRUE(f.h.find("saved-skin:a"));
    for (const char* id : {"saved-skin:b", "saved-skin:c", "saved-skin:d"})
        EXPECT_FALSE(f.h.find(id)) << id;
    EXPECT_FALSE(only<msg::SkinLibraryFilterChanged>(f.click("library-filter-all")).account_only);
    EXPECT_TRUE(only<msg::SkinLibraryFilterChanged>(f.click("library-filter-account")).account_only);
    // No account: every entry, no filter buttons, though the flag is set.
    open(true, false);
    f.draw();
    for (const char* id : {"saved-skin:a", "saved-skin:b", "saved-skin:c", "saved-skin:d"})
        EXPECT_TRUE(f.h.find(id)) << id;
    EXPECT_FALSE(f.h.find("library-filter-all"));

    // Nothing of this account: its own empty text, and the way back to all.
    open(true, true);
    f.app.saved_skins = {saved("b", std::string("other"))};
    f.draw();
    ASSERT_TRUE(f.shown("library-empty"));
    EXPECT_TRUE(f.h.find_text(tr(f.app, "no_saved_skins_for_account")));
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
    for (int i = 0; i < 8; ++i)
        f.h.scroll_at(grid.x + grid.w / 2, grid.y + grid.h / 2, -5);
    const std::string all_place = top_card();
    ASSERT_GE(std::stoi(all_place.substr(1)), 12) << "the library did not scroll";

    // The filter buttons pressed as a person does, their message handled.
    const auto press = [&](const char* id) {
        for (auto& m : f.click(id))
            update_app(f.app, std::move(m));
        f.draw();
    };
    press("library-filter-account");
    EXPECT_EQ(top_card(), "k2");
    f.h.scroll_at(grid.x + grid.w / 2, grid.y + grid.h / 2, -3);
    const std::string account_place = top_card();
    EXPECT_NE(account_place, "k2");

    press("library-filter-all");
    EXPECT_EQ(top_card(), all_place);
    press("library-filter-account");
    EXPECT_EQ(top_card(), account_place);
}

// A card shows its preview once it has arrived; until then the figure's
// outline, and a plain "No preview" where none could be made.
TEST(Skins, LibraryCardsShowWhereTheirPreviewIs) {
    ViewFixture f;
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy);
        fresh(f, legacy);
        f.app.skins_open = true;
        f.app.skins_tab = 1;
        f.app.saved_skins = {saved("ready", std::nullopt), saved("waiting", std::nullopt),
                             saved("failed", std::nullopt)};
        ui::kit::Pixels red{128, 256, std::vector<std::uint8_t>(128 * 256 * 4, 0)};
        for (std::size_t i = 0; i < red.rgba.size(); i += 4)
            red.rgba[i] = red.rgba[i + 3] = 255;
        f.app.skin_previews["ready"] = ui::kit::ImageHandle::from_pixels(std::move(red));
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
        EXPECT_GT(reddish("saved-skin:ready") - reddish("saved-skin:waiting"), 44 * 88 / 2);
    }
}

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
    ASSERT_TRUE(f.h.click("skin-username"));
    f.h.take_messages();
    f.h.press_enter();
    EXPECT_TRUE(sends_only<msg::FetchSkinByUsername>(f.h.take_messages()));
}

TEST(Skins, CapeCardsNamesAndButtons) {
    ViewFixture f;
    signed_in(f.app);
    f.app.skins_open = true;
    f.app.skins_tab = 2;
    f.app.capes = {MojangCape{"c1", "INACTIVE", "", std::string("my-first_cape")},
                   MojangCape{"c2", "INACTIVE", "", std::string("Migrator")},
                   MojangCape{"c3", "active", "", std::string("  ")}};
    f.draw();
    EXPECT_TRUE(f.h.find_text("my first cape"));
    EXPECT_TRUE(f.h.find_text("Migrator Cape"));
    EXPECT_TRUE(f.h.find_text("Minecraft Cape"));
    // "active" in lower case is not equipped: nothing to unequip.
    EXPECT_FALSE(f.h.find("cape-equipped:c3"));
    EXPECT_FALSE(f.enabled("capes-unequip"));
    EXPECT_EQ(only<msg::EquipCape>(f.click("cape-equip:c2")).cape_id, "c2");

    f.app.capes[2].state = "ACTIVE";
    f.draw();
    EXPECT_TRUE(f.h.find("cape-equipped:c3"));
    EXPECT_TRUE(sends_only<msg::UnequipCape>(f.click("capes-unequip")));
    f.app.cape_busy = true;
    f.draw();
    EXPECT_FALSE(f.enabled("capes-unequip"));
    EXPECT_TRUE(f.click("cape-equip:c2").empty());
}

// Every card of the library, in the default modern layout (expanded sidebar)
// and in the legacy one, lies wholly inside the grid and the window, and its
// delete button answers once scrolled to.
TEST(Skins, EveryLibraryCardFitsAndItsDeleteAnswers) {
    ViewFixture f(900, 600);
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
                    if (b->rect.y >= g.y && b->rect.y + b->rect.h <= g.y + g.h)
                        break;
                    f.h.scroll_at(g.x + g.w / 2, g.y + g.h / 2, b->rect.y < g.y ? 1 : -1);
                }
                const auto* b = f.h.find(id);
                const auto* card = f.h.find("saved-skin:k" + std::to_string(i));
                ASSERT_TRUE(card);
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
// social

Friendship friendship(std::string id, std::string from, std::string to, std::string status) {
    return Friendship{std::move(id), std::move(from), std::move(to), std::move(status)};
}

TEST(Social, RequestsSplitBySenderAndSendTheirMessages) {
    ViewFixture f;
    auto open = [&](bool with_account) {
        fresh(f);
        if (with_account)
            signed_in(f.app);
        f.app.social_open = true;
        f.app.friendships = {friendship("in", "u-req", ME, "PENDING"), friendship("out", ME, "u-target", "PENDING"),
                             friendship("odd", "u-odd", ME, "pending")};
        f.app.player_names = {{"u-req", "Requester"}, {"u-target", "Target"}};
    };
    open(true);
    f.draw();
    EXPECT_TRUE(f.h.find_text("Requester"));
    EXPECT_TRUE(f.h.find_text("Target"));
    EXPECT_FALSE(f.h.find_text("u-odd"));  // any other status is not listed
    EXPECT_FALSE(f.h.find("accept:odd"));
    EXPECT_EQ(only<msg::AcceptFriendPressed>(f.click("accept:in")).friendship_id, "in");
    EXPECT_EQ(only<msg::DeclineFriend>(f.click("decline:in")).uuid, "u-req");
    EXPECT_EQ(only<msg::DeclineFriend>(f.click("cancel-request:out")).uuid, "u-target");
    EXPECT_FALSE(f.h.find("accept:out"));
    // Signed out there is no "me": every pending request is incoming.
    open(false);
    f.draw();
    EXPECT_TRUE(f.h.find("accept:out"));
    EXPECT_FALSE(f.h.find("cancel-request:out"));
    EXPECT_EQ(only<msg::DeclineFriend>(f.click("decline:out")).uuid, ME);
}

// Hundreds of friends, each with a head of its own: a head is decoded when
// it first comes into view, once, however many frames show it, and a head
// never shown is never decoded.
TEST(Social, EachShownHeadIsDecodedOnceWhateverTheFriends) {
    ViewFixture f;
    fresh(f);
    signed_in(f.app);
    f.app.social_open = true;
    constexpr int FRIENDS = 600;
    for (int i = 0; i < FRIENDS; ++i) {
        const std::string uuid = fmt::format("aaaaaaaa-0000-4000-8000-{:012d}", i);
        f.app.friendships.push_back(friendship("f" + std::to_string(i), ME, uuid, "ACCEPTED"));
        f.app.player_names[uuid] = fmt::format("Friend_{:04d}", i);
        imaging::Pixels head{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)};
        head.rgba[0] = static_cast<std::uint8_t>(i);
        head.rgba[1] = static_cast<std::uint8_t>(i >> 8);
        f.app.friend_avatars[uuid] = ui::kit::ImageHandle::from_encoded(*imaging::encode_png(head));
    }
    const std::uint64_t before = ui::kit::image_decodes();
    f.draw();
    const std::uint64_t first = ui::kit::image_decodes() - before;
    EXPECT_GT(first, 5u);
    EXPECT_LT(first, 40u);  // the heads in view and a few around them
    for (int frame = 0; frame < 100; ++frame)
        f.draw();
    EXPECT_EQ(ui::kit::image_decodes() - before, first);

    // Down the list and back: the heads met on the way are decoded once each.
    const auto* column = f.h.find("friend-column");
    ASSERT_TRUE(column);
    const float x = column->rect.x + column->rect.w / 2, y = column->rect.y + column->rect.h / 2;
    f.h.scroll_at(x, y, -20);
    const std::uint64_t scrolled = ui::kit::image_decodes() - before;
    EXPECT_GT(scrolled, first);
    EXPECT_LT(scrolled, static_cast<std::uint64_t>(FRIENDS) / 2);
    f.h.scroll_at(x, y, 20);
    const std::uint64_t back = ui::kit::image_decodes() - before;
    EXPECT_LT(back, scrolled + 5);  // at most the few a measured margin adds
    f.h.scroll_at(x, y, -20);
    f.h.scroll_at(x, y, 20);
    for (int frame = 0; frame < 10; ++frame)
        f.draw();
    EXPECT_EQ(ui::kit::image_decodes() - before, back);
    EXPECT_TRUE(f.shown("friend:aaaaaaaa-0000-4000-8000-000000000000"));
}

void chat(LauncherApp& a) {
    signed_in(a);
    a.social_open = true;
    a.friendships = {friendship("f1", ME, FRIEND, "ACCEPTED")};
    a.player_names = {{FRIEND, "Alex"}};
    a.selected_friend = FRIEND;
    const auto now = std::chrono::system_clock::now();
    a.chat_messages = {
        ChatMessage{"m0", FRIEND, "old", std::string("2024-03-03T12:00:00Z"), true},
        ChatMessage{"m1", FRIEND, "yesterday", rfc3339(now - std::chrono::hours(24)), true},
        ChatMessage{"m2", FRIEND, "no time %s {}", std::string("not a time"), true},
        ChatMessage{"m3", "You", "mine, read", rfc3339(now - std::chrono::hours(24)), true},
        ChatMessage{"", "You", "mine, unread", rfc3339(now), false},
    };
}

TEST(Social, DaySeparatorsInOrderByLanguage) {
    struct Case {
        const char* language;
        const char* old_day;
    };
    const Case cases[] = {{"English", "March 3, 2024"}, {"Français", "3 mars 2024"}, {"fr", "March 3, 2024"}};
    ViewFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        fresh(f);
        chat(f.app);
        f.app.settings.language = c.language;
        f.draw();
        // The unparsable time between the two of yesterday adds none.
        EXPECT_EQ(count_drawn(f, "day-separator"), 3);
        const auto* old_day = f.h.find_text(c.old_day);
        const auto* yesterday = f.h.find_text(tr(f.app, "chat_yesterday"));
        const auto* today = f.h.find_text(tr(f.app, "chat_today"));
        ASSERT_TRUE(old_day && yesterday && today);
        EXPECT_LT(old_day->rect.y, f.h.find("message:0")->rect.y);
        EXPECT_LT(yesterday->rect.y, f.h.find("message:1")->rect.y);
        EXPECT_GT(yesterday->rect.y, f.h.find("message:0")->rect.y);
        EXPECT_GT(today->rect.y, f.h.find("message:3")->rect.y);
        EXPECT_LT(today->rect.y, f.h.find("message:4")->rect.y);
    }
    EXPECT_NE(translate("chat_today", "fr"), translate("chat_today", "English"));
}

TEST(Social, SeenMarksAndReportFlags) {
    ViewFixture f;
    chat(f.app);
    f.draw();
    EXPECT_TRUE(f.h.find("seen:3"));
    EXPECT_FALSE(f.h.find("sent:3"));
    EXPECT_TRUE(f.h.find("sent:4"));
    EXPECT_FALSE(f.h.find("seen:4"));
    // Own messages carry no flag; a friend's opens the report on its message
    // with the texts as they are.
    EXPECT_FALSE(f.h.find("report-flag:3"));
    // The conversation opens at the newest message: the first may lie above.
    for (auto& m : f.click("report-flag:2"))
        update_app(f.app, std::move(m));
    ASSERT_TRUE(f.app.report);
    const ReportTarget target = *f.app.report;
    EXPECT_EQ(target.reported_uuid, FRIEND);
    EXPECT_EQ(target.reported_name, "Alex");
    EXPECT_EQ(target.content, "no time %s {}");
    EXPECT_EQ(target.message_id, "m2");
    f.app.report.reset();
    // A sender without a stored name is reported by uuid.
    f.app.player_names.clear();
    f.draw();
    EXPECT_EQ(only<msg::OpenReport>(f.click("report-flag:1")).target.reported_name, FRIEND);
}

// A message as big as the connection carries: each frame handles a bounded
// start of it, under a line saying how much is left out, while the report
// still quotes all of it.
TEST(Social, HugeMessageShownBoundedAndReportedWhole) {
    constexpr std::size_t HUGE = 16'776'900;
    ViewFixture f;
    for (const char* language : {"English", "Français"}) {
        SCOPED_TRACE(language);
        fresh(f);
        chat(f.app);
        f.app.settings.language = language;
        f.app.chat_messages.push_back(ChatMessage{"m5", FRIEND, std::string(HUGE, 'w'), std::nullopt, false});
        f.draw();
        const std::size_t index = f.app.chat_messages.size() - 1;
        std::size_t longest = 0;
        for (const auto& item : f.h.core().drawn())
            longest = std::max({longest, item.text.size(), item.text_bytes});
        EXPECT_LE(longest, views::MESSAGE_SHOWN_BYTES);
        EXPECT_GT(longest, views::MESSAGE_SHOWN_BYTES - 8);
        const auto* cut = f.h.find("message-cut");
        ASSERT_TRUE(cut);
        EXPECT_EQ(cut->text,
                  tr_args(f.app, "chat_message_cut", {std::string_view(language) == "English" ? "16.0" : "16,0"}));
        // Older messages loaded above it since the flag was drawn: the flag
        // still finds its message, and the report holds the whole text.
        const msg::OpenReport sent{ReportTarget{FRIEND, "Alex", {}, "m5"}, index};
        f.app.chat_messages.insert(f.app.chat_messages.begin(), ChatMessage{"older", FRIEND, "hi", std::nullopt, true});
        update_app(f.app, sent);
        ASSERT_TRUE(f.app.report);
        EXPECT_EQ(f.app.report->content.size(), HUGE);
        EXPECT_EQ(f.app.report->message_id, "m5");
        f.app.report.reset();
        // A message gone since (the conversation changed) opens no report.
        f.app.chat_messages.pop_back();
        update_app(f.app, sent);
        EXPECT_FALSE(f.app.report);
        // With no conversation loaded, the report quotes it bounded as well.
        f.app.chat_messages.clear();
        f.app.report = ReportTarget{FRIEND, "Alex", std::string(HUGE, 'w'), "m5"};
        f.draw();
        ASSERT_TRUE(f.h.find("report-quoted"));
        longest = 0;
        for (const auto& item : f.h.core().drawn())
            longest = std::max({longest, item.text.size(), item.text_bytes});
        EXPECT_LT(longest, views::MESSAGE_SHOWN_BYTES + 100);
        f.app.report.reset();
    }
    // The cut falls between two drawn units, never inside one.
    const std::string e_acute = "\xC3\xA9", flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    struct Case {
        const char* name;
        std::string text;
        std::size_t shown;
    };
    const std::string fill(views::MESSAGE_SHOWN_BYTES - 1, 'a');
    std::string selectors;  // what extends the character before them
    while (selectors.size() <= views::MESSAGE_SHOWN_BYTES)
        selectors += "\xEF\xB8\x8F";
    const Case cases[] = {
        {"at the bound", std::string(views::MESSAGE_SHOWN_BYTES, 'a'), views::MESSAGE_SHOWN_BYTES},
        {"a character across the bound", fill + e_acute, views::MESSAGE_SHOWN_BYTES - 1},
        {"a flag across the bound", std::string(views::MESSAGE_SHOWN_BYTES - 4, 'a') + flag,
         views::MESSAGE_SHOWN_BYTES - 4},
        {"one unit past the bound", "a" + selectors, views::MESSAGE_SHOWN_BYTES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const views::ShownMessage part = views::shown_message(c.text);
        EXPECT_EQ(part.shown.size(), c.shown);
        EXPECT_EQ(part.shown.size() + part.left_out, c.text.size());
    }
}

TEST(Social, FriendsOrChatBlocked) {
    struct Case {
        const char* name;
        bool friends, chat;
        const char* banner_key;
    };
    const Case cases[] = {
        {"friends", true, false, "friends_restricted_desc"},
        {"friends and chat", true, true, "friends_restricted_desc"},
        {"chat", false, true, "chat_restricted_desc"},
    };
    ViewFixture f;
    for (bool legacy : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(in_layout(c.name, legacy));
            fresh(f, legacy);
            chat(f.app);
            f.app.friendships.push_back(friendship("in", "u-req", ME, "PENDING"));
            PlayerBanInfo ban;
            ban.banned = true;
            ban.restrictions.block_friends = c.friends;
            ban.restrictions.block_chat = c.chat;
            f.app.ban_info = ban;
            f.app.restricted_dismissed = true;
            f.draw();
            ASSERT_TRUE(f.shown("page:social"));
            ASSERT_TRUE(f.shown("social-banner"));
            EXPECT_TRUE(f.h.find_text(tr(f.app, c.banner_key)));
            EXPECT_EQ(f.h.find("friends-restricted") != nullptr, c.friends);
            EXPECT_EQ(f.h.find(std::string("friend:") + FRIEND) != nullptr, !c.friends);
            EXPECT_EQ(f.h.find("accept:in") != nullptr, !c.friends);
            EXPECT_EQ(f.h.find("friend-name-input") != nullptr, !c.friends);
            EXPECT_EQ(f.h.find("chat-blocked-note") != nullptr, c.friends);
            EXPECT_EQ(f.h.find("message:0") != nullptr, !c.friends);
            EXPECT_EQ(f.h.find("chat-restricted") != nullptr, !c.friends);
            EXPECT_FALSE(f.h.find("chat-input"));
        }
}

// ---------------------------------------------------------------------------
// report

TEST(Report, MarksOnlyTheReportedMessage) {
    struct Case {
        const char* name;
        std::vector<ChatMessage> messages;
        ReportTarget report;
        std::vector<int> marked;
    };
    const std::vector<Case> cases{
        {"no id: the first with the content",
         {{"a", FRIEND, "spam", {}, true}, {"b", FRIEND, "spam", {}, true}, {"c", FRIEND, "ok", {}, true}},
         {FRIEND, "Alex", "spam", ""},
         {0}},
        {"id decides over content",
         {{"a", FRIEND, "spam", {}, true}, {"b", FRIEND, "spam", {}, true}},
         {FRIEND, "Alex", "spam", "b"},
         {1}},
        {"id gone: the friend's copy, not my own",
         {{"a", "You", "spam", {}, true}, {"b", FRIEND, "spam", {}, true}, {"c", FRIEND, "ok", {}, true}},
         {FRIEND, "Alex", "spam", "gone"},
         {1}},
    };
    ViewFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(f);
        f.app.chat_messages = c.messages;
        f.app.report = c.report;
        f.draw();
        ASSERT_TRUE(f.shown("modal:report"));
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            const bool marked = std::find(c.marked.begin(), c.marked.end(), int(i)) != c.marked.end();
            EXPECT_EQ(f.h.find("report-marked:" + std::to_string(i)) != nullptr, marked) << i;
            EXPECT_EQ(f.h.find("report-entry:" + std::to_string(i)) != nullptr, !marked) << i;
        }
    }
}

TEST(Report, TextsAreValuesAndSubmitWaits) {
    ViewFixture f;
    f.app.report = ReportTarget{FRIEND, "%s and %d", "gg \"ez\"", "m1"};
    f.draw();
    // The name is put in once; what it holds is never replaced again.
    EXPECT_EQ(f.h.find("report-description")->text, "Report this message sent by %s and %d to staff moderation:");
    // An empty chat quotes the reported message.
    EXPECT_TRUE(f.h.find_text("%s and %d: \"gg \"ez\"\""));
    EXPECT_TRUE(f.h.find_text("Full view all messages (0)"));
    EXPECT_TRUE(sends_only<msg::SubmitReport>(f.click("report-submit")));
    EXPECT_TRUE(sends_only<msg::ToggleReportContext>(f.click("report-toggle")));
    f.app.report_submitting = true;
    f.draw();
    EXPECT_TRUE(f.h.find_text("..."));
    EXPECT_FALSE(f.enabled("report-submit"));
    EXPECT_TRUE(f.click("report-submit").empty());
    EXPECT_TRUE(sends_only<msg::CloseReport>(f.click("report-cancel")));
}

// ---------------------------------------------------------------------------
// long names and alerts

// A megabyte, as a hostile server may send for a name or an alert.
std::string megabyte(std::string_view pattern) {
    std::string out;
    while (out.size() < (1u << 20))
        out += pattern;
    return out;
}

// A name of a megabyte stays on one line, cut with "…", and everything
// around it keeps the room it has with a short name: the friend row with
// its badge, the chat header, the conversation and its input, the request
// rows, the account rows and the report modal.
TEST(LongTexts, NamesKeepOneLineAndTheirRowsTheirHeightInBothLayouts) {
    struct Case {
        const char* name;
        std::function<void(LauncherApp&, const std::string&)> set;  // with the name
        std::vector<std::string> same_height;
        std::vector<std::string> one_line;
        std::vector<std::string> shown;
    };
    const std::string friend_row = std::string("friend:") + FRIEND;
    const std::vector<Case> cases{
        {"social page",
         [](LauncherApp& a, const std::string& name) {
             chat(a);
             a.friendships.push_back(friendship("in", "u-req", ME, "PENDING"));
             a.player_names = {{FRIEND, name}, {"u-req", name}};
             a.unread_counts[FRIEND] = 3;
         },
         {friend_row, "chat-header", "conversation", "chat-input", "accept:in"},
         {std::string("friend-name:") + FRIEND, "chat-header:name", "request-name:u-req"},
         {std::string("unread:") + FRIEND, "chat-send", "accept:in", "decline:in"}},
        {"account modal",
         [](LauncherApp& a, const std::string& name) {
             a.accounts = {account(ME, name), account("u2", name)};
             a.current_account = a.accounts[0];
             a.account_modal_open = true;
         },
         {std::string("account:") + ME, "account:u2", "account:add"},
         {std::string("account-name:") + ME, "account-name:u2"},
         {"account-switch:u2", "account-logout:u2"}},
        {"report modal",
         [](LauncherApp& a, const std::string& name) {
             chat(a);
             a.player_names[FRIEND] = name;
             a.report = ReportTarget{FRIEND, name, "old", "m0"};
         },
         {"modal:report", "report-description", "report-marked:0", "report-entry:1"},
         {},
         {"report-submit", "report-cancel"}},
    };
    const std::string huge = megabyte("abcdefghijklmnopqrstuvwxyz");
    ViewFixture f;
    for (bool legacy : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(in_layout(c.name, legacy));
            fresh(f, legacy);
            c.set(f.app, "Alex");
            f.draw();
            std::vector<float> heights;
            for (const auto& id : c.same_height) {
                const auto* item = f.h.find(id);
                ASSERT_TRUE(item) << id;
                heights.push_back(item->rect.h);
            }
            fresh(f, legacy);
            c.set(f.app, huge);
            f.draw();
            for (std::size_t i = 0; i < c.same_height.size(); ++i)
                EXPECT_FLOAT_EQ(f.h.find(c.same_height[i])->rect.h, heights[i]) << c.same_height[i];
            for (const auto& id : c.one_line) {
                const auto* item = f.h.find(id);
                ASSERT_TRUE(item) << id;
                EXPECT_EQ(item->lines, 1) << id;
                EXPECT_TRUE(item->cut) << id;
            }
            for (const auto& id : c.shown) {
                EXPECT_TRUE(f.shown(id)) << id;
                EXPECT_GT(f.h.find(id)->rect.w, 0) << id;
            }
        }
}

// An alert of a megabyte of words keeps three lines, cut with "…", and the
// page under it keeps all but the two lines it may add to a short alert.
TEST(LongTexts, AnAlertKeepsThreeLinesAndThePageItsRoomInBothLayouts) {
    const float line = 16 * 1.3f;
    ViewFixture f;
    for (bool legacy : {true, false})
        for (const char* page : {"page:home", "page:social"}) {
            SCOPED_TRACE(in_layout(page, legacy));
            auto draw_with = [&](std::string content) {
                fresh(f, legacy);
                signed_in(f.app);
                f.app.social_open = std::string_view(page) == "page:social";
                GlobalAlert a;
                a.id = "a1";
                a.content = std::move(content);
                f.app.alerts = {a};
                f.draw();
                const auto* drawn = f.h.find(page);
                EXPECT_TRUE(drawn) << page;
                return drawn ? drawn->rect.h : 0.0f;
            };
            const float short_height = draw_with("Servers restart at 9");
            const float long_height = draw_with(megabyte("lorem ipsum dolor sit amet "));
            const auto* text = f.h.find("alert-text:a1");
            ASSERT_TRUE(text);
            EXPECT_EQ(text->lines, 3);
            EXPECT_TRUE(text->cut);
            EXPECT_GE(long_height, short_height - 2 * line - 1);
        }
}

// ---------------------------------------------------------------------------
// settings and export

TEST(Settings, MemoryBelowTheRangeIsDrawnAtItsStartAndTheInputKeepsItsText) {
    ViewFixture f;
    f.app.settings_open = true;
    f.app.settings_tab = 1;
    f.app.total_ram_mb = 16384;
    auto slider_at = [&](std::int32_t pending, const char* typed) {
        f.app.pending_ram_mb = pending;
        f.app.ram_input = typed;
        f.draw();
        return pixels_of(f, "settings-ram-slider");
    };
    const auto at_start = slider_at(1024, "1024");
    EXPECT_EQ(slider_at(512, "512"), at_start);
    EXPECT_EQ(f.h.find("settings-ram-input")->text, "512");
    EXPECT_EQ(slider_at(99999, "99999"), slider_at(16384, "16384"));
    EXPECT_NE(slider_at(8192, "8192"), at_start);
}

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
    ASSERT_TRUE(f.h.click("settings-launch-action"));
    f.h.take_messages();
    ASSERT_TRUE(f.h.click_text(tr(f.app, "launch_action_keep_in_background")));
    EXPECT_EQ(only<msg::LaunchActionChosen>(f.h.take_messages()).action, "keep_in_background");
}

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
    std::uint8_t tab, section;
    std::function<void(LauncherApp&, bool)> set;  // the switch's source, and its rival set the other way
};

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
            f.app.settings_tab = c.tab == 9 ? 0 : c.tab;
            f.app.settings_section = c.section;
            c.set(f.app, on);
            f.draw();
            ASSERT_TRUE(f.shown(c.id));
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
        f.app.settings.closeToTray = true;  // an accent track, not a dark one
        f.app.java_path_input = "/opt/jdk/bin/java";
        f.draw();
        const auto px = pixels_of(f, c.id);
        int dark = 0;
        for (std::size_t i = 0; i + 3 < px.size(); i += 4)
            dark += 0.2126 * px[i] + 0.7152 * px[i + 1] + 0.0722 * px[i + 2] < 90;
        EXPECT_GT(dark, 20);
    }
    ui::set_theme_mode("dark");
}

// ---------------------------------------------------------------------------
// about

TEST(About, JavaMemoryAndTesterLines) {
    struct Case {
        const char* name;
        std::string java_input;
        std::int32_t pending_ram;
        bool tester;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    };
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
    const std::string site = services_of(f.app).endpoints.kestrune_site;
    EXPECT_EQ(only<msg::OpenUrl>(f.click("about-website")).url, site);
    EXPECT_EQ(only<msg::OpenUrl>(f.click("about-patch-notes")).url, site + "/patch-notes");
}

}  // namespace
}  // namespace kestrune::testing
