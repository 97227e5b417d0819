// The About tab: the logo, then four cards (launcher core, game client,
// environment, community links). The client versions are read from the
// installed files on every call; their reader remembers each jar by path,
// size and modification time, so a frame costs a few stat calls.
//
// Index:
//   values        build architecture, toolkit versions, system name
//   pieces        about_info_row, pills, cards
//   view_about
#include <SDL_version.h>
#include <fmt/format.h>
#include <imgui.h>
#include <sys/utsname.h>

#include "client_version/client_version.hpp"
#include "common/build_info.hpp"
#include "logger/logger.hpp"
#include "strings/unicode_case.hpp"
#include "strings/utf8.hpp"
#include "ui/views/page_parts.hpp"
#include "ui/views/pages.hpp"

namespace kestrune::views {

namespace {

// ---------------------------------------------------------------------------
// values

std::string toolkit_text() {
    // Reports the SDL version linked at run time, which SDL_GetVersion fills in, beside the Dear
    // ImGui version fixed at compile time. On a system whose SDL2 library differs from the build
    // headers, this line shows the library actually loaded.
    SDL_version linked;
    SDL_GetVersion(&linked);
    return fmt::format("SDL2 {}.{}.{} + Dear ImGui {}", linked.major, linked.minor, linked.patch, IMGUI_VERSION);
}

// The running system's name in lower case ("linux").
const std::string& system_name() {
    // Built once, on the first call, and kept for the life of the process, so the returned
    // reference stays valid and later frames make no uname call. A failing uname gives "linux"
    // rather than an empty card title.
    static const std::string name = [] {
        utsname info{};
        if (::uname(&info) != 0)
            return std::string("linux");
        // sysname is the kernel's name as uname reports it, for example "Linux", which becomes the
        // card title "linux".
        return unicode_lower(info.sysname);
    }();
    return name;
}

// ---------------------------------------------------------------------------
// pieces

ui::TextStyle muted_or_secondary(bool light) {
    // Passes the theme flag unchanged to secondary_or_muted. The cards' labels and subtitles take
    // their text style from it.
    return secondary_or_muted(light);
}

// One pill's tones. The text tone may be darkened for the light theme, while the background and
// border go to the outline box style unchanged.
struct PillColours {
    ui::Color text;
    ui::Color background;
    ui::Color border;
};

// The pills' texts are pale tones for the dark cards; on the light theme's
// white ones they take a darker shade of the same hue.
Element pill(std::string text, const PillColours& c) {
    // The callers pass the colours as a braced temporary, so the style lambda captures `c` by
    // value. A reference would dangle once this call returns and the style is read later.
    const ui::Color ink = ui::is_light_theme() ? ui::shade_for_light(c.text) : c.text;
    return K::container(kit::text(std::move(text)).size(9).bold().no_wrap().color(ink))
        .padding(kit::Padding(2, 6))
        .style([c] { return ui::tinted_outline_box_style(c.background, c.border); });
}

// The horizontal space between label and value takes the row's spare width, so every value sits at
// the card's right edge whatever the label's length.
Element about_info_row(bool light, std::string label, std::string value) {
    return centred_row(
               {kit::text(std::move(label)).size(11).no_wrap().style(muted_or_secondary(light)),
                kit::horizontal_space(),
                kit::text(std::move(value)).size(11).weight(ui::FontWeight::Medium).style(ui::primary_text_color())})
        .width(kit::FILL);
}

// The fields feed `card` as follows: image, label and pill make the header row; title, subtitle
// and body stack below it; id becomes the card's test id.
struct Card {
    ui::EmbeddedImage image;
    std::string label;
    Element pill;
    std::string title;
    std::string subtitle;
    Element body;
    std::string id;
};

// fill_portion(1) gives each card an equal share of its row, so the two cards of a row split the
// width in half. `light` is captured by value for the style lambda, which runs after this call.
Element card(const Card& c, bool light) {
    Element header = centred_row({icon(c.image, 14, light), hspace(6),
                                  kit::text(c.label).size(10).bold().no_wrap().style(ui::accent_color_style()),
                                  kit::horizontal_space(), c.pill});
    return K::container(K::column({header, vspace(10),
                                   kit::text(c.title).size(16).bold().style(ui::primary_text_color()), vspace(2),
                                   kit::text(c.subtitle).size(11).style(muted_or_secondary(light)), vspace(12), c.body})
                            .width(kit::FILL))
        .padding(14)
        .width(kit::fill_portion(1))
        .style([light] { return ui::surface_card_style(light); })
        .test_id(c.id);
}

// Pressing the button only posts msg::OpenUrl with `url`. Opening the link is left to whatever
// handles that message.
Element link_button(ui::EmbeddedImage image, const char* label, std::string url, bool light, std::string id) {
    return K::button(centred_row({icon(image, 11, light), hspace(5),
                                  kit::text(label).size(11).no_wrap().style(ui::primary_text_color())}))
        .padding(kit::Padding(6, 10))
        .style(ui::secondary_button_style)
        .on_press(msg::OpenUrl{std::move(url)})
        .test_id(std::move(id));
}

}  // namespace

// ---------------------------------------------------------------------------
// view_about

Element view_about(const LauncherApp& app, bool light) {
    // Both versions are read on each call. The beta version is shown only in the beta tester's
    // client card, in place of the pipeline row.
    const std::string release_version = detect_client_version(false);
    const std::string beta_version = detect_client_version(true);
    // A path of white space only counts as empty and shows the default text. Any other input is
    // shown exactly as typed, untrimmed.
    const std::string java = trim_unicode_white_space(app.java_path_input).empty()
                                 ? std::string("System Default (Java 25)")
                                 : app.java_path_input;
    // For example, a pending_ram_mb of 4096 shows "4096 MB RAM".
    const std::string memory = fmt::format("{} MB RAM", app.pending_ram_mb);
    // Taken by reference from the services' endpoints. The Website button uses it as is, and Patch
    // Notes appends a path, e.g. "<site>/patch-notes".
    const std::string& site = services_of(app).endpoints.kestrune_site;

    // The dark mark goes on the light theme and the white mark on the dark one, so the logo
    // contrasts with the background.
    Element header =
        centred_row({kit::image_sized(light ? ui::LOGO_DARK_MARK : ui::LOGO_WHITE_MARK, 36), hspace(12),
                     K::column({kit::text(tr(app, "about_title")).size(18).bold().style(ui::primary_text_color()),
                                kit::text(tr(app, "about_subtitle")).size(12).style(muted_or_secondary(light))})
                         .spacing(2)});

    Element core = card(
        {ui::ICON_SETTINGS, "LAUNCHER CORE",
         pill(fmt::format("v{} RELEASE", LAUNCHER_VERSION),
              {ui::rgb(0.35f, 0.85f, 0.45f), ui::rgba(0.2f, 0.7f, 0.3f, 0.15f), ui::rgba(0.3f, 0.85f, 0.45f, 0.4f)}),
         "Kestrune Launcher", "Native C++20 core, drawn by a software rendering engine",
         K::column({about_info_row(light, "Architecture:", fmt::format("{} Native (C++20)", build_architecture())),
                    about_info_row(light, "GUI Toolkit:", toolkit_text()),
                    about_info_row(light, "Distribution:", "Official Stable Channel")})
             .spacing(5),
         "about-core"},
        light);

    // This one flag picks both the client card's pill (orange beta or blue release) and its third
    // row.
    const bool tester = app.is_beta_tester;
    Element client =
        card({ui::ICON_SERVERS, "GAME CLIENT",
              tester ? pill("1.8.9 BETA TESTER", {ui::rgb(0.96f, 0.62f, 0.12f), ui::rgba(0.96f, 0.62f, 0.12f, 0.15f),
                                                  ui::rgba(0.96f, 0.62f, 0.12f, 0.4f)})
                     : pill("1.8.9 RELEASE", {ui::rgb(0.4f, 0.75f, 1.0f), ui::rgba(0.2f, 0.5f, 0.9f, 0.15f),
                                              ui::rgba(0.3f, 0.6f, 1.0f, 0.4f)}),
              fmt::format("Kestrune {}", release_version), "Minecraft 1.8.9 \u2022 Ornithe + Quenlark",
              K::column({about_info_row(light, "Loader & Mixin:", "Ornithe (Fabric 0.19.5 / Mixin 0.8.7)"),
                         about_info_row(light, "Rendering Engine:", "Quenlark 1.1.0 + Wexa (Java 25)"),
                         tester ? about_info_row(light, "Beta Preview Build:", beta_version)
                                : about_info_row(light, "Modded Pipeline:", "Patcher & Memory Optimizer")})
                  .spacing(5),
              "about-client"},
             light);

    // The card's title is the lower-cased system name; its rows show the RAM and Java path entered
    // in the app.
    Element environment =
        card({ui::ICON_MEGAPHONE, "ENVIRONMENT",
              pill("DIAGNOSTICS",
                   {ui::rgb(0.7f, 0.7f, 0.8f), ui::rgba(0.5f, 0.5f, 0.6f, 0.15f), ui::rgba(0.6f, 0.6f, 0.7f, 0.3f)}),
              system_name(), "Local Runtime & System Allocation",
              K::column({about_info_row(light, "Allocated RAM:", memory), about_info_row(light, "Java Runtime:", java)})
                  .spacing(5),
              "about-environment"},
             light);

    // Three link buttons in a row. The Discord link comes from a fixed constant rather than from
    // the site endpoint.
    Element community = card(
        {ui::ICON_FRIENDS, "COMMUNITY",
         pill("OFFICIAL",
              {ui::rgb(0.55f, 0.65f, 1.0f), ui::rgba(0.4f, 0.5f, 0.95f, 0.15f), ui::rgba(0.5f, 0.6f, 1.0f, 0.4f)}),
         "Official Resources", "Documentation, Patch Notes & Discord",
         K::row(
             {link_button(ui::ICON_EXIT, "Website", site, light, "about-website"),
              link_button(ui::ICON_CHECK, "Patch Notes", site + "/patch-notes", light, "about-patch-notes"),
              link_button(ui::ICON_FRIENDS, "Discord", std::string(links::DISCORD_INVITE_URL), light, "about-discord")})
             .spacing(6),
         "about-community"},
        light);

    // Two rows of two cards, each row filling the width. With fill_portion(1) on every card, each
    // one takes half of its row less the 12-unit gap.
    return K::column({header, vspace(14), K::row({core, hspace(12), client}).width(kit::FILL), vspace(12),
                      K::row({environment, hspace(12), community}).width(kit::FILL)})
        .width(kit::FILL)
        .test_id("page:about");
}

}  // namespace kestrune::views
