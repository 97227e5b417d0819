// The crash card on the home page: the game's log in a scrollable box and
// the actions around it (upload to the paste service, then open or copy the
// link; copy the log; close). The log and the link are the game's and the
// service's texts, drawn as received.
#include <chrono>

#include "strings/utf8.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/views/glyphs.hpp"
#include "ui/views/modals.hpp"
#include "ui/views/page_time.hpp"

namespace kestrune::views {

namespace {

using K = ui::kit::Kit<AppMessage>;
namespace kit = ui::kit;

ui::Color grey(bool light) {
    return light ? ui::rgb8(107, 114, 128) : ui::rgb8(156, 163, 175);
}

// A button of a glyph and a label at 11 px. The glyph is white; on the light
// theme's faint buttons (not on the accent) it takes the label's dark colour.
Element glyph_button(char32_t glyph, std::string label, ui::Color glyph_color, float glyph_size = 11) {
    return K::button(K::row({kit::icon_glyph(glyph, glyph_size, glyph_color), kit::horizontal_space(6),
                             kit::text(std::move(label)).size(11)})
                         .center_y());
}

// Which game the report speaks of (when it started) and how many more wait:
// with two reports about, a card is never read as the other game's.
std::string whose_line(const LauncherApp& app) {
    std::string line;
    if (app.crash_started)
        line = tr_args(app, "crash_game_started",
                       {local_clock_text(Instant(std::chrono::seconds(*app.crash_started)), true)});
    if (const std::size_t waiting = app.waiting_crashes.size(); waiting > 0) {
        if (!line.empty())
            line += " \u00b7 ";
        line += waiting == 1 ? tr(app, "crash_one_more_waiting")
                             : tr_args(app, "crash_more_waiting", {std::to_string(waiting)});
    }
    return line;
}

Element header(const LauncherApp& app, bool light) {
    std::vector<Element> titles{
        kit::text(tr(app, "crash_modal_title")).size(15).color(light ? ui::rgb8(185, 28, 28) : ui::rgb8(254, 202, 202)),
        kit::vertical_space(2),
        kit::text(tr(app, "crash_modal_subtitle")).size(11).color(grey(light)),
    };
    if (std::string whose = whose_line(app); !whose.empty()) {
        titles.push_back(kit::vertical_space(2));
        titles.push_back(kit::text(std::move(whose)).size(11).color(grey(light)).test_id("crash:whose"));
    }
    return K::row({
                      kit::icon_glyph(GLYPH_WARNING, 18, error_red()),
                      kit::horizontal_space(10),
                      K::column(std::move(titles)),
                      kit::horizontal_space(),
                      K::button(K::row({
                                           kit::icon_glyph(GLYPH_XMARK, 12, grey(light)),
                                           kit::horizontal_space(5),
                                           kit::text(tr(app, "crash_close")).size(11),
                                       })
                                    .center_y())
                          .padding(kit::Padding(4, 10))
                          .style([light](ui::ButtonStatus s) { return ui::crash_close_button_style(s, light); })
                          .on_press(msg::CloseCrashModal{})
                          .test_id("crash:close-top"),
                  })
        .center_y()
        .width(kit::FILL);
}

Element log_box(const LauncherApp& app, bool light) {
    // A log of blanks alone says nothing: the fixed text says so instead.
    const bool blank = trim_unicode_white_space(app.crash_log).empty();
    Element log = K::container(kit::text(blank ? std::string("No crash log content available.") : app.crash_log)
                                   .mono()
                                   .size(11)
                                   .color(light ? ui::rgb8(31, 41, 55) : ui::rgb8(220, 225, 235))
                                   .test_id("crash:log"))
                      .padding(10)
                      .width(kit::FILL);
    return K::container(K::scrollable(std::move(log)).height(140).key("crash-log")).width(kit::FILL).style([light] {
        return ui::log_box_style(light);
    });
}

// Upload, then the link with its two buttons once there is one.
std::vector<Element> upload_part(const LauncherApp& app) {
    if (app.crash_link) {
        const std::string& link = *app.crash_link;
        return {
            kit::text(link).size(12).color(ui::accent_text_color()).test_id("crash:link"),
            kit::horizontal_space(8),
            K::button(kit::text(tr(app, "crash_open_link")).size(11))
                .padding(kit::Padding(5, 10))
                .style(ui::primary_button_style)
                .on_press(msg::OpenUrl{link})
                .test_id("crash:open-link"),
            kit::horizontal_space(6),
            K::button(kit::text(tr(app, "crash_copy_link")).size(11))
                .padding(kit::Padding(5, 10))
                .style(ui::secondary_button_style)
                .on_press(msg::CopyCrashLink{})
                .test_id("crash:copy-link"),
        };
    }
    Element upload =
        glyph_button(GLYPH_CLOUD_UPLOAD, tr(app, app.crash_uploading ? "crash_uploading" : "crash_upload_mclogs"),
                     ui::on_accent_color(), 12)
            .padding(kit::Padding(6, 12))
            .style(ui::primary_button_style)
            .test_id("crash:upload");
    // No press action while an upload runs: a second one cannot start.
    if (!app.crash_uploading)
        upload.on_press(msg::UploadCrashLog{});
    std::vector<Element> items{std::move(upload)};
    if (app.crash_upload_error) {
        items.push_back(kit::horizontal_space(8));
        items.push_back(
            kit::text(tr(app, "crash_upload_failed")).size(11).color(error_red()).test_id("crash:upload-failed"));
    }
    return items;
}

Element action_row(const LauncherApp& app, bool light) {
    const ui::Color glyph_color = light ? ui::primary_text_color().color.value_or(ui::WHITE) : ui::WHITE;
    std::vector<Element> items = upload_part(app);
    items.push_back(kit::horizontal_space());
    items.push_back(glyph_button(app.crash_logs_copied ? GLYPH_CHECK : GLYPH_COPY,
                                 tr(app, app.crash_logs_copied ? "crash_logs_copied" : "crash_copy_logs"), glyph_color)
                        .padding(kit::Padding(6, 12))
                        .style(ui::secondary_button_style)
                        .on_press(msg::CopyCrashLogs{})
                        .test_id("crash:copy-logs"));
    items.push_back(kit::horizontal_space(8));
    items.push_back(glyph_button(GLYPH_XMARK, tr(app, "crash_close"), glyph_color)
                        .padding(kit::Padding(6, 14))
                        .style(ui::secondary_button_style)
                        .on_press(msg::CloseCrashModal{})
                        .test_id("crash:close"));
    return K::row(std::move(items)).center_y().width(kit::FILL);
}

// A report that could not be kept on disk lives only in the window: the card
// says so before it is closed.
Element not_kept_line(const LauncherApp& app) {
    if (!app.crash_not_kept)
        return kit::vertical_space(0);
    return K::column({kit::text(tr_args(app, "crash_not_kept", {*app.crash_not_kept}))
                          .size(11)
                          .color(error_red())
                          .max_lines(2)
                          .width(kit::FILL)
                          .test_id("crash:not-kept"),
                      kit::vertical_space(8)})
        .width(kit::FILL);
}

// Why pressing Open showed nothing; the link above stays to be copied.
Element open_failure(const LauncherApp& app) {
    if (!app.crash_link || !app.crash_open_error)
        return kit::vertical_space(0);
    return K::column({kit::vertical_space(8),
                      kit::text(*app.crash_open_error).size(11).color(error_red()).test_id("crash:open-failed")})
        .width(kit::FILL);
}

}  // namespace

Element view_crash_modal(const LauncherApp& app, bool light) {
    return K::container(K::column({
                                      header(app, light),
                                      kit::vertical_space(10),
                                      not_kept_line(app),
                                      log_box(app, light),
                                      kit::vertical_space(10),
                                      action_row(app, light),
                                      open_failure(app),
                                  })
                            .width(kit::FILL))
        .padding(16)
        .width(kit::FILL)
        .style([light] { return ui::danger_card_style(light); })
        .test_id("modal:crash");
}

}  // namespace kestrune::views
