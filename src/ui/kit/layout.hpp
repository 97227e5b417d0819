// Two-pass layout: every node is measured within the limits its parent
// gives, then placed. Rows and columns share their main-axis room between
// fixed and shrinking children first, then between fill children by share.
#pragma once

#include <string_view>
#include <vector>

#include "ui/kit/element.hpp"
#include "ui/kit/text_wrap.hpp"

namespace kestrune::ui::kit {

struct Laid {
    Rect rect;  // absolute, as if no scrollable were scrolled
    std::vector<Laid> children;
    float content_height = 0;  // scrollables: the height of their content
    // Texts: the lines as wrapped for the laid-out width (views of the
    // node's text), so that drawing shows what was measured without wrapping
    // a long text a second time.
    TextLines lines;
    // Texts cut to their box: "…" is drawn after the last line.
    bool ellipsis = false;
};

struct Size {
    float w = 0;
    float h = 0;
};

// Lays `root` out in a window of `available` size; the root's fill lengths
// take the whole window.
Laid layout(const Node& root, Size available, TextMeasurer& measurer);

// Lays out one item of a list at the top left: `width` wide at most, or
// exactly when `stretch` (cells of a grid).
Laid layout_item(const Node& item, float width, bool stretch, TextMeasurer& measurer);

// How many columns a grid shows in `width`: as many cells of `cell_width`,
// `spacing` apart, as fit, kept between `min` and `max` (max when the width
// is unbounded).
int grid_columns(float width, float cell_width, float spacing, int min, int max);

// Height of one line of the node's text.
inline float line_pixels(const Node& node) {
    return node.size * node.line_height;
}

// Controls' own measures, shared by layout and drawing.
// What follows a text cut to its box.
inline constexpr std::string_view ELLIPSIS = "\u2026";
inline constexpr float TOGGLER_HEIGHT = 20.0f;
inline constexpr float TOGGLER_WIDTH = 36.0f;
inline constexpr float PROGRESS_HEIGHT = 12.0f;
// A scroll bar's thumb is as wide as the strip the bar is given and never
// shorter than this (or than this share of a short track, which keeps room
// to move): long content would otherwise leave a sliver no one sees or can
// grab.
inline constexpr float SCROLL_THUMB_MIN_LENGTH = 28.0f;
inline constexpr float SCROLL_THUMB_MAX_SHARE = 0.7f;
// Content less than this taller than its view fits it: the view is snapped
// to whole pixels, and a scroll of a fraction of one is nothing to show a
// bar (or keep its strip) for.
inline constexpr float SCROLL_SLACK = 1.0f;
// The track keeps this much room above and below the thumb.
inline constexpr float SCROLL_TRACK_INSET = 2.0f;
float pick_list_handle_width(const Node& node);

}  // namespace kestrune::ui::kit
