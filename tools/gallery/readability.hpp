// Whether what a frame shows can be read: for every drawn element that shows
// a text or an icon, the contrast between its ink and the background behind
// it, measured on the rendered pixels (WCAG 2 relative luminance).
//
// The background is the most common colour of the element's rectangle and a
// thin ring around it (a text or an icon covers less than that); the ink is
// the colour that stands out most from it among the rectangle's pixels, not
// counting the few strongest (a stray pixel of a neighbour) so that a faint
// text is not rescued by one dot.
//
// Index:
//   colour        luminance and contrast ratio
//   measuring     ink against background inside one rectangle
//   checking      every element of a frame, with the exemptions
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/runtime/frame.hpp"
#include "ui/runtime/runtime.hpp"

namespace kestrune::gallery {

// Large text and interface parts (WCAG 2, 1.4.11 and 1.4.3 large).
inline constexpr double MIN_CONTRAST = 3.0;

// ---------------------------------------------------------------------------
// colour

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// WCAG 2 relative luminance of an sRGB colour, 0 (black) to 1 (white).
double relative_luminance(Rgb c);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double contrast_ratio(Rgb a, Rgb b);

// ---------------------------------------------------------------------------
// measuring

struct InkMeasure {
    Rgb ink;
    Rgb background;
    double ratio = 1.0;  // 1 when nothing in the rectangle stands out
};

// Ink against background inside `rect` (window pixels, clipped to the image).
// Nothing when the rectangle lies outside the image.
std::optional<InkMeasure> measure_ink(const ui::Image& image, const ui::Rect& rect);

// ---------------------------------------------------------------------------
// checking

struct ElementCheck {
    std::string element;  // kind, then the test id and the text, e.g. text "Play"
    ui::Rect rect;
    InkMeasure measure;
    // Empty for an element that must be readable; otherwise why it need not
    // be: "disabled" (a text or icon of a control that does not react) or
    // "placeholder" (a field or pick list showing its hint).
    std::string exempt;
};

// Every visible element of the frame that shows a text or an icon (texts,
// icon glyphs, images, field values, chosen pick-list options, toggler
// labels, progress bars), measured.
std::vector<ElementCheck> check_frame(const ui::Image& image, const std::vector<ui::DrawnItem>& items);

// The checks that fall short of `MIN_CONTRAST` and are not exempt.
std::vector<ElementCheck> unreadable(const std::vector<ElementCheck>& checks);

// "text \"Play\" (id play) at 12,40 24x16: ink #ffffff on #f4f5f9, ratio 1.05"
std::string describe(const ElementCheck& check);

// Every switch of the frame that reacts: its outline (its track's fill or
// border, whichever stands out more) against what is around it. The ink is
// the track's colour, the background the surroundings'.
std::vector<ElementCheck> check_switches(const ui::Image& image, const std::vector<ui::DrawnItem>& items);

// ---------------------------------------------------------------------------
// labels

// Every control label that does not show whole on one line: a text inside a
// button drawn on more than one line or cut with "…", a pick list's choice or
// an empty field's placeholder wider than the room inside. One line each, as
// "button #servers-more \"Afficher 10 ▼\" at 700,20 60x50: 3 lines".
std::vector<std::string> broken_labels(const std::vector<ui::DrawnItem>& items);

}  // namespace kestrune::gallery
