// The staff alerts under the title or drag bar, and the modal that confirms
// killing the running game.
#include "ui/app/app_styles.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/style/styles.hpp"
#include "ui/views/main_road.hpp"
#include "ui/views/pages.hpp"

namespace kestrune::views {

namespace {

using K = ui::kit::Kit<AppMessage>;
namespace kit = ui::kit;

// However long a staff alert, its banner keeps a few lines, and the stack
// of banners a part of the window: the page under it keeps its room. An
// alert opened to be read takes the stack's place, its text in a scroll
// area of its own.
constexpr int ALERT_LINES = 3;
constexpr float ALERTS_MAX_HEIGHT = 180;
constexpr float BANNER_ESTIMATE = 40;
constexpr float READER_TEXT_MAX_HEIGHT = 200;
constexpr float ALERTS_SCROLLBAR = 8;
// Over the crash card PLAY and the card's actions come first: a banner is
// one line, the stack one banner high (the next one lies wholly under it,
// the count says it is there, and the bar scrolls to it), and an opened
// alert a line or two at a time beside its buttons.
constexpr float BANNER_PADDING = 8, TIGHT_BANNER_PADDING = 6;
constexpr float STACK_INSET = 4;
constexpr float TIGHT_BANNER_HEIGHT = 2 * TIGHT_BANNER_PADDING + kit::DEFAULT_TEXT_SIZE * kit::DEFAULT_LINE_HEIGHT;
constexpr float TIGHT_ALERTS_MAX_HEIGHT = 2 * STACK_INSET + TIGHT_BANNER_HEIGHT + 0.5f;
constexpr int TIGHT_READER_LINES = 2;
constexpr float TIGHT_READER_TEXT_MAX_HEIGHT =
    TIGHT_READER_LINES * kit::DEFAULT_TEXT_SIZE * kit::DEFAULT_LINE_HEIGHT + 0.5f;
constexpr float FORCE_CLOSE_COLUMN = 480;
constexpr float FORCE_CLOSE_PADDING = 24;
// The banner's height depends on its first lines only: this much of the
// content names them, so a frame hashes a few KiB per alert, not all it keeps.
constexpr std::size_t BANNER_ID_BYTES = 2048;

// Staff may dismiss any alert; the name must match exactly (no case folding,
// no trimming), as the server's own check does.
bool may_dismiss(const LauncherApp& app, const GlobalAlert& alert) {
    return alert.dismissible || (app.current_account && app.current_account->name == STAFF_NAME);
}

Element dismiss_button(const GlobalAlert& alert, bool light) {
    return K::button(kit::icon_image(ui::ICON_CLOSE, 10, light))
        .padding(4)
        .style(ui::text_link_style)
        .on_press(msg::DismissAlertPressed{alert.id})
        .test_id("alert-dismiss:" + alert.id);
}

// The pink tint is pale on the light theme: its white icons are inverted
// there, as on the light cards.
Element pink_panel(Element content, std::string id) {
    return K::container(std::move(content)).width(kit::FILL).style(ui::pink_panel_style).test_id(std::move(id));
}

// Where the alert stands among those kept, "2 of 5", once there are two,
// and how many the cap turned away, "· 8 more not shown": beside every
// banner, so the stack says it holds more wherever it is scrolled.
std::string alert_count(const LauncherApp& app, std::size_t index) {
    const std::size_t kept = app.alerts.size(), dropped = app.alerts_dropped;
    if (kept < 2 && dropped == 0)
        return {};
    std::string count = tr_args(app, "alert_position", {std::to_string(index + 1), std::to_string(kept)});
    if (dropped == 1)
        count += " · " + tr(app, "alert_one_dropped");
    else if (dropped > 1)
        count += " · " + tr_args(app, "alerts_dropped", {std::to_string(dropped)});
    return count;
}

Element alert_banner(const LauncherApp& app, std::size_t index, bool light, bool tight) {
    const GlobalAlert& alert = app.alerts[index];
    std::vector<Element> row{kit::icon_image(ui::ICON_MEGAPHONE, 14, light), kit::horizontal_space(8),
                             kit::text(alert.content)
                                 .style(ui::primary_text_color())
                                 .max_lines(tight ? 1 : ALERT_LINES)
                                 .width(kit::FILL)
                                 .test_id("alert-text:" + alert.id),
                             kit::horizontal_space(8)};
    if (std::string count = alert_count(app, index); !count.empty()) {
        row.push_back(kit::text(std::move(count))
                          .size(13)
                          .no_wrap()
                          .style(ui::primary_text_color())
                          .test_id("alert-count:" + alert.id));
        row.push_back(kit::horizontal_space(10));
    }
    row.push_back(K::button(kit::text(tr(app, "alert_read")).size(13).no_wrap())
                      .padding(kit::Padding(2, 8))
                      .style(ui::light_button_style)
                      .on_press(msg::OpenAlert{alert.id})
                      .test_id("alert-open:" + alert.id));
    if (may_dismiss(app, alert))
        row.push_back(dismiss_button(alert, light));
    const float padding = tight ? TIGHT_BANNER_PADDING : BANNER_PADDING;
    return pink_panel(K::row(std::move(row)).padding(kit::Padding(padding, 12)).center_y(), "alert:" + alert.id);
}

std::uint64_t banner_id(const LauncherApp& app, std::size_t index, bool tight) {
    const GlobalAlert& alert = app.alerts[index];
    const std::string_view head = std::string_view(alert.content).substr(0, BANNER_ID_BYTES);
    std::uint64_t id = mix_item_id(mix_item_id(may_dismiss(app, alert) ? 1 : 2, alert.id), head);
    id = mix_item_id(id, alert_count(app, index));
    return mix_item_id(id, std::to_string(alert.content.size()) + (tight ? "t" : "w"));
}

// The opened alert: all the content kept, and a line for what was left out
// when it came. Over the crash card its buttons stand beside the text, which
// shows a line or two at a time.
Element alert_reader(const LauncherApp& app, const GlobalAlert& alert, bool light, bool tight) {
    Element close = K::button(kit::text(tr(app, "close")).size(13).no_wrap())
                        .padding(kit::Padding(4, 12))
                        .style(ui::light_button_style)
                        .on_press(msg::CloseAlert{})
                        .test_id("alert-reader:close");
    Element text =
        K::scrollable(
            K::container(
                kit::text(alert.content).style(ui::primary_text_color()).width(kit::FILL).test_id("alert-reader:text"))
                .width(kit::FILL)
                .padding(kit::Padding(0, 10, 0, 0)))
            .width(kit::FILL)
            .max_height(tight ? TIGHT_READER_TEXT_MAX_HEIGHT : READER_TEXT_MAX_HEIGHT)
            .scrollbar_width(ALERTS_SCROLLBAR)
            .key("alert-reader-scroll:" + alert.id);
    std::optional<Element> left_out;
    if (auto cut = app.alert_bytes_left_out.find(alert.id); cut != app.alert_bytes_left_out.end())
        left_out = kit::text(message_cut_text(app, cut->second))
                       .size(13)
                       .style(ui::primary_text_color())
                       .test_id("alert-reader:left-out");
    if (tight) {
        std::vector<Element> row{kit::icon_image(ui::ICON_MEGAPHONE, 14, light), kit::horizontal_space(8),
                                 std::move(text), kit::horizontal_space(8)};
        if (left_out) {
            row.push_back(left_out->max_width(220).max_lines(2));
            row.push_back(kit::horizontal_space(8));
        }
        if (may_dismiss(app, alert)) {
            row.push_back(dismiss_button(alert, light));
            row.push_back(kit::horizontal_space(8));
        }
        row.push_back(std::move(close));
        return pink_panel(K::row(std::move(row)).padding(kit::Padding(6, 12)).center_y(), "alert-reader:" + alert.id);
    }
    std::vector<Element> header{kit::icon_image(ui::ICON_MEGAPHONE, 14, light), kit::horizontal_space(8),
                                kit::text(tr(app, "alert_title")).bold().style(ui::primary_text_color()),
                                kit::horizontal_space()};
    if (may_dismiss(app, alert)) {
        header.push_back(dismiss_button(alert, light));
        header.push_back(kit::horizontal_space(8));
    }
    header.push_back(std::move(close));
    std::vector<Element> column{K::row(std::move(header)).center_y(), std::move(text)};
    // Under the scroll area, in view wherever the text is scrolled to.
    if (left_out)
        column.push_back(std::move(*left_out));
    return pink_panel(K::column(std::move(column)).spacing(8).padding(kit::Padding(8, 12)), "alert-reader:" + alert.id);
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

std::optional<Element> view_alerts(const LauncherApp& app, bool tight) {
    if (app.alerts.empty())
        return std::nullopt;
    const bool light = app_light_theme(app);
    const kit::Padding inset(STACK_INSET, 16, STACK_INSET, 16);
    if (app.open_alert)
        if (const GlobalAlert* open = find_alert(app, *app.open_alert))
            return K::container(alert_reader(app, *open, light, tight)).width(kit::FILL).padding(inset);
    // Only the banners in view are built and laid out: the stack is a few
    // banners high whatever the list holds.
    return K::list(
               app.alerts.size(), [&app, light, tight](std::size_t i) { return alert_banner(app, i, light, tight); },
               [&app, tight](std::size_t i) { return banner_id(app, i, tight); })
        .spacing(6)
        .padding(inset)
        .item_estimate(tight ? TIGHT_BANNER_HEIGHT : BANNER_ESTIMATE)
        .width(kit::FILL)
        .max_height(tight ? TIGHT_ALERTS_MAX_HEIGHT : ALERTS_MAX_HEIGHT)
        .scrollbar_width(ALERTS_SCROLLBAR)
        .key("alerts-scroll")
        .test_id("alerts");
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
