// The modern layout's navigation column: the logo, one entry per page and
// the account card, expanded (icons and labels) or collapsed (icons only).
#include "ui/kit/helpers.hpp"
#include "ui/style/styles.hpp"
#include "ui/views/main_road.hpp"
#include "ui/views/pages.hpp"

namespace kestrune::views {

namespace {

using K = ui::kit::Kit<AppMessage>;
namespace kit = ui::kit;

// Builds the navigation column from a read-only LauncherApp in one of two forms that view_sidebar
// chooses between. Both forms take their page buttons from entries(), which decides the active
// entry and the message each sends, and tint icons through invert_on. Each form ends with a drag
// filler and an account control that sends ToggleAccountManager. The collapsed form is a 54-px
// column of 38-px icon squares with the logo as the collapse toggle; the expanded form is 190 px
// wide, with labels, a header holding a separate collapse button, and an account card showing the
// name and status.
constexpr ui::Color ONLINE_GREEN = ui::rgb(0.35f, 0.85f, 0.45f);
// Longest account name card_name shows whole; longer names are cut to one character fewer plus an
// ellipsis.
constexpr std::size_t CARD_NAME_CHARS = 13;

// A white icon is inverted on the light theme's column, and on the active
// entry's accent where its labels are dark.
bool invert_on(bool active, bool light) {
    return active ? ui::dark_ink_on_accent() : light;
}

// Home is active only when no page, modal or panel flag is set (a present report or device_code
// counts as set) and no restricted screen is shown.
bool home_active(const LauncherApp& app) {
    const bool other_open = app.settings_open || app.social_open || app.force_close_open || app.account_modal_open ||
                            app.skins_open || app.servers_open || app.report || app.privacy_modal_open ||
                            app.tos_modal_open || app.beta_warning_open || app.login_modal_open || app.device_code;
    return !other_open && !restricted_screen_shown(app);
}

// An empty press makes a button with no action; only home uses that.
struct Entry {
    const char* id;
    ui::EmbeddedImage icon;
    const char* label_key;
    bool active;
    std::optional<AppMessage> press;
};

// In order: home (no press action while it is the page shown), servers,
// social, skins, settings.
std::vector<Entry> entries(const LauncherApp& app) {
    // Computed once so the home entry's highlight and its missing press action always agree.
    const bool home = home_active(app);
    return {
        {"nav:home", ui::ICON_HOME, "nav_play", home, home ? std::nullopt : std::optional<AppMessage>(msg::GoHome{})},
        {"nav:servers", ui::ICON_SERVERS, "nav_servers", app.servers_open, msg::ToggleServers{}},
        {"nav:social", ui::ICON_FRIENDS, "nav_social", app.social_open, msg::OpenSocial{}},
        {"nav:skins", ui::ICON_ACCOUNT, "nav_skins", app.skins_open, msg::OpenSkins{}},
        {"nav:settings", ui::ICON_SETTINGS, "nav_settings", app.settings_open, msg::OpenSettings{}},
    };
}

// Fills the height left between the page buttons and the account control, which pushes the account
// control to the bottom; pressing the space sends DragWindow.
Element drag_filler() {
    return K::mouse_area(kit::space(kit::FILL, kit::FILL)).on_press(msg::DragWindow{}).test_id("sidebar:drag");
}

Element logo(bool light) {
    return kit::image_sized(title_logo(light), 22);
}

// The account's name, cut to 12 characters and an ellipsis past 13.
std::string card_name(const std::string& name) {
    // take_chars result is compared by size with the whole name. A 13-character name comes back
    // unchanged; a 14-character "abcdefghijklmn" becomes "abcdefghijkl…", 13 characters with the
    // ellipsis.
    if (kit::take_chars(name, CARD_NAME_CHARS).size() == name.size())
        return name;
    return kit::take_chars(name, CARD_NAME_CHARS - 1) + "\u2026";
}

Element collapsed(const LauncherApp& app, bool light) {
    const bool glow = app.settings.enableAnimations;
    // Every square is a 38×38 button with its content centred, styled by whether its entry is
    // active and whether animations are on.
    auto square = [&](Element content, bool active, std::string id) {
        return K::button(K::container(std::move(content)).width(kit::FILL).height(kit::FILL).center())
            .width(38)
            .height(38)
            .padding(0)
            .style([active, glow, light](ui::ButtonStatus s) { return ui::nav_entry_style(s, active, glow, light); })
            .test_id(std::move(id));
    };
    // The logo square toggles collapse and carries the same "sidebar:toggle" test id as the
    // expanded form's collapse button.
    std::vector<Element> column{
        K::button(K::container(logo(light)).width(kit::FILL).height(kit::FILL).center())
            .width(38)
            .height(38)
            .padding(0)
            .style([glow, light](ui::ButtonStatus s) { return ui::nav_button_style(s, glow, light); })
            .on_press(msg::ToggleSidebarCollapsed{})
            .test_id("sidebar:toggle")};
    // Iterating by reference lets each entry's press be moved into its button; the temporary
    // vector lives for the whole loop.
    for (auto& e : entries(app)) {
        Element icon = kit::icon_image(e.icon, 16, invert_on(e.active, light));
        // Only the social entry can carry a badge, and only when unread_badge returns one.
        if (std::string_view(e.id) == "nav:social")
            if (auto badge = unread_badge(app))
                icon = K::row({std::move(icon), std::move(*badge)}).center_y();
        column.push_back(square(std::move(icon), e.active, e.id).on_press_maybe(std::move(e.press)));
    }
    column.push_back(drag_filler());
    const auto& account = app.current_account;
    // With no account, avatar_or_icon gets no avatar; the square is active while the account panel
    // is open.
    column.push_back(square(avatar_or_icon(account ? account->avatar : std::nullopt, 20, 16,
                                           invert_on(app.account_modal_open, light)),
                            app.account_modal_open, "nav:account")
                         .on_press(msg::ToggleAccountManager{}));
    return K::container(K::column(std::move(column))
                            .spacing(6)
                            .center_x()
                            .width(54)
                            .height(kit::FILL)
                            .padding(kit::Padding(8, 6, 10, 6)))
        .height(kit::FILL)
        .style([light] { return ui::sidebar_panel_style(light); })
        .test_id("sidebar");
}

Element collapse_button(bool light) {
    // Slate bar colours: a darker one on the light theme, a paler one on the dark theme.
    const ui::Color bar_colour = light ? ui::rgb8(100, 116, 139) : ui::rgb8(203, 213, 225);
    auto bar = [&] {
        return K::container(kit::space(14, 2)).style([bar_colour] { return ui::colour_bar_style(bar_colour); });
    };
    // Three thin bars stacked 2.5 px apart form the collapse icon.
    return K::button(
               K::container(K::column({bar(), bar(), bar()}).spacing(2.5f)).width(kit::FILL).height(kit::FILL).center())
        .width(28)
        .height(28)
        .padding(0)
        .style([light](ui::ButtonStatus s) { return ui::sidebar_icon_button_style(s, light); })
        .on_press(msg::ToggleSidebarCollapsed{})
        .test_id("sidebar:toggle");
}

Element account_card(const LauncherApp& app, bool light) {
    const bool active = app.account_modal_open;
    Element picture = kit::icon_image(ui::ICON_ACCOUNT, 18, invert_on(active, light));
    // On the open account panel's accent the lines take the accent's label ink.
    const ui::TextStyle name_style = active ? ui::fixed_text_color(ui::on_accent_color()) : ui::primary_text_color();
    std::vector<Element> lines;
    // The signed-out card shows two fixed lines; its second line uses the muted colour on light
    // and the secondary colour on dark, and the name style while the panel is open.
    if (!app.current_account) {
        lines.push_back(kit::text("Not Signed In").size(12).style(name_style));
        lines.push_back(kit::text("Click to log in")
                            .size(10)
                            .style(active  ? name_style
                                   : light ? ui::muted_text_color()
                                           : ui::secondary_text_color()));
    } else {
        // A signed-in account swaps the placeholder icon for its avatar, with 18 px as the icon
        // size.
        picture = avatar_or_icon(app.current_account->avatar, 24, 18, invert_on(active, light));
        lines.push_back(kit::text(card_name(app.current_account->name))
                            .size(12)
                            .ellipsis()
                            .style(name_style)
                            .test_id("account-card:name"));
        // A pale green made for the dark panel: a darker shade on the light
        // one, and the label ink on the accent of the open account panel's
        // card (the green is 2:1 on it).
        const ui::Color online = active  ? ui::on_accent_color()
                                 : light ? ui::shade_for_light(ONLINE_GREEN)
                                         : ONLINE_GREEN;
        lines.push_back(kit::text("Online").size(10).color(online));
    }
    return K::button(K::row({std::move(picture), kit::horizontal_space(8), K::column(std::move(lines))}).center_y())
        .width(kit::FILL)
        .padding(kit::Padding(6, 8))
        .style([active, light](ui::ButtonStatus s) { return ui::tab_entry_style(s, active, light); })
        .on_press(msg::ToggleAccountManager{})
        .test_id("nav:account");
}

Element expanded(const LauncherApp& app, bool light) {
    Element header = K::mouse_area(K::row({logo(light), kit::horizontal_space(8),
                                           kit::text("Kestrune").size(15).style(ui::primary_text_color()),
                                           kit::horizontal_space(), collapse_button(light)})
                                       .center_y()
                                       .padding(kit::Padding(6, 4, 12, 4)))
                         .on_press(msg::DragWindow{});
    std::vector<Element> column{std::move(header)};
    for (auto& e : entries(app)) {
        std::vector<Element> row{kit::icon_image(e.icon, 16, invert_on(e.active, light)), kit::horizontal_space(10),
                                 kit::text(tr(app, e.label_key)).size(13).line_height(1.3f)};
        // A flexible space pushes the badge to the row's right edge.
        if (std::string_view(e.id) == "nav:social")
            if (auto badge = unread_badge(app)) {
                row.push_back(kit::horizontal_space());
                row.push_back(std::move(*badge));
            }
        // Copied before the loop body moves e.press, so the style lambda captures a plain bool.
        const bool active = e.active;
        column.push_back(
            K::button(K::row(std::move(row)).center_y().width(kit::FILL))
                .width(kit::FILL)
                .padding(kit::Padding(8, 10))
                .style([active, light](ui::ButtonStatus s) { return ui::tab_entry_style(s, active, light); })
                .test_id(e.id)
                .on_press_maybe(std::move(e.press)));
    }
    // The filler sits between the last page button and the account card, keeping the card at the
    // bottom.
    column.push_back(drag_filler());
    column.push_back(account_card(app, light));
    return K::container(K::column(std::move(column))
                            .spacing(2)
                            .width(190)
                            .height(kit::FILL)
                            .padding(kit::Padding(8, 10, 10, 10)))
        .height(kit::FILL)
        .style([light] { return ui::sidebar_panel_style(light); })
        .test_id("sidebar");
}

}  // namespace

// collapsed_form picks the 54-px icon column, otherwise the 190-px labelled column.
Element view_sidebar(const LauncherApp& app, bool light, bool collapsed_form) {
    return collapsed_form ? collapsed(app, light) : expanded(app, light);
}

}  // namespace kestrune::views
