// The named styles every screen draws with. Each is a plain function that
// builds a fresh record from the widget's status and the style's flags; the
// accent and theme are read on every call, so a change shows on the next
// frame without rebuilding anything.
//
// Index:
//   records       Border, Shadow, Gradient, Background, the widget style records
//   text          text colours
//   buttons       button styles, then the ones that choose between them by flags
//   containers    fixed, tinted, themed and computed container styles
//   widgets       text inputs, pick lists and their menu, toggler, slider, progress bar
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "ui/style/color.hpp"
#include "ui/style/theme.hpp"

namespace kestrune::ui {

// ---------------------------------------------------------------------------
// records

struct Border {
    Color color = TRANSPARENT;
    float width = 0;
    float radius = 0;  // all four corners
    bool operator==(const Border&) const = default;
};

struct Shadow {
    Color color = TRANSPARENT;
    float offset_x = 0;
    float offset_y = 0;
    float blur = 0;
    bool operator==(const Shadow&) const = default;
};

struct GradientStop {
    float offset = 0;
    Color color;
    bool operator==(const GradientStop&) const = default;
};

// A linear gradient at `angle` radians; 0 runs from the bottom edge to the
// top, and the angle turns clockwise (so pi/2 runs left to right).
struct Gradient {
    float angle = 0;
    std::vector<GradientStop> stops;
    bool operator==(const Gradient&) const = default;
};

using Background = std::variant<Color, Gradient>;

struct TextStyle {
    std::optional<Color> color;  // absent: the toolkit's default text colour
};

struct ContainerStyle {
    std::optional<Color> text_color;
    std::optional<Background> background;
    Border border;
    Shadow shadow;
};

enum class ButtonStatus { Active, Hovered, Pressed, Disabled };

struct ButtonStyle {
    std::optional<Background> background;
    Color text_color = BLACK;
    Border border;
    Shadow shadow;
};

enum class TextInputStatus { Active, Hovered, Focused, Disabled };

struct TextInputStyle {
    Color background;
    Border border;
    Color icon;
    Color placeholder;
    Color value;
    Color selection;
};

enum class PickListStatus { Active, Hovered, Opened };

struct PickListStyle {
    Color background;
    Color text_color;
    Color placeholder_color;
    Color handle_color;
    Border border;
};

struct MenuStyle {
    Color background;
    Color selected_background;
    Border border;
    Color text_color;
    Color selected_text_color;
};

enum class TogglerStatus { Active, Hovered, Disabled };

struct TogglerStyle {
    Color track;
    Color track_border;
    float track_border_width = 0;
    Color knob;
    Color knob_border = TRANSPARENT;
    float knob_border_width = 0;
};

enum class SliderStatus { Active, Hovered, Dragged };

struct SliderStyle {
    Color rail_filled;
    Color rail_empty;
    float rail_width = 4;
    Border rail_border;       // its radius rounds the rail
    float handle_radius = 8;  // the handle is a circle
    Color handle_background;
    float handle_border_width = 0;
    Color handle_border_color = TRANSPARENT;
};

struct ProgressBarStyle {
    Color track;
    Color bar;
    Border border;
};

// ---------------------------------------------------------------------------
// text

TextStyle primary_text_color();    // reads the theme
TextStyle secondary_text_color();  // reads the theme
TextStyle muted_text_color();
TextStyle overlay_color();       // reads the theme
TextStyle accent_color_style();  // accent_text_color
TextStyle error_text_color();
TextStyle warning_text_color();
TextStyle green_tag_text_color();
TextStyle purple_tag_text_color();
TextStyle blue_tag_text_color();
TextStyle gold_text_color();
TextStyle fixed_text_color(Color color);
// A colour made for the dark theme's cards; on the light theme a darker shade
// of its hue (see shade_for_light).
TextStyle hue_text_color(Color color);
// The status line of an action (a skin set, a cape equipped): red when it
// failed, green when it went through; reads the theme.
TextStyle status_text_color(bool error);

// The ink of a label or icon on the accent's fill: white where white reads
// on it at 3:1, else a dark ink (cyan, amber and emerald are too bright).
Color on_accent_color();
// Whether that ink is the dark one: white icons are then drawn inverted.
bool dark_ink_on_accent();
// The accent as the colour of a text, an icon or a bar on the theme's
// surfaces: on the light theme a darker shade of its hue; on the dark theme
// its lighter tone where the accent itself is too dark (purple).
Color accent_text_color();

// A darker shade of the same hue, dark enough to read on the light theme's
// near-white surfaces (relative luminance at most 0.18, over 4:1 on white).
// For the fixed pale colours made for the dark theme's cards.
Color shade_for_light(Color color);

// ---------------------------------------------------------------------------
// buttons

ButtonStyle primary_button_style(ButtonStatus status);
ButtonStyle secondary_button_style(ButtonStatus status);
ButtonStyle accent_text_button_style(ButtonStatus status);
ButtonStyle accent_tab_button_style(ButtonStatus status);
ButtonStyle accent_button_style(ButtonStatus status, bool glow);
ButtonStyle accent_pill_button_style(ButtonStatus status);
ButtonStyle light_button_style(ButtonStatus status);
ButtonStyle play_button_style(ButtonStatus status, bool glow);
ButtonStyle green_button_style(ButtonStatus status);
ButtonStyle amber_pill_button_style(ButtonStatus status);
ButtonStyle amber_button_style(ButtonStatus status);
ButtonStyle danger_button_style(ButtonStatus status);
ButtonStyle danger_pill_button_style(ButtonStatus status);
ButtonStyle soft_danger_button_style(ButtonStatus status);
ButtonStyle window_close_button_style(ButtonStatus status);
ButtonStyle ghost_button_style(ButtonStatus status, bool light);
ButtonStyle nav_button_style(ButtonStatus status, bool glow, bool light);
ButtonStyle sidebar_icon_button_style(ButtonStatus status, bool light);
ButtonStyle crash_close_button_style(ButtonStatus status, bool light);
ButtonStyle text_link_style(ButtonStatus status);
ButtonStyle remove_link_style(ButtonStatus status);

ButtonStyle nav_entry_style(ButtonStatus status, bool active, bool glow, bool light);
ButtonStyle tab_entry_style(ButtonStatus status, bool active, bool light);
ButtonStyle launch_button_state_style(ButtonStatus status,
                                      bool blocked,
                                      bool beta_channel,
                                      bool beta_blocked,
                                      bool glow);
ButtonStyle legacy_play_button_style(ButtonStatus status, bool blocked, bool glow);
ButtonStyle legacy_beta_button_style(ButtonStatus status, bool beta_blocked);

// ---------------------------------------------------------------------------
// containers

ContainerStyle glass_panel_style();
ContainerStyle dim_panel_style();
ContainerStyle dark_tile_style();
ContainerStyle dark_red_outline_tile_style();
ContainerStyle red_banner_style();
ContainerStyle success_badge_style();
ContainerStyle pink_panel_style();
ContainerStyle danger_panel_style();
ContainerStyle pink_badge_style();
ContainerStyle grey_badge_style();
ContainerStyle accent_badge_style();
ContainerStyle online_dot_style();
ContainerStyle slate_chip_style();
ContainerStyle transparent_style();

ContainerStyle amber_tag_style();
ContainerStyle blue_tag_style();
ContainerStyle green_tag_style();
ContainerStyle purple_tag_style();
ContainerStyle gold_notice_style();
ContainerStyle success_notice_style();
ContainerStyle beta_notice_style();
ContainerStyle force_close_notice_style();
ContainerStyle red_notice_style();
ContainerStyle red_notice_style_2();
ContainerStyle red_notice_style_3();
ContainerStyle red_notice_style_4();
ContainerStyle red_notice_style_5();
ContainerStyle red_outline_tile_style();
ContainerStyle red_pill_tag_style();
ContainerStyle red_chip_style();
ContainerStyle result_notice_style(bool success);

ContainerStyle surface_card_style(bool light);
ContainerStyle page_card_style(bool light);
ContainerStyle raised_card_style(bool shadow, bool light);
ContainerStyle modal_card_style(bool shadow, bool light);
ContainerStyle hero_card_style(bool shadow, bool light);
ContainerStyle faint_panel_style(bool light);
ContainerStyle subtle_row_style(bool light);
ContainerStyle sidebar_panel_style(bool light);
ContainerStyle title_bar_style(bool light);
ContainerStyle danger_card_style(bool light);
ContainerStyle log_box_style(bool light);
ContainerStyle report_panel_style(bool light);
ContainerStyle report_dialog_style(bool light);
ContainerStyle success_panel_style();  // reads the theme
ContainerStyle tinted_card_style();    // reads the theme
ContainerStyle inset_panel_style();    // reads the theme
ContainerStyle divider_style();        // reads the theme
ContainerStyle chat_panel_style();     // reads the theme

ContainerStyle tinted_outline_box_style(Color background, Color border);
ContainerStyle colour_bar_style(Color color);
ContainerStyle swatch_style(Color color, bool selected);
ContainerStyle presence_dot_style(bool online);
ContainerStyle presence_dot_small_style(bool online);

ContainerStyle card_or_raised_style(bool flat, bool light, bool shadow);
ContainerStyle card_or_modal_style(bool flat, bool light, bool shadow);

// The window background; `pulse` from 0 to 1 brightens the top-left corner.
ContainerStyle window_gradient_style(float pulse, bool light);

// ---------------------------------------------------------------------------
// widgets

TextInputStyle text_input_style(TextInputStatus status);
TextInputStyle report_input_style(TextInputStatus status, bool light);
PickListStyle input_pick_list_style(PickListStatus status);
PickListStyle channel_pick_list_style(PickListStatus status, bool beta);
MenuStyle dropdown_menu_style();
TogglerStyle accent_toggler_style(TogglerStatus status, bool on);
SliderStyle accent_slider_style(SliderStatus status);
ProgressBarStyle progress_bar_style();

}  // namespace kestrune::ui
