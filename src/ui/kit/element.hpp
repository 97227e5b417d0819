// The element tree the views build every frame, and the typed builders.
//
// A view returns an `Element<Msg>`; the toolkit lays it out (measure, then
// place) and draws it in one pass over Dear ImGui, collecting the messages
// its widgets emit. Message-free leaves (text, images, spaces...) are `Leaf`
// values that fit any message type.
//
// Elements are values: copying one and changing the copy never changes the
// original. Nodes are shared between copies until one of them is changed
// (copy on write), so building and nesting trees copies nothing.
//
// Index:
//   Length, Padding, Align     sizing vocabulary
//   Node                       one element (every kind shares one record)
//   Builder                    fluent setters shared by Leaf and Element
//   Leaf, leaf builders        text, space, image, progress bar, canvas
//   Element<Msg>, Kit<Msg>     typed containers and widgets (a list builds
//                              only the items in view)
#pragma once

#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/kit/image.hpp"
#include "ui/kit/list_journal.hpp"
#include "ui/runtime/frame.hpp"
#include "ui/style/styles.hpp"

struct ImDrawList;

namespace kestrune::ui::kit {

// ---------------------------------------------------------------------------
// sizing vocabulary

struct Length {
    enum class Kind { Shrink, Fill, Fixed };
    Kind kind = Kind::Shrink;
    float value = 0;  // pixels for Fixed, the share for Fill

    constexpr Length() = default;
    constexpr Length(float pixels) : kind(Kind::Fixed), value(pixels) {}  // NOLINT: 350 reads as 350 px
    constexpr Length(Kind k, float v) : kind(k), value(v) {}
    bool is_fill() const { return kind == Kind::Fill; }
    bool operator==(const Length&) const = default;
};

inline constexpr Length SHRINK{Length::Kind::Shrink, 0};
inline constexpr Length FILL{Length::Kind::Fill, 1};
constexpr Length fill_portion(float share) {
    return Length{Length::Kind::Fill, share};
}

struct Padding {
    float top = 0, right = 0, bottom = 0, left = 0;
    constexpr Padding() = default;
    constexpr Padding(float all) : top(all), right(all), bottom(all), left(all) {}  // NOLINT
    constexpr Padding(float vertical, float horizontal)
        : top(vertical), right(horizontal), bottom(vertical), left(horizontal) {}
    constexpr Padding(float t, float r, float b, float l) : top(t), right(r), bottom(b), left(l) {}
    float horizontal() const { return left + right; }
    float vertical() const { return top + bottom; }
};

enum class Align { Start, Center, End };

// Emoji is the family the chat and report texts name: the text faces, which
// draw every emoji in colour as all faces do (see Canvas).
enum class FontFamily { Sans, Mono, Icon, Emoji };

// The pointer over an element. Unset, an element shows what its kind shows:
// the hand over a button, pick list, toggler or slider that reacts, the
// text cursor over a text input, and what its parent shows otherwise.
enum class Cursor { Arrow, Hand, Text };

inline constexpr float DEFAULT_TEXT_SIZE = 16.0f;
inline constexpr float DEFAULT_LINE_HEIGHT = 1.3f;
inline constexpr float UNBOUNDED = std::numeric_limits<float>::infinity();

// What a canvas element paints with: its draw list and its bounds on screen.
struct Painter {
    ImDrawList* draw_list;
    Rect bounds;
};

// ---------------------------------------------------------------------------
// Node

enum class Kind {
    Space,
    Text,
    Image,
    Row,
    Column,
    Container,
    Button,
    MouseArea,
    Scrollable,
    TextInput,
    PickList,
    Toggler,
    Slider,
    ProgressBar,
    Canvas,
    Grid,
    List,
};

// The name a dump or a test message shows for a kind ("button", ...).
const char* kind_name(Kind kind);

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Node {
    explicit Node(Kind k) : kind(k) {}

    Kind kind;
    std::vector<NodePtr> children;

    // layout
    Length width;
    Length height;
    float max_width = UNBOUNDED;
    float max_height = UNBOUNDED;
    Padding padding;
    float spacing = 0;
    Align align_x = Align::Start;
    Align align_y = Align::Start;

    // grid: cells `cell_width` wide, `spacing` apart both ways, as many
    // columns as fit between the two bounds
    float cell_width = 0;
    int min_columns = 1;
    int max_columns = 1 << 16;

    // identity: `key` names the widget's state across frames (focus, scroll,
    // an open menu); `test_id` is what tests and tools look an element up by.
    std::string key;
    std::string test_id;

    // text (and the text of inputs, pick lists and toggler labels)
    std::string text;
    float size = DEFAULT_TEXT_SIZE;
    FontWeight weight = FontWeight::Regular;
    FontFamily family = FontFamily::Sans;
    std::optional<Color> color;
    float line_height = DEFAULT_LINE_HEIGHT;
    bool wrap = true;
    bool ellipsis = false;  // one line, cut with "…" where it overflows
    int max_lines = 0;      // wrapped texts: at most this many lines (0: no bound)
    Align text_align = Align::Start;

    // image; a corner radius of half the smaller side or more clips to a
    // circle (or a pill)
    ImageHandle image;
    bool nearest = false;
    float corner_radius = 0;

    std::optional<Cursor> cursor;

    // styles
    std::function<ContainerStyle()> container_style;
    std::function<ButtonStyle(ButtonStatus)> button_style;
    std::function<TextInputStyle(TextInputStatus)> input_style;
    std::function<PickListStyle(PickListStatus)> pick_list_style;
    std::function<MenuStyle()> menu_style;
    std::function<TogglerStyle(TogglerStatus, bool)> toggler_style;
    std::function<SliderStyle(SliderStatus)> slider_style;
    std::function<ProgressBarStyle()> progress_style;

    // scrollable
    bool anchor_bottom = false;
    float scrollbar_width = 10;

    // inputs
    std::string placeholder;
    std::vector<std::string> options;
    std::optional<std::string> selected;
    bool toggled = false;
    double range_min = 0, range_max = 1, step = 0, value = 0;

    // messages (always of the element's message type)
    std::optional<std::any> on_press;
    std::optional<std::any> on_release;
    std::optional<std::any> on_submit;
    std::function<std::any(const std::string&)> on_input;
    std::function<std::any(const std::string&)> on_select;
    std::function<std::any(bool)> on_toggle;
    std::function<std::any(double)> on_change;

    std::function<void(const Painter&)> paint;

    // list: `item_count` items made by `build_item` only while in view or
    // near it. `item_id` names what an item shows: its height is measured
    // once and kept until the id (or the list's width) changes. Items not
    // measured yet count as tall as the mean of those measured, or
    // `item_estimate` before any is. With a `cell_width` items go in rows of
    // cells, as in a grid.
    // `item_edits`, when given, tells how the items changed since the list
    // last asked for their ids: only the ids of items inserted or changed
    // since are asked again, and a list whose items did not change asks for
    // none.
    std::size_t item_count = 0;
    std::function<NodePtr(std::size_t)> build_item;
    std::function<std::uint64_t(std::size_t)> item_id;
    std::shared_ptr<const ListJournal> item_edits;
    float item_estimate = 40;

    // The layout's reading of `width` and `height` with its children's
    // (a shrinking container holding a fill child fills): worked out once per
    // node, as a node never changes once an element holds it (edit() copies
    // a shared node and clears these).
    mutable std::optional<Length> effective_width;
    mutable std::optional<Length> effective_height;
};

// ---------------------------------------------------------------------------
// Builder

template <class Self>
class Builder {
  public:
    Self& width(Length l) {
        return set([&](Node& n) { n.width = l; });
    }
    Self& height(Length l) {
        return set([&](Node& n) { n.height = l; });
    }
    Self& max_width(float v) {
        return set([&](Node& n) { n.max_width = v; });
    }
    Self& max_height(float v) {
        return set([&](Node& n) { n.max_height = v; });
    }
    Self& padding(Padding p) {
        return set([&](Node& n) { n.padding = p; });
    }
    Self& spacing(float v) {
        return set([&](Node& n) { n.spacing = v; });
    }
    Self& align_x(Align a) {
        return set([&](Node& n) { n.align_x = a; });
    }
    Self& align_y(Align a) {
        return set([&](Node& n) { n.align_y = a; });
    }
    Self& center_x() { return align_x(Align::Center); }
    Self& center_y() { return align_y(Align::Center); }
    Self& center() { return center_x().center_y(); }
    Self& key(std::string k) {
        return set([&](Node& n) { n.key = std::move(k); });
    }
    Self& test_id(std::string id) {
        return set([&](Node& n) { n.test_id = std::move(id); });
    }

    Self& size(float s) {
        return set([&](Node& n) { n.size = s; });
    }
    Self& bold() {
        return set([&](Node& n) { n.weight = FontWeight::Bold; });
    }
    Self& weight(FontWeight w) {
        return set([&](Node& n) { n.weight = w; });
    }
    Self& family(FontFamily f) {
        return set([&](Node& n) { n.family = f; });
    }
    Self& mono() { return family(FontFamily::Mono); }
    Self& color(Color c) {
        return set([&](Node& n) { n.color = c; });
    }
    Self& style(TextStyle s) {
        return set([&](Node& n) { n.color = s.color; });
    }
    Self& line_height(float lh) {
        return set([&](Node& n) { n.line_height = lh; });
    }
    Self& no_wrap() {
        return set([&](Node& n) { n.wrap = false; });
    }
    // One line, shown whole where it fits its box and cut with "…" where it
    // would overflow (tests and dumps still see the whole text).
    Self& ellipsis() {
        return set([&](Node& n) {
            n.wrap = false;
            n.ellipsis = true;
        });
    }
    // Wrapped, at most `lines` lines: when more follows, the last one shown
    // is cut with "…" (tests and dumps still see the whole text).
    Self& max_lines(int lines) {
        return set([&](Node& n) { n.max_lines = std::max(0, lines); });
    }
    Self& text_align(Align a) {
        return set([&](Node& n) { n.text_align = a; });
    }
    Self& nearest() {
        return set([&](Node& n) { n.nearest = true; });
    }
    // Images: clipped to a rounded rectangle, or to a circle.
    Self& rounded(float radius) {
        return set([&](Node& n) { n.corner_radius = radius; });
    }
    Self& circle() { return rounded(UNBOUNDED); }
    Self& cursor(Cursor c) {
        return set([&](Node& n) { n.cursor = c; });
    }
    // Grids: the width of every cell and the bounds of the column count.
    Self& cell_width(float w) {
        return set([&](Node& n) { n.cell_width = w; });
    }
    Self& columns(int min, int max) {
        return set([&](Node& n) {
            n.min_columns = std::max(1, min);
            n.max_columns = std::max(n.min_columns, max);
        });
    }

    // Attaches a style function by what it computes: a container, button,
    // text input, pick list, toggler, slider or progress-bar style. A style
    // with flags is attached as a small closure that captures them.
    template <class F, std::enable_if_t<!std::is_same_v<std::decay_t<F>, TextStyle>, int> = 0>
    Self& style(F&& f) {
        Node& n = edit();
        if constexpr (std::is_invocable_r_v<ContainerStyle, F>)
            n.container_style = std::forward<F>(f);
        else if constexpr (std::is_invocable_r_v<ButtonStyle, F, ButtonStatus>)
            n.button_style = std::forward<F>(f);
        else if constexpr (std::is_invocable_r_v<TextInputStyle, F, TextInputStatus>)
            n.input_style = std::forward<F>(f);
        else if constexpr (std::is_invocable_r_v<PickListStyle, F, PickListStatus>)
            n.pick_list_style = std::forward<F>(f);
        else if constexpr (std::is_invocable_r_v<TogglerStyle, F, TogglerStatus, bool>)
            n.toggler_style = std::forward<F>(f);
        else if constexpr (std::is_invocable_r_v<SliderStyle, F, SliderStatus>)
            n.slider_style = std::forward<F>(f);
        else if constexpr (std::is_invocable_r_v<ProgressBarStyle, F>)
            n.progress_style = std::forward<F>(f);
        else
            static_assert(sizeof(F) == 0, "not a style function");
        return static_cast<Self&>(*this);
    }
    Self& menu_style(std::function<MenuStyle()> s) {
        return set([&](Node& n) { n.menu_style = std::move(s); });
    }

    // Lists: the height an item not measured yet is taken to have.
    Self& item_estimate(float h) {
        return set([&](Node& n) { n.item_estimate = h; });
    }
    // Lists: how the items changed (see Node::item_edits).
    Self& item_edits(std::shared_ptr<const ListJournal> edits) {
        return set([&](Node& n) { n.item_edits = std::move(edits); });
    }
    Self& anchor_bottom() {
        return set([&](Node& n) { n.anchor_bottom = true; });
    }
    Self& scrollbar_width(float w) {
        return set([&](Node& n) { n.scrollbar_width = w; });
    }
    Self& placeholder(std::string p) {
        return set([&](Node& n) { n.placeholder = std::move(p); });
    }

    const NodePtr& node() const { return static_cast<const Self&>(*this).node_; }

    // The node to change: this element's own, copied first when another
    // element still shares it.
    Node& edit() {
        NodePtr& p = static_cast<Self&>(*this).node_;
        if (p.use_count() > 1)
            p = std::make_shared<Node>(*p);
        // Every node is made non-const (make_shared<Node>) and this element
        // holds the only reference, so changing it is safe.
        Node& n = const_cast<Node&>(*p);
        n.effective_width.reset();
        n.effective_height.reset();
        return n;
    }

  private:
    template <class F>
    Self& set(F&& f) {
        f(edit());
        return static_cast<Self&>(*this);
    }
};

// ---------------------------------------------------------------------------
// Leaf

class Leaf : public Builder<Leaf> {
  public:
    explicit Leaf(Kind kind) : node_(std::make_shared<Node>(kind)) {}

  private:
    friend class Builder<Leaf>;
    template <class>
    friend class Element;
    NodePtr node_;
};

// Text drawn as given: never formatted, never used as a widget id. Any
// script shows (its characters are baked when first drawn); a character
// beyond U+FFFF shows as one replacement mark.
Leaf text(std::string content);
// Empty room; both lengths default to nothing.
Leaf space(Length width = SHRINK, Length height = SHRINK);
inline Leaf horizontal_space(Length width = FILL) {
    return space(width, SHRINK);
}
inline Leaf vertical_space(Length height = FILL) {
    return space(SHRINK, height);
}
// An image at its own size unless a width or height is set (the other side
// then keeps the aspect ratio). Pixels are pre-scaled to the drawn size.
// An empty handle takes its given size and draws nothing.
Leaf image(ImageHandle handle);
// A bar over [min, max]; 12 px high and filling the width by default.
Leaf progress_bar(double min, double max, double value);
Leaf canvas(std::function<void(const Painter&)> paint);

// ---------------------------------------------------------------------------
// Element<Msg>, Kit<Msg>

// Lays out and draws a tree over the whole frame (render.cpp).
std::vector<std::any> render(Frame& frame, const Node& root, std::vector<DrawnItem>* drawn);

template <class Msg>
class Element : public Builder<Element<Msg>> {
  public:
    Element() : node_(std::make_shared<Node>(Kind::Space)) {}
    Element(Leaf leaf) : node_(std::move(leaf.node_)) {}  // NOLINT: leaves fit any message type
    // A node made for this element (never one made const: elements change their own).
    explicit Element(std::shared_ptr<Node> node) : node_(std::move(node)) {}

    // Buttons and mouse areas; without a press message a button is disabled.
    Element& on_press(Msg m) { return set_any(&Node::on_press, std::move(m)); }
    Element& on_press_maybe(std::optional<Msg> m) {
        if (m)
            on_press(std::move(*m));
        return *this;
    }
    Element& on_release(Msg m) { return set_any(&Node::on_release, std::move(m)); }
    // Text inputs: every edit sends the whole text; Enter sends `on_submit`.
    Element& on_input(std::function<Msg(std::string)> f) {
        this->edit().on_input = [f = std::move(f)](const std::string& s) { return std::any(f(s)); };
        return *this;
    }
    Element& on_submit(Msg m) { return set_any(&Node::on_submit, std::move(m)); }
    Element& on_toggle(std::function<Msg(bool)> f) {
        this->edit().on_toggle = [f = std::move(f)](bool b) { return std::any(f(b)); };
        return *this;
    }
    Element& on_change(std::function<Msg(double)> f) {
        this->edit().on_change = [f = std::move(f)](double v) { return std::any(f(v)); };
        return *this;
    }

    // The runtime draws what a view returns through this: layout and one
    // draw-and-interact pass, the widgets' messages going to the update.
    operator ui::Element<Msg>() const {  // NOLINT: a view's result goes straight to the runtime
        return ui::Element<Msg>{[node = node_](Ui<Msg>& ui) {
            for (auto& m : render(ui.frame(), *node, ui.frame().drawn_items()))
                ui.emit(std::any_cast<Msg>(std::move(m)));
        }};
    }

  private:
    friend class Builder<Element<Msg>>;
    Element& set_any(std::optional<std::any> Node::*slot, Msg m) {
        this->edit().*slot = std::any(std::move(m));
        return *this;
    }
    NodePtr node_;
};

template <class Msg>
struct Kit {
    using El = Element<Msg>;

    static El row(std::vector<El> children) { return with_children(Kind::Row, std::move(children)); }
    static El column(std::vector<El> children) { return with_children(Kind::Column, std::move(children)); }
    // One child with padding, alignment and a container style.
    static El container(El child) { return with_children(Kind::Container, {std::move(child)}); }
    // Default padding 5/10, like a plain text button.
    static El button(El content) {
        El e = with_children(Kind::Button, {std::move(content)});
        e.padding(Padding(5, 10));
        return e;
    }
    // Shows the parent's pointer unless `cursor` sets one.
    static El mouse_area(El content) { return with_children(Kind::MouseArea, {std::move(content)}); }
    // Children in rows of equal cells: as many columns as fit the grid's
    // width (between `columns(min, max)`), each `cell_width` wide, `spacing`
    // apart across and down; the last row may be short.
    static El grid(std::vector<El> children) { return with_children(Kind::Grid, std::move(children)); }
    // Vertical scrolling; its content may grow past the given height.
    static El scrollable(El content) { return with_children(Kind::Scrollable, {std::move(content)}); }
    // A scrolling column of `count` items, `spacing` apart within its
    // `padding`, that builds only the items in view and a few around them,
    // however many there are: `build(i)` makes item i when it is shown and
    // `id(i)` names what it shows (see Node::item_id). Give it a `key`: its
    // scroll position and the items' heights are kept under it. With
    // `cell_width` (and `columns`) the items go in rows of cells.
    static El list(std::size_t count,
                   std::function<El(std::size_t)> build,
                   std::function<std::uint64_t(std::size_t)> id) {
        El e = make(Kind::List);
        Node& n = e.edit();
        n.item_count = count;
        n.build_item = [b = std::move(build)](std::size_t i) -> NodePtr { return b(i).node(); };
        n.item_id = std::move(id);
        return e;
    }
    // Controlled by the state: shows `value` (also while focused, when the
    // state changes it). Fills the width by default.
    static El text_input(std::string placeholder, std::string value) {
        El e = make(Kind::TextInput);
        e.edit().placeholder = std::move(placeholder);
        e.edit().text = std::move(value);
        e.width(FILL).padding(5);
        return e;
    }
    static El pick_list(std::vector<std::string> options,
                        std::optional<std::string> selected,
                        std::function<Msg(std::string)> on_select) {
        El e = make(Kind::PickList);
        Node& n = e.edit();
        n.options = std::move(options);
        n.selected = std::move(selected);
        n.on_select = [f = std::move(on_select)](const std::string& s) { return std::any(f(s)); };
        e.padding(Padding(5, 10));
        return e;
    }
    // Label (may be empty) and switch; no `on_toggle` = disabled.
    static El toggler(std::string label, bool on) {
        El e = make(Kind::Toggler);
        e.edit().text = std::move(label);
        e.edit().toggled = on;
        e.spacing(10);
        return e;
    }
    // Values snap to `step` counted from `min`; the handle shows `value`
    // clamped into the range. Fills the width by default.
    static El slider(double min, double max, double step, double value) {
        El e = make(Kind::Slider);
        Node& n = e.edit();
        n.range_min = min;
        n.range_max = max;
        n.step = step;
        n.value = value;
        e.width(FILL);
        return e;
    }

  private:
    static El make(Kind kind) { return El(std::make_shared<Node>(kind)); }
    static El with_children(Kind kind, std::vector<El> children) {
        El e = make(kind);
        Node& n = e.edit();
        n.children.reserve(children.size());
        for (auto& c : children)
            n.children.push_back(c.node());
        return e;
    }
};

}  // namespace kestrune::ui::kit
