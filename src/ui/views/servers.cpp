// The server browser (Discover: the public directory in pages of seven
// cards; Recent: the imported servers.dat entries) and the home page's
// recent-servers card. Every card joins its server directly.
//
// Index:
//   helpers              filter_server_entry, server_page_view, shortened_name, placeholder_letter,
//                        quick_join_beta, quick_join_message
//   shared pieces        server icon box, quick-join button
//   browser              header, restriction banner, Recent tab, Discover tab, view_servers
//   home card            view_recent_servers_card
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "server_browser/server_list.hpp"
#include "strings/unicode_case.hpp"
#include "strings/utf8.hpp"
#include "ui/server_icons/server_icons.hpp"
#include "ui/views/glyphs.hpp"
#include "ui/views/page_parts.hpp"
#include "ui/views/pages.hpp"

namespace kestrune::views {

namespace {

// Page size for the Discover list; server_page_view uses it both to count pages and to pick each
// page's slice of matches.
constexpr std::size_t CARDS_PER_PAGE = 7;

// Built once on first call and returned by reference, so the pick list can hold on to it. "All"
// leads the list because filter_server_entry treats that exact value as no filter at all.
const std::vector<std::string>& region_options() {
    static const std::vector<std::string> options{"All", "EU", "NA", "AS", "OC", "SA", "AF"};
    return options;
}
// Entries ending in ".*" are families: filter_server_entry drops the trailing ".*" and matches by
// prefix. Entries without it, such as "1.8.9", must start the server's version string exactly.
const std::vector<std::string>& version_options() {
    static const std::vector<std::string> options{"All",    "1.8.9",  "1.7.10", "1.12.2", "1.16.*", "1.17.*", "1.18.*",
                                                  "1.19.*", "1.20.*", "1.21.*", "26.*",   "26.1",   "26.2",   "26.3"};
    return options;
}
// Game-mode choices; like the other option lists, "All" turns the filter off, and any other entry
// is compared without regard to ASCII case against a server's game types.
const std::vector<std::string>& game_mode_options() {
    static const std::vector<std::string> options{
        "All",       "Adventure",   "Anarchy", "BoxPvP",   "Casual",   "Cobblemon",  "Competitive",
        "Creative",  "Crystal PvP", "Earth",   "Factions", "Hardcore", "HCF",        "KitPvP",
        "Lifesteal", "Minigames",   "MMORPG",  "Modded",   "OneBlock", "Open World", "Parkour",
        "Practice",  "Prison",      "PvE",     "PvP",      "Roleplay", "Skyblock",   "Soup PvP",
        "Survival",  "Towny",       "Tycoon",  "UHC",      "Vanilla"};
    return options;
}

// True if the optional primary value or any entry of the list equals the wanted text, ignoring
// ASCII case. It is false when the primary value is absent and the list is empty.
bool any_equals_ascii_ci(const std::optional<std::string>& primary,
                         const std::vector<std::string>& others,
                         std::string_view wanted) {
    if (primary && equals_ascii_ci(*primary, wanted))
        return true;
    return std::any_of(others.begin(), others.end(), [&](const std::string& o) { return equals_ascii_ci(o, wanted); });
}

}  // namespace

// ---------------------------------------------------------------------------
// helpers

bool filter_server_entry(const VuvadServer& entry,
                         std::string_view search,
                         std::string_view region,
                         std::string_view version,
                         std::string_view game_mode) {
    // Inactive servers are always hidden, whatever the search and filters are.
    if (entry.inactive)
        return false;
    // The search text is expected already lowercased and trimmed, as server_page_view passes it.
    // Each candidate text is lowercased here, so "Hypixel" is found by the search "pix". The name,
    // the primary address or any other address may hold it.
    if (!search.empty()) {
        auto holds = [&](std::string_view text) { return unicode_lower(text).find(search) != std::string::npos; };
        if (!holds(entry.name) && !holds(entry.primary_address) &&
            std::none_of(entry.addresses.begin(), entry.addresses.end(), holds))
            return false;
    }
    // The primary region and the regions list both count. For example, a server with no primary
    // region but "eu" among its regions passes the filter "EU".
    if (region != "All" && !any_equals_ascii_ci(entry.primary_region, entry.regions, region))
        return false;
    // Every trailing ".*" is stripped before the prefix test, so "1.20.*" becomes "1.20" and
    // matches "1.20.4". "26.*" becomes "26" and matches "26.1". A version without the suffix is
    // used whole as the prefix.
    if (version != "All") {
        std::string_view prefix = version;
        while (prefix.size() >= 2 && prefix.substr(prefix.size() - 2) == ".*")
            prefix.remove_suffix(2);
        auto starts = [&](std::string_view v) { return v.substr(0, prefix.size()) == prefix; };
        if (!(entry.primary_minecraft_version && starts(*entry.primary_minecraft_version)) &&
            std::none_of(entry.minecraft_versions.begin(), entry.minecraft_versions.end(), starts))
            return false;
    }
    // As with the region, either the primary game type or any listed one may satisfy the chosen
    // mode.
    if (game_mode != "All" && !any_equals_ascii_ci(entry.primary_game_type, entry.game_types, game_mode))
        return false;
    return true;
}

// Filters the whole server list with the current search and filters, then cuts out the page to
// show. The stored entries are pointers into app.servers, so they stay valid only while that list
// is unchanged.
ServerPageView server_page_view(const LauncherApp& app) {
    // Trimming and lowercasing the search once here lets filter_server_entry compare it against
    // lowercased text without redoing this per server.
    const std::string search = unicode_lower(trim_unicode_white_space(app.server_search));
    std::vector<const VuvadServer*> matching;
    for (const auto& entry : app.servers)
        if (filter_server_entry(entry, search, app.region_filter, app.version_filter, app.game_mode_filter))
            matching.push_back(&entry);
    ServerPageView page;
    page.matching = matching.size();
    // Ceiling division with one page even when nothing matches. For example, 15 matches give (15 +
    // 6) / 7 = 3 pages, and 0 matches give 1 page.
    page.pages = matching.empty() ? 1 : (matching.size() + CARDS_PER_PAGE - 1) / CARDS_PER_PAGE;
    // Clamping keeps a stale page number in range after the filters shrink the results. With 3
    // pages and server_page 5, page 2 is shown. With no matches, page 0 is shown.
    page.shown = std::min(app.server_page, page.pages - 1);
    // With shown = 2, first is 14, so the loop takes matches 14 to 20, stopping early at the end
    // of the list. For 15 matches that leaves one card.
    const std::size_t first = page.shown * CARDS_PER_PAGE;
    for (std::size_t i = first; i < matching.size() && i < first + CARDS_PER_PAGE; ++i)
        page.entries.push_back(matching[i]);
    return page;
}

// Returns the name unchanged if it has fewer than limit code points. Otherwise it returns the
// first limit - 2 code points followed by an ellipsis.
std::string shortened_name(std::string_view name, std::size_t limit) {
    // Counted only up to the limit: a name of megabytes costs what a short one does.
    std::size_t count = 0;
    // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted, so each code point
    // counts once. With limit 25, a name of exactly 25 code points is already cut to 23 plus the
    // ellipsis. This is why the home card passes its limit plus one.
    for (unsigned char c : name)
        if ((c & 0xC0) != 0x80 && ++count >= limit)
            return kit::take_chars(name, limit - 2) + "\u2026";
    return std::string(name);
}

// Picks the letter shown when a server has no icon. An empty name gives "S"; otherwise the first
// code point is uppercased.
std::string placeholder_letter(std::string_view name) {
    if (name.empty())
        return "S";
    return unicode_upper(kit::take_chars(name, 1));
}

// The home card follows the account's beta-tester flag, while the browser follows the beta-mode
// setting. Either way, a beta join is offered only on the beta release channel.
bool quick_join_beta(const LauncherApp& app, bool home_card) {
    const bool beta_wanted = home_card ? app.is_beta_tester : app.settings.betaMode;
    return beta_wanted && app.channel == ReleaseChannel::Beta;
}

std::optional<AppMessage> quick_join_message(const LauncherApp& app, const std::string& address, bool home_card) {
    // One game at a time: a join while one runs would do nothing.
    const bool ready = (app.signed_in_ready || app.current_account) && !app.launch_busy && !app.login_in_progress &&
                       !app.update_version && !app.game_running;
    // A missing message leaves the join button without a message to send, so the button stays
    // inert until the launcher is idle and signed in.
    if (!ready)
        return std::nullopt;
    return msg::QuickJoin{address, quick_join_beta(app, home_card)};
}

// ---------------------------------------------------------------------------
// shared pieces

namespace {

// The server's icon, or its first letter in a box of the same size.
Element server_icon_box(const std::optional<kit::ImageHandle>& handle,
                        std::string_view name,
                        float size,
                        float letter_size) {
    // An image is used only when a handle exists and is not empty; otherwise the letter box of the
    // same size is drawn, so rows line up either way.
    if (handle && !handle->empty())
        return kit::image(*handle).width(size).height(size);
    // The box uses the same glass panel style whatever the theme, with the letter sized separately
    // from the box.
    return K::container(kit::text(placeholder_letter(name)).size(letter_size).bold().style(ui::primary_text_color()))
        .width(size)
        .height(size)
        .center()
        .style(ui::glass_panel_style);
}

Element quick_join_button(const LauncherApp& app,
                          const std::string& address,
                          bool home_card,
                          float text_size,
                          kit::Padding padding,
                          std::string id) {
    // The same beta decision drives the label, the colour and the message. The amber "quick_beta"
    // button therefore always sends a beta join, and the green one never does.
    const bool beta = quick_join_beta(app, home_card);
    return K::button(kit::text(tr(app, beta ? "quick_beta" : "quick_play")).size(text_size).line_height(1.3f))
        .padding(padding)
        .style(beta ? ui::amber_button_style : ui::green_button_style)
        .on_press_maybe(quick_join_message(app, address, home_card))
        .test_id(std::move(id));
}

// ---------------------------------------------------------------------------
// browser

Element tab_button(Element content, bool active, AppMessage message, std::string id) {
    // Tabs differ only in style: the active one takes the primary style. Both always send their
    // selection message, even when that tab is already active.
    return K::button(std::move(content))
        .padding(kit::Padding(6, 12))
        .style(active ? ui::primary_button_style : ui::secondary_button_style)
        .on_press(std::move(message))
        .test_id(std::move(id));
}

// The icons follow the tab state: the Discover icon is inverted when that tab is active. The
// history glyph takes the on-accent colour when Recent is active, otherwise a theme-dependent
// button colour, or a fixed grey in the dark theme.
Element browser_header(const LauncherApp& app, bool light) {
    const bool recent = app.recent_tab;
    std::vector<Element> items{
        icon(ui::ICON_SERVERS, 22, light),
        hspace(8),
        kit::text(tr(app, "server_discovery")).size(22).bold().style(ui::primary_text_color()),
        kit::horizontal_space(),
        tab_button(centred_row({icon(ui::ICON_SERVERS, 14, invert_icon(!recent, light)), hspace(6),
                                kit::text(tr(app, "tab_discover_servers")).size(12)}),
                   !recent, msg::ServerTabSelected{false}, "servers-tab-discover"),
        hspace(8),
        tab_button(centred_row({glyph(GLYPH_HISTORY, 13,
                                      recent  ? ui::on_accent_color()
                                      : light ? on_button_color(false, light)
                                              : ui::rgb8(180, 180, 180)),
                                hspace(6), kit::text(tr(app, "tab_recent_servers")).size(12)}),
                   recent, msg::ServerTabSelected{true}, "servers-tab-recent"),
    };
    return centred_row(std::move(items));
}

// All three must hold for the banner: ban information is present, the ban is active, and its
// effective restrictions block multiplayer. multiplayer_banner relies on this check, because it
// dereferences ban_info.
bool multiplayer_banner_shown(const LauncherApp& app) {
    return app.ban_info && app.ban_info->banned && effective_restrictions(*app.ban_info).block_multiplayer;
}

Element multiplayer_banner(const LauncherApp& app) {
    Element texts = K::column(
        {kit::text(tr(app, "multiplayer_restricted_banner")).size(14).bold().style(ui::error_text_color()), vspace(2),
         kit::text(fmt::format("{}: {}", tr(app, "reason_label_short"), ban_reason_text(*app.ban_info))).size(12)});
    return K::container(centred_row({glyph(GLYPH_BAN, 18, error_red()), hspace(8), texts}))
        .padding(10)
        .width(kit::FILL)
        .style(ui::red_notice_style)
        .test_id("servers-banner");
}

Element recent_tab(const LauncherApp& app, bool light) {
    const ui::TextStyle secondary = secondary_or_muted(light);
    // With no imported servers, the tab shows only a centred icon and a hint, and the show-more
    // toggle is left out.
    if (app.recent_servers.empty()) {
        return K::container(K::column({icon(ui::ICON_SERVERS, 48, light), vspace(16),
                                       kit::text(tr(app, "no_recent_servers")).size(14).style(secondary)})
                                .center_x())
            .width(kit::FILL)
            .height(kit::FILL)
            .center()
            .test_id("recent-empty");
    }
    // Five rows by default or ten when expanded, never more than exist. For example, three recent
    // servers show three rows either way.
    const std::size_t count =
        std::min(app.recent_servers.size(), app.show_more_servers ? std::size_t{10} : std::size_t{5});
    std::vector<Element> rows;
    for (std::size_t i = 0; i < count; ++i) {
        const RecentServer& server = app.recent_servers[i];
        std::optional<kit::ImageHandle> icon_handle;
        // Icons are keyed by address, so servers sharing an address share an icon. A missing entry
        // falls back to the letter box.
        if (auto it = app.recent_server_icons.find(server.ip); it != app.recent_server_icons.end())
            icon_handle = it->second;
        Element texts =
            K::column(
                {kit::text(shortened_name(server.name, 25)).size(13).bold().no_wrap().style(ui::primary_text_color()),
                 kit::text(server.ip).size(11).ellipsis().style(secondary)})
                .spacing(2)
                .width(kit::FILL);
        // The row is built with home_card false, so its join follows the beta-mode setting. The
        // address is used in both test ids, so it should be unique within the list.
        rows.push_back(K::container(centred_row({server_icon_box(icon_handle, server.name, 32, 14), hspace(12), texts,
                                                 quick_join_button(app, server.ip, false, 12, kit::Padding(5, 14),
                                                                   "recent-join:" + server.ip)}))
                           .padding(kit::Padding(8, 12))
                           .width(kit::FILL)
                           .style([light] { return ui::faint_panel_style(light); })
                           .test_id("recent-row:" + server.ip));
    }
    // The toggle sits under the list it lengthens: in the header, beside the
    // French title and tabs, it had no room and broke inside its word.
    Element more = K::button(kit::text(tr(app, app.show_more_servers ? "show_less_servers" : "show_more_servers"))
                                 .size(11)
                                 .line_height(1.3f)
                                 .no_wrap())
                       .padding(kit::Padding(4, 10))
                       .style(ui::secondary_button_style)
                       .on_press(msg::ToggleMoreServers{})
                       .test_id("servers-more");
    // In the legacy layout the list gets a fixed 380-pixel height; otherwise it fills the space
    // left above the toggle.
    return K::column({K::scrollable(K::column(std::move(rows)).spacing(8).width(kit::FILL))
                          .height(app.settings.legacyUi ? kit::Length(380) : kit::FILL)
                          .key("recent-servers-scroll"),
                      vspace(8), K::container(std::move(more)).width(kit::FILL).center_x()})
        .width(kit::FILL)
        .height(kit::FILL);
}

// The colour function is called once, here, while the container style function is passed on as it
// is.
Element tag(const std::string& text, ui::TextStyle (*color)(), ui::ContainerStyle (*style)()) {
    return K::container(kit::text(text).size(10).no_wrap().style(color())).padding(kit::Padding(1, 6)).style(style);
}

// One Discover row: icon, name with badges, address, and the copy and join actions. The icon
// handle is looked up by server id together with its image URL from the configured endpoints.
Element discover_card(const LauncherApp& app, const VuvadServer& entry, bool light) {
    const ui::TextStyle secondary = secondary_or_muted(light);
    const auto handle = ui::server_icon_handle(entry.id, server_image_url(entry, services_of(app).endpoints));

    std::vector<Element> badges;
    // Badges appear only for values the entry has: its primary region, its primary version, then
    // at most the first three game types. A server listing five types shows three purple tags.
    if (entry.primary_region)
        badges.push_back(tag(*entry.primary_region, ui::blue_tag_text_color, ui::blue_tag_style));
    if (entry.primary_minecraft_version)
        badges.push_back(tag(*entry.primary_minecraft_version, ui::green_tag_text_color, ui::green_tag_style));
    for (std::size_t i = 0; i < entry.game_types.size() && i < 3; ++i)
        badges.push_back(tag(entry.game_types[i], ui::purple_tag_text_color, ui::purple_tag_style));

    Element title = centred_row(
        {kit::text(shortened_name(entry.name, 25)).size(13).bold().no_wrap().style(ui::primary_text_color()), hspace(8),
         K::row(std::move(badges)).spacing(6)});
    Element texts = K::column({title, kit::text(entry.primary_address).size(11).ellipsis().style(secondary)})
                        .spacing(2)
                        .width(kit::FILL);

    // The copy button shows a check and "copied" only for the address last copied. Copying another
    // server moves that mark, because only one address is stored.
    const bool copied = app.copied_server_address == entry.primary_address;
    Element copy =
        K::button(centred_row({glyph(copied ? GLYPH_CHECK : GLYPH_COPY, 11, on_button_color(false, light)), hspace(4),
                               kit::text(tr(app, copied ? "copied" : "copy_ip")).size(11).line_height(1.3f)}))
            .padding(kit::Padding(4, 8))
            .style(ui::secondary_button_style)
            .on_press(msg::CopyServerAddress{entry.primary_address})
            .test_id("server-copy:" + entry.id);
    // Joining uses the primary address, the same text the copy button copies. The row's test ids
    // use the server id instead, since addresses can repeat.
    Element actions = centred_row(
        {copy, hspace(6),
         quick_join_button(app, entry.primary_address, false, 12, kit::Padding(5, 12), "server-join:" + entry.id)});
    return K::container(centred_row({server_icon_box(handle, entry.name, 32, 14), hspace(10), texts, actions}))
        .padding(kit::Padding(6, 10))
        .width(kit::FILL)
        .style([light] { return ui::faint_panel_style(light); })
        .test_id("server-card:" + entry.id);
}

// A label ending in a colon, followed by a pick list whose choice is turned into a message by
// on_select. The id serves as both the widget key and the test id, which keeps the selection state
// tied to each filter across redraws.
Element filter_group(const LauncherApp& app,
                     const char* label_key,
                     const std::vector<std::string>& options,
                     const std::string& selected,
                     AppMessage (*on_select)(std::string),
                     std::string id,
                     bool light) {
    return centred_row(
        {kit::text(fmt::format("{}:", tr(app, label_key))).size(12).no_wrap().style(secondary_or_muted(light)),
         hspace(4),
         K::pick_list(options, selected, on_select)
             .size(12)
             .line_height(1.3f)
             .padding(kit::Padding(4, 8))
             .style(ui::input_pick_list_style)
             .menu_style(ui::dropdown_menu_style)
             .key(id)
             .test_id(std::move(id))});
}

// A disabled page button is still drawn with the same style but gets no press message. The pager
// therefore keeps its layout on the first and last pages.
Element page_button(Element content, bool enabled, AppMessage message, std::string id) {
    Element button = K::button(std::move(content)).padding(kit::Padding(4, 10)).style(ui::secondary_button_style);
    if (enabled)
        button.on_press(std::move(message));
    return button.test_id(std::move(id));
}

Element discover_tab(const LauncherApp& app, bool light) {
    const ui::TextStyle secondary = secondary_or_muted(light);
    // While the directory loads, the spinner replaces the whole tab, including search and filters,
    // so nothing can be filtered against a partial list.
    if (app.servers_loading) {
        return K::container(K::column({glyph(GLYPH_SPINNER, 32, ui::accent_text_color()), vspace(12),
                                       kit::text(tr(app, "loading_servers")).size(14).style(ui::primary_text_color())})
                                .center_x())
            .width(kit::FILL)
            .height(kit::FILL)
            .center()
            .test_id("servers-loading");
    }
    Element search = K::text_input(tr(app, "search_servers_placeholder"), app.server_search)
                         .on_input(input::server_search)
                         .size(13)
                         .padding(kit::Padding(7, 12))
                         .width(kit::FILL)
                         .style(ui::text_input_style)
                         .key("servers-search")
                         .test_id("servers-search");
    // The search field has a line of its own: beside the three filters it
    // had too little room for its French hint, which was cut.
    Element filters = centred_row({filter_group(app, "filter_region", region_options(), app.region_filter,
                                                input::region, "servers-filter-region", light),
                                   hspace(8),
                                   filter_group(app, "filter_version", version_options(), app.version_filter,
                                                input::version, "servers-filter-version", light),
                                   hspace(8),
                                   filter_group(app, "filter_gamemode", game_mode_options(), app.game_mode_filter,
                                                input::game_mode, "servers-filter-mode", light)});

    // The page is recomputed from app state on every draw, so the filters, search and page number
    // always agree with what is listed.
    const ServerPageView page = server_page_view(app);
    Element list;
    // An empty result shows a placeholder instead of the list, but the pager below still reads
    // "Page 1 / 1" with zero servers.
    if (page.matching == 0) {
        list = K::container(K::column({icon(ui::ICON_SERVERS, 40, light), vspace(12),
                                       kit::text(tr(app, "no_servers_found")).size(14).style(secondary)})
                                .center_x())
                   .width(kit::FILL)
                   .height(kit::FILL)
                   .center()
                   .test_id("servers-empty");
    } else {
        std::vector<Element> cards;
        for (const VuvadServer* entry : page.entries)
            cards.push_back(discover_card(app, *entry, light));
        list = K::scrollable(K::column(std::move(cards)).spacing(6).width(kit::FILL))
                   .height(kit::FILL)
                   .key("servers-list-scroll");
    }
    // The previous and next buttons are enabled from the page view's own bounds. The label shows
    // pages counted from one, so shown = 0 reads "Page 1".
    Element pager =
        centred_row({page_button(centred_row({glyph(GLYPH_PREV, 11, on_button_color(false, light)), hspace(4),
                                              kit::text(tr(app, "prev_page")).size(11)}),
                                 page.has_previous(), msg::PrevServerPage{}, "servers-prev"),
                     hspace(12),
                     kit::text(fmt::format("Page {} / {} ({} servers)", page.shown + 1, page.pages, page.matching))
                         .size(12)
                         .no_wrap()
                         .style(secondary)
                         .test_id("servers-page"),
                     hspace(12),
                     page_button(centred_row({kit::text(tr(app, "next_page")).size(11), hspace(4),
                                              glyph(GLYPH_NEXT, 11, on_button_color(false, light))}),
                                 page.has_next(), msg::NextServerPage{}, "servers-next")});
    return K::column({search, vspace(8), filters, vspace(10), list, vspace(8),
                      K::container(pager).width(kit::FILL).center_x()})
        .width(kit::FILL)
        .height(kit::FILL);
}

}  // namespace

// Builds the whole browser from the header, the optional restriction banner and the active tab.
// Recent and Discover are drawn one at a time, chosen by app.recent_tab.
Element view_servers(const LauncherApp& app) {
    const bool light = app_light_theme(app);
    const bool legacy = app.settings.legacyUi;
    std::vector<Element> items{browser_header(app, light)};
    // The banner is wrapped in 10 pixels of space on each side. Without it, the gap under the
    // header is 16 in the legacy layout and 14 otherwise.
    if (multiplayer_banner_shown(app)) {
        items.push_back(vspace(10));
        items.push_back(multiplayer_banner(app));
        items.push_back(vspace(10));
    } else {
        items.push_back(vspace(legacy ? 16 : 14));
    }
    items.push_back(app.recent_tab ? recent_tab(app, light) : discover_tab(app, light));
    Element column = K::column(std::move(items)).width(kit::FILL).height(kit::FILL);
    // The legacy layout is a fixed 720 by 520 modal card whose style also depends on the animation
    // setting; otherwise the page fills its space.
    if (legacy) {
        return K::container(column)
            .width(720)
            .height(520)
            .padding(22)
            .style(
                [animations = app.settings.enableAnimations, light] { return ui::modal_card_style(animations, light); })
            .test_id("page:servers");
    }
    return K::container(column)
        .width(kit::FILL)
        .height(kit::FILL)
        .padding(18)
        .style([light] { return ui::surface_card_style(light); })
        .test_id("page:servers");
}

// ---------------------------------------------------------------------------
// home card

Element view_recent_servers_card(const LauncherApp& app) {
    // The home page's shorter list of imported servers, with a link to the full browser. The
    // legacy layout shows fewer rows, cuts names shorter and does not scroll.
    const bool light = app_light_theme(app);
    const bool legacy = app.settings.legacyUi;
    const ui::TextStyle secondary = secondary_or_muted(light);
    Element header = centred_row(
        {icon(ui::ICON_SERVERS, 16, light), hspace(6),
         kit::text(tr(app, "recent_servers")).size(14).bold().style(ui::primary_text_color()).width(kit::FILL),
         K::button(kit::text(tr(app, "view_all_servers")).size(11).line_height(1.3f).style(ui::accent_color_style()))
             .padding(kit::Padding(2, 4))
             .style(ui::text_link_style)
             .on_press(msg::ToggleServers{})
             .test_id("recent-card-view-all")});
    // Three rows in the legacy layout and four otherwise. The card shows the first entries of the
    // same list as the Recent tab.
    const std::size_t limit = legacy ? 3 : 4;
    // Names keep up to 16 or 30 code points before being cut; the + 1 below offsets shortened_name
    // cutting at the limit itself. For example, a 30-code-point name stays whole here, while a
    // 31-code-point name becomes 29 plus the ellipsis.
    const std::size_t name_limit = legacy ? 16 : 30;
    std::vector<Element> rows;
    for (std::size_t i = 0; i < app.recent_servers.size() && i < limit; ++i) {
        const RecentServer& server = app.recent_servers[i];
        std::optional<kit::ImageHandle> icon_handle;
        if (auto it = app.recent_server_icons.find(server.ip); it != app.recent_server_icons.end())
            icon_handle = it->second;
        Element texts = K::column({kit::text(shortened_name(server.name, name_limit + 1))
                                       .size(12)
                                       .bold()
                                       .no_wrap()
                                       .style(ui::primary_text_color()),
                                   kit::text(server.ip).size(10).ellipsis().style(secondary)})
                            .spacing(1)
                            .width(kit::FILL);
        // home_card is true here, so this join follows the account's beta-tester flag rather than
        // the browser's beta-mode setting.
        rows.push_back(K::container(centred_row({server_icon_box(icon_handle, server.name, 28, 12), hspace(8), texts,
                                                 quick_join_button(app, server.ip, true, 11, kit::Padding(4, 12),
                                                                   "recent-card-join:" + server.ip)}))
                           .padding(kit::Padding(6, 10))
                           .width(kit::FILL)
                           .style([light] { return ui::faint_panel_style(light); })
                           .test_id("recent-card-row:" + server.ip));
    }
    Element list = K::column(std::move(rows)).spacing(6).width(kit::FILL);
    // Only the modern layout scrolls; the legacy card relies on its three-row limit to fit.
    if (!legacy)
        list = K::scrollable(list).key("recent-card-scroll");
    // In the legacy layout the card has a fixed width of 310 pixels and a raised style; otherwise
    // it fills the width and is drawn flat.
    return K::container(K::column({header, vspace(10), list}))
        .padding(16)
        .width(legacy ? kit::Length(310) : kit::FILL)
        .style([flat = !legacy, light, animations = app.settings.enableAnimations] {
            return ui::card_or_raised_style(flat, light, animations);
        })
        .test_id("card:recent-servers");
}

}  // namespace kestrune::views
