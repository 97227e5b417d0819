// Index:
//   helpers      record builders shared by the tables below
//   text         text colours
//   buttons      button styles and the flag-driven choosers
//   containers   fixed, tinted, themed and computed container styles
//   widgets      text inputs, pick lists, menu, toggler, slider, progress bar
#include "ui/style/styles.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune::ui {

// ---------------------------------------------------------------------------
// helpers

namespace {

ButtonStyle button(std::optional<Color> background, Color text, float radius) {
    ButtonStyle s;
    if (background)
        s.background = *background;
    s.text_color = text;
    s.border.radius = radius;
    return s;
}

float luminance(Color c) {
    auto linear = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
}

float contrast(Color a, Color b) {
    float la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// A little over 3:1, so that the anti-aliased edges of small text still
// measure 3:1 on the drawn pixels.
constexpr float LABEL_CONTRAST = 3.05f;

// The green and amber fills are bright enough that their white labels fall
// under 3:1 (2.8 and 2.2): each is darkened to the nearest shade of its hue
// that holds white at 3:1, in both themes. Fills that already do are kept.
Color under_white(Color fill) {
    Color c = fill;
    for (float k = 1.0f; k > 0.0f && contrast(WHITE, c) < LABEL_CONTRAST; k -= 0.01f)
        c = Color{fill.r * k, fill.g * k, fill.b * k, fill.a};
    return c;
}

// Accent buttons: the primary accent, its lighter tone when hovered. The
// label is white where white reads on the accent, else the dark ink; under a
// white label the hover tone is held to the shade where white still reads
// (pink's lighter tone is 2.9:1), so the label keeps one colour.
ButtonStyle accent_fill(ButtonStatus status, float radius) {
    const Color ink = on_accent_color();
    Color bg = current_accent_color();
    if (status == ButtonStatus::Hovered)
        bg = ink == WHITE ? under_white(current_accent_secondary()) : current_accent_secondary();
    return button(bg, ink, radius);
}

// Translucent white fill that brightens when hovered.
ButtonStyle soft_fill(ButtonStatus status, Color text, float radius) {
    float alpha = status == ButtonStatus::Hovered ? 0.15f : 0.1f;
    return button(rgba(1, 1, 1, alpha), text, radius);
}

// A button that does not react (a page button at the end of the list, an
// upload with nothing chosen) must not look like one that does: its fill and
// text fade to half.
ButtonStyle disabled_look(ButtonStatus status, ButtonStyle s) {
    if (status != ButtonStatus::Disabled)
        return s;
    if (s.background)
        if (Color* c = std::get_if<Color>(&*s.background))
            *c = c->with_alpha(c->a * 0.5f);
    s.text_color = s.text_color.with_alpha(s.text_color.a * 0.5f);
    return s;
}

struct FourTones {
    Color active, hovered, pressed, disabled;
};

FourTones under_white(FourTones t) {
    return FourTones{under_white(t.active), under_white(t.hovered), under_white(t.pressed), t.disabled};
}

Color pick(ButtonStatus status, const FourTones& t) {
    switch (status) {
        case ButtonStatus::Hovered:
            return t.hovered;
        case ButtonStatus::Pressed:
            return t.pressed;
        case ButtonStatus::Disabled:
            return t.disabled;
        case ButtonStatus::Active:
            break;
    }
    return t.active;
}

constexpr Color PLAY_GREEN = rgb8(76, 175, 80);
// The light theme's text colour, for labels on fills too bright for white.
constexpr Color DARK_INK = rgb(0.1f, 0.1f, 0.15f);
constexpr Color AMBER = rgb8(243, 156, 18);
constexpr Color GREY_TEXT = rgb8(162, 162, 162);

ContainerStyle box(std::optional<Color> background, Color border_color, float border_width, float radius) {
    ContainerStyle s;
    if (background)
        s.background = *background;
    s.border = Border{border_color, border_width, radius};
    return s;
}

ContainerStyle panel(Color background, Color border_color, float radius) {
    return box(background, border_color, 1.0f, radius);
}

ContainerStyle filled(Color background, float radius) {
    return box(background, TRANSPARENT, 0.0f, radius);
}

ContainerStyle tinted(Color color, float background_alpha, float border_alpha, float radius) {
    return panel(color.with_alpha(background_alpha), color.with_alpha(border_alpha), radius);
}

ContainerStyle themed(bool light, Color dark_bg, Color light_bg, Color dark_border, Color light_border, float radius) {
    return panel(light ? light_bg : dark_bg, light ? light_border : dark_border, radius);
}

ContainerStyle with_shadow(ContainerStyle s, Color color, float offset_y, float blur) {
    s.shadow = Shadow{color, 0.0f, offset_y, blur};
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// text

TextStyle primary_text_color() {
    return {is_light_theme() ? rgb(0.1f, 0.1f, 0.15f) : WHITE};
}
TextStyle secondary_text_color() {
    return {is_light_theme() ? rgb(0.4f, 0.4f, 0.45f) : GREY_TEXT};
}
TextStyle muted_text_color() {
    return {rgb(0.4f, 0.4f, 0.45f)};
}
TextStyle overlay_color() {
    return {is_light_theme() ? rgba(0, 0, 0, 0.45f) : rgba(1, 1, 1, 0.45f)};
}
TextStyle accent_color_style() {
    return {accent_text_color()};
}
// The dark theme's red, amber and gold are pale tones made for dark cards; on
// the light theme's near-white ones they fall under 3:1, so there they take a
// darker shade of the same hue (the crash card's light red for errors).
TextStyle error_text_color() {
    return {is_light_theme() ? rgb8(185, 28, 28) : rgb8(248, 113, 113)};
}
TextStyle warning_text_color() {
    return {is_light_theme() ? shade_for_light(rgb8(251, 191, 36)) : rgb8(251, 191, 36)};
}
// The pale tag texts vanish on their own tint over the light theme's white
// cards: there they take the dark shade of the same hue.
TextStyle green_tag_text_color() {
    return {is_light_theme() ? rgb8(4, 120, 87) : rgb8(167, 243, 208)};
}
TextStyle purple_tag_text_color() {
    return {is_light_theme() ? rgb8(126, 34, 206) : rgb8(243, 232, 255)};
}
TextStyle blue_tag_text_color() {
    return {is_light_theme() ? rgb8(29, 78, 216) : rgb8(147, 197, 253)};
}
TextStyle gold_text_color() {
    return {is_light_theme() ? shade_for_light(rgb(0.95f, 0.75f, 0.35f)) : rgb(0.95f, 0.75f, 0.35f)};
}
TextStyle fixed_text_color(Color color) {
    return {color};
}
TextStyle hue_text_color(Color color) {
    return {is_light_theme() ? shade_for_light(color) : color};
}
TextStyle status_text_color(bool error) {
    return hue_text_color(error ? rgb(1.0f, 0.4f, 0.4f) : rgb(0.4f, 0.9f, 0.4f));
}

Color on_accent_color() {
    return contrast(WHITE, current_accent_color()) >= LABEL_CONTRAST ? WHITE : DARK_INK;
}
bool dark_ink_on_accent() {
    return on_accent_color() != WHITE;
}
Color accent_text_color() {
    if (is_light_theme())
        return shade_for_light(current_accent_color());
    // Purple is 2.6:1 on the dark theme's raised cards and veils: there the
    // accent's lighter tone reads.
    constexpr Color RAISED_DARK = rgb8(52, 52, 66);
    const Color accent = current_accent_color();
    return contrast(accent, RAISED_DARK) >= LABEL_CONTRAST ? accent : current_accent_secondary();
}

Color shade_for_light(Color color) {
    // Scaling the channels together keeps the hue and the saturation.
    Color c = color;
    for (float k = 1.0f; k > 0.0f && luminance(c) > 0.18f; k -= 0.02f)
        c = Color{color.r * k, color.g * k, color.b * k, color.a};
    return c;
}

// ---------------------------------------------------------------------------
// buttons

ButtonStyle primary_button_style(ButtonStatus status) {
    return disabled_look(status, accent_fill(status, 20));
}

ButtonStyle secondary_button_style(ButtonStatus status) {
    // White on a white veil vanishes on the light theme's white cards: there
    // the veil is dark and the text takes the theme's primary colour.
    if (is_light_theme()) {
        float alpha = status == ButtonStatus::Hovered ? 0.12f : 0.07f;
        return disabled_look(status, button(rgba(0, 0, 0, alpha), primary_text_color().color.value_or(WHITE), 15));
    }
    return disabled_look(status, soft_fill(status, WHITE, 15));
}

ButtonStyle accent_text_button_style(ButtonStatus status) {
    return soft_fill(status, accent_text_color(), 15);
}

ButtonStyle accent_tab_button_style(ButtonStatus status) {
    return accent_fill(status, 8);
}

ButtonStyle accent_button_style(ButtonStatus status, bool glow) {
    ButtonStyle s = accent_fill(status, 10);
    if (glow)
        s.shadow = Shadow{current_accent_color().with_alpha(0.5f), 0, 2, 8};
    return s;
}

ButtonStyle accent_pill_button_style(ButtonStatus status) {
    ButtonStyle s = accent_fill(status, 30);
    if (status == ButtonStatus::Hovered)
        s.shadow = Shadow{current_accent_color().with_alpha(0.45f), 0, 4, 12};
    return s;
}

ButtonStyle light_button_style(ButtonStatus status) {
    // A white button in both themes: its accent label always takes the shade
    // that reads on white.
    Color bg = status == ButtonStatus::Hovered ? rgb(0.94f, 0.94f, 0.94f) : WHITE;
    return button(bg, shade_for_light(current_accent_color()), 4);
}

ButtonStyle play_button_style(ButtonStatus status, bool glow) {
    ButtonStyle s = button(pick(status, under_white({PLAY_GREEN, rgb(0.35f, 0.75f, 0.37f), rgb(0.25f, 0.65f, 0.27f),
                                                     rgb(0.5f, 0.5f, 0.5f)})),
                           WHITE, 30);
    if (glow) {
        Color glow_color = rgb(0.29f, 0.72f, 0.31f);
        s.shadow = status == ButtonStatus::Hovered ? Shadow{glow_color.with_alpha(0.5f), 0, 4, 14}
                                                   : Shadow{glow_color.with_alpha(0.25f), 0, 2, 6};
    }
    return s;
}

ButtonStyle green_button_style(ButtonStatus status) {
    return button(pick(status, under_white({PLAY_GREEN, rgb(0.35f, 0.75f, 0.37f), rgb(0.25f, 0.65f, 0.27f),
                                            rgba(0.5f, 0.5f, 0.5f, 0.4f)})),
                  WHITE, 8);
}

ButtonStyle amber_pill_button_style(ButtonStatus status) {
    return button(pick(status, under_white({AMBER, rgb8(230, 126, 34), rgb(0.8f, 0.45f, 0.1f), rgb(0.5f, 0.5f, 0.5f)})),
                  WHITE, 20);
}

ButtonStyle amber_button_style(ButtonStatus status) {
    return button(
        pick(status, under_white({AMBER, rgb8(230, 126, 34), rgb(0.8f, 0.45f, 0.1f), rgba(0.5f, 0.5f, 0.5f, 0.4f)})),
        WHITE, 8);
}

ButtonStyle danger_button_style(ButtonStatus status) {
    return button(pick(status, {rgb(0.82f, 0.22f, 0.22f), rgb(0.92f, 0.28f, 0.28f), rgb(0.72f, 0.18f, 0.18f),
                                rgba(0.8f, 0.25f, 0.25f, 0.5f)}),
                  WHITE, 8);
}

ButtonStyle danger_pill_button_style(ButtonStatus status) {
    Color active = rgba(0.6f, 0.15f, 0.15f, 0.8f);
    ButtonStyle s = button(pick(status, {active, rgba(0.7f, 0.15f, 0.15f, 0.9f), rgba(0.5f, 0.1f, 0.1f, 0.9f), active}),
                           rgb(0.95f, 0.8f, 0.8f), 30);
    s.border.color = rgba(0.9f, 0.25f, 0.25f, 0.6f);
    s.border.width = 1;
    return s;
}

ButtonStyle soft_danger_button_style(ButtonStatus status) {
    Color bg = status == ButtonStatus::Hovered ? rgba(0.5f, 0.15f, 0.15f, 0.8f) : rgba(0.4f, 0.12f, 0.12f, 0.7f);
    ButtonStyle s = button(bg, rgb(0.9f, 0.75f, 0.75f), 20);
    s.border.color = rgb8(204, 51, 51, 0.5f);
    s.border.width = 1;
    return s;
}

ButtonStyle window_close_button_style(ButtonStatus status) {
    if (status == ButtonStatus::Hovered)
        return button(rgb(0.91f, 0.27f, 0.38f), WHITE, 0);
    // The grey cross is 1.8:1 on the light theme's title bar: there it takes
    // the ghost buttons' dark grey.
    return button(TRANSPARENT, is_light_theme() ? rgb(0.3f, 0.3f, 0.38f) : GREY_TEXT, 0);
}

ButtonStyle ghost_button_style(ButtonStatus status, bool light) {
    if (status == ButtonStatus::Hovered) {
        return light ? button(rgba(0, 0, 0, 0.06f), rgb(0.1f, 0.1f, 0.15f), 8) : button(rgba(1, 1, 1, 0.08f), WHITE, 8);
    }
    return button(TRANSPARENT, light ? rgb(0.3f, 0.3f, 0.38f) : GREY_TEXT, 8);
}

ButtonStyle nav_button_style(ButtonStatus status, bool glow, bool light) {
    if (status == ButtonStatus::Hovered) {
        Color tint = light ? rgba(0, 0, 0, 0.12f) : rgba(1, 1, 1, 0.15f);
        ButtonStyle s = button(tint, light ? rgb(0.05f, 0.05f, 0.08f) : WHITE, 10);
        if (glow)
            s.shadow = Shadow{tint, 0, 2, 6};
        return s;
    }
    return button(TRANSPARENT, light ? rgb(0.1f, 0.1f, 0.12f) : GREY_TEXT, 10);
}

ButtonStyle sidebar_icon_button_style(ButtonStatus status, bool light) {
    Color bg = TRANSPARENT;
    if (status == ButtonStatus::Hovered)
        bg = light ? rgba(0, 0, 0, 0.08f) : rgba(1, 1, 1, 0.1f);
    else if (status == ButtonStatus::Pressed)
        bg = light ? rgba(0, 0, 0, 0.14f) : rgba(1, 1, 1, 0.16f);
    return button(bg, light ? rgb(0.2f, 0.2f, 0.25f) : rgb(0.9f, 0.9f, 0.95f), 6);
}

ButtonStyle crash_close_button_style(ButtonStatus status, bool light) {
    ButtonStyle s = status == ButtonStatus::Hovered ? button(rgb8(239, 68, 68, 0.2f), rgb8(248, 113, 113), 6)
                                                    : button(light ? rgba(0, 0, 0, 0.05f) : rgba(1, 1, 1, 0.08f),
                                                             light ? rgb8(75, 85, 99) : rgb8(209, 213, 219), 6);
    s.border.color = light ? rgba(0, 0, 0, 0.1f) : rgba(1, 1, 1, 0.1f);
    s.border.width = 1;
    return s;
}

ButtonStyle text_link_style(ButtonStatus status) {
    Color text = WHITE;
    if (status == ButtonStatus::Hovered)
        text = rgb(0.9f, 0.9f, 0.9f);
    else if (status == ButtonStatus::Pressed)
        text = rgb(0.8f, 0.8f, 0.8f);
    return button(std::nullopt, text, 0);
}

ButtonStyle remove_link_style(ButtonStatus status) {
    Color text = status == ButtonStatus::Hovered ? rgb(0.95f, 0.4f, 0.4f) : rgba(1, 1, 1, 0.35f);
    return button(TRANSPARENT, text, 0);
}

ButtonStyle nav_entry_style(ButtonStatus status, bool active, bool glow, bool light) {
    return active ? accent_button_style(status, true) : nav_button_style(status, glow, light);
}

ButtonStyle tab_entry_style(ButtonStatus status, bool active, bool light) {
    return active ? accent_tab_button_style(status) : ghost_button_style(status, light);
}

ButtonStyle launch_button_state_style(ButtonStatus status,
                                      bool blocked,
                                      bool beta_channel,
                                      bool beta_blocked,
                                      bool glow) {
    if (blocked || (beta_channel && beta_blocked))
        return danger_pill_button_style(status);
    if (beta_channel)
        return amber_pill_button_style(status);
    return play_button_style(status, glow);
}

ButtonStyle legacy_play_button_style(ButtonStatus status, bool blocked, bool glow) {
    return blocked ? danger_pill_button_style(status) : play_button_style(status, glow);
}

ButtonStyle legacy_beta_button_style(ButtonStatus status, bool beta_blocked) {
    return beta_blocked ? soft_danger_button_style(status) : amber_pill_button_style(status);
}

// ---------------------------------------------------------------------------
// containers

ContainerStyle glass_panel_style() {
    return panel(rgba(1, 1, 1, 0.05f), rgba(1, 1, 1, 0.1f), 8);
}
// A quarter of black over the light theme's white card is the grey that
// swallows the secondary text: there the panel is a faint shade.
ContainerStyle dim_panel_style() {
    if (is_light_theme())
        return panel(rgba(0, 0, 0, 0.04f), rgba(0, 0, 0, 0.1f), 8);
    return panel(rgba(0, 0, 0, 0.25f), rgba(1, 1, 1, 0.1f), 8);
}
// On the light theme's white cards a dark tile turns the grey that swallows
// secondary and red texts: there the tile is a faint shade instead.
ContainerStyle dark_tile_style() {
    if (is_light_theme())
        return panel(rgba(0, 0, 0, 0.04f), rgba(0, 0, 0, 0.1f), 8);
    return panel(rgb8(20, 20, 28, 0.6f), rgba(1, 1, 1, 0.08f), 8);
}
ContainerStyle dark_red_outline_tile_style() {
    if (is_light_theme())
        return panel(rgb8(239, 68, 68, 0.05f), rgb8(239, 68, 68, 0.35f), 6);
    return panel(rgb8(20, 20, 28, 0.6f), rgb8(239, 68, 68, 0.35f), 6);
}
ContainerStyle red_banner_style() {
    return panel(rgb8(220, 38, 38, 0.15f), rgb8(239, 68, 68, 0.4f), 6);
}
ContainerStyle success_badge_style() {
    return panel(rgba(0.2f, 0.7f, 0.4f, 0.25f), rgba(0.3f, 0.85f, 0.5f, 0.7f), 6);
}
ContainerStyle pink_panel_style() {
    return panel(rgba(0.91f, 0.27f, 0.38f, 0.25f), rgb8(233, 69, 96), 8);
}
ContainerStyle danger_panel_style() {
    return panel(rgba(0.95f, 0.35f, 0.35f, 0.2f), rgba(0.95f, 0.35f, 0.35f, 0.7f), 6);
}
ContainerStyle pink_badge_style() {
    return filled(rgb8(233, 69, 96), 8);
}
ContainerStyle grey_badge_style() {
    return filled(rgba(0.25f, 0.25f, 0.25f, 0.6f), 8);
}
ContainerStyle accent_badge_style() {
    return filled(current_accent_color(), 8);
}
ContainerStyle online_dot_style() {
    return filled(rgb8(34, 197, 94), 4);
}
ContainerStyle slate_chip_style() {
    return filled(rgb8(15, 23, 42, is_light_theme() ? 0.08f : 0.35f), 6);
}
ContainerStyle transparent_style() {
    return filled(TRANSPARENT, 0);
}

ContainerStyle amber_tag_style() {
    return tinted(rgb8(245, 158, 11), 0.15f, 0.45f, 4);
}
ContainerStyle blue_tag_style() {
    return tinted(rgb8(59, 130, 246), 0.2f, 0.4f, 4);
}
ContainerStyle green_tag_style() {
    return tinted(rgb8(16, 185, 129), 0.2f, 0.4f, 4);
}
ContainerStyle purple_tag_style() {
    return tinted(rgb8(147, 51, 234), 0.18f, 0.35f, 4);
}
ContainerStyle gold_notice_style() {
    return tinted(rgb(0.95f, 0.75f, 0.35f), 0.08f, 0.25f, 6);
}
ContainerStyle success_notice_style() {
    return tinted(rgb(0.1f, 0.7f, 0.3f), 0.15f, 0.4f, 8);
}
ContainerStyle beta_notice_style() {
    return tinted(rgb(0.96f, 0.65f, 0.15f), 0.12f, 0.35f, 6);
}
ContainerStyle force_close_notice_style() {
    return tinted(rgb(0.9f, 0.2f, 0.2f), 0.12f, 0.35f, 8);
}

namespace {
constexpr Color RED = rgb8(239, 68, 68);
}

ContainerStyle red_notice_style() {
    return tinted(RED, 0.16f, 0.5f, 8);
}
ContainerStyle red_notice_style_2() {
    return tinted(RED, 0.12f, 0.4f, 8);
}
ContainerStyle red_notice_style_3() {
    return tinted(RED, 0.12f, 0.35f, 6);
}
ContainerStyle red_notice_style_4() {
    return tinted(RED, 0.16f, 0.45f, 8);
}
ContainerStyle red_notice_style_5() {
    return tinted(RED, 0.16f, 0.4f, 6);
}
ContainerStyle red_outline_tile_style() {
    return tinted(RED, 0.14f, 0.45f, 8);
}
ContainerStyle red_pill_tag_style() {
    return tinted(RED, 0.12f, 0.4f, 50);
}
ContainerStyle red_chip_style() {
    return tinted(RED, 0.25f, 0.6f, 3);
}
ContainerStyle result_notice_style(bool success) {
    return tinted(success ? rgb8(34, 197, 94) : RED, 0.12f, 0.3f, 6);
}

ContainerStyle surface_card_style(bool light) {
    return themed(light, rgb(0.07f, 0.08f, 0.13f), rgb(0.96f, 0.97f, 0.99f), rgba(1, 1, 1, 0.08f), rgba(0, 0, 0, 0.08f),
                  14);
}
ContainerStyle page_card_style(bool light) {
    return themed(light, rgb(0.08f, 0.09f, 0.14f), rgb(0.96f, 0.97f, 0.99f), rgba(1, 1, 1, 0.1f), rgba(0, 0, 0, 0.1f),
                  14);
}
ContainerStyle raised_card_style(bool shadow, bool light) {
    ContainerStyle s = themed(light, rgb(0.12f, 0.12f, 0.18f), WHITE, rgba(1, 1, 1, 0.15f), rgba(0, 0, 0, 0.15f), 16);
    return shadow ? with_shadow(s, light ? rgba(0, 0, 0, 0.16f) : rgba(0, 0, 0, 0.35f), 4, 10) : s;
}
ContainerStyle modal_card_style(bool shadow, bool light) {
    ContainerStyle s = themed(light, rgb(0.08f, 0.08f, 0.14f), WHITE, rgba(1, 1, 1, 0.1f), rgba(0, 0, 0, 0.15f), 12);
    return shadow ? with_shadow(s, light ? rgba(0, 0, 0, 0.18f) : rgba(0, 0, 0, 0.5f), 4, 10) : s;
}
ContainerStyle hero_card_style(bool shadow, bool light) {
    ContainerStyle s = themed(light, rgb(0.08f, 0.08f, 0.14f), rgb(0.95f, 0.95f, 0.98f), rgba(1, 1, 1, 0.14f),
                              rgba(0, 0, 0, 0.12f), 22);
    return shadow ? with_shadow(s, light ? rgba(0, 0, 0, 0.12f) : rgba(0, 0, 0, 0.4f), 6, 16) : s;
}
ContainerStyle faint_panel_style(bool light) {
    return themed(light, rgba(1, 1, 1, 0.04f), rgba(0, 0, 0, 0.04f), rgba(1, 1, 1, 0.08f), rgba(0, 0, 0, 0.08f), 8);
}
ContainerStyle subtle_row_style(bool light) {
    return themed(light, rgba(1, 1, 1, 0.04f), rgba(0, 0, 0, 0.03f), rgba(1, 1, 1, 0.05f), rgba(0, 0, 0, 0.05f), 6);
}
ContainerStyle sidebar_panel_style(bool light) {
    return themed(light, rgba(0.04f, 0.04f, 0.07f, 0.8f), rgba(0.95f, 0.96f, 0.98f, 0.85f), rgba(1, 1, 1, 0.07f),
                  rgba(0, 0, 0, 0.08f), 0);
}
ContainerStyle title_bar_style(bool light) {
    return themed(light, rgb(0.06f, 0.06f, 0.11f), rgb(0.83f, 0.85f, 0.9f), rgba(1, 1, 1, 0.07f), rgba(0, 0, 0, 0.12f),
                  0);
}
ContainerStyle danger_card_style(bool light) {
    return themed(light, rgba(0.12f, 0.07f, 0.09f, 0.92f), rgba(0.99f, 0.93f, 0.93f, 0.95f),
                  rgba(0.97f, 0.35f, 0.35f, 0.38f), rgba(0.93f, 0.27f, 0.27f, 0.4f), 14);
}
ContainerStyle log_box_style(bool light) {
    return themed(light, rgb8(10, 10, 16, 0.85f), rgb8(243, 244, 246, 0.95f), rgba(1, 1, 1, 0.12f),
                  rgba(0, 0, 0, 0.12f), 8);
}
ContainerStyle report_panel_style(bool light) {
    return themed(light, rgb8(18, 19, 30), rgb(0.96f, 0.96f, 0.98f), rgba(1, 1, 1, 0.12f), rgba(0, 0, 0, 0.12f), 8);
}
ContainerStyle report_dialog_style(bool light) {
    return themed(light, rgb8(28, 30, 44), WHITE, rgba(1, 1, 1, 0.2f), rgba(0, 0, 0, 0.15f), 12);
}
ContainerStyle success_panel_style() {
    bool light = is_light_theme();
    return box(light ? rgba(0.2f, 0.7f, 0.4f, 0.15f) : rgba(0.2f, 0.7f, 0.4f, 0.12f), rgba(0.3f, 0.85f, 0.5f, 0.75f),
               1.5f, 12);
}
ContainerStyle tinted_card_style() {
    return themed(is_light_theme(), rgba(1, 1, 1, 0.04f), rgba(0, 0, 0, 0.04f), rgba(1, 1, 1, 0.08f),
                  rgba(0, 0, 0, 0.1f), 12);
}
ContainerStyle inset_panel_style() {
    return themed(is_light_theme(), rgba(0, 0, 0, 0.35f), rgba(0, 0, 0, 0.06f), rgba(1, 1, 1, 0.06f),
                  rgba(0, 0, 0, 0.08f), 8);
}
ContainerStyle divider_style() {
    return filled(is_light_theme() ? rgba(0, 0, 0, 0.1f) : rgba(1, 1, 1, 0.1f), 0);
}
ContainerStyle chat_panel_style() {
    return themed(is_light_theme(), rgba(0.1f, 0.1f, 0.16f, 0.9f), rgba(0.9f, 0.92f, 0.95f, 0.95f),
                  rgba(1, 1, 1, 0.12f), rgba(0, 0, 0, 0.12f), 10);
}

ContainerStyle tinted_outline_box_style(Color background, Color border) {
    return panel(background, border, 6);
}
ContainerStyle colour_bar_style(Color color) {
    return filled(color, 1);
}
ContainerStyle swatch_style(Color color, bool selected) {
    return box(color, WHITE, selected ? 1.5f : 0.0f, 6);
}
ContainerStyle presence_dot_style(bool online) {
    return filled(online ? rgb8(35, 165, 90) : rgb8(148, 163, 184, 0.4f), 4);
}
ContainerStyle presence_dot_small_style(bool online) {
    return filled(online ? rgb8(35, 165, 90) : rgb8(148, 163, 184, 0.35f), 4);
}

ContainerStyle card_or_raised_style(bool flat, bool light, bool shadow) {
    return flat ? surface_card_style(light) : raised_card_style(shadow, light);
}
ContainerStyle card_or_modal_style(bool flat, bool light, bool shadow) {
    return flat ? surface_card_style(light) : modal_card_style(shadow, light);
}

ContainerStyle window_gradient_style(float p, bool light) {
    Gradient g;
    g.angle = 2.18f;
    if (light) {
        g.stops = {{0.0f, rgb(0.94f + 0.01f * p, 0.95f + 0.01f * p, 0.98f + 0.01f * p)},
                   {0.45f, rgb(0.89f, 0.91f, 0.95f)},
                   {1.0f, rgb(0.83f, 0.85f, 0.9f)}};
    } else {
        g.stops = {{0.0f, rgb(0.055f + 0.015f * p, 0.068f + 0.012f * p, 0.155f + 0.025f * p)},
                   {0.35f, rgb(0.038f, 0.038f + 0.008f * p, 0.082f + 0.015f * p)},
                   {0.7f, rgb(0.022f, 0.026f, 0.052f)},
                   {1.0f, rgb(0.014f, 0.016f, 0.03f)}};
    }
    ContainerStyle s;
    s.background = std::move(g);
    return s;
}

// ---------------------------------------------------------------------------
// widgets

TextInputStyle text_input_style(TextInputStatus status) {
    // White text on a white veil vanishes on the light theme's cards: there
    // the veil and border are dark and the text takes the theme's colour.
    const bool light = is_light_theme();
    const Color veil = light ? BLACK : WHITE;
    TextInputStyle s;
    s.background = veil.with_alpha(light ? 0.04f : 0.05f);
    s.border = Border{status == TextInputStatus::Focused ? current_accent_color() : veil.with_alpha(0.2f), 1, 5};
    s.icon = light ? primary_text_color().color.value_or(BLACK) : WHITE;
    s.value = s.icon;
    s.placeholder = light ? rgb(0.45f, 0.45f, 0.5f) : GREY_TEXT;
    // A fixed pink whatever the accent.
    s.selection = rgba(0.91f, 0.27f, 0.38f, 0.3f);
    return s;
}

TextInputStyle report_input_style(TextInputStatus status, bool light) {
    TextInputStyle s;
    s.background = light ? WHITE : rgb8(18, 18, 28);
    Color border = light ? rgba(0, 0, 0, 0.15f) : rgba(1, 1, 1, 0.15f);
    s.border = Border{status == TextInputStatus::Focused ? rgb8(248, 113, 113) : border, 1, 8};
    s.icon = WHITE;
    s.placeholder = rgb8(156, 163, 175);
    s.value = light ? rgb8(17, 24, 39) : WHITE;
    s.selection = rgba(0.95f, 0.35f, 0.35f, 0.3f);
    return s;
}

PickListStyle input_pick_list_style(PickListStatus status) {
    // As the text inputs: dark veil and text on the light theme.
    const bool light = is_light_theme();
    const Color veil = light ? BLACK : WHITE;
    PickListStyle s;
    s.background = veil.with_alpha(light ? 0.04f : 0.05f);
    s.text_color = light ? primary_text_color().color.value_or(BLACK) : WHITE;
    s.handle_color = s.text_color;
    s.placeholder_color = light ? rgb(0.45f, 0.45f, 0.5f) : GREY_TEXT;
    s.border = Border{status == PickListStatus::Hovered ? current_accent_color() : veil.with_alpha(0.2f), 1, 5};
    return s;
}

PickListStyle channel_pick_list_style(PickListStatus status, bool beta) {
    PickListStyle s;
    s.background = rgba(0.06f, 0.07f, 0.12f, 0.85f);
    s.text_color = WHITE;
    s.placeholder_color = GREY_TEXT;
    s.handle_color = beta ? rgb(0.96f, 0.62f, 0.12f) : rgb(0.18f, 0.69f, 0.35f);
    s.border = Border{status == PickListStatus::Hovered ? s.handle_color : rgba(1, 1, 1, 0.18f), 1, 8};
    return s;
}

MenuStyle dropdown_menu_style() {
    MenuStyle s;
    s.background = rgb(0.09f, 0.1f, 0.16f);
    s.selected_background = rgba(1, 1, 1, 0.12f);
    s.text_color = WHITE;
    s.selected_text_color = WHITE;
    s.border = Border{rgba(1, 1, 1, 0.15f), 1, 8};
    return s;
}

TogglerStyle accent_toggler_style(TogglerStatus status, bool on) {
    TogglerStyle s;
    s.track_border_width = 1;
    if (status == TogglerStatus::Disabled) {
        s.track = rgba(0, 0, 0, 0.2f);
        s.track_border = rgba(1, 1, 1, 0.08f);
        s.knob = rgb(0.4f, 0.4f, 0.4f);
    } else if (on) {
        s.track = current_accent_color();
        // A bright accent on the light theme's near-white cards is under 3:1
        // (amber 2.0): there the outline is the accent's darker shade.
        s.track_border = is_light_theme() ? shade_for_light(s.track) : s.track;
        s.knob = WHITE;
    } else if (is_light_theme()) {
        // The dark veil of the dark theme is a pale grey on white, 2.4:1
        // against the card: on the light theme the track is a solid grey
        // that holds 3:1 against the cards and the window's darker end.
        s.track = status == TogglerStatus::Hovered ? rgb(0.38f, 0.38f, 0.43f) : rgb(0.44f, 0.44f, 0.49f);
        s.track_border = s.track;
        s.knob = WHITE;
    } else if (status == TogglerStatus::Hovered) {
        // The outline is what shows an off switch on the dark cards: bright
        // enough for 3:1 against them (a fifth of white was 1.5:1).
        s.track = rgba(0, 0, 0, 0.5f);
        s.track_border = rgba(1, 1, 1, 0.5f);
        s.knob = WHITE;
    } else {
        s.track = rgba(0, 0, 0, 0.35f);
        s.track_border = rgba(1, 1, 1, 0.42f);
        s.knob = rgb(0.65f, 0.65f, 0.7f);
    }
    return s;
}

SliderStyle accent_slider_style(SliderStatus status) {
    SliderStyle s;
    s.rail_filled = current_accent_color();
    // A white rail vanishes on the light theme's cards.
    s.rail_empty = is_light_theme() ? rgba(0, 0, 0, 0.1f) : rgba(1, 1, 1, 0.1f);
    s.rail_width = 8;
    s.rail_border = Border{TRANSPARENT, 0, 4};
    s.handle_radius = 9;
    s.handle_background = status == SliderStatus::Hovered ? current_accent_secondary() : current_accent_color();
    return s;
}

ProgressBarStyle progress_bar_style() {
    ProgressBarStyle s;
    // A white track vanishes on the light theme: there it is a faint grey,
    // light enough for the accent bar to stand out from it.
    s.track = is_light_theme() ? rgba(0, 0, 0, 0.06f) : rgba(1, 1, 1, 0.1f);
    // The bar is what shows the progress: the accent as the theme's
    // surfaces need it (a bright accent is 2:1 on the light track).
    s.bar = accent_text_color();
    s.border = Border{TRANSPARENT, 0, 10};
    return s;
}

}  // namespace kestrune::ui
