// Theme and accent globals, and the styles whose colour is the behaviour.
#include <gtest/gtest.h>

#include "ui/style/styles.hpp"

namespace kestrune::ui {
namespace {

// Every test leaves the process-wide values as they were at start.
class Styles : public testing::Test {
  protected:
    void TearDown() override {
        set_theme_mode("");
        set_accent_color("");
    }
};

TEST_F(Styles, DefaultsBeforeAnythingIsStored) {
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
    for (auto [mode, light] : cases) {
        set_theme_mode(mode);
        EXPECT_EQ(is_light_theme(), light) << '"' << mode << '"';
        EXPECT_EQ(primary_text_color().color, light ? rgb(0.1f, 0.1f, 0.15f) : WHITE) << mode;
    }
}

TEST_F(Styles, StylesFollowTheAccentOnTheirNextEvaluation) {
    set_accent_color("emerald");
    EXPECT_EQ(std::get<Color>(*primary_button_style(ButtonStatus::Active).background), rgb(0.2f, 0.78f, 0.45f));
    EXPECT_EQ(std::get<Color>(*primary_button_style(ButtonStatus::Hovered).background), rgb(0.32f, 0.88f, 0.55f));
    set_accent_color("amber");
    EXPECT_EQ(std::get<Color>(*primary_button_style(ButtonStatus::Active).background), rgb(0.95f, 0.58f, 0.15f));
}

TEST_F(Styles, DisabledPlayButtonIsGreyAndKeepsItsGlow) {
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
    EXPECT_EQ(bg(nav_entry_style(ButtonStatus::Active, false, true, false)), TRANSPARENT);
    // Blocked wins over the beta channel; beta alone is amber.
    EXPECT_EQ(bg(launch_button_state_style(ButtonStatus::Active, true, true, false, true)),
              rgba(0.6f, 0.15f, 0.15f, 0.8f));
    EXPECT_EQ(bg(launch_button_state_style(ButtonStatus::Active, false, true, true, true)),
              rgba(0.6f, 0.15f, 0.15f, 0.8f));
    EXPECT_EQ(bg(launch_button_state_style(ButtonStatus::Active, false, true, false, true)), rgb8(243, 156, 18));
    EXPECT_EQ(bg(launch_button_state_style(ButtonStatus::Active, false, false, true, true)), rgb8(76, 175, 80));
    // A card with shadow casts one; the flat form does not.
    EXPECT_GT(card_or_raised_style(false, false, true).shadow.color.a, 0);
    EXPECT_EQ(card_or_raised_style(true, false, true).shadow.color.a, 0);
}

TEST_F(Styles, TogglerStatesFollowTheTable) {
    set_accent_color("pink");
    EXPECT_EQ(accent_toggler_style(TogglerStatus::Hovered, true).track, rgb(0.91f, 0.27f, 0.38f));
    EXPECT_EQ(accent_toggler_style(TogglerStatus::Active, false).knob, rgb(0.65f, 0.65f, 0.7f));
    EXPECT_EQ(accent_toggler_style(TogglerStatus::Hovered, false).knob, WHITE);
    EXPECT_EQ(accent_toggler_style(TogglerStatus::Disabled, true).knob, rgb(0.4f, 0.4f, 0.4f));
}

}  // namespace
}  // namespace kestrune::ui
