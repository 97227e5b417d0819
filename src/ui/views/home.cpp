// The home page: sign-in, PLAY (release or beta) and the launch or game that
// is running, in the legacy form (the default page of the legacy layout) and
// the modern form (the modern page area when nothing else is open).
//
// Index:
//   derived values   ban gates, busy, channel
//   shared pieces    busy display, game-running bar, reason line
//   legacy home      view_launch_panel
//   modern home      view_modern_home, launch card, quick tools
#include <fmt/format.h>

#include <algorithm>

#include "records/ban.hpp"
#include "ui/app/app_styles.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/kit/layout.hpp"
#include "ui/style/styles.hpp"
#include "ui/views/glyphs.hpp"
#include "ui/views/main_road.hpp"
#include "ui/views/modals.hpp"
#include "ui/views/pages.hpp"

namespace kestrune::views {

namespace {

using K = ui::kit::Kit<AppMessage>;
namespace kit = ui::kit;

constexpr ui::Color BETA_AMBER = ui::rgb(0.96f, 0.65f, 0.15f);
constexpr float LEGACY_CRASH_MARGIN = 20;
constexpr float LEGACY_CARD_PADDING = 30;
// Over the crash card every pixel under PLAY counts: with the update banner
// and the alerts above, PLAY, the beta button under it and the card's
// actions just fit (what the page gives up first is the card's top, the
// status room above PLAY).
constexpr float LEGACY_CRASH_CARD_PADDING_Y = 18, LEGACY_CRASH_GAP = 10;

constexpr std::string_view RELEASE_LABEL = "Release (1.8.9)";
constexpr std::string_view BETA_LABEL = "Beta (1.8.9)";

// ---------------------------------------------------------------------------
// derived values

struct Gates {
    bool banned = false;
    bool launch_blocked = false;
    bool beta_blocked = false;
    bool busy = false;
    bool beta_channel = false;
};

Gates gates_of(const LauncherApp& app) {
    Gates g;
    g.banned = app.ban_info && app.ban_info->banned;
    if (g.banned) {
        const BanRestrictions r = effective_restrictions(*app.ban_info);
        g.launch_blocked = r.block_game_launch;
        g.beta_blocked = r.block_beta_versions;
    }
    g.busy = app.login_in_progress || app.launch_busy;
    g.beta_channel = app.is_beta_tester && app.channel == ReleaseChannel::Beta;
    return g;
}

// "Reason: <staff text>"; the staff text is shown as it came.
std::string reason_line(const LauncherApp& app) {
    return fmt::format("{}: {}", tr(app, "reason_label_short"), ban_reason_text(*app.ban_info));
}

// ---------------------------------------------------------------------------
// shared pieces

Element progress(const LauncherApp& app) {
    return kit::progress_bar(0, 1, app.launch_progress).style(ui::progress_bar_style).test_id("home:progress");
}

// What the launch does now, under the bar: a library's or an asset's name
// can be long, and the line keeps its place before the first step reports.
Element launch_step(const LauncherApp& app, float size) {
    return kit::text(app.launch_step).size(size).ellipsis().style(ui::secondary_text_color()).test_id("home:step");
}

// The legacy busy column: the spinner, its status line, then the bar and its
// step line or their room while a sign-in runs before the launch.
constexpr float LEGACY_SPINNER = 64, LEGACY_SPINNER_GAP = 14, LEGACY_STATUS_SIZE = 15;
constexpr float LEGACY_BAR_GAP = 12, LEGACY_STEP_GAP = 8, LEGACY_STEP_SIZE = 12;
constexpr float LEGACY_PROGRESS_HEIGHT =
    LEGACY_BAR_GAP + kit::PROGRESS_HEIGHT + LEGACY_STEP_GAP + LEGACY_STEP_SIZE * kit::DEFAULT_LINE_HEIGHT;
constexpr float LEGACY_BUSY_HEIGHT =
    LEGACY_SPINNER + LEGACY_SPINNER_GAP + LEGACY_STATUS_SIZE * kit::DEFAULT_LINE_HEIGHT + LEGACY_PROGRESS_HEIGHT;

// The idle column: PLAY (or sign-in) and the beta button under it, with
// two lines of status above PLAY. The heights follow the buttons below.
constexpr float LEGACY_COLUMN_WIDTH = 350;
constexpr float LEGACY_IDLE_STATUS_SIZE = 14;
constexpr int LEGACY_STATUS_LINES = 2;
constexpr float LEGACY_STATUS_GAP = 5, LEGACY_BUTTON_GAP = 10;
constexpr float LEGACY_STATUS_ROOM =
    LEGACY_STATUS_LINES * LEGACY_IDLE_STATUS_SIZE * kit::DEFAULT_LINE_HEIGHT + LEGACY_STATUS_GAP;
constexpr float LEGACY_PLAY_HEIGHT = 24 * kit::DEFAULT_LINE_HEIGHT + 2 * 15;
constexpr float LEGACY_BETA_HEIGHT = 16 * kit::DEFAULT_LINE_HEIGHT + 2 * 8;
// Alone, PLAY sits in the middle of the busy column's room with the status
// above it.
static_assert(LEGACY_STATUS_ROOM <= (LEGACY_BUSY_HEIGHT - LEGACY_PLAY_HEIGHT) / 2);

float legacy_launch_height(const LauncherApp& app) {
    if (app.signed_in_ready && app.is_beta_tester)
        return LEGACY_PLAY_HEIGHT + LEGACY_BUTTON_GAP + LEGACY_BETA_HEIGHT;
    return LEGACY_PLAY_HEIGHT;
}

// The busy column and the idle one share a room as tall as the taller: the
// card keeps its size and PLAY its place from the press to the result. Over
// the crash card the page has no room to spare: the card holds the status
// and PLAY only, so that PLAY stays whole above the card's log and actions
// (under both banners too); a launch from there grows it.
float legacy_room_height(const LauncherApp& app) {
    const float idle = LEGACY_STATUS_ROOM + legacy_launch_height(app);
    return app.crash_modal_open ? idle : std::max(LEGACY_BUSY_HEIGHT, idle);
}

Element legacy_busy_column(const LauncherApp& app) {
    std::vector<Element> items{
        kit::loading_spinner(app.settings.accentColor, app.animation_angle, LEGACY_SPINNER),
        kit::vertical_space(LEGACY_SPINNER_GAP),
        kit::text(app.status_text).size(LEGACY_STATUS_SIZE).style(ui::secondary_text_color()).test_id("home:status"),
    };
    if (app.launching)
        items.push_back(K::column({kit::vertical_space(LEGACY_BAR_GAP), progress(app).width(350),
                                   kit::vertical_space(LEGACY_STEP_GAP),
                                   launch_step(app, LEGACY_STEP_SIZE).width(350).text_align(kit::Align::Center)})
                            .height(LEGACY_PROGRESS_HEIGHT));
    else
        items.push_back(kit::space(350, LEGACY_PROGRESS_HEIGHT));
    return K::row({kit::space(0, legacy_room_height(app)), K::column(std::move(items)).center_x().test_id("home:busy")})
        .center_y();
}

Element running_pill(const LauncherApp& app, float text_size) {
    return K::row({K::container(kit::space(8, 8)).style(ui::online_dot_style), kit::horizontal_space(8),
                   kit::text(tr(app, "game_running")).size(text_size).bold().style(ui::primary_text_color())})
        .center_y();
}

Element legacy_play_button(const LauncherApp& app, const Gates& g) {
    const bool blocked = g.launch_blocked;
    const bool glow = app.settings.enableAnimations;
    Element play =
        K::button(kit::text(tr(app, blocked ? "launch_blocked_title" : "play"))
                      .size(blocked ? 18 : 24)
                      .text_align(kit::Align::Center)
                      .width(kit::FILL))
            .width(350)
            .padding(15)
            .style([blocked, glow](ui::ButtonStatus s) { return ui::legacy_play_button_style(s, blocked, glow); })
            .test_id("home:play");
    // A blocked launch stays pressable: the update function reports the block.
    if (!app.update_version)
        play.on_press(msg::PlayPressed{});
    return play;
}

Element blocked_card(const LauncherApp& app) {
    return K::container(
               K::column({K::row({kit::icon_glyph(GLYPH_BAN, 16, error_red()), kit::horizontal_space(8),
                                  kit::text(tr(app, "launch_blocked_title")).size(14).color(error_red())})
                              .center_y(),
                          kit::vertical_space(4), kit::text(reason_line(app)).size(12).style(ui::primary_text_color()),
                          kit::vertical_space(2),
                          kit::text(tr(app, "launch_blocked_desc")).size(11).style(ui::secondary_text_color())}))
        .width(350)
        .padding(10)
        .style(ui::red_notice_style)
        .test_id("home:blocked");
}

Element legacy_launch_column(const LauncherApp& app, const Gates& g) {
    if (!app.signed_in_ready)
        return K::column(
                   {K::button(
                        kit::text(tr(app, "login_microsoft")).size(24).text_align(kit::Align::Center).width(kit::FILL))
                        .width(350)
                        .padding(15)
                        .style(ui::accent_pill_button_style)
                        .on_press(msg::LoginRequested{})
                        .test_id("home:login")})
            .center_x();
    std::vector<Element> items;
    if (g.launch_blocked)
        items.push_back(blocked_card(app));
    items.push_back(legacy_play_button(app, g));
    if (app.is_beta_tester) {
        const bool beta_blocked = g.beta_blocked;
        Element beta =
            K::button(kit::text(tr(app, beta_blocked ? "badge_beta" : "playbeta"))
                          .size(16)
                          .text_align(kit::Align::Center)
                          .width(kit::FILL))
                .width(350)
                .padding(8)
                .style([beta_blocked](ui::ButtonStatus s) { return ui::legacy_beta_button_style(s, beta_blocked); })
                .test_id("home:play-beta");
        if (!app.update_version)
            beta.on_press(msg::PlayBetaPressed{});
        items.push_back(std::move(beta));
    }
    return K::column(std::move(items)).spacing(10).center_x();
}

// What the last sign-in or launch said (a failure's reason), in the room
// above PLAY, which is kept when there is nothing to say: PLAY sits where it
// sat before the press when a launch fails, and the retry that takes the
// text away leaves the card as it was. A longer text is cut with "…" (the
// log has a failure whole).
Element legacy_idle_room(const LauncherApp& app, const Gates& g) {
    const float room = legacy_room_height(app);
    const float above = std::max((room - legacy_launch_height(app)) / 2, LEGACY_STATUS_ROOM);
    Element status = kit::space(LEGACY_COLUMN_WIDTH, above);
    if (!app.status_text.empty())
        status = K::container(kit::text(app.status_text)
                                  .size(LEGACY_IDLE_STATUS_SIZE)
                                  .max_lines(LEGACY_STATUS_LINES)
                                  .width(LEGACY_COLUMN_WIDTH)
                                  .text_align(kit::Align::Center)
                                  .style(app_status_text_style(app))
                                  .test_id("home:status"))
                     .width(LEGACY_COLUMN_WIDTH)
                     .height(above)
                     .padding(kit::Padding(0, 0, LEGACY_STATUS_GAP, 0))
                     .align_y(kit::Align::End);
    return K::row({kit::space(0, room), K::column({std::move(status), legacy_launch_column(app, g)}).center_x()});
}

Element legacy_logo(const LauncherApp&, bool light) {
    if (light)
        return K::row({kit::image_sized(ui::LOGO_DARK_MARK, 44), kit::horizontal_space(12),
                       kit::text("Kestrune").size(32).style(ui::primary_text_color())})
            .center_y();
    return kit::image(kit::cached_image_handle(ui::LOGO_WHITE_WORDMARK)).width(220);
}

// ---------------------------------------------------------------------------
// modern home

Element modern_launch_button(const LauncherApp& app, const Gates& g) {
    std::string label;
    if (g.launch_blocked)
        label = tr(app, "launch_blocked_title");
    else if (g.beta_channel && g.beta_blocked)
        label = tr(app, "badge_beta");
    else if (g.beta_channel)
        label = "PLAY BETA";
    else
        label = tr(app, "play");
    const bool blocked = g.launch_blocked, beta_channel = g.beta_channel, beta_blocked = g.beta_blocked;
    const bool glow = app.settings.enableAnimations;
    Element button = K::button(kit::text(std::move(label)).size(16).bold())
                         .padding(kit::Padding(12, 28))
                         .style([blocked, beta_channel, beta_blocked, glow](ui::ButtonStatus s) {
                             return ui::launch_button_state_style(s, blocked, beta_channel, beta_blocked, glow);
                         })
                         .test_id("home:play");
    if (g.launch_blocked || app.update_version)
        return button;
    if (g.beta_channel) {
        if (!g.beta_blocked)
            button.on_press(msg::PlayBetaPressed{});
    } else {
        button.on_press(msg::PlayPressed{});
    }
    return button;
}

// The pick list hands back the option's label.
AppMessage channel_from_label(const std::string& label) {
    return channel_message(label == BETA_LABEL ? ReleaseChannel::Beta : ReleaseChannel::Release);
}

// Byte for byte on purpose: "français" in lower case keeps the English badge.
std::string beta_badge_label(const LauncherApp& app) {
    const std::string& lang = app.settings.language;
    return lang == "Français" || lang == "French" ? "Accès Bêta" : "Beta Access";
}

// PLAY's height (its padding and one line of its label): the spinner row and
// the running game's row are given it too.
constexpr float MODERN_LAUNCH_ROW_HEIGHT = 2 * 12 + 16 * kit::DEFAULT_LINE_HEIGHT;
// The bar, the step's line and the gaps above each.
constexpr float MODERN_BAR_GAP = 10, MODERN_STEP_GAP = 6, MODERN_STEP_SIZE = 11;
constexpr float MODERN_PROGRESS_HEIGHT =
    MODERN_BAR_GAP + kit::PROGRESS_HEIGHT + MODERN_STEP_GAP + MODERN_STEP_SIZE * kit::DEFAULT_LINE_HEIGHT;
// The idle status under the launch row: two lines fit the bar's room.
constexpr float MODERN_STATUS_GAP = 6, MODERN_STATUS_SIZE = 13;
constexpr int MODERN_STATUS_LINES = 2;
static_assert(MODERN_STATUS_GAP + MODERN_STATUS_LINES * MODERN_STATUS_SIZE * kit::DEFAULT_LINE_HEIGHT <=
              MODERN_PROGRESS_HEIGHT);

// The bar and the step's line under the spinner row, or their room while a
// sign-in runs before the launch.
Element modern_progress_slot(const LauncherApp& app) {
    if (!app.launching)
        return kit::vertical_space(MODERN_PROGRESS_HEIGHT);
    return K::column({kit::vertical_space(MODERN_BAR_GAP), progress(app).width(kit::FILL),
                      kit::vertical_space(MODERN_STEP_GAP), launch_step(app, MODERN_STEP_SIZE).width(kit::FILL)})
        .width(kit::FILL)
        .height(MODERN_PROGRESS_HEIGHT);
}

// What the launch area shows in its row: sign-in, PLAY, the spinner or the
// running game.
Element modern_launch_row(const LauncherApp& app, const Gates& g, bool light) {
    // The badge's amber is a pale tone for dark cards.
    const ui::Color beta_amber = light ? ui::shade_for_light(BETA_AMBER) : BETA_AMBER;
    if (g.busy) {
        Element status =
            K::column(
                {kit::text(app.status_text).size(14).bold().style(ui::primary_text_color()).test_id("home:status"),
                 kit::text("Kestrune 1.8.9").size(11).style(ui::secondary_text_color())})
                .spacing(2);
        return K::row({kit::loading_spinner(app.settings.accentColor, app.animation_angle, 36),
                       kit::horizontal_space(14), std::move(status)})
            .center_y()
            .test_id("home:busy");
    }
    if (app.game_running)
        return view_game_running_bar(app, true);
    if (!app.signed_in_ready)
        return K::button(kit::text(tr(app, "login_microsoft")).size(15).bold())
            .padding(kit::Padding(12, 24))
            .style(ui::accent_pill_button_style)
            .on_press(msg::LoginRequested{})
            .test_id("home:login");

    std::vector<Element> row{modern_launch_button(app, g)};
    if (app.is_beta_tester) {
        const bool beta_channel = g.beta_channel;
        const std::string selected(app.channel == ReleaseChannel::Beta ? BETA_LABEL : RELEASE_LABEL);
        row.push_back(
            K::pick_list({std::string(RELEASE_LABEL), std::string(BETA_LABEL)}, selected, channel_from_label)
                .size(13)
                .padding(kit::Padding(11, 14))
                .style([beta_channel](ui::PickListStatus s) { return ui::channel_pick_list_style(s, beta_channel); })
                .menu_style(ui::dropdown_menu_style)
                .test_id("home:channel"));
        row.push_back(
            K::container(
                K::row({kit::icon_image(ui::ICON_CHECK, 9, light), kit::horizontal_space(4),
                        kit::text(beta_badge_label(app)).size(10).weight(ui::FontWeight::Medium).color(beta_amber)})
                    .center_y())
                .padding(kit::Padding(5, 8))
                .style(ui::beta_notice_style)
                .test_id("home:beta-badge"));
    }
    return K::row(std::move(row)).spacing(8).center_y();
}

// The launch area keeps one height whatever it shows (PLAY, the spinner with
// the bar, the running game, a block's reason, what the last sign-in or
// launch said), and its row one place, at the top: the card does not move
// when a launch starts or is tried again, when its bar comes, when the game
// runs or ends, or when a launch fails, and the page never needs a scroll
// bar for the frame in between. The lines under the row take the bar's
// room; a status is cut with "…" at two lines (the log has a failure
// whole), and only a block's reason beside a status makes the area taller.
Element modern_launch_area(const LauncherApp& app, const Gates& g, bool light) {
    Element row =
        K::container(modern_launch_row(app, g, light)).width(kit::FILL).height(MODERN_LAUNCH_ROW_HEIGHT).center_y();
    constexpr float height = MODERN_LAUNCH_ROW_HEIGHT + MODERN_PROGRESS_HEIGHT;
    if (g.busy)
        return K::column({std::move(row), modern_progress_slot(app)}).width(kit::FILL).height(height);
    std::vector<Element> lines{std::move(row)};
    if (g.launch_blocked && !app.game_running && app.signed_in_ready) {
        lines.push_back(kit::vertical_space(8));
        lines.push_back(kit::text(reason_line(app)).size(11).color(error_red()).test_id("home:reason"));
    }
    if (!app.status_text.empty()) {
        lines.push_back(kit::vertical_space(MODERN_STATUS_GAP));
        lines.push_back(kit::text(app.status_text)
                            .size(MODERN_STATUS_SIZE)
                            .max_lines(MODERN_STATUS_LINES)
                            .width(kit::FILL)
                            .style(app_status_text_style(app))
                            .test_id("home:status"));
    }
    return K::row({kit::space(0, height), K::column(std::move(lines)).width(kit::FILL)}).width(kit::FILL);
}

Element quick_tools_card(const LauncherApp& app, bool light) {
    auto tool = [&](ui::EmbeddedImage icon, const char* key, AppMessage message, const char* id) {
        return K::button(K::row({kit::icon_image(icon, 14, light), kit::horizontal_space(8),
                                 kit::text(tr(app, key)).size(12)})
                             .center_y())
            .width(kit::FILL)
            .padding(kit::Padding(8, 10))
            .style([light](ui::ButtonStatus s) { return ui::ghost_button_style(s, light); })
            .on_press(std::move(message))
            .test_id(id);
    };
    return K::container(
               K::column({K::row({kit::icon_image(ui::ICON_SERVERS, 16, light), kit::horizontal_space(6),
                                  kit::text(tr(app, "modern_quick_tools")).size(14).style(ui::primary_text_color())})
                              .center_y(),
                          kit::vertical_space(10),
                          tool(ui::ICON_SERVERS, "modern_open_servers", msg::ToggleServers{}, "home:servers"),
                          kit::vertical_space(4),
                          tool(ui::ICON_ACCOUNT, "modern_open_skins", msg::OpenSkins{}, "home:skins"),
                          kit::vertical_space(4),
                          tool(ui::ICON_SETTINGS, "nav_settings", msg::OpenSettings{}, "home:settings")}))
        .width(kit::FILL)
        .padding(16)
        .style([light] { return ui::surface_card_style(light); })
        .test_id("home:quick-tools");
}

bool recent_servers_shown(const LauncherApp& app) {
    return app.settings.showRecentServers && !app.recent_servers.empty();
}

}  // namespace

AppMessage channel_message(ReleaseChannel channel) {
    return msg::ChannelSelected{channel};
}

// ---------------------------------------------------------------------------
// game-running bar and legacy home

Element view_game_running_bar(const LauncherApp& app, bool modern) {
    // The close button is a white veil: on the light theme its white icon is
    // inverted.
    const bool light = app_light_theme(app);
    if (modern)
        return K::row({K::container(running_pill(app, 14))
                           .padding(kit::Padding(10, 16))
                           .style(ui::success_notice_style)
                           .test_id("home:running"),
                       kit::horizontal_space(10),
                       K::button(K::row({kit::icon_image(ui::ICON_CLOSE, 12, light), kit::horizontal_space(8),
                                         kit::text(tr(app, "close_client")).size(13)})
                                     .center_y())
                           .padding(kit::Padding(10, 18))
                           .style(ui::accent_text_button_style)
                           .on_press(msg::OpenForceClose{})
                           .test_id("home:close-client")})
            .center_y();
    return K::column(
               {K::container(running_pill(app, 15))
                    .width(350)
                    .padding(kit::Padding(12, 20))
                    .style(ui::success_notice_style)
                    .test_id("home:running"),
                K::button(K::container(K::row({kit::icon_image(ui::ICON_CLOSE, 14, light), kit::horizontal_space(8),
                                               kit::text(tr(app, "close_client")).size(15).bold()})
                                           .center_y())
                              .width(kit::FILL)
                              .center_x())
                    .width(350)
                    .padding(14)
                    .style(ui::accent_text_button_style)
                    .on_press(msg::OpenForceClose{})
                    .test_id("home:close-client")})
        .spacing(12)
        .center_x()
        .test_id("page:home");
}

Element view_launch_panel(const LauncherApp& app, bool light) {
    if (app.game_running)
        return view_game_running_bar(app, false);
    const Gates g = gates_of(app);
    // PLAY (or sign-in) sits in the busy column's room: the card keeps its
    // size and place when a launch starts. Over the crash card the page has
    // no room for the logo (the title bar names the launcher): without it
    // the crash card opens whole under the launch card.
    std::vector<Element> card_items;
    if (!app.crash_modal_open) {
        card_items.push_back(legacy_logo(app, light));
        card_items.push_back(kit::vertical_space(16));
    }
    card_items.push_back(g.busy ? legacy_busy_column(app) : legacy_idle_room(app, g));
    const bool shadow = app.settings.enableAnimations;
    const kit::Padding padding = app.crash_modal_open ? kit::Padding(LEGACY_CRASH_CARD_PADDING_Y, LEGACY_CARD_PADDING)
                                                      : kit::Padding(LEGACY_CARD_PADDING);
    Element card = K::container(K::column(std::move(card_items)).center_x()).padding(padding).style([shadow, light] {
        return ui::raised_card_style(shadow, light);
    });
    Element body = std::move(card);
    // Over the crash card the cards meet it by their bottoms: a taller list
    // of recent servers gives up its top, not PLAY.
    if (recent_servers_shown(app))
        body = K::row({std::move(body), kit::horizontal_space(20), view_recent_servers_card(app)})
                   .align_y(app.crash_modal_open ? kit::Align::End : kit::Align::Start);
    // The legacy page area has no inset of its own: the crash card, which
    // fills the width, keeps margins from the window's edges.
    if (app.crash_modal_open)
        body = K::column({std::move(body), kit::vertical_space(LEGACY_CRASH_GAP),
                          K::container(view_crash_modal(app, light)).padding(kit::Padding(0, LEGACY_CRASH_MARGIN))})
                   .center_x();
    return K::container(std::move(body)).test_id("page:home");
}

// ---------------------------------------------------------------------------
// modern home

Element view_modern_home(const LauncherApp& app, bool light, ui::EmbeddedImage logo) {
    const Gates g = gates_of(app);
    Element header = K::row({kit::image_sized(logo, 32), kit::horizontal_space(12),
                             kit::text("Kestrune").size(22).bold().style(ui::primary_text_color())})
                         .center_y();
    // What the last sign-in or launch said (a failure's reason) stays in view
    // once the spinner is gone, under the launch row, as on the legacy card:
    // without it a failed PLAY would only bring the button back, and a
    // sign-in that failed while the game runs would say nothing. A launch
    // that succeeded leaves no text.
    std::vector<Element> card_items{std::move(header), kit::vertical_space(16), modern_launch_area(app, g, light)};
    Element launch_card = K::container(K::column(std::move(card_items)))
                              .width(kit::FILL)
                              .padding(18)
                              .style([light] { return ui::page_card_style(light); })
                              .test_id("home:card");
    std::vector<Element> items{std::move(launch_card)};
    // The crash card ends the page, which the root anchors at its end: its
    // actions are in view when it opens, under the banners too. The tools
    // and the recent servers stay in the sidebar and on the servers page.
    if (app.crash_modal_open)
        items.push_back(view_crash_modal(app, light));
    else
        items.push_back(recent_servers_shown(app) ? view_recent_servers_card(app) : quick_tools_card(app, light));
    return K::column(std::move(items)).spacing(14).width(kit::FILL).test_id("page:home");
}

}  // namespace kestrune::views
