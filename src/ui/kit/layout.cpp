// Index:
//   limits       min/max sizes and how lengths narrow them
//   flex         rows and columns
//   grid         cells in wrapping rows
//   layout       every kind of node
#include "ui/kit/layout.hpp"

#include <algorithm>
#include <cmath>

#include "ui/kit/list.hpp"
#include "ui/kit/text_cut.hpp"

namespace kestrune::ui::kit {

namespace {

// ---------------------------------------------------------------------------
// limits

struct Limits {
    // The smallest size a node may take; together with max this forms the box a node is laid out
    // in.
    Size min;
    Size max;

    // Takes the padding off both bounds, never below zero; an unbounded max stays unbounded.
    Limits shrink(const Padding& p) const {
        Limits l = *this;
        l.min.w = std::max(0.0f, l.min.w - p.horizontal());
        l.min.h = std::max(0.0f, l.min.h - p.vertical());
        l.max.w = std::max(0.0f, l.max.w - p.horizontal());
        l.max.h = std::max(0.0f, l.max.h - p.vertical());
        return l;
    }

    // Keeps the maximum but drops the minimum, so a child keeps its natural size and the parent
    // can align it.
    Limits loose() const { return Limits{{0, 0}, max}; }
};

// Fixed clamps its value into [min, max]: 300 with min 0 and max 200 gives 200. Fill takes max
// when it is finite and otherwise falls back to the content, at least min. Shrink clamps the
// content into [min, max]. Using max(min, max) as the upper end keeps clamp valid when min exceeds
// max.
float narrow(float length_value, Length::Kind kind, float min, float max, float content) {
    switch (kind) {
        case Length::Kind::Fixed:
            return std::clamp(length_value, min, std::max(min, max));
        case Length::Kind::Fill:
            return std::isfinite(max) ? max : std::max(min, content);
        case Length::Kind::Shrink:
            break;
    }
    return std::clamp(content, min, std::max(min, max));
}

// Containers that hold a fill child fill too, so "a column filling the width"
// needs saying only where it matters.
bool holds_children(Kind k) {
    return k == Kind::Row || k == Kind::Column || k == Kind::Container || k == Kind::Button || k == Kind::MouseArea ||
           k == Kind::Scrollable || k == Kind::Grid;
}

// Asked of every node at every level of its parents' layout: each node works
// its answer out once (see Node::effective_width).
Length effective_width(const Node& n) {
    // Only shrinking containers can be promoted. The answer is cached in the node, so deep trees
    // do not rescan their children at each level. Example: a Shrink column holding a FILL row
    // reports FILL.
    if (n.width.kind != Length::Kind::Shrink || !holds_children(n.kind))
        return n.width;
    if (!n.effective_width) {
        // Seeded before the scan, so the cache is filled even when no child fills.
        n.effective_width = n.width;
        for (const auto& c : n.children) {
            if (effective_width(*c).is_fill()) {
                n.effective_width = FILL;
                break;
            }
        }
    }
    return *n.effective_width;
}

Length effective_height(const Node& n) {
    // A scrollable's content may be as tall as it likes.
    if (n.height.kind != Length::Kind::Shrink || !holds_children(n.kind) || n.kind == Kind::Scrollable)
        return n.height;
    if (!n.effective_height) {
        n.effective_height = n.height;
        for (const auto& c : n.children) {
            if (effective_height(*c).is_fill()) {
                n.effective_height = FILL;
                break;
            }
        }
    }
    return *n.effective_height;
}

// The node's own max_width and max_height cap the parent's bounds, and min is pulled down so it
// never exceeds max. A fixed length then sets min and max to its clamped value: a width of 120
// inside a max of 100 becomes exactly 100. A fill length sets min to a finite max, while fill
// inside an unbounded axis stays loose.
Limits own_limits(const Node& n, Limits limits) {
    limits.max.w = std::min(limits.max.w, n.max_width);
    limits.max.h = std::min(limits.max.h, n.max_height);
    limits.min.w = std::min(limits.min.w, limits.max.w);
    limits.min.h = std::min(limits.min.h, limits.max.h);
    Length w = effective_width(n), h = effective_height(n);
    if (w.kind == Length::Kind::Fixed) {
        float v = std::clamp(w.value, limits.min.w, std::max(limits.min.w, limits.max.w));
        limits.min.w = limits.max.w = v;
    } else if (w.is_fill() && std::isfinite(limits.max.w)) {
        limits.min.w = limits.max.w;
    }
    if (h.kind == Length::Kind::Fixed) {
        float v = std::clamp(h.value, limits.min.h, std::max(limits.min.h, limits.max.h));
        limits.min.h = limits.max.h = v;
    } else if (h.is_fill() && std::isfinite(limits.max.h)) {
        limits.min.h = limits.max.h;
    }
    return limits;
}

// Turns a measured content size into the node's final size, one axis at a time, through narrow().
Size resolve(const Node& n, const Limits& limits, Size content) {
    Length w = effective_width(n), h = effective_height(n);
    return Size{narrow(w.value, w.kind, limits.min.w, limits.max.w, content.w),
                narrow(h.value, h.kind, limits.min.h, limits.max.h, content.h)};
}

// Never negative: a child larger than its room starts at the near edge instead of overhanging it.
// Example: Center with room 100 and size 40 gives 30.
float aligned(Align a, float room, float size) {
    switch (a) {
        case Align::Center:
            return std::max(0.0f, (room - size) * 0.5f);
        case Align::End:
            return std::max(0.0f, room - size);
        case Align::Start:
            break;
    }
    return 0;
}

// Each run() returns a rect at 0,0, with its descendants in the same frame; shifting the whole
// subtree places it inside the parent.
void translate(Laid& laid, float dx, float dy) {
    laid.rect.x += dx;
    laid.rect.y += dy;
    for (auto& c : laid.children)
        translate(c, dx, dy);
}

// Runs one layout pass and holds the text measurer that every text and control size goes through.
class Layouter {
  public:
    explicit Layouter(TextMeasurer& m) : measurer_(m) {}

    Laid run(const Node& n, Limits limits);

  private:
    Laid flex(const Node& n, const Limits& limits, bool horizontal);
    Laid grid(const Node& n, const Limits& limits);
    Laid single_child(const Node& n, const Limits& limits);
    Laid scrollable(const Node& n, const Limits& limits);
    Size control_size(const Node& n, const Limits& limits);

    TextMeasurer& measurer_;
};

// ---------------------------------------------------------------------------
// flex

Laid Layouter::flex(const Node& n, const Limits& limits, bool horizontal) {
    // These lambdas let one routine lay out both rows and columns by mapping main and cross axes
    // onto width and height.
    auto main_of = [&](const Size& s) { return horizontal ? s.w : s.h; };
    auto cross_of = [&](const Size& s) { return horizontal ? s.h : s.w; };
    auto make_size = [&](float m, float c) { return horizontal ? Size{m, c} : Size{c, m}; };
    auto main_length = [&](const Node& c) { return horizontal ? effective_width(c) : effective_height(c); };
    auto cross_length = [&](const Node& c) { return horizontal ? effective_height(c) : effective_width(c); };

    Limits inner = limits.shrink(n.padding);
    const std::size_t count = n.children.size();
    // n children have n-1 gaps; the gaps are taken out of the main room before any child is sized.
    float spacing_total = count > 1 ? n.spacing * static_cast<float>(count - 1) : 0.0f;
    float max_main = main_of(inner.max);
    float max_cross = cross_of(inner.max);
    float available = std::max(0.0f, max_main - spacing_total);

    // A line whose own cross length is set (fill or fixed) has that cross
    // size; a shrinking one grows to its tallest (or widest) child.
    bool cross_fixed = cross_length(n).kind != Length::Kind::Shrink;
    float cross = cross_fixed && std::isfinite(max_cross) ? max_cross : cross_of(inner.min);

    std::vector<Laid> laid(count);
    std::vector<Size> sizes(count);
    float used = 0;
    float total_share = 0;

    // A text cut with "…" in a row yields: it takes the room its fixed and
    // shrinking siblings leave, so that a long name never pushes out the
    // badge or the status after it.
    auto yields = [&](const Node& c) { return horizontal && c.kind == Kind::Text && c.ellipsis; };
    // Pass 0 lays out fixed and shrinking children and adds up the fill weights. Pass 1 lays out
    // only the yielding ellipsis texts, each bounded by the room still unused. In columns nothing
    // yields, so everything non-fill is sized in pass 0.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < count; ++i) {
            const Node& c = *n.children[i];
            if (main_length(c).is_fill()) {
                if (pass == 0)
                    total_share += std::max(0.0f, main_length(c).value);
                continue;
            }
            if (yields(c) != (pass == 1))
                continue;
            Limits cl{{0, 0}, make_size(std::max(0.0f, available - used), max_cross)};
            laid[i] = run(c, cl);
            sizes[i] = {laid[i].rect.w, laid[i].rect.h};
            used += main_of(sizes[i]);
            // A child filling across in a line with a set cross size already got that size, so it
            // is not allowed to widen the line.
            if (!cross_length(c).is_fill() || !cross_fixed)
                cross = std::max(cross, cross_of(sizes[i]));
        }
    }

    float remaining = std::max(0.0f, available - used);
    for (std::size_t i = 0; i < count; ++i) {
        const Node& c = *n.children[i];
        if (!main_length(c).is_fill())
            continue;
        // The leftover room is split by weight. Example: 300 left with weights 1 and 2 gives 100
        // and 200. When every weight is zero, each fill child gets 0.
        float share = total_share > 0 ? remaining * std::max(0.0f, main_length(c).value) / total_share : 0.0f;
        Limits cl{make_size(share, 0), make_size(share, max_cross)};
        laid[i] = run(c, cl);
        sizes[i] = {laid[i].rect.w, laid[i].rect.h};
        used += main_of(sizes[i]);
        if (!cross_length(c).is_fill() || !cross_fixed)
            cross = std::max(cross, cross_of(sizes[i]));
    }

    // Children that fill across take the line's final cross size. A line
    // whose cross size was known from the start gave it to them already.
    bool cross_known = cross_fixed && std::isfinite(max_cross);
    // Only needed when the line's cross size came from its children: cross-filling children are
    // laid out again at the final cross size, keeping their main size.
    for (std::size_t i = 0; i < count && !cross_known; ++i) {
        const Node& c = *n.children[i];
        if (!cross_length(c).is_fill())
            continue;
        float m = main_of(sizes[i]);
        Limits cl{make_size(m, cross), make_size(m, cross)};
        laid[i] = run(c, cl);
        sizes[i] = {laid[i].rect.w, laid[i].rect.h};
    }

    // The content is what the children used plus the gaps and the padding; resolve then applies
    // the node's own lengths.
    Size content = make_size(used + spacing_total, cross);
    content.w += n.padding.horizontal();
    content.h += n.padding.vertical();
    Size size = resolve(n, limits, content);

    float cross_room = cross_of(size) - (horizontal ? n.padding.vertical() : n.padding.horizontal());
    Align cross_align = horizontal ? n.align_y : n.align_x;
    float pos = horizontal ? n.padding.left : n.padding.top;
    Laid out;
    out.rect = Rect{0, 0, size.w, size.h};
    for (std::size_t i = 0; i < count; ++i) {
        // Each child is placed along the main axis in order and aligned on the cross axis within
        // the room inside the padding.
        float c_off = aligned(cross_align, cross_room, cross_of(sizes[i]));
        if (horizontal)
            translate(laid[i], pos, n.padding.top + c_off);
        else
            translate(laid[i], n.padding.left + c_off, pos);
        pos += main_of(sizes[i]) + n.spacing;
        out.children.push_back(std::move(laid[i]));
    }
    return out;
}

// ---------------------------------------------------------------------------
// grid

Laid Layouter::grid(const Node& n, const Limits& limits) {
    Limits inner = limits.shrink(n.padding);
    const std::size_t count = n.children.size();
    // A positive cell_width wins; otherwise each child is laid out loosely just to measure the
    // widest one.
    float cell = n.cell_width;
    if (cell <= 0) {
        // No cell width given: the widest child sets it.
        for (const auto& c : n.children)
            cell = std::max(cell, run(*c, inner.loose()).rect.w);
    }
    int columns = grid_columns(inner.max.w, cell, n.spacing, n.min_columns, n.max_columns);
    // A grid with fewer children than columns is only as wide as its children. An empty grid still
    // counts one cell, so it keeps one cell's width.
    int shown =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(columns), std::max<std::size_t>(count, 1)));

    Laid out;
    std::vector<Laid> laid(count);
    float y = 0;
    for (std::size_t row_start = 0; row_start < count; row_start += static_cast<std::size_t>(columns)) {
        std::size_t row_end = std::min(count, row_start + static_cast<std::size_t>(columns));
        float row_h = 0;
        for (std::size_t i = row_start; i < row_end; ++i) {
            // Every cell gets exactly the cell width and unbounded height; the row is as tall as
            // its tallest cell.
            laid[i] = run(*n.children[i], Limits{{cell, 0}, {cell, UNBOUNDED}});
            row_h = std::max(row_h, laid[i].rect.h);
        }
        for (std::size_t i = row_start; i < row_end; ++i)
            translate(laid[i], static_cast<float>(i - row_start) * (cell + n.spacing), y);
        y += row_h + n.spacing;
    }
    float content_w = static_cast<float>(shown) * cell + static_cast<float>(std::max(shown - 1, 0)) * n.spacing;
    // The trailing spacing added after the last row is taken back off.
    float content_h = count ? y - n.spacing : 0;
    Size size = resolve(n, limits, {content_w + n.padding.horizontal(), content_h + n.padding.vertical()});
    // The whole block of cells is aligned as one unit inside the padded room; the cells are not
    // spread out.
    float dx = n.padding.left + aligned(n.align_x, size.w - n.padding.horizontal(), content_w);
    float dy = n.padding.top + aligned(n.align_y, size.h - n.padding.vertical(), content_h);
    out.rect = Rect{0, 0, size.w, size.h};
    for (auto& l : laid) {
        translate(l, dx, dy);
        out.children.push_back(std::move(l));
    }
    return out;
}

// ---------------------------------------------------------------------------
// layout

Laid Layouter::single_child(const Node& n, const Limits& limits) {
    Laid out;
    // Only the first child is laid out, under loose limits, so it keeps its own size and align_x
    // and align_y place it.
    Limits inner = limits.shrink(n.padding).loose();
    Laid child;
    Size child_size;
    if (!n.children.empty()) {
        child = run(*n.children.front(), inner);
        child_size = {child.rect.w, child.rect.h};
    }
    Size size = resolve(n, limits, Size{child_size.w + n.padding.horizontal(), child_size.h + n.padding.vertical()});
    out.rect = Rect{0, 0, size.w, size.h};
    if (!n.children.empty()) {
        float room_w = size.w - n.padding.horizontal();
        float room_h = size.h - n.padding.vertical();
        translate(child, n.padding.left + aligned(n.align_x, room_w, child_size.w),
                  n.padding.top + aligned(n.align_y, room_h, child_size.h));
        out.children.push_back(std::move(child));
    }
    return out;
}

Laid Layouter::scrollable(const Node& n, const Limits& limits) {
    Laid out;
    if (n.children.empty()) {
        Size size = resolve(n, limits, {});
        out.rect = Rect{0, 0, size.w, size.h};
        return out;
    }
    const Node& content = *n.children.front();
    // The content keeps the viewport's width bound but may be as tall as it likes.
    Limits inner{{0, 0}, {limits.max.w, UNBOUNDED}};
    Laid child = run(content, inner);
    Size size = resolve(n, limits, {child.rect.w, child.rect.h});
    // Content at least SCROLL_SLACK taller than the viewport gets a bar. It is laid out again,
    // narrower, so the content does not run under the bar; the scrollable's own size is not
    // recomputed.
    if (child.rect.h >= size.h + SCROLL_SLACK && n.scrollbar_width > 0) {
        // The scroll bar takes its own strip at the right.
        inner.max.w = std::max(0.0f, size.w - n.scrollbar_width);
        child = run(content, inner);
    }
    out.rect = Rect{0, 0, size.w, size.h};
    // The full content height is recorded so that scrolling can be limited to it.
    out.content_height = child.rect.h;
    out.children.push_back(std::move(child));
    return out;
}

// One line of text plus the vertical padding, shared by text inputs and pick lists.
float text_input_height(const Node& n) {
    return line_pixels(n) + n.padding.vertical();
}

Size Layouter::control_size(const Node& n, const Limits& limits) {
    switch (n.kind) {
        case Kind::TextInput:
            // The natural width is eight times the font size plus the padding.
            return resolve(n, limits, {n.padding.horizontal() + n.size * 8, text_input_height(n)});
        case Kind::PickList: {
            float widest = 0;
            for (const auto& o : n.options)
                widest = std::max(widest, measurer_.text_width(n, o));
            // The placeholder sets the width only when there are no options to measure.
            if (n.options.empty() && !n.placeholder.empty())
                widest = measurer_.text_width(n, n.placeholder);
            float w = widest + n.padding.horizontal() + pick_list_handle_width(n);
            return resolve(n, limits, {w, text_input_height(n)});
        }
        case Kind::Toggler: {
            // The label and its gap come before the switch; the height fits either the switch or
            // one line of text, whichever is taller.
            float label = n.text.empty() ? 0 : measurer_.text_width(n, n.text) + n.spacing;
            return resolve(n, limits, {label + TOGGLER_WIDTH, std::max(TOGGLER_HEIGHT, line_pixels(n))});
        }
        case Kind::Slider: {
            // The active style sizes the control, so its height fits either the rail or the
            // handle's diameter.
            SliderStyle s = n.slider_style ? n.slider_style(SliderStatus::Active) : SliderStyle{};
            return resolve(n, limits, {100, std::max(s.rail_width, s.handle_radius * 2)});
        }
        case Kind::ProgressBar:
            return resolve(n, limits, {100, PROGRESS_HEIGHT});
        default:
            return resolve(n, limits, {});
    }
}

Laid Layouter::run(const Node& n, Limits limits) {
    // The node's own lengths narrow the limits first, so every kind below already sees its fixed
    // or fill sizes.
    limits = own_limits(n, limits);
    switch (n.kind) {
        case Kind::Row:
            return flex(n, limits, true);
        case Kind::Column:
            return flex(n, limits, false);
        case Kind::Grid:
            return grid(n, limits);
        case Kind::Container:
        case Kind::Button:
        case Kind::MouseArea:
            return single_child(n, limits);
        case Kind::Scrollable:
            return scrollable(n, limits);
        case Kind::List: {
            // The items are laid out as they are drawn (render.cpp); the
            // content a shrinking list grows to is what it holds so far.
            float content_h = 0;
            // Only a shrinking list asks the list memory for its height. Without a finite width it
            // measures at width 0, and its natural width is just the minimum it was given.
            if (n.height.kind == Length::Kind::Shrink) {
                float inner_w = std::isfinite(limits.max.w) ? limits.max.w - n.padding.horizontal() : 0.0f;
                content_h = ListMemory::of(n.key).content_height(n, std::max(0.0f, inner_w));
            }
            Size size = resolve(n, limits, {limits.min.w, content_h});
            Laid out;
            out.rect = Rect{0, 0, size.w, size.h};
            out.content_height = content_h;
            return out;
        }
        case Kind::Text: {
            std::shared_ptr<const WrappedText> wrapped;
            // An ellipsis text cuts to one line, while a wrapping text with max_lines keeps only
            // its first lines. Anything else wraps at the width bound, or does not wrap at all
            // when wrap is off.
            if (n.ellipsis)
                wrapped = one_line_cut(n, limits.max.w, measurer_);
            else if (n.wrap && n.max_lines > 0)
                wrapped = first_lines(n, limits.max.w, measurer_);
            else
                wrapped = wrapped_text(n, n.wrap ? limits.max.w : UNBOUNDED, limits.max.w, measurer_);
            // The width is rounded up so that the widest line is never clipped by a fraction of a
            // pixel; the height is one line height for each line.
            Size size = resolve(
                n, limits, {std::ceil(wrapped->widest), line_pixels(n) * static_cast<float>(wrapped->lines.size())});
            Laid out;
            out.rect = Rect{0, 0, size.w, size.h};
            out.ellipsis = wrapped->ellipsis;
            out.lines = TextLines(std::move(wrapped), n.text);
            return out;
        }
        case Kind::Image: {
            // Asking for the pixels here may decode, load or request them.
            const auto px = n.image.pixels();
            Size natural{px ? static_cast<float>(px->width) : 0.0f, px ? static_cast<float>(px->height) : 0.0f};
            // One side given: the other keeps the image's proportions.
            if (px && px->width > 0 && px->height > 0) {
                // Example: a 64 x 128 image with a fixed width of 32 and a shrinking height gets
                // height 64.
                if (n.width.kind == Length::Kind::Fixed && n.height.kind == Length::Kind::Shrink)
                    natural = {n.width.value, n.width.value * px->height / px->width};
                else if (n.height.kind == Length::Kind::Fixed && n.width.kind == Length::Kind::Shrink)
                    natural = {n.height.value * px->width / px->height, n.height.value};
            }
            Size size = resolve(n, limits, natural);
            Laid out;
            out.rect = Rect{0, 0, size.w, size.h};
            return out;
        }
        default: {
            Size size = control_size(n, limits);
            Laid out;
            out.rect = Rect{0, 0, size.w, size.h};
            return out;
        }
    }
}

}  // namespace

// min is raised to at least 1 and max to at least min. Unknown room or a non-positive step gives
// the most columns.
int grid_columns(float width, float cell_width, float spacing, int min, int max) {
    min = std::max(1, min);
    max = std::max(min, max);
    float step = cell_width + spacing;
    if (!std::isfinite(width) || step <= 0)
        return max;
    // A hair of slack: widths that add up exactly must not lose a column to rounding.
    float fit = std::floor((width + spacing + 0.01f) / step);
    return static_cast<int>(std::clamp(fit, static_cast<float>(min), static_cast<float>(max)));
}

float pick_list_handle_width(const Node& node) {
    // The handle width grows with the font size: a size of 20 gives 20.
    return node.size * 0.6f + 8.0f;
}

Laid layout(const Node& root, Size available, TextMeasurer& measurer) {
    Layouter l(measurer);
    // The root may be anything from empty up to the available size.
    return l.run(root, Limits{{0, 0}, available});
}

// Lays out one list item at the given width with unbounded height. With stretch, the minimum width
// is the full width, so even a shrinking item spans it.
Laid layout_item(const Node& item, float width, bool stretch, TextMeasurer& measurer) {
    Layouter l(measurer);
    return l.run(item, Limits{{stretch ? width : 0.0f, 0}, {width, UNBOUNDED}});
}

}  // namespace kestrune::ui::kit
