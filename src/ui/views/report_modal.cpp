// The report dialog: who is reported, the reported message among the open
// chat's messages (25 on each side of it, or the whole loaded history), the
// reason, the feedback of a failed submission, cancel and submit.
//
// Index:
//   helpers          report_range, replace_each, which messages are marked
//   history panel    entries, the quoted message of an empty chat
//   view_report_modal
#include <fmt/format.h>

#include "ui/views/glyphs.hpp"
#include "ui/views/page_parts.hpp"
#include "ui/views/pages.hpp"

namespace kestrune::views {

// ---------------------------------------------------------------------------
// helpers

namespace {

// Messages shown on each side of the reported one, so the context view holds at most 51.
constexpr std::size_t CONTEXT = 25;

// Returns the first index that matches: by id when the report carries one, otherwise by exact
// content. A repeated text therefore resolves to its earliest message.
std::optional<std::size_t> report_target(const std::vector<ChatMessage>& messages, const ReportTarget& report) {
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const bool match =
            report.message_id.empty() ? messages[i].content == report.content : messages[i].id == report.message_id;
        if (match)
            return i;
    }
    return std::nullopt;
}

}  // namespace

// Works out which slice of the loaded messages the panel draws, and where the reported one lies
// within it.
ReportRange report_range(const std::vector<ChatMessage>& messages, const ReportTarget& report, bool full_view) {
    const std::size_t count = messages.size();
    ReportRange range;
    range.target = report_target(messages, report);
    // The full view shows everything, yet the target is still looked up so that its message is
    // marked.
    if (full_view) {
        range.end = count;
    } else if (range.target) {
        // Indices are unsigned: compare before subtracting.
        const std::size_t i = *range.target;
        // For index 100 in 110 messages: begin is 75 and end is min(126, 110) = 110. For index 10,
        // begin is 0.
        range.begin = i > CONTEXT ? i - CONTEXT : 0;
        range.end = std::min(i + CONTEXT + 1, count);
    } else {
        // When no reported message is found, the last 25 are shown, or all of them if there are
        // fewer. With 10 messages the range is [0, 10).
        range.begin = count > CONTEXT ? count - CONTEXT : 0;
        range.end = count;
    }
    return range;
}

std::string replace_each(std::string_view text, std::string_view placeholder, std::string_view value) {
    // An empty placeholder would be found at every position without pos advancing, so the text is
    // returned unchanged.
    if (placeholder.empty())
        return std::string(text);
    std::string out;
    std::size_t pos = 0;
    // Each search resumes after the inserted value, so the value is never scanned: "%d items" with
    // "%d" replaced by "%d%d" gives "%d%d items".
    for (std::size_t at = text.find(placeholder); at != std::string_view::npos; at = text.find(placeholder, pos)) {
        out.append(text.substr(pos, at - pos));
        out.append(value);
        pos = at + placeholder.size();
    }
    // Appends the tail after the last match, or the whole text when nothing matched.
    out.append(text.substr(pos));
    return out;
}

namespace {

// With a found target, exactly that index is marked. Otherwise every message with the report's id,
// or with its content and a sender other than "You", is marked, so several may be.
bool is_marked(const ChatMessage& m, std::size_t index, const ReportTarget& report, const ReportRange& range) {
    if (range.target)
        return index == *range.target;
    return (!report.message_id.empty() && m.id == report.message_id) ||
           (m.content == report.content && m.sender != "You");
}

// ---------------------------------------------------------------------------
// history panel

ui::Color strong_text(bool light) {
    // Near-black in the light theme and white in the dark, for the reported and quoted text.
    return light ? ui::rgb8(17, 24, 39) : ui::WHITE;
}

// A message as the panel quotes it: its bounded start, and what is left
// out said on a line under it, as in the conversation.
std::string quoted_text(const LauncherApp& app, const ChatMessage& message) {
    // Same bound and cut line as the conversation's bubble, so a huge message costs this panel no
    // more per frame.
    const ShownMessage part = shown_message(message);
    std::string out(part.shown);
    if (part.left_out > 0)
        out += "\n" + message_cut_text(app, part.left_out);
    return out;
}

std::string sender_label(const LauncherApp& app, const ChatMessage& m) {
    // Own messages carry the sender "You" and get the translated label. Other senders go through
    // display_name_for, which falls back to the uuid.
    return m.sender == "You" ? tr(app, "chat_you") : display_name_for(app, m.sender);
}

Element history_entry(const LauncherApp& app, const ChatMessage& m, bool marked, bool light, std::size_t index) {
    // Test ids use the index in chat_messages, not in the range, so they stay the same when the
    // view is toggled.
    const std::string id = std::to_string(index);
    // The marked entry gets a badge, an error-coloured sender and the danger panel. Unmarked
    // entries get a quieter row in the theme's colours.
    if (marked) {
        Element head = centred_row(
            {K::container(kit::text(tr(app, "report_badge")).size(9).bold().style(ui::error_text_color()))
                 .padding(kit::Padding(2, 5))
                 .style(ui::red_chip_style),
             hspace(6), kit::text(sender_label(app, m)).size(11).bold().ellipsis().style(ui::error_text_color())});
        return K::container(K::column({head, vspace(3),
                                       kit::text(quoted_text(app, m))
                                           .size(13)
                                           .family(kit::FontFamily::Emoji)
                                           .color(strong_text(light))
                                           .width(kit::FILL)}))
            .padding(kit::Padding(6, 10))
            .width(kit::FILL)
            .style(ui::danger_panel_style)
            .test_id("report-marked:" + id);
    }
    return K::container(K::column({kit::text(sender_label(app, m))
                                       .size(10)
                                       .bold()
                                       .ellipsis()
                                       .color(light ? ui::rgb8(75, 85, 99) : ui::rgb8(165, 180, 252)),
                                   vspace(2),
                                   kit::text(quoted_text(app, m))
                                       .size(12)
                                       .family(kit::FontFamily::Emoji)
                                       .color(light ? ui::rgb8(17, 24, 39) : ui::rgb8(243, 244, 246))
                                       .width(kit::FILL)}))
        .padding(kit::Padding(5, 10))
        .width(kit::FILL)
        .style([light] { return ui::subtle_row_style(light); })
        .test_id("report-entry:" + id);
}

Element history_panel(const LauncherApp& app, const ReportTarget& report, bool light) {
    const std::size_t count = app.chat_messages.size();
    const std::string count_text = std::to_string(count);
    const bool full = app.report_full_view;
    // The full-view title takes the count through tr_args. The toggle's text instead has its "%d"
    // replaced by the count through replace_each.
    const std::string title =
        full ? tr_args(app, "report_history_title", {count_text}) : tr(app, "report_context_title");
    const std::string toggle =
        full ? tr(app, "report_context_view") : replace_each(tr(app, "report_full_view"), "%d", count_text);

    Element header =
        centred_row({kit::text(title).size(11).bold().color(light ? ui::rgb8(55, 65, 81) : ui::rgb8(229, 231, 235)),
                     kit::horizontal_space(),
                     K::button(kit::text(toggle).size(10).text_align(kit::Align::Center))
                         .padding(kit::Padding(3, 8))
                         .style(ui::secondary_button_style)
                         .on_press(msg::ToggleReportContext{})
                         .test_id("report-toggle")});

    std::vector<Element> entries;
    // An empty chat gives no context, so the report's own name and content are quoted, bounded the
    // same way.
    if (app.chat_messages.empty()) {
        // Bounded as in the conversation: this line is laid out on every frame.
        const ShownMessage part = shown_message(report.content);
        std::string quoted = fmt::format("{}: \"{}\"", shortened_name(report.reported_name, NAME_IN_TEXT), part.shown);
        if (part.left_out > 0)
            quoted += "\n" + message_cut_text(app, part.left_out);
        entries.push_back(K::container(K::column({kit::text(std::move(quoted))
                                                      .size(13)
                                                      .family(kit::FontFamily::Emoji)
                                                      .color(strong_text(light))
                                                      .width(kit::FILL)})
                                           .padding(8))
                              .width(kit::FILL)
                              .style(ui::danger_panel_style)
                              .test_id("report-quoted"));
    } else {
        // full chooses between the whole history and the window around the target.
        const ReportRange range = report_range(app.chat_messages, report, full);
        for (std::size_t i = range.begin; i < range.end; ++i) {
            const ChatMessage& m = app.chat_messages[i];
            // is_marked reads the range's target, so the marking agrees with the window.
            entries.push_back(history_entry(app, m, is_marked(m, i, report, range), light, i));
        }
    }
    // Entries scroll inside a 180-high area, so a full history does not make the dialog taller.
    return K::container(K::column({header, vspace(6),
                                   K::scrollable(K::column(std::move(entries)).spacing(4).width(kit::FILL))
                                       .height(180)
                                       .width(kit::FILL)
                                       .key("report-history-scroll")}))
        .padding(10)
        .width(kit::FILL)
        .style([light] { return ui::report_panel_style(light); })
        .test_id("report-history");
}

}  // namespace

// ---------------------------------------------------------------------------
// view_report_modal

Element view_report_modal(const LauncherApp& app) {
    const bool light = app_light_theme(app);
    // Without a report, an empty target is used: its empty message_id makes matching fall back to
    // content.
    const ReportTarget report = app.report.value_or(ReportTarget{});

    std::vector<Element> items{
        centred_row({glyph(GLYPH_FLAG, 16, error_red()), hspace(8),
                     kit::text(tr(app, "report_message")).size(18).bold().color(strong_text(light))}),
        vspace(10),
        kit::text(
            replace_each(tr(app, "report_message_desc"), "%s", shortened_name(report.reported_name, NAME_IN_TEXT)))
            .size(12)
            .style(secondary_or_muted(light))
            .test_id("report-description"),
        vspace(8),
        history_panel(app, report, light),
        vspace(10),
        K::text_input(tr(app, "report_reason_placeholder"), app.report_reason_input)
            .on_input(input::report_reason)
            .padding(10)
            .style([light](ui::TextInputStatus status) { return ui::report_input_style(status, light); })
            .key("report-reason")
            .test_id("report-reason"),
    };
    // The feedback line is added only while report_feedback holds a value.
    if (app.report_feedback) {
        items.push_back(vspace(10));
        items.push_back(
            K::container(
                kit::text(*app.report_feedback).size(12).style(ui::hue_text_color(ui::rgb(0.95f, 0.35f, 0.35f))))
                .padding(kit::Padding(8, 12))
                .width(kit::FILL)
                .style([] { return ui::result_notice_style(false); })
                .test_id("report-feedback"));
    }
    items.push_back(vspace(14));
    // While a submission runs, the label is "..." and no press handler is set, so the button
    // cannot send a second SubmitReport.
    Element submit = K::button(kit::text(app.report_submitting ? std::string("...") : tr(app, "report_submit"))
                                   .size(13)
                                   .text_align(kit::Align::Center))
                         .padding(kit::Padding(8, 18))
                         .style(ui::danger_button_style)
                         .test_id("report-submit");
    if (!app.report_submitting)
        submit.on_press(msg::SubmitReport{});
    // The flexible space pushes cancel and submit to the right end of the row.
    items.push_back(centred_row({kit::horizontal_space(),
                                 K::button(kit::text(tr(app, "report_cancel")).size(13).text_align(kit::Align::Center))
                                     .padding(kit::Padding(8, 16))
                                     .style(ui::secondary_button_style)
                                     .on_press(msg::CloseReport{})
                                     .test_id("report-cancel"),
                                 hspace(12), submit}));

    // The dialog is 560 wide, and its style follows the theme through the captured flag.
    return K::container(K::column(std::move(items)).width(kit::FILL))
        .width(560)
        .padding(20)
        .style([light] { return ui::report_dialog_style(light); })
        .test_id("modal:report");
}

}  // namespace kestrune::views
