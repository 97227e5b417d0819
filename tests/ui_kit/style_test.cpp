// Theme and accent globals, and the styles whose colour is the behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "ui/style/styles.hpp"

namespace kestrune::ui {
namespace {

// Every test leaves the process-wide values as they were at start.
class Styles : public testing::Test {
  protected:
    // Storing empty names sends the next test back to the fallbacks: the accent and theme cases
    // below show that an empty name gives the blue accent pair and the non-light theme, which is
    // what DefaultsBeforeAnythingIsStored expects.
    void TearDown() override {
        set_theme_mode("");
        set_accent_color("");
    }
};

TEST_F(Styles, DefaultsBeforeAnythingIsStored) {
    // This test sets nothing, so it passes only if the process starts in this state and every
    // earlier test's TearDown has restored it.
    EXPECT_FALSE(is_light_theme());
    EXPECT_EQ(current_accent_color(), rgb(0.22f, 0.65f, 0.95f));
    EXPECT_EQ(current_accent_secondary(), rgb(0.35f, 0.75f, 1.0f));
}

TEST_F(Styles, AccentNamesAreExactAndUnknownOnesAreBlue) {
    struct Case {
        const char* name;
        Color primary;
        Color secondary;
    };
    // The fallback pair; any name not in the table exactly as written gets both of these, whatever
    // its case or trailing spaces.
    const Color blue = rgb(0.22f, 0.65f, 0.95f), light_blue = rgb(0.35f, 0.75f, 1.0f);
    const Case cases[] = {
        {"pink", rgb(0.91f, 0.27f, 0.38f), rgb(1.0f, 0.38f, 0.49f)},
        {"amber", rgb(0.95f, 0.58f, 0.15f), rgb(1.0f, 0.68f, 0.25f)},
        {"purple", rgb(0.6f, 0.25f, 0.95f), rgb(0.72f, 0.38f, 1.0f)},
        {"emerald", rgb(0.2f, 0.78f, 0.45f), rgb(0.32f, 0.88f, 0.55f)},
        {"cyan", blue, light_blue},  // offered by the settings page, not in the table
        {"PINK", blue, light_blue},
        {"", blue, light_blue},
        {"pink ", blue, light_blue},
    };
    // Each case checks the plain lookup and the stored global against each other, and checks that
    // the secondary is switched together with the primary by the same call.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accent_color_by_name(c.name), c.primary);
        set_accent_color(c.name);
        EXPECT_EQ(current_accent_color(), c.primary);
        EXPECT_EQ(current_accent_secondary(), c.secondary);
    }
}

TEST_F(Styles, OnlyTheExactWordLightSelectsTheLightTheme) {
    const std::pair<const char*, bool> cases[] = {
        {"light", true}, {"Light", false}, {"light ", false}, {"", false}, {"dark", false}, {"LIGHT", false},
    };
    // Nothing is reset between cases; each set_theme_mode overwrites the last, so the order of the
    // cases does not change any result.
    for (auto [mode, light] : cases) {
        set_theme_mode(mode);
        EXPECT_EQ(is_light_theme(), light) << '"' << mode << '"';
        // The primary text colour is read on each call, so it switches between the dark ink and
        // WHITE as soon as the mode is stored.
        EXPECT_EQ(primary_text_color().color, light ? rgb(0.1f, 0.1f, 0.15f) : WHITE) << mode;
    }
}

// Styles read the accent each time they are called rather than keeping it: after the switch from
// emerald to amber, the very next Active background is amber.
TEST_F(Styles, StylesFollowTheAccentOnTheirNextEvaluation) {
    set_accent_color("emerald");
    EXPECT_EQ(std::get<Color>(*primary_button_style(ButtonStatus::Active).background), rgb(0.2f, 0.78f, 0.45f));
    // Hovered takes the accent's secondary: this is emerald's second colour in the table above.
    EXPECT_EQ(std::get<Color>(*primary_button_style(ButtonStatus::Hovered).background), rgb(0.32f, 0.88f, 0.55f));
    set_accent_color("amber");
    EXPECT_EQ(std::get<Color>(*primary_button_style(ButtonStatus::Active).background), rgb(0.95f, 0.58f, 0.15f));
}

TEST_F(Styles, DisabledPlayButtonIsGreyAndKeepsItsGlow) {
    // Disabled swaps the fill for grey, yet the shadow keeps its green at alpha 0.25 with blur 6;
    // hovering with the glow flag widens the blur to 14, and without that flag the shadow's alpha
    // is 0.
    ButtonStyle s = play_button_style(ButtonStatus::Disabled, true);
    EXPECT_EQ(std::get<Color>(*s.background), rgb(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(s.shadow.color, rgb(0.29f, 0.72f, 0.31f).with_alpha(0.25f));
    EXPECT_EQ(s.shadow.blur, 6);
    EXPECT_EQ(play_button_style(ButtonStatus::Hovered, true).shadow.blur, 14);
    EXPECT_EQ(play_button_style(ButtonStatus::Hovered, false).shadow.color.a, 0);
}

TEST_F(Styles, FocusedInputTakesTheAccentButSelectionStaysPink) {
    set_accent_color("purple");
    TextInputStyle focused = text_input_style(TextInputStatus::Focused);
    EXPECT_EQ(focused.border.color, rgb(0.6f, 0.25f, 0.95f));
    // The selection keeps pink's primary at alpha 0.3 even though purple is the stored accent;
    // only the border follows the accent.
    EXPECT_EQ(focused.selection, rgba(0.91f, 0.27f, 0.38f, 0.3f));
    EXPECT_EQ(text_input_style(TextInputStatus::Active).border.color, rgba(1, 1, 1, 0.2f));
}

TEST_F(Styles, ChoosersPickTheirStyleByFlags) {
    set_accent_color("pink");
    auto bg = [](const ButtonStyle& s) { return std::get<Color>(*s.background); };
    // Active nav entries glow in the accent whatever the glow setting.
    ButtonStyle active_nav = nav_entry_style(ButtonStatus::Active, true, false, false);
    EXPECT_EQ(bg(active_nav), rgb(0.91f, 0.27f, 0.38f));
    EXPECT_GT(active_nav.shadow.blur, 0);
    // With the first flag off, an Active nav entry has no fill at all, even with the next flag
    // set.
    EXPECT_EQ(bg(nav_entry_style(ButtonStatus::Active, false, true, false)), TRANSPARENT);
    // Blocked wins over the beta channel; beta alone is amber.
    EXPECT_EQ(bg(launch_button_state_style(ButtonStatus::Active, true, true, false, true)),
              rgba(0.6f, 0.15f, 0.15f, 0.8f));
    // This red, taken with the line above, is the same blocked fill, reached here with the first
    // flag off and the next two flags set.
    EXPECT_EQ(bg(launch_button_state_style(ButtonStatus::Active, false, true, true, true)),
              rgba(0.6f, 0.15f, 0.15f, 0.8f));
    EXPECT_EQ(bg(launch_button_state_style(ButtonStatus::Active, false, true, false, true)),
              bg(amber_pill_button_style(ButtonStatus::Active)));
    EXPECT_EQ(bg(launch_button_state_style(ButtonStatus::Active, false, false, true, true)),
              bg(play_button_style(ButtonStatus::Active, true)));
    // A card with shadow casts one; the flat form does not.
    EXPECT_GT(card_or_raised_style(false, false, true).shadow.color.a, 0);
    EXPECT_EQ(card_or_raised_style(true, false, true).shadow.color.a, 0);
}

// Pink is stored so the on track can be compared with a known colour; the knob colours shown do
// not depend on the accent.
TEST_F(Styles, TogglerStatesFollowTheTable) {
    set_accent_color("pink");
    EXPECT_EQ(accent_toggler_style(TogglerStatus::Hovered, true).track, rgb(0.91f, 0.27f, 0.38f));
    EXPECT_EQ(accent_toggler_style(TogglerStatus::Active, false).knob, rgb(0.65f, 0.65f, 0.7f));
    EXPECT_EQ(accent_toggler_style(TogglerStatus::Hovered, false).knob, WHITE);
    EXPECT_EQ(accent_toggler_style(TogglerStatus::Disabled, true).knob, rgb(0.4f, 0.4f, 0.4f));
}

}  // namespace
}  // namespace kestrune::ui

namespace kestrune::ui {
namespace {

// Relative luminance: each sRGB channel is made linear, then weighted. The weights add up to 1, so
// WHITE gives 1.0 and black gives 0.
double luminance(Color c) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}
double contrast(Color a, Color b) {
    double la = luminance(a), lb = luminance(b);
    // Contrast ratio from 1 to 21, the same whichever colour is passed first; for white on black
    // it is (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// Same hue: the channels keep their proportions.
void expect_same_hue(Color shade, Color original) {
    // Cross products stand in for the channel ratios, so a zero channel never divides: with
    // original (0.8, 0.4, 0.2) and shade (0.4, 0.2, 0.1), 0.4·0.4 = 0.2·0.8 = 0.16. The tolerance
    // is absolute, 0.01.
    EXPECT_NEAR(shade.r * original.g, shade.g * original.r, 0.01);
    EXPECT_NEAR(shade.g * original.b, shade.b * original.g, 0.01);
}

TEST_F(Styles, PaleColoursTakeADarkerShadeOfTheirHueOnlyOnTheLightTheme) {
    struct Case {
        const char* name;
        TextStyle (*style)();
        Color dark;
    };
    const Case cases[] = {
        {"warning", warning_text_color, rgb8(251, 191, 36)},
        {"gold", gold_text_color, rgb(0.95f, 0.75f, 0.35f)},
        {"error", error_text_color, rgb8(248, 113, 113)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On the dark theme the style must be exactly the listed colour; only the light theme may
        // change it.
        set_theme_mode("dark");
        EXPECT_EQ(c.style().color, c.dark);
        set_theme_mode("light");
        // The light-theme style must carry a colour, because the optional is dereferenced without
        // a check.
        const Color light = *c.style().color;
        // 4:1 against the light theme's card colour; the same card colour is used by the accent
        // tests below.
        EXPECT_GE(contrast(light, rgb(0.96f, 0.97f, 0.99f)), 4.0);  // the light theme's cards
        if (std::string_view(c.name) != "error")                    // the crash card's light red, a red of its own
            expect_same_hue(light, c.dark);
    }
    EXPECT_EQ(shade_for_light(rgb(0.1f, 0.1f, 0.15f)), rgb(0.1f, 0.1f, 0.15f));  // dark already: kept
}

TEST_F(Styles, WhiteLabelsOnGreenAndAmberFillsReadAtThreeToOne) {
    auto bg = [](const ButtonStyle& s) { return std::get<Color>(*s.background); };
    const std::pair<const char*, ButtonStyle> cases[] = {
        {"play", play_button_style(ButtonStatus::Active, false)},
        {"play hovered", play_button_style(ButtonStatus::Hovered, false)},
        {"green", green_button_style(ButtonStatus::Active)},
        {"amber pill", amber_pill_button_style(ButtonStatus::Active)},
        {"amber", amber_button_style(ButtonStatus::Hovered)},
    };
    for (const auto& [name, style] : cases) {
        EXPECT_GE(contrast(style.text_color, bg(style)), 3.0) << name;
        // The 3.3 ceiling keeps the darkened fill close to the least darkening that reaches 3:1.
        EXPECT_LT(contrast(style.text_color, bg(style)), 3.3) << name << ": darker than it needs";
    }
    // The play fill is darkened without changing its hue.
    expect_same_hue(bg(play_button_style(ButtonStatus::Active, false)), rgb8(76, 175, 80));
    // The pressed green already reads: kept as it is.
    EXPECT_EQ(bg(play_button_style(ButtonStatus::Pressed, false)), rgb(0.25f, 0.65f, 0.27f));
}

// Each accent keeps its own fill; the label is white where white reads on
// it and the dark ink where it does not, in every status that reacts.
TEST_F(Styles, LabelsOnEveryAccentFillReadAtThreeToOne) {
    struct Case {
        const char* accent;
        bool white_label;
    };
    // Which label each accent gets is expected to be the same on both themes, since each case is
    // checked under dark and light alike.
    const Case cases[] = {
        {"cyan", false}, {"pink", true}, {"purple", true}, {"emerald", false}, {"amber", false},
    };
    auto bg = [](const ButtonStyle& s) { return std::get<Color>(*s.background); };
    for (const auto& c : cases)
        for (const char* theme : {"dark", "light"}) {
            SCOPED_TRACE(std::string(c.accent) + " " + theme);
            set_accent_color(c.accent);
            set_theme_mode(theme);
            EXPECT_EQ(on_accent_color() == WHITE, c.white_label);
            // The two queries must agree: dark ink is used exactly when the label is not WHITE.
            EXPECT_EQ(dark_ink_on_accent(), !c.white_label);
            // The fill is the accent's own primary colour on both themes; only the label adapts to
            // it.
            EXPECT_EQ(bg(primary_button_style(ButtonStatus::Active)), accent_color_by_name(c.accent));
            for (auto status : {ButtonStatus::Active, ButtonStatus::Hovered, ButtonStatus::Pressed}) {
                for (const ButtonStyle& s : {primary_button_style(status), accent_button_style(status, true),
                                             accent_tab_button_style(status), accent_pill_button_style(status)}) {
                    // All four accent button styles share one label colour in every reacting
                    // status, so one contrast rule covers them all.
                    EXPECT_GE(contrast(s.text_color, bg(s)), 3.0) << int(status);
                    EXPECT_EQ(s.text_color, on_accent_color());
                }
            }
            // The hover tone stays lighter than the fill, in the accent's hue.
            const Color hover = bg(primary_button_style(ButtonStatus::Hovered));
            EXPECT_GE(luminance(hover), luminance(accent_color_by_name(c.accent)));
            // Its hue comes from the accent's secondary, not from the primary.
            expect_same_hue(hover, accent_secondary_by_name(c.accent));
        }
}

// The accent as a text (headings, links, the seen mark) reads on the
// theme's surfaces: itself on the dark cards, a darker shade on the light.
TEST_F(Styles, AccentTextsAndStatusLinesTakeTheThemesShade) {
    const Color dark_card = rgb(0.08f, 0.09f, 0.14f), light_card = rgb(0.96f, 0.97f, 0.99f);
    for (const char* accent : {"cyan", "pink", "purple", "emerald", "amber"}) {
        SCOPED_TRACE(accent);
        set_accent_color(accent);
        set_theme_mode("dark");
        // Purple alone shows its secondary as text on the dark theme; every other accent uses its
        // primary.
        const bool lighter = std::string_view(accent) == "purple";
        EXPECT_EQ(accent_text_color(), lighter ? accent_secondary_by_name(accent) : accent_color_by_name(accent));
        EXPECT_GE(contrast(accent_text_color(), dark_card), 3.0);
        // A third surface, besides the dark card, that the dark-theme accent text must reach 3:1
        // against.
        EXPECT_GE(contrast(accent_text_color(), rgb8(52, 52, 66)), 3.0);  // a raised card, a veil
        set_theme_mode("light");
        EXPECT_GE(contrast(accent_text_color(), light_card), 4.0);
        // The text style and the bare colour must agree on the light theme too.
        EXPECT_EQ(*accent_color_style().color, accent_text_color());
        expect_same_hue(accent_text_color(), accent_color_by_name(accent));
        // A white button: its label is the shade in both themes.
        set_theme_mode("dark");
        // The white button's label is checked while the dark theme is stored, because it must
        // reach 4:1 against white there as well.
        EXPECT_GE(contrast(light_button_style(ButtonStatus::Active).text_color, WHITE), 4.0);
    }
    for (bool error : {false, true}) {
        const Color dark = error ? rgb(1.0f, 0.4f, 0.4f) : rgb(0.4f, 0.9f, 0.4f);
        set_theme_mode("dark");
        // On the dark theme the status line keeps its exact red or green; on the light theme it
        // must be a shade of the same hue.
        EXPECT_EQ(status_text_color(error).color, dark);
        set_theme_mode("light");
        const Color light = *status_text_color(error).color;
        EXPECT_GE(contrast(light, light_card), 4.0) << error;
        expect_same_hue(light, dark);
    }
}

// A switch's track is its outline: off on the light theme it holds 3:1
// against the cards and the window's darkest corner; on, its border holds
// 3:1 against the cards in every accent.
TEST_F(Styles, SwitchOutlinesStandOutOnTheLightTheme) {
    set_theme_mode("light");
    // White, the light card colour, and the darkest surface named in the comment above, in that
    // order.
    const Color surfaces[] = {WHITE, rgb(0.96f, 0.97f, 0.99f), rgb(0.83f, 0.85f, 0.9f)};
    for (auto status : {TogglerStatus::Active, TogglerStatus::Hovered}) {
        const TogglerStyle off = accent_toggler_style(status, false);
        for (Color surface : surfaces)
            EXPECT_GE(contrast(off.track_border, surface), 3.0);
        // When off, the knob must also stand out against its own track, not only the track's
        // border against the cards.
        EXPECT_GE(contrast(off.knob, off.track), 3.0);
    }
    for (const char* accent : {"cyan", "pink", "purple", "emerald", "amber"}) {
        set_accent_color(accent);
        const TogglerStyle on = accent_toggler_style(TogglerStatus::Active, true);
        // When on, the track is the accent itself, so it is the border that has to reach 3:1
        // against WHITE.
        EXPECT_EQ(on.track, accent_color_by_name(accent)) << accent;
        EXPECT_GE(contrast(on.track_border, WHITE), 3.0) << accent;
    }
}

TEST_F(Styles, PrimaryAndSecondaryButtonsFadeWhenTheyDoNotReact) {
    set_accent_color("pink");
    for (const char* theme : {"dark", "light"}) {
        set_theme_mode(theme);
        // Both functions take a status and return a ButtonStyle, so one loop checks both of them
        // on both themes.
        for (auto style : {primary_button_style, secondary_button_style}) {
            ButtonStyle on = style(ButtonStatus::Active), off = style(ButtonStatus::Disabled);
            const Color on_bg = std::get<Color>(*on.background), off_bg = std::get<Color>(*off.background);
            // Disabled halves the alpha of both the fill and the label and keeps their RGB: for
            // example, a fill at alpha 1 becomes 0.5, and comparing with_alpha(1) copies checks
            // that the colour itself is unchanged.
            EXPECT_FLOAT_EQ(off_bg.a, on_bg.a * 0.5f) << theme;
            EXPECT_FLOAT_EQ(off.text_color.a, on.text_color.a * 0.5f) << theme;
            EXPECT_EQ(off_bg.with_alpha(1), on_bg.with_alpha(1)) << theme;
        }
    }
}

}  // namespace
}  // namespace kestrune::ui
