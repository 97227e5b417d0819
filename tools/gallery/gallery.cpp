// Renders the toolkit's widgets and a sample screen to PNG files, for
// looking at them:  gallery <output-dir>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <fmt/format.h>

#include "sample_view.hpp"
#include "strings/unicode_case.hpp"
#include "tool_args.hpp"
#include "ui/kit/assets.hpp"
#include "ui/kit/harness.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/style/styles.hpp"

namespace {

using namespace kestrune;
using namespace kestrune::ui;
using namespace kestrune::ui::kit;
using K = Kit<int>;
using El = kit::Element<int>;

// Every picture sits on the dark window background.
El backdrop(El content) {
    // Fills the whole shot and keeps 16 of padding on every side, so no sample touches the edge of
    // the picture.
    return K::container(std::move(content)).width(FILL).height(FILL).padding(16).style([] {
        return window_gradient_style(0.3f, false);
    });
}

// Small secondary-coloured caption at size 11, used for headings and names in every picture.
El label(const std::string& s) {
    return El(text(s).size(11).style(secondary_text_color()));
}

using ButtonStyleFn = std::function<ButtonStyle(ButtonStatus)>;

// Builds a table of every button style against four forced statuses: one header row of status
// names, then one row per style.
El buttons() {
    struct Named {
        const char* name;
        ButtonStyleFn style;
    };
    // Styles that take extra flags are wrapped in lambdas that fix those flags, so every entry
    // fits ButtonStyleFn; entries marked "(glow)" pass true for the flag.
    const Named styles[] = {
        {"primary", primary_button_style},
        {"secondary", secondary_button_style},
        {"accent_text", accent_text_button_style},
        {"accent (glow)", [](ButtonStatus s) { return accent_button_style(s, true); }},
        {"accent_pill", accent_pill_button_style},
        {"light", light_button_style},
        {"play (glow)", [](ButtonStatus s) { return play_button_style(s, true); }},
        {"green", green_button_style},
        {"amber_pill", amber_pill_button_style},
        {"danger", danger_button_style},
        {"danger_pill", danger_pill_button_style},
        {"soft_danger", soft_danger_button_style},
        {"window_close", window_close_button_style},
        {"ghost", [](ButtonStatus s) { return ghost_button_style(s, false); }},
        {"nav (glow)", [](ButtonStatus s) { return nav_button_style(s, true, false); }},
        {"crash_close", [](ButtonStatus s) { return crash_close_button_style(s, false); }},
        {"text_link", text_link_style},
    };
    const std::pair<const char*, ButtonStatus> statuses[] = {{"active", ButtonStatus::Active},
                                                             {"hovered", ButtonStatus::Hovered},
                                                             {"pressed", ButtonStatus::Pressed},
                                                             {"disabled", ButtonStatus::Disabled}};
    std::vector<El> rows;
    // The header opens with a 110-wide gap, matching the 110-wide name cell of each style row, so
    // each status name sits above its 120-wide button column.
    std::vector<El> head{El(space(110))};
    for (auto [name, st] : statuses)
        head.push_back(K::container(label(name)).width(120));
    rows.push_back(K::row(std::move(head)).spacing(8));
    for (const auto& n : styles) {
        std::vector<El> row{K::container(label(n.name)).width(110)};
        for (auto [name, st] : statuses) {
            // The status is forced so that all four show at once.
            row.push_back(K::container(K::button(El(text("Button").size(13)))
                                           .padding(Padding(6, 16))
                                           .style([fn = n.style, st = st](ButtonStatus) { return fn(st); })
                                           .on_press(1))
                              .width(120)
                              .padding(Padding(4, 0)));
        }
        // center_y lines the style's name up with the middle of the padded buttons beside it.
        rows.push_back(K::row(std::move(row)).spacing(8).center_y());
    }
    return backdrop(K::column(std::move(rows)).spacing(2));
}

El inputs() {
    // Shared setup for the plain fields: key and test_id both take the same string, so a harness
    // can click the field by that name; the inputs.png shot clicks "c", which is why the third
    // field is captioned as focused.
    auto field = [](std::string placeholder, std::string value, std::string key) {
        return K::text_input(std::move(placeholder), std::move(value))
            .on_input([](std::string) { return 1; })
            .size(13)
            .padding(Padding(7, 12))
            .style(text_input_style)
            .key(key)
            .test_id(key);
    };
    // The last field gets no on_input handler, unlike the others, and that difference is what its
    // "read-only" caption shows.
    return backdrop(
        K::column({label("placeholder"), field("Search servers...", "", "a"), label("with a value"),
                   field("", "Hypixel", "b"), label("focused (accent border)"),
                   field("Type a message", "Hello there", "c"), label("report style"),
                   K::text_input("Describe the problem", "")
                       .on_input([](std::string) { return 1; })
                       .style([](TextInputStatus s) { return report_input_style(s, false); })
                       .padding(Padding(8, 12)),
                   label("read-only"), K::text_input("", "C:/java/bin/java").size(13).padding(Padding(7, 12))})
            .spacing(6)
            .width(360));
}

// The pick_list.png shot clicks "region", so the first list is drawn open; the 120-tall space
// below it pushes the second list down, leaving room for the open menu.
El pick_lists() {
    return backdrop(
        K::column({label("input_pick_list_style, open"),
                   K::pick_list({"All", "Europe", "North America", "Asia"}, "Europe", [](std::string) { return 1; })
                       .style(input_pick_list_style)
                       .size(12)
                       .padding(Padding(4, 8))
                       .width(180)
                       .test_id("region"),
                   El(space(0, 120)), label("channel_pick_list_style (beta)"),
                   K::pick_list({"Release (1.8.9)", "Beta (1.8.9)"}, "Beta (1.8.9)", [](std::string) { return 1; })
                       .style([](PickListStatus s) { return channel_pick_list_style(s, true); })
                       .width(180)})
            .spacing(6));
}

El togglers() {
    // Only enabled togglers get an on_toggle handler; the two "Disabled" ones are built without
    // one.
    auto toggle = [](const char* name, bool on, bool enabled) {
        El t = K::toggler(name, on).size(13).style(accent_toggler_style).width(220);
        if (enabled)
            t.on_toggle([](bool) { return 1; });
        return t;
    };
    // The slider runs from 1024 to 16384 in steps of 1024 and sits at 6144, six steps from the
    // start, as its caption says; the progress bar spans 0..1 at 0.35, drawn as 35%.
    return backdrop(
        K::column({toggle("On", true, true), toggle("Off", false, true), toggle("Disabled on", true, false),
                   toggle("Disabled off", false, false), label("slider 1024..16384 at 6144"),
                   K::slider(1024, 16384, 1024, 6144)
                       .on_change([](double) { return 1; })
                       .style(accent_slider_style)
                       .width(300),
                   label("progress 35%"), El(progress_bar(0, 1, 0.35).width(300).style(progress_bar_style))})
            .spacing(10));
}

// Five pink spinners at fixed angles, captioned through fmt as "0 deg", "45 deg" and so on, then
// one emerald spinner at 30 degrees to compare the colour.
El spinners() {
    std::vector<El> row;
    for (float angle : {0.0f, 45.0f, 90.0f, 180.0f, 270.0f})
        row.push_back(
            K::column({El(loading_spinner("pink", angle, 64)), label(fmt::format("{} deg", angle))}).center_x());
    row.push_back(K::column({El(loading_spinner("emerald", 30, 64)), label("emerald")}).center_x());
    return backdrop(K::row(std::move(row)).spacing(12));
}

// Each icon is drawn twice at size 24: once with the flag false on the bare backdrop, and once
// with it true inside a surface card.
El images() {
    EmbeddedImage icons[] = {ICON_ACCOUNT,  ICON_ADD,      ICON_CHECK,   ICON_CLOSE, ICON_COPY,
                             ICON_DOWNLOAD, ICON_EXIT,     ICON_FRIENDS, ICON_HOME,  ICON_MEGAPHONE,
                             ICON_SERVERS,  ICON_SETTINGS, ICON_TRASH};
    std::vector<El> dark, light;
    for (auto icon : icons) {
        dark.push_back(El(icon_image(icon, 24, false)));
        light.push_back(El(icon_image(icon, 24, true)));
    }
    return backdrop(
        K::column(
            {label("icons"), K::row(std::move(dark)).spacing(10),
             K::container(K::row(std::move(light)).spacing(10)).padding(6).style([] {
                 return surface_card_style(true);
             }),
             K::row({El(image_sized(LOGO_WHITE_MARK, 64)),
                     K::container(El(image_sized(LOGO_DARK_MARK, 64))).style([] { return surface_card_style(true); }),
                     El(image(cached_image_handle(LOGO_WHITE_WORDMARK)).width(220)),
                     El(icon_glyph(0xF071, 40, rgb8(248, 113, 113)))})
                 .spacing(16)
                 .center_y()})
            .spacing(10));
}

// Text in every script the screens meet, drawn at the sizes and weights
// they use; the last line holds characters beyond U+FFFF (emoji in colour).
El scripts() {
    // Unlike the other pages, this column has no backdrop, because script_page wraps it together
    // with the other sections.
    struct Sample {
        const char* script;
        std::string text;
    };
    const Sample samples[] = {
        {"Latin", "Fonctionnalit\u00e9s \u00ab \u00c9lan \u00bb \u0153uvre \u00bd \u20ac \u2014 \u00df"},
        {"upper-cased", unicode_upper("Fonctionnalit\u00e9s stra\u00dfe \u03bf\u03b4\u03cc\u03c2")},
        {"Cyrillic",
         "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440! \u0422\u0443\u0440\u043d\u0438\u0440 \u0432 "
         "\u0441\u0443\u0431\u0431\u043e\u0442\u0443"},
        {"Greek", "\u039a\u03b1\u03bb\u03b7\u03c3\u03c0\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5"},
        {"Chinese", "\u4eca\u5929\u665a\u4e0a\u4e00\u8d77\u73a9\u5417\uff1f"},
        {"Japanese", "\u3053\u3093\u306b\u3061\u306f\u3001\u30b5\u30fc\u30d0\u30fc"},
        {"Korean", "\uc548\ub155\ud558\uc138\uc694, \uc11c\ubc84"},
        {"symbols", "\u2605 \u2606 \u2192 \u221e \u2665 \u2713 \u2694 \u2602 \u266b \u2318 \u00a9 \u2122"},
        {"BMP emoji", "\u263a \u2764 \u2708 \u2600 \u26a1 \u270c"},
        {"beyond U+FFFF", "gg \U0001F600 \U0001F3AE \U0001F44D \U0001D400\U0001D401 (math bold)"},
    };
    std::vector<El> lines;
    // Each sample appears twice: at size 14 in primary colour and at size 13 bold in secondary
    // colour. no_wrap keeps each sample on one line, so any width problem shows as overflow
    // instead of a line break.
    for (const auto& s : samples) {
        lines.push_back(K::row({K::container(label(s.script)).width(90),
                                El(text(s.text).size(14).style(primary_text_color()).no_wrap()), El(space(16)),
                                El(text(s.text).size(13).bold().style(secondary_text_color()).no_wrap())})
                            .center_y());
    }
    return K::column(std::move(lines)).spacing(4);
}

// Emoji as players write them: sequences, flags and the odd byte from the
// network, in chat bubbles at the chat's sizes and in a text field.
El emoji() {
    // Entry 4 ("text around") is reused below as the text field's value, so reordering this list
    // changes what the field shows.
    const std::pair<const char*, std::string> samples[] = {
        {"face", "\U0001F600"},
        {"skin tone", "\U0001F44D\U0001F3FD"},
        {"flag", "\U0001F1EB\U0001F1F7"},
        {"family (ZWJ)", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"text around", "gg \U0001F600 well played \U0001F44D\U0001F3FD see you in \U0001F1EB\U0001F1F7!"},
        {"no one glyph", "\U0001F600\U0001F3FD (a face takes no tone: its parts)"},
        {"lone selector", "[\uFE0F] (draws nothing)"},
        {"invalid bytes", "net\xFF\xC3work (two marks)"},
        {"basic plane", "\u26A1 \u2764\uFE0F \u2764 \u263A\uFE0F \u263A"},
    };
    std::vector<El> rows;
    // Each sample is drawn at the text's default size in a pink badge and at size 12 in a grey
    // badge, both in the Emoji family.
    for (const auto& [name, s] : samples) {
        rows.push_back(K::row({K::container(label(name)).width(110),
                               K::container(El(text(s).family(FontFamily::Emoji).style(primary_text_color())))
                                   .padding(8)
                                   .style(pink_badge_style),
                               El(space(12)),
                               K::container(El(text(s).family(FontFamily::Emoji).size(12).style(primary_text_color())))
                                   .padding(Padding(5, 10))
                                   .style(grey_badge_style)})
                           .center_y());
    }
    // The text input repeats the "text around" line, so the same emoji run can be compared between
    // a field and the badges above.
    rows.push_back(K::text_input("type_message", samples[4].second)
                       .on_input([](std::string) { return 0; })
                       .width(420)
                       .style(text_input_style));
    return backdrop(K::column(std::move(rows)).spacing(6));
}

// The same eight cards in grids of three widths: the column count follows.
El grids() {
    // One captioned grid per width, stacked in a single column.
    std::vector<El> shown;
    for (float width : {260.0f, 420.0f, 600.0f}) {
        // Fresh cards are built for each width because the vector is moved into that width's grid.
        std::vector<El> cards;
        for (int i = 0; i < 8; ++i)
            cards.push_back(K::container(El(text(fmt::format("card {}", i + 1)).size(11)))
                                .width(72)
                                .height(36)
                                .center()
                                .style(glass_panel_style));
        // grid_columns gets the same cell width (72), spacing (14) and column bounds (1 to 8) that
        // the grid below is given, so the caption reports a count computed from the grid's own
        // figures.
        int columns = grid_columns(width, 72, 14, 1, 8);
        shown.push_back(K::column({label(fmt::format("width {} -> {} columns", width, columns)),
                                   K::container(K::grid(std::move(cards)).cell_width(72).spacing(14).columns(1, 8))
                                       .width(width)
                                       .padding(0)
                                       .style(dim_panel_style)})
                            .spacing(4));
    }
    return K::column(std::move(shown)).spacing(8);
}

// What the pointer shows over each kind of element; `names` holds what the
// toolkit chose when the gallery hovered them (filled in before the picture).
El pointers(const std::map<std::string, std::string>& names) {
    // Tags each sample with its id so name_pointers can find it, and shows "?" when no name is
    // recorded yet, as happens on the first render of scripts.png.
    auto named = [&](const char* id, El e) {
        auto it = names.find(id);
        return K::column({e.test_id(id), label(it == names.end() ? "?" : "pointer: " + it->second)}).spacing(3);
    };
    // p-disabled is a button without on_press, and p-drag is a mouse_area over plain space, so
    // each sample is a different kind of target for the pointer.
    return K::row(
               {named("p-button", K::button(El(text("Press me").size(12))).on_press(1).style(primary_button_style)),
                named("p-disabled", K::button(El(text("Disabled").size(12))).style(primary_button_style)),
                named("p-input", K::text_input("Type here", "").on_input([](std::string) { return 1; }).width(120)),
                named("p-toggle", K::toggler("", true).on_toggle([](bool) { return 1; }).style(accent_toggler_style)),
                named("p-text", El(text("plain text").size(12))),
                named("p-drag", K::mouse_area(El(space(90, 20))).on_press(2))})
        .spacing(18);
}

El script_page(const std::map<std::string, std::string>& pointer_names) {
    // static builds the avatar bytes once per process; all three images below are made from that
    // same byte vector.
    static const std::vector<std::uint8_t> avatar = gallery::avatar_png(3, 64);
    El avatars = K::row({El(image(ImageHandle::from_bytes(avatar)).width(64).height(64).circle()),
                         El(image(ImageHandle::from_bytes(avatar)).width(64).height(64).rounded(12)),
                         El(image(ImageHandle::from_bytes(avatar)).width(64).height(64)),
                         label("circle, rounded 12, square: one image, one decode")})
                     .spacing(12)
                     .center_y();
    // Four sections stacked in order: scripts, avatar shapes, grids and pointer names, all on a
    // single backdrop.
    return backdrop(K::column({scripts(), avatars, grids(), pointers(pointer_names)}).spacing(12));
}

// One output picture: a file name relative to the output directory, the harness size, a view that
// builds the element tree, an optional action run between the two renders, and the theme to use.
struct Shot {
    const char* file;
    int width;
    int height;
    // Called by the harness to build the tree; the lambdas in main capture state by reference, so
    // the tree reflects whatever that state holds when the harness calls the view.
    std::function<El()> view;
    // Left empty ({} in the table) when the shot needs no interaction; main checks for that before
    // calling it.
    std::function<void(Harness<int>&)> act;
    bool light = false;  // the theme the styles read for themselves
};

}  // namespace

int main(int argc, char** argv) {
    // Any outcome other than Run is handed to answer_usage together with the usage text, and its
    // result becomes the exit code.
    const tools::ToolCommandLine line = tools::read_tool_command_line(argc, argv, {{}, {}, 1, 1});
    if (line.outcome != tools::ToolCommandLine::Outcome::Run)
        return tools::answer_usage(line, "gallery",
                                   "usage: gallery <output-dir>\n"
                                   "Renders sample element trees and widget states to PNG files in <output-dir>.\n");
    // The only operand read is the output directory.
    std::filesystem::path out = line.operands[0];
    // Creates any missing parent directories and accepts a directory that already exists; without
    // an error_code argument, a failure throws std::filesystem::filesystem_error and ends the run.
    std::filesystem::create_directories(out);
    // The accent is set once, before any shot is built, so every picture uses it.
    set_accent_color("pink");

    // The pointer names come from hovering each sample first.
    std::map<std::string, std::string> pointer_names;
    // Hovers the centre of each pointer sample and records the name of the cursor the harness
    // reports; samples the harness cannot find are skipped and keep their "?" caption.
    auto name_pointers = [&](Harness<int>& h) {
        for (const char* id : {"p-button", "p-disabled", "p-input", "p-toggle", "p-text", "p-drag"}) {
            const DrawnItem* item = h.find(id);
            if (!item)
                continue;
            h.hover(item->rect.x + item->rect.w * 0.5f, item->rect.y + item->rect.h * 0.5f);
            // The table is indexed by the cursor's underlying value, so it matches only while that
            // value is 0, 1 or 2 in the order arrow, hand, text.
            const char* names[] = {"arrow", "hand", "text"};
            pointer_names[id] = names[static_cast<int>(h.cursor())];
        }
        // Moves the pointer outside the window, so no sample is drawn hovered in the final
        // picture.
        h.hover(-100, -100);
    };

    // These objects live for the whole loop because the view lambdas capture them by reference;
    // light_state differs only in its light flag.
    gallery::SampleState state;
    gallery::ChatSample chat = gallery::make_chat_sample(200, 50);
    gallery::SampleState light_state;
    light_state.light = true;
    // Each entry is written in turn to its own file; scripts.png is the only one whose action
    // feeds data back into its own view, through pointer_names.
    const Shot shots[] = {
        {"sample.png", 900, 600, [&] { return gallery::sample_screen(state); }, {}},
        {"sample-light.png", 900, 600, [&] { return gallery::sample_screen(light_state); }, {}, true},
        {"card.png", 460, 560, [&] { return backdrop(gallery::sample_card(state)); }, {}},
        {"buttons.png", 640, 720, buttons, {}},
        {"inputs.png", 400, 400, inputs, [](Harness<int>& h) { h.click("c"); }},
        {"pick_list.png", 300, 300, pick_lists, [](Harness<int>& h) { h.click("region"); }},
        {"togglers.png", 340, 300, togglers, {}},
        {"spinner.png", 520, 120, spinners, {}},
        {"images.png", 560, 220, images, {}},
        {"scripts.png", 900, 860, [&] { return script_page(pointer_names); }, name_pointers},
        {"chat.png", 900, 600, [&] { return gallery::chat_page(chat); }, {}},
        {"emoji.png", 640, 480, emoji, {}},
    };
    int failed = 0;
    for (const auto& shot : shots) {
        // The theme is set before the harness is built, because the styles read it for themselves
        // while drawing.
        set_theme_mode(shot.light ? "light" : "dark");
        Harness<int> h(shot.width, shot.height, shot.view);
        // The first render lays out the tree, so the action can find, click or hover elements by
        // position. The second render picks up the action's effects, for example the focused
        // field, the open list, or the pointer names filled in for scripts.png.
        h.render();
        if (shot.act)
            shot.act(h);
        h.render();
        std::string path = (out / shot.file).string();
        // A failed write is printed to stderr and counted, but the loop goes on to the remaining
        // shots; a successful write prints the file's path.
        if (auto st = write_png(path, h.snapshot()); !st) {
            std::fprintf(stderr, "%s\n", st.error().c_str());
            ++failed;
        } else {
            std::printf("%s\n", path.c_str());
        }
    }
    // Exits with 1 if any picture failed to write, otherwise 0.
    return failed ? 1 : 0;
}
