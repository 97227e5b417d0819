// The staff alerts under the title or drag bar, and the modal that confirms
// killing the running game.
#include "ui/app/app_styles.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/style/styles.hpp"
#include "ui/views/main_road.hpp"

namespace kestrune::views {

namespace {

using K = ui::kit::Kit<AppMessage>;
namespace kit = ui::kit;

// However long a staff alert, its banner keeps a few lines, and the stack
// of banners a part of the window: the page under it keeps its room.
constexpr int ALERT_LINES = 3;
constexpr float ALERTS_MAX_HEIGHT = 180;
constexpr float FORCE_CLOSE_COLUMN = 480;
constexpr float FORCE_CLOSE_PADDING = 24;

// Staff may dismiss any alert; the name must match exactly (no case folding,
// no trimming), as the server's own check does.
bool may_dismiss(const LauncherApp& app, const GlobalAlert& alert) {
    return alert.dismissible || (app.current_account && app.current_account->name == STAFF_NAME);
}

// The banner's pink tint is pale on the light theme: its white icons are
// inverted there, as on the light cards.
Element alert_banner(const LauncherApp& app, const GlobalAlert& alert, bool light) {
    std::vector<Element> row{kit::icon_image(ui::ICON_MEGAPHONE, 14, light), kit::horizontal_space(8),
                             kit::text(alert.content)
                                 .style(ui::primary_text_color())
                                 .max_lines(ALERT_LINES)
                                 .width(kit::FILL)
                                 .test_id("alert-text:" + alert.id)};
    if (may_dismiss(app, alert))
        row.push_back(K::button(kit::icon_image(ui::ICON_CLOSE, 10, light))
                          .padding(4)
                          .style(ui::text_link_style)
                          .on_press(msg::DismissAlertPressed{alert.id})
                          .test_id("alert-dismiss:" + alert.id));
    return K::container(K::row(std::move(row)).padding(kit::Padding(8, 12)).center_y())
        .width(kit::FILL)
        .style(ui::pink_panel_style)
        .test_id("alert:" + alert.id);
}

// The notice fills the column, and a container holding a filling child fills
// too: the card is held to the column's 480 and its padding, so the page area
// centres it instead of stretching it edge to edge.
Element force_close_card(const LauncherApp& app, bool light, Element header, Element notice, Element actions) {
    ui::ContainerStyle card = app_modal_card_style(app, light);
    return K::container(K::column({std::move(header), kit::vertical_space(14), std::move(notice),
                                   kit::vertical_space(20), std::move(actions)})
                            .spacing(4)
                            .max_width(FORCE_CLOSE_COLUMN))
        .max_width(FORCE_CLOSE_COLUMN + 2 * FORCE_CLOSE_PADDING)
        .padding(FORCE_CLOSE_PADDING)
        .style([card] { return card; })
        .test_id("modal:force-close");
}

}  // namespace

std::optional<Element> view_alerts(const LauncherApp& app) {
    if (app.alerts.empty())
        return std::nullopt;
    std::vector<Element> banners;
    banners.reserve(app.alerts.size());
    const bool light = app_light_theme(app);
    for (const auto& alert : app.alerts)
        banners.push_back(alert_banner(app, alert, light));
    return K::scrollable(K::column(std::move(banners))
                             .spacing(6)
                             .width(kit::FILL)
                             .padding(kit::Padding(4, 16, 4, 16))
                             .test_id("alerts"))
        .width(kit::FILL)
        .max_height(ALERTS_MAX_HEIGHT)
        .key("alerts-scroll");
}

Element view_force_close_modal(const LauncherApp& app, bool light) {
    Element header = K::row({kit::icon_image(ui::ICON_MEGAPHONE, 28, light), kit::horizontal_space(10),
                             kit::text(tr(app, "force_close_title")).size(20).bold().style(ui::primary_text_color())})
                         .center_y();
    Element notice = K::container(kit::text(tr(app, "force_close_disclaimer")).size(13).style(ui::primary_text_color()))
                         .width(kit::FILL)
                         .padding(14)
                         .style(ui::force_close_notice_style);
    // While the kill runs the card says so in place of its buttons.
    if (app.force_closing) {
        Element closing =
            K::row({kit::loading_spinner(app.settings.accentColor, app.animation_angle, 22), kit::horizontal_space(10),
                    kit::text(tr(app, "force_close_closing")).size(14).style(ui::primary_text_color())})
                .height(38)
                .center_y()
                .test_id("force-close:closing");
        return force_close_card(app, light, std::move(header), std::move(notice), std::move(closing));
    }
    Element buttons = K::row({K::button(kit::text(tr(app, "cancel")).size(14))
                                  .padding(kit::Padding(10, 20))
                                  .style(ui::secondary_button_style)
                                  .on_press(msg::CancelForceClose{})
                                  .test_id("force-close:cancel"),
                              kit::horizontal_space(12),
                              K::button(K::row({kit::icon_image(ui::ICON_CLOSE, 12, light), kit::horizontal_space(6),
                                                kit::text(tr(app, "confirm_force_close")).size(14)})
                                            .center_y())
                                  .padding(kit::Padding(10, 20))
                                  .style(ui::accent_text_button_style)
                                  .on_press(msg::ConfirmForceClose{})
                                  .test_id("force-close:confirm")})
                          .center_y();
    return force_close_card(app, light, std::move(header), std::move(notice), std::move(buttons));
}

}  // namespace kestrune::views
