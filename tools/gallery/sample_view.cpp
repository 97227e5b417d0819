/*
 * Builds a sample launcher window and a chat page in many scripts as toolkit element trees whose
 * messages are plain ints, plus small PNG avatars for the chat. sample_screen stacks title_bar, a
 * body row holding launch_panel beside sample_card, and nav_bar; sample_card fills its scroll list
 * with eight server_row results. Styles that depend on the theme or on the animation switch get
 * SampleState's fields through lambdas that capture them by value. make_chat_sample fills the
 * avatars with avatar_png bytes and picks a sender for each line, and chat_page decodes those
 * bytes again each time it builds the page.
 */
#include "sample_view.hpp"

#include <stb/stb_image_write.h>

#include <fmt/format.h>

#include "ui/kit/assets.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/style/styles.hpp"

namespace kestrune::gallery {

namespace {

using namespace ui;
using namespace ui::kit;
using K = Kit<int>;
using El = kit::Element<int>;

// The close button sends 1, and a press anywhere else on the bar sends 2; the logo is the dark
// mark on the light theme and the white mark on the dark one.
El title_bar(const SampleState& s) {
    El close = K::button(El(icon_image(ICON_CLOSE, 12, s.light)))
                   .padding(Padding(6, 10))
                   .style(window_close_button_style)
                   .on_press(1);
    El pill = K::container(El(text("v2.1.0").size(10).style(secondary_text_color())))
                  .padding(Padding(2, 6))
                  .style(glass_panel_style);
    El left =
        K::row({El(image_sized(s.light ? LOGO_DARK_MARK : LOGO_WHITE_MARK, 18)), El(space(10)),
                El(text("Kestrune").bold().style(primary_text_color())), El(space(8)), pill, El(horizontal_space())})
            .center_y();
    return K::mouse_area(K::container(K::row({left, close}).center_y())
                             .padding(Padding(6, 10, 6, 14))
                             .width(FILL)
                             .style([light = s.light] { return title_bar_style(light); }))
        .on_press(2);
}

// Small tag pill used twice in each server row: 10-point text in the given colour, in a container
// styled by a plain function pointer that takes no theme argument.
El badge(const std::string& label, ContainerStyle (*style)(), TextStyle color) {
    return K::container(El(text(label).size(10).style(color))).padding(Padding(2, 6)).style(style);
}

// i picks the name cyclically (i % 8), the address and the Join message 10 + i: row 3 shows
// "Copperfield PvP" and "play.3.net", and its Join button sends 13.
El server_row(const SampleState& s, int i) {
    static const char* names[] = {"Skyline Network", "Hollow Peaks", "Emerald Isles", "Copperfield PvP",
                                  "Nightfall SMP",   "Riverbend",    "Frostbyte",     "Pinewood Realms"};
    std::string name = names[i % 8];
    El icon = K::container(El(text(take_chars(name, 1)).bold().size(14).style(primary_text_color())))
                  .width(32)
                  .height(32)
                  .center()
                  .style(glass_panel_style);
    El info = K::column({K::row({El(text(name).bold().size(13).style(primary_text_color())), El(space(8)),
                                 badge("1.8.9", blue_tag_style, blue_tag_text_color()), El(space(6)),
                                 badge("PvP", green_tag_style, green_tag_text_color())})
                             .center_y(),
                         El(text(fmt::format("play.{}.net", i)).size(11).style(secondary_text_color()))})
                  .spacing(2)
                  .width(FILL);
    El join = K::button(El(text("Join").size(12).line_height(1.3f)))
                  .padding(Padding(5, 12))
                  .style(primary_button_style)
                  .on_press(10 + i);
    return K::container(K::row({icon, El(space(10)), info, join}).center_y())
        .padding(Padding(6, 10))
        .width(FILL)
        .style([light = s.light] { return faint_panel_style(light); });
}

// The column holds the logo, PLAY, the beta button and a download row; PLAY sends 3 and glows when
// animations are on, while the beta button has no on_press and sends nothing.
El launch_panel(const SampleState& s) {
    El play = K::button(El(text("PLAY").bold().size(24).text_align(Align::Center).width(FILL)))
                  .width(350)
                  .padding(15)
                  .style([glow = s.animations](ButtonStatus st) { return legacy_play_button_style(st, false, glow); })
                  .on_press(3);
    El beta = K::button(El(text("Play beta").size(16).text_align(Align::Center).width(FILL)))
                  .width(350)
                  .padding(8)
                  .style([](ButtonStatus st) { return legacy_beta_button_style(st, false); });
    // The bar's range is 0 to 1, so s.progress is drawn as a fraction of its 296-pixel width; the
    // spinner is drawn at s.spinner_angle.
    El busy = K::row({El(loading_spinner("pink", s.spinner_angle, 40)), El(space(10)),
                      K::column({El(text("Downloading assets... 62%").size(13).style(secondary_text_color())),
                                 El(progress_bar(0, 1, s.progress).width(296).height(8).style(progress_bar_style))})
                          .spacing(6)})
                  .center_y();
    // Light: the dark mark beside the name; dark: the white wordmark.
    El logo = s.light ? K::row({El(image_sized(LOGO_DARK_MARK, 44)), El(space(12)),
                                El(text("Kestrune").size(32).style(primary_text_color()))})
                            .center_y()
                      : El(image(cached_image_handle(LOGO_WHITE_WORDMARK)).width(220));
    return K::column({logo, El(space(0, 8)), play, beta, busy}).spacing(10).center_x();
}

// Five 36 x 36 icon buttons; entry 1 (home) is the active one and gets no message, and the others
// send 20 + i, so account sends 20 and settings sends 24.
El nav_bar(const SampleState& s) {
    EmbeddedImage icons[] = {ICON_ACCOUNT, ICON_HOME, ICON_SERVERS, ICON_FRIENDS, ICON_SETTINGS};
    std::vector<El> entries;
    for (int i = 0; i < 5; ++i) {
        bool active = i == 1;
        entries.push_back(K::button(El(icon_image_16(icons[i], s.light)))
                              .width(36)
                              .height(36)
                              .padding(0)
                              .style([=, glow = s.animations, light = s.light](ButtonStatus st) {
                                  return nav_entry_style(st, active, glow, light);
                              })
                              .on_press_maybe(active ? std::nullopt : std::optional<int>(20 + i)));
    }
    return K::container(K::container(K::row(std::move(entries)).spacing(8))
                            .padding(Padding(4, 12))
                            .style([glow = s.animations, light = s.light] { return hero_card_style(glow, light); }))
        .width(FILL)
        .center_x()
        .padding(Padding(0, 0, 12, 0));
}

}  // namespace

// A 420-wide card with a header, a search box and a scroll list of eight server rows; the Discover
// tab is drawn active and sends 5, Recent sends 6, and the rows' Join buttons send 10 to 17.
El sample_card(const SampleState& s) {
    std::vector<El> rows;
    for (int i = 0; i < 8; ++i)
        rows.push_back(server_row(s, i));
    // Every edit sends 4 whatever the text, since the lambda ignores its argument.
    El search = K::text_input("Search servers...", s.search)
                    .on_input([](std::string) { return 4; })
                    .size(13)
                    .padding(Padding(7, 12))
                    .style(text_input_style);
    El header =
        K::row({El(icon_image(ICON_SERVERS, 22, s.light)), El(space(8)),
                El(text("Server discovery").bold().size(22).style(primary_text_color())), El(horizontal_space()),
                K::button(El(text("Discover").size(12)))
                    .padding(Padding(4, 10))
                    .style([light = s.light](ButtonStatus st) { return tab_entry_style(st, true, light); })
                    .on_press(5),
                El(space(8)),
                K::button(El(text("Recent").size(12)))
                    .padding(Padding(4, 10))
                    .style([light = s.light](ButtonStatus st) { return tab_entry_style(st, false, light); })
                    .on_press(6)})
            .center_y();
    return K::container(
               K::column({header, search,
                          K::scrollable(K::column(std::move(rows)).spacing(6)).height(FILL).scrollbar_width(4)})
                   .spacing(12))
        .width(420)
        .height(FILL)
        .padding(18)
        .style([light = s.light, glow = s.animations] { return modal_card_style(glow, light); });
}

// Paints a face on an 8 x 8 grid scaled to size, then encodes the RGBA pixels as a PNG into a byte
// vector.
std::vector<std::uint8_t> avatar_png(int seed, int size) {
    // A skin-toned face with two eyes on a colour that depends on the seed.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    // Each channel is 60 plus a multiple of seed taken modulo 180, so it lies within 60..239 for
    // non-negative seeds; seed 1 gives (97, 131, 173) and seed 0 gives grey (60, 60, 60).
    const std::uint8_t bg[3] = {static_cast<std::uint8_t>(60 + seed * 37 % 180),
                                static_cast<std::uint8_t>(60 + seed * 71 % 180),
                                static_cast<std::uint8_t>(60 + seed * 113 % 180)};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            // Integer division maps each pixel to a cell: at size 32 every cell is 4 x 4 pixels,
            // so x = 13 gives u = 3.
            int u = x * 8 / size, v = y * 8 / size;  // an 8 x 8 head, scaled
            bool face = u >= 1 && u <= 6 && v >= 2;
            bool eye = v == 4 && (u == 2 || u == 5);
            bool hair = v < 2 || (v == 2 && (u == 0 || u == 7));
            // Eyes are tested first because their cells (u 2 and 5 on row 4) lie inside the face
            // area, which would otherwise paint over them.
            if (eye) {
                p[0] = 40, p[1] = 40, p[2] = 90;
            } else if (face) {
                p[0] = 230, p[1] = 180, p[2] = 140;
            } else if (hair) {
                p[0] = static_cast<std::uint8_t>(bg[0] / 2), p[1] = static_cast<std::uint8_t>(bg[1] / 3),
                p[2] = static_cast<std::uint8_t>(bg[2] / 4);
            } else {
                p[0] = bg[0], p[1] = bg[1], p[2] = bg[2];
            }
            p[3] = 255;
        }
    }
    std::vector<std::uint8_t> out;
    // stb hands the encoded bytes to the callback, which appends them to out through the context
    // pointer; the row stride is size * 4 bytes for the four-channel image.
    stbi_write_png_to_func(
        [](void* context, void* data, int length) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(context);
            o->insert(o->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
        },
        &out, size, size, 4, rgba.data(), size * 4);
    return out;
}

// avatars must be at least 1, because it is the modulus that picks each sender.
ChatSample make_chat_sample(int lines, int avatars) {
    static const char* names[] = {"You", "Léa", "Дмитрий", "Νίκος", "小明", "さくら", "민준", "Zoë"};
    static const char* texts[] = {
        "gg! that last round was close, rematch tonight?",
        "Fonctionnalités du serveur : « Élan » à 20 h, on s'y retrouve ?",
        "Привет! Кто идёт на турнир в субботу? Нужен ещё один игрок.",
        "Καλησπέρα σε όλους, το νέο mod λειτουργεί τέλεια.",
        "今天晚上一起玩吗？我在服务器等你。",
        "こんにちは！新しいスキンを作りました ★",
        "안녕하세요, 오늘 서버 점검이 있나요?",
        "PvP ⚔ ranking: 1 → 2 → 3, ♥ ✓ ☀ ∞ — nice",
        "see you there 😀 👍🏽 🇫🇷 👨‍👩‍👧 ❤️ (emoji, sequences, a flag)",
        "ok ☺ ❤ ✈ see you soon",
    };
    ChatSample chat;
    for (int i = 0; i < avatars; ++i)
        chat.avatars.push_back(avatar_png(i));
    for (int i = 0; i < lines; ++i) {
        ChatSample::Line line;
        line.sender = (i * 7) % avatars;
        // Sender 0 is "You"; any other sender gets one of names[1..7] with its index appended, so
        // sender 2 becomes "Νίκος2".
        line.name = line.sender == 0 ? "You" : fmt::format("{}{}", names[1 + line.sender % 7], line.sender);
        line.text = texts[i % 10];
        chat.lines.push_back(std::move(line));
    }
    return chat;
}

// The user's own lines sit on the right, with the avatar after a pink bubble; everyone else's are
// mirrored on the left in grey.
El chat_page(const ChatSample& chat) {
    std::vector<El> rows;
    rows.reserve(chat.lines.size());
    for (const auto& line : chat.lines) {
        bool own = line.sender == 0;
        // sender indexes avatars directly, so every sender must be below avatars.size(); a new
        // handle is decoded from the bytes on each call.
        El avatar = El(image(ImageHandle::from_bytes(chat.avatars[static_cast<std::size_t>(line.sender)]))
                           .width(32)
                           .height(32)
                           .circle());
        El bubble = K::container(El(text(line.text).family(FontFamily::Emoji).size(13).style(primary_text_color())))
                        .padding(8)
                        .max_width(520)
                        .style(own ? pink_badge_style : grey_badge_style);
        El body = K::column({El(text(line.name).bold().size(11).style(secondary_text_color())), bubble})
                      .spacing(2)
                      .align_x(own ? Align::End : Align::Start);
        rows.push_back(own ? K::row({El(horizontal_space()), body, El(space(10)), avatar})
                           : K::row({avatar, El(space(10)), body, El(horizontal_space())}));
    }
    // anchor_bottom keeps the end of the list, the last lines, in view.
    El list = K::scrollable(K::column(std::move(rows)).spacing(10).padding(Padding(0, 12)))
                  .anchor_bottom()
                  .height(FILL)
                  .scrollbar_width(4);
    return K::container(K::column({El(text("Friends & chat").bold().size(22).style(primary_text_color())), list})
                            .spacing(12)
                            .padding(16))
        .width(FILL)
        .height(FILL)
        .style([] { return window_gradient_style(0, false); });
}

// The launch panel fills the space that the 420-wide card leaves and is centred in it; the
// gradient follows s.pulse and the theme.
El sample_screen(const SampleState& s) {
    El body = K::row({K::container(launch_panel(s)).width(FILL).height(FILL).center(), sample_card(s)})
                  .spacing(16)
                  .padding(Padding(12, 16, 12, 16))
                  .height(FILL);
    return K::container(K::column({title_bar(s), body, nav_bar(s)}))
        .width(FILL)
        .height(FILL)
        .style([pulse = s.pulse, light = s.light] { return window_gradient_style(pulse, light); });
}

}  // namespace kestrune::gallery
