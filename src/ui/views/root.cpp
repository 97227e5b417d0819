// The root view: what the window shows, chosen in a fixed order from the
// state, and the two layouts around the one page element.
//
// Index:
//   shared pieces    unread total and badge, avatars, title logo
//   frame pieces     update banner, file notices, title bar, close button, legacy navigation bar
//   backend down     the screen that replaces everything while the backend is offline
//   page chain       the one page or modal element
//   layouts          legacy and modern compose, view_root
#include <fmt/format.h>

#include "logger/logger.hpp"
#include "ui/app/app_styles.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/style/styles.hpp"
#include "ui/views/glyphs.hpp"
#include "ui/views/links.hpp"
#include "ui/views/main_road.hpp"
#include "ui/views/modals.hpp"
#include "ui/views/pages.hpp"

namespace kestrune::views {

namespace {

using K = ui::kit::Kit<AppMessage>;
namespace kit = ui::kit;

constexpr ui::Color FPS_GREEN = ui::rgb(0.35f, 0.85f, 0.45f);

}  // namespace

// ---------------------------------------------------------------------------
// shared pieces

std::uint64_t unread_total(const LauncherApp& app) {
    return app.unread_counts.total();
}

std::optional<Element> unread_badge(const LauncherApp& app) {
    const std::uint64_t total = unread_total(app);
    if (total == 0)
        return std::nullopt;
    return K::container(kit::text(fmt::format("{}", total)).size(9).color(ui::on_accent_color()))
        .padding(kit::Padding(1, 4))
        .style(ui::accent_badge_style)
        .test_id("badge:unread");
}

Element avatar_or_icon(const std::optional<std::vector<std::uint8_t>>& avatar,
                       float size,
                       float icon_size,
                       bool invert_icon) {
    if (avatar && !avatar->empty()) {
        // Content-keyed: the same bytes give the same handle every frame, so
        // nothing is decoded or uploaded again. Bytes that are not an image
        // give an empty handle and fall through to the icon.
        kit::ImageHandle handle = kit::ImageHandle::from_bytes(*avatar);
        if (!handle.empty())
            return K::container(kit::image(std::move(handle)).width(size).height(size))
                .width(size)
                .height(size)
                .center();
    }
    return kit::icon_image(ui::ICON_ACCOUNT, icon_size, invert_icon);
}

ui::EmbeddedImage title_logo(bool light) {
    return light ? ui::LOGO_DARK_MARK : ui::LOGO_WHITE_MARK;
}

namespace {

// ---------------------------------------------------------------------------
// frame pieces

// `tight`: the legacy home over the crash card, where the sentence keeps one
// line (cut with "…") so that PLAY and the card's actions keep theirs.
Element view_update_banner(const LauncherApp& app, bool tight) {
    if (!app.update_version)
        return K::container(kit::space(kit::SHRINK, 0));
    // The sentence takes what the button leaves and wraps there; the button
    // keeps its label on one line.
    Element row = K::row({kit::text(tr_args(app, "update_available", {*app.update_version}))
                              .style(ui::primary_text_color())
                              .max_lines(tight ? 1 : 0)
                              .width(kit::FILL)
                              .test_id("update:text"),
                          kit::horizontal_space(20),
                          K::button(kit::text(tr(app, "download_update")).no_wrap())
                              .style(ui::light_button_style)
                              .on_press(msg::DownloadUpdate{})
                              .test_id("update:download")})
                      .padding(8)
                      .center_y();
    // Inset like the staff alerts below it.
    return K::container(K::container(row).width(kit::FILL).style(ui::pink_panel_style).test_id("banner:update"))
        .width(kit::FILL)
        .padding(kit::Padding(4, 16, 4, 16));
}

// `tight`: the short form of a notice about a file moved aside, which leads
// to where it went.
std::string file_notice_text(const LauncherApp& app, const FileNotice& notice, bool tight) {
    auto said = [&](const char* kept, const char* saved_since, const char* short_form, const char* stuck) {
        if (!notice.kept)
            return tr_args(app, stuck, {notice.detail});
        return tr_args(app, tight ? short_form : notice.saved_since ? saved_since : kept, {notice.detail});
    };
    switch (notice.kind) {
        case FileNoticeKind::SettingsUnreadable:
            return said("file_settings_unreadable", "file_settings_unreadable_saved", "file_settings_unreadable_short",
                        "file_settings_unreadable_stuck");
        case FileNoticeKind::AccountsUnreadable:
            return said("file_accounts_unreadable", "file_accounts_unreadable_saved", "file_accounts_unreadable_short",
                        "file_accounts_unreadable_stuck");
        case FileNoticeKind::SettingsNotSaved:
            return tr_args(app, "file_settings_not_saved", {notice.detail});
        case FileNoticeKind::AccountsNotSaved:
            return tr_args(app, "file_accounts_not_saved", {notice.detail});
        case FileNoticeKind::SignOutNotSaved:
            return tr_args(app, "file_sign_out_not_saved", {notice.detail});
    }
    return notice.detail;
}

// Where a file was moved is what its notice must tell: over the crash card
// that one keeps a second line for a long path.
bool names_a_kept_file(const FileNotice& notice) {
    return notice.kept &&
           (notice.kind == FileNoticeKind::SettingsUnreadable || notice.kind == FileNoticeKind::AccountsUnreadable);
}

// What the window must say about the launcher's own files (one that could
// not be read at start and where it went, a save that failed), over every
// page until its cross is pressed: in the settings page's warning gold, inset
// like the banners around it, each a few lines at most.
// `tight`: over the crash card, where PLAY needs the room. Only the first
// notice shows there, closer to its edges, on one line (a moved file's in
// its short form, on two at most), with how many there are; each shows whole
// on every other page.
std::optional<Element> view_file_notices(const LauncherApp& app, bool light, bool tight) {
    if (app.file_notices.empty())
        return std::nullopt;
    const ui::Color gold = ui::gold_text_color().color.value_or(ui::WHITE);
    const std::size_t shown = tight ? 1 : app.file_notices.size();
    std::vector<Element> notices;
    for (std::size_t i = 0; i < shown; ++i) {
        const FileNotice& notice = app.file_notices[i];
        const std::string id = std::to_string(static_cast<int>(notice.kind));
        std::vector<Element> items{kit::icon_glyph(GLYPH_WARNING, 12, gold), kit::horizontal_space(8),
                                   kit::text(file_notice_text(app, notice, tight))
                                       .size(12)
                                       .style(ui::gold_text_color())
                                       .max_lines(tight ? (names_a_kept_file(notice) ? 2 : 1) : 3)
                                       .width(kit::FILL)
                                       .test_id("file-notice-text:" + id)};
        if (shown < app.file_notices.size())
            items.push_back(kit::text(tr_args(app, "alert_position",
                                              {std::to_string(i + 1), std::to_string(app.file_notices.size())}))
                                .size(12)
                                .style(ui::gold_text_color())
                                .test_id("file-notice-count:" + id));
        items.push_back(kit::horizontal_space(8));
        items.push_back(K::button(kit::icon_image(ui::ICON_CLOSE, 10, light))
                            .padding(4)
                            .style(ui::text_link_style)
                            .on_press(msg::DismissFileNotice{notice.kind})
                            .test_id("file-notice-dismiss:" + id));
        notices.push_back(K::container(K::row(std::move(items)).center_y())
                              .width(kit::FILL)
                              .padding(kit::Padding(tight ? 2 : 6, 10))
                              .style(ui::gold_notice_style)
                              .test_id("file-notice:" + id));
    }
    return K::container(K::column(std::move(notices)).spacing(4).width(kit::FILL))
        .width(kit::FILL)
        .padding(tight ? kit::Padding(2, 16, 2, 16) : kit::Padding(4, 16, 4, 16))
        .test_id("file-notices");
}

// Both layouts' close button: shown while a sign-in runs, but it does nothing.
// The cross is the icon font's, so it takes the button's text colour: grey at
// rest, white on the red of a hover (the white icon image would stay white).
Element close_button(const LauncherApp& app) {
    Element close = K::button(kit::icon_glyph(GLYPH_XMARK, 12, {}).style(ui::TextStyle{}))
                        .padding(kit::Padding(6, 10))
                        .style(ui::window_close_button_style)
                        .test_id("close");
    if (!app.login_in_progress)
        close.on_press(msg::CloseRequested{});
    return close;
}

Element view_title_bar(const LauncherApp& app, bool light) {
    std::vector<Element> left{
        kit::image_sized(title_logo(light), 18),
        kit::horizontal_space(10),
        kit::text("Kestrune").bold().style(ui::primary_text_color()),
        kit::horizontal_space(8),
        K::container(kit::text(fmt::format("v{}", LAUNCHER_VERSION)).size(10).style(ui::secondary_text_color()))
            .padding(kit::Padding(2, 6))
            .style(ui::glass_panel_style),
    };
    if (app.fps_counter_on) {
        left.push_back(kit::horizontal_space(6));
        left.push_back(K::container(kit::text(fmt::format("{} FPS", app.fps_value))
                                        .size(10)
                                        .color(light ? ui::shade_for_light(FPS_GREEN) : FPS_GREEN))
                           .padding(kit::Padding(2, 6))
                           .style(ui::glass_panel_style)
                           .test_id("fps"));
        left.push_back(kit::horizontal_space(6));
    }
    Element bar =
        K::container(K::row({K::row(std::move(left)).width(kit::FILL).center_y(), close_button(app)}).center_y())
            .width(kit::FILL)
            .padding(kit::Padding(6, 10, 6, 14))
            .style([light] { return ui::title_bar_style(light); });
    return K::mouse_area(bar).on_press(msg::DragWindow{}).test_id("title-bar");
}

// The flags the home entry looks at in the legacy bar.
bool legacy_page_open(const LauncherApp& app) {
    return app.settings_open || app.social_open || app.force_close_open || app.account_modal_open || app.skins_open ||
           app.servers_open || app.report.has_value();
}

Element nav_square(Element content, bool active, const LauncherApp& app, bool light, std::string id) {
    const bool glow = app.settings.enableAnimations;
    return K::button(K::container(std::move(content)).width(kit::FILL).height(kit::FILL).center())
        .width(36)
        .height(36)
        .padding(0)
        .style([active, glow, light](ui::ButtonStatus s) { return ui::nav_entry_style(s, active, glow, light); })
        .test_id(std::move(id));
}

Element view_legacy_nav(const LauncherApp& app, bool light) {
    const auto& account = app.current_account;
    // A white icon is inverted on the light theme's bar, and on the active
    // entry's accent where its labels are dark.
    auto invert = [light](bool active) { return active ? ui::dark_ink_on_accent() : light; };
    Element account_entry =
        nav_square(avatar_or_icon(account ? account->avatar : std::nullopt, 20, 16, invert(app.account_modal_open)),
                   app.account_modal_open, app, light, "nav:account")
            .on_press(msg::ToggleAccountManager{});

    const bool home_active = !legacy_page_open(app);
    Element home =
        nav_square(kit::icon_image(ui::ICON_HOME, 16, invert(home_active)), home_active, app, light, "nav:home");
    if (!home_active)
        home.on_press(msg::GoHome{});

    Element servers = nav_square(kit::icon_image(ui::ICON_SERVERS, 16, invert(app.servers_open)), app.servers_open, app,
                                 light, "nav:servers")
                          .on_press(msg::ToggleServers{});

    std::vector<Element> social_content{kit::icon_image(ui::ICON_FRIENDS, 16, invert(app.social_open))};
    if (auto badge = unread_badge(app)) {
        social_content.push_back(kit::horizontal_space(2));
        social_content.push_back(std::move(*badge));
    }
    Element social = nav_square(K::row(std::move(social_content)).center_y(), app.social_open, app, light, "nav:social")
                         .on_press(msg::OpenSocial{});
    Element settings = nav_square(kit::icon_image(ui::ICON_SETTINGS, 16, invert(app.settings_open)), app.settings_open,
                                  app, light, "nav:settings")
                           .on_press(msg::OpenSettings{});

    const bool shadow = app.settings.enableAnimations;
    Element bar = K::container(K::row({std::move(account_entry), std::move(home), std::move(servers), std::move(social),
                                       std::move(settings)})
                                   .spacing(8)
                                   .center_y())
                      .padding(kit::Padding(4, 12))
                      .style([shadow, light] { return ui::hero_card_style(shadow, light); });
    return K::container(std::move(bar)).width(kit::FILL).center_x().padding(kit::Padding(0, 0, 8, 0)).test_id("nav");
}

// ---------------------------------------------------------------------------
// backend down

Element view_backend_down(const LauncherApp& app, bool light) {
    const bool shadow = app.settings.enableAnimations;
    const float pulse = app.settings.enableAnimations ? app.home_opacity : 0.0f;
    Element warning =
        K::container(kit::icon_glyph(GLYPH_WARNING, 40, error_red())).padding(18).style(ui::red_pill_tag_style);
    Element checking =
        K::container(K::row({kit::icon_glyph(GLYPH_REFRESH, 12, ui::accent_text_color()), kit::horizontal_space(8),
                             kit::text(tr(app, "backend_down_checking")).size(11).style(ui::secondary_text_color())})
                         .center_y())
            .padding(kit::Padding(6, 14))
            .style(ui::glass_panel_style);
    Element retry = K::button(K::row({kit::icon_glyph(GLYPH_REFRESH, 12, ui::on_accent_color()),
                                      kit::horizontal_space(8), kit::text(tr(app, "backend_down_retry")).size(13)})
                                  .center_y())
                        .padding(kit::Padding(10, 20))
                        .style(ui::primary_button_style)
                        .on_press(msg::CheckBackend{})
                        .test_id("backend:retry");
    Element discord = K::button(kit::text(tr(app, "backend_down_discord")).size(13))
                          .padding(kit::Padding(10, 16))
                          .style(ui::secondary_button_style)
                          .on_press(msg::OpenUrl{std::string(links::DISCORD_INVITE_URL)})
                          .test_id("backend:discord");
    Element quit = K::button(kit::text(tr(app, "backend_down_quit")).size(13))
                       .padding(kit::Padding(10, 16))
                       .style(ui::secondary_button_style)
                       .on_press(msg::CloseRequested{})
                       .test_id("backend:quit");
    Element card =
        K::container(
            K::column({warning, kit::vertical_space(18),
                       kit::text(tr(app, "backend_down_title")).size(24).style(ui::primary_text_color()),
                       kit::vertical_space(10),
                       K::container(kit::text(tr(app, "backend_down_desc"))
                                        .size(13)
                                        .text_align(kit::Align::Center)
                                        .style(ui::secondary_text_color()))
                           .width(460)
                           .center_x(),
                       kit::vertical_space(20), checking, kit::vertical_space(24),
                       K::row({retry, kit::horizontal_space(12), discord, kit::horizontal_space(12), quit}).center_y()})
                .center_x())
            .padding(32)
            .width(560)
            .center_x()
            .style([shadow, light] { return ui::raised_card_style(shadow, light); });
    Element centred = K::container(std::move(card)).width(kit::FILL).height(kit::FILL).center();
    return K::container(K::column({view_title_bar(app, light), std::move(centred)}))
        .width(kit::FILL)
        .height(kit::FILL)
        .style([pulse, light] { return ui::window_gradient_style(pulse, light); })
        .test_id("page:backend-down");
}

// ---------------------------------------------------------------------------
// page chain

// The home content may be taller than what is left of the window (a crash
// log, a small window): it scrolls instead of pushing the bars out.
Element scrolling_home(Element home) {
    return K::scrollable(K::container(std::move(home)).width(kit::FILL).center_x()).scrollbar_width(8);
}

// The default page: settings, the server browser, or the legacy home. The
// legacy home keeps its end in view: the crash card, last in it, opens with
// its actions above the bottom bar even where the page cannot hold it all
// (the launch card then gives up its top, which a scroll brings back).
Element content_element(const LauncherApp& app, bool light) {
    if (app.settings_open)
        return view_settings(app);
    if (app.servers_open)
        return view_servers(app);
    if (app.game_running)
        return scrolling_home(view_game_running_bar(app, false)).anchor_bottom();
    return scrolling_home(view_launch_panel(app, light)).anchor_bottom();
}

Element page_element(const LauncherApp& app, bool light) {
    if (app.privacy_modal_open || app.tos_modal_open)
        return view_policy_update_modal(app, light);
    if (app.report)
        return view_report_modal(app);
    if (app.skins_open)
        return view_skins(app);
    if (app.account_modal_open)
        return view_account_modal(app);
    if (restricted_screen_shown(app))
        return view_restricted(app);
    if (app.replaymod_info_open)
        return view_replaymod_info_modal(app, light);
    if (app.settings_open)
        return view_settings(app);
    if (app.force_close_open)
        return view_force_close_modal(app, light);
    if (app.beta_warning_open)
        return view_beta_warning_modal(app, light);
    if (app.login_modal_open)
        return view_login_method_modal(app, light);
    if (app.device_code)
        return view_device_code_panel(app, light);
    if (app.social_open)
        return view_social(app);
    return content_element(app, light);
}

// Centred in what the bars leave: filling the height puts the page last in
// line, so the bars keep their room and fixed-size cards shrink instead.
Element page_area(Element page) {
    return K::container(std::move(page)).width(kit::FILL).height(kit::FILL).center();
}

// ---------------------------------------------------------------------------
// layouts

float pulse_value(const LauncherApp& app) {
    const bool page_over_home = app.settings_open || app.skins_open || app.force_close_open || app.servers_open ||
                                app.account_modal_open || app.social_open || app.beta_warning_open ||
                                app.report.has_value();
    return app.settings.enableAnimations && !page_over_home ? app.home_opacity : 0.0f;
}

bool modern_shows_page(const LauncherApp& app) {
    if (app.settings_open || app.skins_open)
        return true;
    if (app.force_close_open || app.servers_open || app.account_modal_open || app.social_open ||
        app.beta_warning_open || app.privacy_modal_open || app.tos_modal_open || app.replaymod_info_open ||
        app.login_modal_open || app.report || app.device_code)
        return true;
    return restricted_screen_shown(app);
}

// The home with the crash card needs the most room of any page: PLAY above
// the card's log and actions. The banners then keep less.
bool home_with_crash_card(const LauncherApp& app) {
    return app.crash_modal_open && !modern_shows_page(app);
}

Element legacy_layout(const LauncherApp& app, bool light) {
    const bool tight = home_with_crash_card(app);
    std::vector<Element> column{view_title_bar(app, light), view_update_banner(app, tight)};
    if (auto notices = view_file_notices(app, light, tight))
        column.push_back(std::move(*notices));
    if (auto alerts = view_alerts(app, tight))
        column.push_back(std::move(*alerts));
    column.push_back(page_area(page_element(app, light)));
    column.push_back(view_legacy_nav(app, light));
    return K::column(std::move(column)).width(kit::FILL).height(kit::FILL);
}

// Under a crash card the modern home keeps its end in view, as the legacy
// one always does: the card opens with its actions above the window's edge
// (the launch card gives up its top when the banners leave too little room).
// A scroll area of its own for each report: what was scrolled for an
// earlier card does not hide the next one's actions.
Element modern_home_area(const LauncherApp& app, bool light) {
    Element home = scrolling_home(view_modern_home(app, light, title_logo(light)));
    if (!app.crash_modal_open)
        return home;
    return home.anchor_bottom().key(fmt::format("home-crash-{}", app.crash_id));
}

Element modern_layout(const LauncherApp& app, bool light) {
    Element content = modern_shows_page(app) ? page_element(app, light) : modern_home_area(app, light);
    Element drag_bar = K::mouse_area(K::container(K::row({kit::horizontal_space(), close_button(app)}).center_y())
                                         .width(kit::FILL)
                                         .padding(kit::Padding(8, 10, 4, 16))
                                         .style(ui::transparent_style))
                           .on_press(msg::DragWindow{})
                           .test_id("drag-bar");
    // The modern page is taller (no bottom bar): the update's sentence keeps
    // its lines there.
    std::vector<Element> column{std::move(drag_bar), view_update_banner(app, false)};
    if (auto notices = view_file_notices(app, light, home_with_crash_card(app)))
        column.push_back(std::move(*notices));
    if (auto alerts = view_alerts(app, home_with_crash_card(app)))
        column.push_back(std::move(*alerts));
    column.push_back(K::container(page_area(std::move(content))).padding(kit::Padding(4, 16, 12, 16)));
    return K::row({view_sidebar(app, light, app.settings.modernSidebarCollapsed),
                   K::column(std::move(column)).width(kit::FILL).height(kit::FILL)})
        .width(kit::FILL)
        .height(kit::FILL);
}

}  // namespace

Element view_root(const LauncherApp& app) {
    if (app.hidden_to_tray)
        return K::container(kit::space(0, 0)).test_id("hidden");
    const bool light = app_light_theme(app);
    if (app.backend_status == BackendStatus::Offline)
        return view_backend_down(app, light);
    const float pulse = pulse_value(app);
    Element layout = app.settings.legacyUi ? legacy_layout(app, light) : modern_layout(app, light);
    return K::container(std::move(layout))
        .width(kit::FILL)
        .height(kit::FILL)
        .style([pulse, light] { return ui::window_gradient_style(pulse, light); })
        .test_id(app.settings.legacyUi ? "layout:legacy" : "layout:modern");
}

}  // namespace kestrune::views
