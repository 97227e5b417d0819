/*
 * Measures whether rendered frames can be read, working only from the pixels and the list of drawn
 * items. Colours are compared by WCAG 2 luminance. measure_ink takes an element's background as
 * the dominant colour of its rectangle plus a ring, and its ink as a high-contrast pixel among the
 * rest; both use the same 4096-bucket colour quantisation. check_frame picks which items to
 * measure and attaches exemptions, and unreadable filters its results. check_switches and
 * broken_labels are separate passes over the same items, and describe formats any check for
 * output.
 */
#include "readability.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "ui/kit/layout.hpp"

namespace kestrune::gallery {

// ---------------------------------------------------------------------------
// colour

namespace {

double linear(std::uint8_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double relative_luminance(Rgb c) {
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// Ordering the pair first makes the ratio symmetric, so the order of the arguments does not
// matter.
double contrast_ratio(Rgb a, Rgb b) {
    double la = relative_luminance(a), lb = relative_luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// ---------------------------------------------------------------------------
// measuring

namespace {

// The background is read from the rectangle and this many pixels around it.
constexpr int RING = 2;

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Floor and ceil widen a fractional rectangle to every pixel it touches, and grow adds a margin
// before the box is clamped to the image; a rectangle wholly outside the image gives an empty box.
Box clipped(const ui::Image& image, const ui::Rect& r, int grow) {
    Box b{static_cast<int>(std::floor(r.x)) - grow, static_cast<int>(std::floor(r.y)) - grow,
          static_cast<int>(std::ceil(r.x + r.w)) + grow, static_cast<int>(std::ceil(r.y + r.h)) + grow};
    b.x0 = std::max(b.x0, 0);
    b.y0 = std::max(b.y0, 0);
    b.x1 = std::min(b.x1, image.width);
    b.y1 = std::min(b.y1, image.height);
    return b;
}

Rgb pixel(const ui::Image& image, int x, int y) {
    const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    return Rgb{p[0], p[1], p[2]};
}

// Colours within one step of 16 per channel count as one (gradients, the
// faint noise of blending).
int bucket(Rgb c) {
    // Keeps the top four bits of each channel in twelve bits, 0 to 4095, so (0x12, 0x34, 0x56)
    // goes to 0x135.
    return (c.r >> 4) << 8 | (c.g >> 4) << 4 | (c.b >> 4);
}

// The most common colour of the box, as the mean of the pixels in its bucket.
Rgb dominant(const ui::Image& image, const Box& box) {
    // Ties go to the lowest bucket because max_element returns the first maximum. An empty box
    // counts nothing, picks bucket 0 and, with n held at least 1, returns black.
    std::vector<int> counts(4096, 0);
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            ++counts[bucket(pixel(image, x, y))];
    const int best = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    std::array<double, 3> sum{};
    int n = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            Rgb c = pixel(image, x, y);
            if (bucket(c) != best)
                continue;
            sum[0] += c.r;
            sum[1] += c.g;
            sum[2] += c.b;
            ++n;
        }
    auto mean = [n](double s) { return static_cast<std::uint8_t>(std::lround(s / std::max(n, 1))); };
    return Rgb{mean(sum[0]), mean(sum[1]), mean(sum[2])};
}

}  // namespace

std::optional<InkMeasure> measure_ink(const ui::Image& image, const ui::Rect& rect) {
    const Box inner = clipped(image, rect, 0);
    // The image must hold a full width*height RGBA buffer, because pixel indexes it without
    // checks.
    if (inner.empty() || image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4)
        return std::nullopt;
    InkMeasure m;
    // The background is read from the rectangle grown by RING, but ink is read only from the
    // rectangle itself.
    m.background = dominant(image, clipped(image, rect, RING));
    m.ink = m.background;

    struct Candidate {
        double ratio;
        Rgb colour;
    };
    std::vector<Candidate> ink;
    for (int y = inner.y0; y < inner.y1; ++y)
        for (int x = inner.x0; x < inner.x1; ++x) {
            Rgb c = pixel(image, x, y);
            // A pixel in the background's bucket is never an ink candidate, so near-background
            // noise is ignored.
            if (bucket(c) == bucket(m.background))
                continue;
            ink.push_back({contrast_ratio(c, m.background), c});
        }
    if (ink.empty())
        return m;
    // The strongest twentieth is left out: a text's ink is the body of its
    // strokes, not the odd pixel where something else touches the box.
    const std::size_t at = ink.size() / 20;
    // Sorting by descending ratio puts the (at+1)-th highest ratio at index at. With 100
    // candidates at is 5 and the sixth strongest is used; with fewer than 20, at is 0 and the
    // strongest counts.
    std::nth_element(ink.begin(), ink.begin() + static_cast<std::ptrdiff_t>(at), ink.end(),
                     [](const Candidate& a, const Candidate& b) { return a.ratio > b.ratio; });
    m.ratio = ink[at].ratio;
    m.ink = ink[at].colour;
    return m;
}

// ---------------------------------------------------------------------------
// checking

namespace {

bool blank(std::string_view s) {
    return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool inside(const ui::Rect& inner, const ui::Rect& outer) {
    constexpr float slack = 0.5f;
    return inner.x >= outer.x - slack && inner.y >= outer.y - slack && inner.right() <= outer.right() + slack &&
           inner.bottom() <= outer.bottom() + slack;
}

bool is(const ui::DrawnItem& item, std::string_view kind) {
    return kind == item.kind;
}

// Controls whose content is drawn greyed or inert when they do not react.
bool control(const ui::DrawnItem& item) {
    return is(item, "button") || is(item, "toggler") || is(item, "pick_list") || is(item, "text_input") ||
           is(item, "slider");
}

std::string name_of(const ui::DrawnItem& item) {
    std::string name = item.kind;
    if (!item.test_id.empty())
        name += fmt::format(" #{}", item.test_id);
    if (!item.text.empty()) {
        std::string_view text = item.text;
        // Cut on a character boundary: the name goes into test output.
        std::size_t cut = std::min<std::size_t>(text.size(), 48);
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on a lead byte and
        // never splits a character.
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        std::string shown(text.substr(0, cut));
        std::replace(shown.begin(), shown.end(), '\n', ' ');  // one element, one line of output
        name += fmt::format(" \"{}{}\"", shown, cut < text.size() ? "…" : "");
    }
    return name;
}

}  // namespace

std::vector<ElementCheck> check_frame(const ui::Image& image, const std::vector<ui::DrawnItem>& items) {
    // A first pass collects the disabled controls, so an item drawn inside one (within half a
    // pixel) is exempt as well, whatever order the items come in.
    std::vector<ui::Rect> inert;
    for (const auto& item : items)
        if (control(item) && !item.enabled)
            inert.push_back(item.rect);
    auto in_inert_control = [&](const ui::Rect& r) {
        return std::any_of(inert.begin(), inert.end(), [&](const ui::Rect& c) { return inside(r, c); });
    };

    std::vector<ElementCheck> checks;
    for (const auto& item : items) {
        if (!item.visible || item.rect.w <= 0 || item.rect.h <= 0)
            continue;
        // What a scroll area cuts off is not drawn there: only the part in
        // view (the item's rect) is measured, and an element mostly scrolled
        // out is left out.
        if (item.rect.w * item.rect.h < 0.5f * item.full.w * item.full.h)
            continue;
        ui::Rect rect = item.rect;
        std::string exempt;
        // Only texts, images, progress bars, fields, pick lists and toggler labels are measured;
        // every other kind is skipped.
        if (is(item, "text")) {
            if (blank(item.text))
                continue;
        } else if (is(item, "image") || is(item, "progress_bar")) {
        } else if (is(item, "text_input") || is(item, "pick_list")) {
            if (item.text.empty())
                exempt = "placeholder";
        } else if (is(item, "toggler")) {
            if (blank(item.text))
                continue;
            // The label only: the switch has its own colours.
            rect.w = std::max(0.0f, rect.w - ui::kit::TOGGLER_WIDTH);
        } else {
            continue;
        }
        // A placeholder exemption wins over disabled, because exempt is set here only while it is
        // still empty.
        if (exempt.empty() && ((control(item) && !item.enabled) || in_inert_control(item.rect)))
            exempt = "disabled";
        auto measure = measure_ink(image, rect);
        // Items wholly off the image, or in an incomplete buffer, are dropped without a check.
        if (!measure)
            continue;
        // The check records the item's whole rect, even when a toggler was measured on its label
        // part only.
        checks.push_back(ElementCheck{name_of(item), item.rect, *measure, std::move(exempt)});
    }
    return checks;
}

std::vector<ElementCheck> unreadable(const std::vector<ElementCheck>& checks) {
    std::vector<ElementCheck> out;
    for (const auto& c : checks)
        if (c.exempt.empty() && c.measure.ratio < MIN_CONTRAST)
            out.push_back(c);
    return out;
}

std::vector<ElementCheck> check_switches(const ui::Image& image, const std::vector<ui::DrawnItem>& items) {
    std::vector<ElementCheck> checks;
    if (image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4)
        return checks;
    for (const auto& item : items) {
        if (!is(item, "toggler") || !item.visible || !item.enabled)
            continue;
        // Where the toolkit draws the track: at the right of the whole
        // toggler, centred.
        const ui::Rect& whole = item.full.w > 0 ? item.full : item.rect;
        const ui::Rect track{whole.right() - ui::kit::TOGGLER_WIDTH,
                             whole.y + (whole.h - ui::kit::TOGGLER_HEIGHT) * 0.5f, ui::kit::TOGGLER_WIDTH,
                             ui::kit::TOGGLER_HEIGHT};
        const Box inner = clipped(image, track, 0);
        // A band four pixels wide (RING + 2) around the track, clipped to the image.
        const Box outer = clipped(image, track, RING + 2);
        if (inner.empty())
            continue;
        // The surroundings: the band around the track, the track left out.
        std::vector<int> counts(4096, 0);
        for (int y = outer.y0; y < outer.y1; ++y)
            for (int x = outer.x0; x < outer.x1; ++x)
                if (x < inner.x0 || x >= inner.x1 || y < inner.y0 || y >= inner.y1)
                    ++counts[bucket(pixel(image, x, y))];
        const int around_bucket = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
        // The surroundings take the colour of the first band pixel found in the winning bucket,
        // not a mean as dominant gives.
        Rgb around{};
        for (int y = outer.y0; y < outer.y1 && around == Rgb{}; ++y)
            for (int x = outer.x0; x < outer.x1; ++x)
                if ((x < inner.x0 || x >= inner.x1 || y < inner.y0 || y >= inner.y1) &&
                    bucket(pixel(image, x, y)) == around_bucket) {
                    around = pixel(image, x, y);
                    break;
                }
        // The fill covers most of the track (the knob less than half); the
        // border is the track's top row, in the middle, away from the knob.
        const Rgb fill = dominant(image, inner);
        const int mid = (inner.x0 + inner.x1) / 2;
        // A 6x1 box on the track's top row, centred horizontally; it is empty if the track has no
        // rows.
        const Box edge{mid - 3, inner.y0, mid + 3, std::min(inner.y0 + 1, inner.y1)};
        const Rgb border = dominant(image, edge);
        InkMeasure m;
        m.background = around;
        // Whichever of fill and border contrasts more with the surroundings becomes the ink; a tie
        // goes to the fill.
        m.ink = contrast_ratio(fill, around) >= contrast_ratio(border, around) ? fill : border;
        m.ratio = contrast_ratio(m.ink, around);
        checks.push_back(ElementCheck{"switch of " + name_of(item), track, m, {}});
    }
    return checks;
}

std::vector<std::string> broken_labels(const std::vector<ui::DrawnItem>& items) {
    std::vector<std::string> out;
    // Only visible buttons can hold a broken text label.
    std::vector<const ui::DrawnItem*> buttons;
    for (const auto& item : items)
        if (is(item, "button") && item.visible)
            buttons.push_back(&item);
    for (const auto& item : items) {
        if (!item.visible)
            continue;
        const auto at = fmt::format("at {},{} {}x{}", item.rect.x, item.rect.y, item.rect.w, item.rect.h);
        // A cut pick list or field is reported whatever contains it, and the item is then done.
        if ((is(item, "pick_list") || is(item, "text_input")) && item.cut) {
            out.push_back(
                fmt::format("{} {}: {} cut", name_of(item), at, is(item, "pick_list") ? "choice" : "placeholder"));
            continue;
        }
        // A text is reported only when it is wrapped onto several lines or cut, and only if it
        // lies inside a visible button.
        if (!is(item, "text") || blank(item.text) || (item.lines <= 1 && !item.cut))
            continue;
        for (const ui::DrawnItem* button : buttons)
            if (inside(item.rect, button->rect)) {
                out.push_back(fmt::format("{} in {} {}: {}", name_of(item), name_of(*button), at,
                                          item.cut ? std::string("cut") : fmt::format("{} lines", item.lines)));
                // Only the first containing button is named, so each text gives at most one line.
                break;
            }
    }
    return out;
}

std::string describe(const ElementCheck& check) {
    // Two lowercase hex digits per channel, e.g. #f4f5f9.
    auto hex = [](Rgb c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); };
    return fmt::format("{} at {},{} {}x{}: ink {} on {}, ratio {:.2f}", check.element, check.rect.x, check.rect.y,
                       check.rect.w, check.rect.h, hex(check.measure.ink), hex(check.measure.background),
                       check.measure.ratio);
}

}  // namespace kestrune::gallery
