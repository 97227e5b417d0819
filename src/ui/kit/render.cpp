// Index:
//   helpers       colours, pixel snapping, gradient versions
//   Pass          the draw-and-interact walk over the laid-out tree, and
//                 the pointer it leaves
//   leaves        text, images, canvas, progress bar
//   interactive   buttons, mouse areas, toggler, slider
//   fields        text input (controlled by the state), pick list
//   scrollable    child windows with bottom anchoring; lists that build
//                 only the items in view
//   render        entry point
#include "ui/kit/render.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "strings/text_clusters.hpp"
#include "strings/utf8.hpp"
#include "ui/kit/box.hpp"
#include "ui/kit/gradient.hpp"
#include "ui/kit/layout.hpp"
#include "ui/kit/list.hpp"
#include "ui/runtime/canvas.hpp"
#include "ui/runtime/cluster_glyphs.hpp"

namespace kestrune::ui::kit {

// ---------------------------------------------------------------------------
// helpers

namespace {

constexpr ImGuiID KEY_SEED = 0x4b455354u;

ImU32 to_u32(Color c) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
}

ImVec4 to_vec4(Color c) {
    return ImVec4(c.r, c.g, c.b, c.a);
}

bool visible_color(Color c) {
    return c.a > 0.0f;
}

float snap(float v) {
    return std::floor(v + 0.5f);
}

std::uint64_t gradient_version(const Gradient& g) {
    std::string key = fmt::format("{:.4f}", g.angle);
    for (const auto& s : g.stops)
        key += fmt::format(":{:.4f},{:.4f},{:.4f},{:.4f},{:.4f}", s.offset, s.color.r, s.color.g, s.color.b, s.color.a);
    return std::hash<std::string>{}(key);
}

// ---------------------------------------------------------------------------
// Pass

class Pass {
  public:
    Pass(Frame& frame, std::vector<DrawnItem>* drawn)
        : frame_(frame), measurer_(frame), drawn_(drawn), first_item_(drawn ? drawn->size() : 0) {
        layers_.push_back(ImRect(ImVec2(0, 0), frame.size()));
    }

    std::vector<std::any> emitted;
    Cursor cursor = Cursor::Arrow;

    struct Scope {
        ImDrawList* dl;
        float dx = 0, dy = 0;  // scrolling
        ImRect clip;
        std::optional<Color> text_color;
        ImGuiID parent = 0;
    };

    void node(const Node& n, const Laid& laid, Scope scope, int index);

    // Each scroll area is a window of its own, which ImGui draws over the
    // window it lies in and over every window opened before it, and which
    // takes the pointer wherever it lies: what it covers is out of view and
    // out of reach there, however the tree placed it. Cuts every recorded
    // item to what no later window covers.
    void cut_covered_items();

  private:
    // The window the items recorded from now on lie in: a scroll area's,
    // until `close_layer` gives back the one it returns.
    int open_layer(const ImRect& r, const Scope& s) {
        ImRect shown = r;
        shown.ClipWithFull(s.clip);
        layers_.push_back(shown);
        return std::exchange(layer_, static_cast<int>(layers_.size()) - 1);
    }
    void close_layer(int outer) { layer_ = outer; }

    ImGuiID id_of(const Node& n, ImGuiID parent, int index) const {
        if (!n.key.empty())
            return ImHashStr(n.key.c_str(), n.key.size(), KEY_SEED);
        return ImHashData(&index, sizeof index, parent ? parent : KEY_SEED);
    }

    ImRect screen_rect(const Laid& laid, const Scope& s) const {
        return ImRect(snap(laid.rect.x + s.dx), snap(laid.rect.y + s.dy), snap(laid.rect.x + s.dx + laid.rect.w),
                      snap(laid.rect.y + s.dy + laid.rect.h));
    }

    void record(const Node& n, const ImRect& r, const Scope& s, std::string_view text, bool enabled) {
        if (!drawn_)
            return;
        DrawnItem item;
        item.kind = kind_name(n.kind);
        item.test_id = n.test_id;
        if (text.size() > DRAWN_TEXT_BYTES) {
            std::size_t cut = DRAWN_TEXT_BYTES;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            item.text_bytes = text.size();
            text = text.substr(0, cut);
        }
        item.text = std::string(text);
        item.enabled = enabled;
        push_drawn(std::move(item), r, s);
    }

    // The item at `r`, with the part of it the scope's clip leaves in view.
    void push_drawn(DrawnItem item, const ImRect& r, const Scope& s) {
        item.full = Rect{r.Min.x, r.Min.y, r.GetWidth(), r.GetHeight()};
        item.visible = r.Overlaps(s.clip);
        ImRect shown = r;
        if (item.visible)
            shown.ClipWithFull(s.clip);
        item.rect = Rect{shown.Min.x, shown.Min.y, shown.GetWidth(), shown.GetHeight()};
        drawn_->push_back(std::move(item));
        item_layers_.push_back(layer_);
    }

    void children(const Node& n, const Laid& laid, const Scope& s, ImGuiID id) {
        Scope child = s;
        child.parent = id;
        for (std::size_t i = 0; i < n.children.size() && i < laid.children.size(); ++i)
            node(*n.children[i], laid.children[i], child, static_cast<int>(i));
    }

    void background(ImDrawList* dl, const ImRect& r, const Background& bg, float radius, ImGuiID id);
    void styled_box(ImDrawList* dl,
                    const ImRect& r,
                    const std::optional<Background>& bg,
                    const Border& border,
                    const Shadow& shadow,
                    ImGuiID id);
    void box(ImDrawList* dl, const ImRect& r, Color fill, const Border& border) {
        draw_box(frame_, dl, r, BoxLook{fill, border, Shadow{}});
    }
    void container(const Node& n, const Laid& laid, const Scope& s, ImGuiID id);
    void text(const Node& n, const Laid& laid, const ImRect& r, const Scope& s);
    void want_glyphs(const Node& n, ImFont* font, std::string_view text);
    // The pointer for what is under the mouse: elements drawn later lie on
    // top, so the last one under it decides.
    void hover(const Node& n, const ImRect& r, const Scope& s, std::optional<Cursor> own) {
        if (!n.cursor && !own)
            return;
        if (!r.Contains(ImGui::GetIO().MousePos) || !s.clip.Contains(ImGui::GetIO().MousePos) ||
            !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
            return;
        cursor = n.cursor ? *n.cursor : *own;
    }
    void image(const Node& n, const ImRect& r, const Scope& s);
    void progress(const Node& n, const ImRect& r, const Scope& s);
    void button(const Node& n, const Laid& laid, const Scope& s, ImGuiID id);
    void mouse_area(const Node& n, const Laid& laid, const Scope& s, ImGuiID id);
    void toggler(const Node& n, const ImRect& r, const Scope& s, ImGuiID id);
    void slider(const Node& n, const ImRect& r, const Scope& s, ImGuiID id);
    void text_input(const Node& n, const ImRect& r, const Scope& s, ImGuiID id);
    void pick_list(const Node& n, const ImRect& r, const Scope& s, ImGuiID id);
    void scrollable(const Node& n, const Laid& laid, const Scope& s, ImGuiID id);
    void list(const Node& n, const Laid& laid, const Scope& s, ImGuiID id);
    struct BarState {
        bool hovered = false;
        bool held = false;
    };
    // A press or a drag on a scroll area's bar, in the area's window and
    // before its content is placed, which then follows the scroll it set.
    BarState scroll_bar_input(const Node& n, const ImRect& r, ImGuiID id, float content_h, bool scrolls);
    // The track and the thumb over the content, and the thumb recorded as
    // "<area's test id or key>:thumb".
    void draw_scroll_bar(const Node& n,
                         const ImRect& r,
                         const Scope& s,
                         float content_h,
                         bool scrolls,
                         float scroll,
                         BarState st);

    // `pos` is the top left of the line's measured box, which holds the ink
    // of its first glyph too (see ink_overhang).
    void draw_text_line(const Node& n, ImDrawList* dl, ImVec2 pos, Color c, std::string_view line) {
        ImFont* font = font_for(frame_, n);
        std::string_view shown = frame_.to_imgui_text(cap_cluster_marks(line, capped_), shown_);
        want_glyphs(n, font, shown);
        const float x = pos.x + ink_overhang(font, n.size, shown).left;
        dl->AddText(font, n.size, ImVec2(snap(x), snap(pos.y)), to_u32(c), shown.data(), shown.data() + shown.size());
    }

    // A text with no colour of its own takes its button's or container's,
    // else the theme's: a fixed white would vanish on the light surfaces.
    Color text_color(const Node& n, const Scope& s) const {
        if (n.color)
            return *n.color;
        if (s.text_color)
            return *s.text_color;
        return primary_text_color().color.value_or(WHITE);
    }

    Frame& frame_;
    FrameMeasurer measurer_;
    std::vector<DrawnItem>* drawn_;
    std::size_t first_item_;
    // Windows in the order ImGui draws them (the whole view first), the
    // window items are drawn in, and that window for each recorded item
    // (TOP_LAYER: a popup, over everything).
    static constexpr int TOP_LAYER = -1;
    std::vector<ImRect> layers_;
    int layer_ = 0;
    std::vector<int> item_layers_;
    std::string shown_;   // storage for the line being drawn, as ImGui gets it
    std::string capped_;  // and for it with its clusters' marks cut, when they are
};

void Pass::node(const Node& n, const Laid& laid, Scope s, int index) {
    ImGuiID id = id_of(n, s.parent, index);
    ImRect r = screen_rect(laid, s);
    switch (n.kind) {
        case Kind::Space:
            record(n, r, s, {}, false);
            return;
        case Kind::Text:
            text(n, laid, r, s);
            return;
        case Kind::Image:
            image(n, r, s);
            return;
        case Kind::Canvas:
            record(n, r, s, {}, false);
            if (n.paint && r.Overlaps(s.clip))
                n.paint(Painter{s.dl, Rect{r.Min.x, r.Min.y, r.GetWidth(), r.GetHeight()}});
            return;
        case Kind::ProgressBar:
            progress(n, r, s);
            return;
        case Kind::Row:
        case Kind::Column:
        case Kind::Grid:
            record(n, r, s, {}, false);
            hover(n, r, s, std::nullopt);
            children(n, laid, s, id);
            return;
        case Kind::Container:
            container(n, laid, s, id);
            return;
        case Kind::Button:
            button(n, laid, s, id);
            return;
        case Kind::MouseArea:
            mouse_area(n, laid, s, id);
            return;
        case Kind::Scrollable:
            scrollable(n, laid, s, id);
            return;
        case Kind::List:
            list(n, laid, s, id);
            return;
        case Kind::TextInput:
            text_input(n, r, s, id);
            return;
        case Kind::PickList:
            pick_list(n, r, s, id);
            return;
        case Kind::Toggler:
            toggler(n, r, s, id);
            return;
        case Kind::Slider:
            slider(n, r, s, id);
            return;
    }
}

void Pass::background(ImDrawList* dl, const ImRect& r, const Background& bg, float radius, ImGuiID id) {
    if (const Color* c = std::get_if<Color>(&bg)) {
        if (visible_color(*c))
            dl->AddRectFilled(r.Min, r.Max, to_u32(*c), radius);
        return;
    }
    const Gradient& g = std::get<Gradient>(bg);
    int w = static_cast<int>(r.GetWidth()), h = static_cast<int>(r.GetHeight());
    if (w <= 0 || h <= 0)
        return;
    // One texture per element, refilled in place when the gradient changes
    // (the window background pulses).
    ImTextureID tex = frame_.texture(fmt::format("kit-gradient:{:08x}", id), w, h, gradient_version(g),
                                     [&](std::uint8_t* rgba) { fill_gradient(rgba, w, h, g); });
    if (!tex)
        return;
    ImVec2 window = frame_.size();
    if (r.Min.x <= 0 && r.Min.y <= 0 && r.Max.x >= window.x && r.Max.y >= window.y && radius <= 0)
        // The window background: copied under everything, no vertices.
        frame_.set_backdrop(
            tex, std::all_of(g.stops.begin(), g.stops.end(), [](const GradientStop& s) { return s.color.a >= 1.0f; }));
    else
        dl->AddImageRounded(tex, r.Min, r.Max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, radius);
}

void Pass::styled_box(ImDrawList* dl,
                      const ImRect& r,
                      const std::optional<Background>& bg,
                      const Border& border,
                      const Shadow& shadow,
                      ImGuiID id) {
    const Color* flat = bg ? std::get_if<Color>(&*bg) : nullptr;
    if (!bg || flat) {
        draw_box(frame_, dl, r, BoxLook{flat ? std::optional<Color>(*flat) : std::nullopt, border, shadow});
        return;
    }
    // A gradient between its shadow and its border.
    draw_box(frame_, dl, r, BoxLook{std::nullopt, Border{TRANSPARENT, 0, border.radius}, shadow});
    background(dl, r, *bg, border.radius, id);
    draw_box(frame_, dl, r, BoxLook{std::nullopt, border, Shadow{}});
}

void Pass::container(const Node& n, const Laid& laid, const Scope& s, ImGuiID id) {
    ImRect r = screen_rect(laid, s);
    record(n, r, s, {}, false);
    hover(n, r, s, std::nullopt);
    Scope inner = s;
    if (n.container_style) {
        ContainerStyle st = n.container_style();
        styled_box(s.dl, r, st.background, st.border, st.shadow, id);
        if (st.text_color)
            inner.text_color = st.text_color;
    }
    children(n, laid, inner, id);
}

// ---------------------------------------------------------------------------
// leaves

// Characters not baked yet are added to the face before the next frame.
// `shown` is the text as ImGui gets it (see Frame::to_imgui_text), decoded as
// ImGui decodes when it draws, so what is asked for is what it looks up.
void Pass::want_glyphs(const Node& n, ImFont* font, std::string_view shown) {
    const bool census = frame_.counting_glyphs();
    const char* p = shown.data();
    const char* end = p + shown.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;  // ASCII is in every face
            continue;
        }
        unsigned int c = 0;
        int len = ImTextCharFromUtf8(&c, p, end);
        if (len <= 0)
            break;
        p += len;
        // A stand-in is always asked for: it may stand for another unit now.
        const bool stand_in = c >= STAND_IN_FIRST && c <= STAND_IN_LAST;
        if (stand_in || census || !font->FindGlyphNoFallback(static_cast<ImWchar>(c)))
            frame_.want_glyph(n.size, face_weight(n), static_cast<ImWchar>(c));
    }
}

void Pass::text(const Node& n, const Laid& laid, const ImRect& r, const Scope& s) {
    record(n, r, s, n.text, false);
    if (drawn_) {
        drawn_->back().lines = static_cast<int>(laid.lines.size());
        drawn_->back().cut = laid.ellipsis;
    }
    hover(n, r, s, std::nullopt);
    if (!r.Overlaps(s.clip) || laid.lines.empty())
        return;
    const TextLines& lines = laid.lines;
    const float lh = line_pixels(n);
    const float top = r.Min.y + (lh - n.size) * 0.5f;
    // Only the lines that meet the clip rectangle reach ImGui: a text of a
    // million lines costs the few in view. The range is worked out, then
    // widened by a line each side and checked line by line, so rounding
    // never loses one.
    std::size_t first = 0, last = lines.size();
    if (lh > 0) {
        const double from = std::floor((static_cast<double>(s.clip.Min.y) - top - lh) / lh) - 1;
        const double to = std::ceil((static_cast<double>(s.clip.Max.y) - top) / lh) + 2;
        first = from <= 0 ? 0 : static_cast<std::size_t>(std::min(from, static_cast<double>(lines.size())));
        last = to <= 0 ? 0 : static_cast<std::size_t>(std::min(to, static_cast<double>(lines.size())));
    }
    const Color c = text_color(n, s);
    for (std::size_t i = first; i < last; ++i) {
        const float y = top + lh * static_cast<float>(i);
        if (y + lh < s.clip.Min.y || y > s.clip.Max.y)
            continue;
        const std::string_view line = lines[i];
        float x = r.Min.x;
        if (n.text_align != Align::Start) {
            const float w = lines.width(i);
            x += n.text_align == Align::Center ? (r.GetWidth() - w) * 0.5f : r.GetWidth() - w;
        }
        draw_text_line(n, s.dl, ImVec2(x, y), c, line);
        if ((laid.ellipsis || lines.more()) && i + 1 == lines.size())
            draw_text_line(n, s.dl, ImVec2(x + lines.width(i), y), c, ELLIPSIS);
    }
}

void Pass::image(const Node& n, const ImRect& r, const Scope& s) {
    record(n, r, s, {}, false);
    hover(n, r, s, std::nullopt);
    int w = static_cast<int>(r.GetWidth()), h = static_cast<int>(r.GetHeight());
    const auto px = n.image.pixels();
    if (!px || w <= 0 || h <= 0 || !r.Overlaps(s.clip))
        return;
    // Scaled and clipped once to the drawn size: the software renderer
    // samples nearest and has no clip shapes.
    float radius = std::min(n.corner_radius, std::min(w, h) * 0.5f);
    std::string key = fmt::format("kit-image:{}:{}x{}:{}:{}", n.image.id(), w, h, n.nearest ? 'n' : 'f', radius);
    ImTextureID tex = frame_.texture(key, w, h, [&](std::uint8_t* rgba) {
        Pixels scaled = resize_image(*px, w, h, n.nearest);
        std::copy(scaled.rgba.begin(), scaled.rgba.end(), rgba);
        if (radius > 0)
            clip_rounded(rgba, w, h, radius);
    });
    if (tex)
        s.dl->AddImage(tex, r.Min, r.Max);
}

void Pass::progress(const Node& n, const ImRect& r, const Scope& s) {
    double span = n.range_max - n.range_min;
    float t = span > 0 ? static_cast<float>(std::clamp((n.value - n.range_min) / span, 0.0, 1.0)) : 0.0f;
    record(n, r, s, drawn_ ? fmt::format("{:.3f}", t) : std::string(), false);
    ProgressBarStyle st = n.progress_style ? n.progress_style() : progress_bar_style();
    box(s.dl, r, st.track, st.border);
    if (t > 0)
        box(s.dl, ImRect(r.Min, ImVec2(snap(r.Min.x + r.GetWidth() * t), r.Max.y)), st.bar,
            Border{TRANSPARENT, 0, st.border.radius});
}

// ---------------------------------------------------------------------------
// interactive

// A click is a press and a release over the same item. ImGui sometimes lets
// go of an item's press between the two (seen with the pointer held still
// over a button while other messages were being drawn), and the click was
// lost; the kit keeps the item its last press began on, so a release over
// that item still clicks it.
struct PressMemory {
    ImGuiContext* context = nullptr;
    ImGuiID id = 0;
    double clicked_at = -1.0;  // the press's time: a later press replaces it
};

PressMemory& press_memory() {
    static PressMemory memory;
    return memory;
}

// Registers an item that later (inner) items may overlap: the innermost
// widget under the mouse wins the click, as in any nested layout.
//
// The kit's ids are hashed here, not asked of ImGui::GetID, and ImGui 1.86
// marks an id alive (still drawn) only in GetID: without the mark it drops
// a held control two frames after the press, and a drag stops following
// the pointer while the button is still down.
bool behave(const ImRect& r, ImGuiID id, bool* hovered, bool* held, ImGuiButtonFlags flags) {
    *hovered = *held = false;
    ImGui::KeepAliveID(id);
    if (!ImGui::ItemAdd(r, id))
        return false;  // clipped: out of view is out of reach
    bool pressed = ImGui::ButtonBehavior(r, id, hovered, held, flags | ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
    if (!(flags & ImGuiButtonFlags_PressedOnClickRelease))
        return pressed;
    const ImGuiIO& io = ImGui::GetIO();
    PressMemory& memory = press_memory();
    if (io.MouseClicked[0] && *hovered)
        memory = PressMemory{ImGui::GetCurrentContext(), id, io.MouseClickedTime[0]};
    const bool began_here =
        memory.context == ImGui::GetCurrentContext() && memory.id == id && memory.clicked_at == io.MouseClickedTime[0];
    if (io.MouseReleased[0] && began_here) {
        pressed = pressed || *hovered;
        memory = PressMemory{};
    }
    return pressed;
}

ButtonStyle default_button_style(ButtonStatus status) {
    return secondary_button_style(status);
}

void Pass::button(const Node& n, const Laid& laid, const Scope& s, ImGuiID id) {
    ImRect r = screen_rect(laid, s);
    bool enabled = n.on_press.has_value();
    record(n, r, s, {}, enabled);
    hover(n, r, s, enabled ? Cursor::Hand : Cursor::Arrow);
    ButtonStatus status = ButtonStatus::Disabled;
    if (enabled) {
        bool hovered = false, held = false;
        bool pressed = r.Overlaps(s.clip) && behave(r, id, &hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
        status = held && hovered ? ButtonStatus::Pressed : hovered ? ButtonStatus::Hovered : ButtonStatus::Active;
        if (pressed)
            emitted.push_back(*n.on_press);
    }
    ButtonStyle st = n.button_style ? n.button_style(status) : default_button_style(status);
    styled_box(s.dl, r, st.background, st.border, st.shadow, id);
    Scope inner = s;
    inner.text_color = st.text_color;
    children(n, laid, inner, id);
}

void Pass::mouse_area(const Node& n, const Laid& laid, const Scope& s, ImGuiID id) {
    ImRect r = screen_rect(laid, s);
    bool enabled = n.on_press || n.on_release;
    record(n, r, s, {}, enabled);
    hover(n, r, s, std::nullopt);
    if (enabled && r.Overlaps(s.clip)) {
        bool hovered = false, held = false;
        if (behave(r, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick) && n.on_press)
            emitted.push_back(*n.on_press);
        if (n.on_release && ImGui::IsItemDeactivated())
            emitted.push_back(*n.on_release);
    }
    children(n, laid, s, id);
}

void Pass::toggler(const Node& n, const ImRect& r, const Scope& s, ImGuiID id) {
    bool enabled = static_cast<bool>(n.on_toggle);
    record(n, r, s, n.text, enabled);
    hover(n, r, s, enabled ? Cursor::Hand : Cursor::Arrow);
    TogglerStatus status = TogglerStatus::Disabled;
    if (enabled) {
        bool hovered = false, held = false;
        bool pressed = r.Overlaps(s.clip) && behave(r, id, &hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
        status = hovered ? TogglerStatus::Hovered : TogglerStatus::Active;
        if (pressed)
            emitted.push_back(n.on_toggle(!n.toggled));
    }
    if (!n.text.empty()) {
        float y = r.Min.y + (r.GetHeight() - line_pixels(n)) * 0.5f + (line_pixels(n) - n.size) * 0.5f;
        draw_text_line(n, s.dl, ImVec2(r.Min.x, y), text_color(n, s), n.text);
    }
    TogglerStyle st = n.toggler_style ? n.toggler_style(status, n.toggled) : accent_toggler_style(status, n.toggled);
    float top = r.Min.y + (r.GetHeight() - TOGGLER_HEIGHT) * 0.5f;
    ImRect track(r.Max.x - TOGGLER_WIDTH, top, r.Max.x, top + TOGGLER_HEIGHT);
    float radius = TOGGLER_HEIGHT * 0.5f;
    track = ImRect(snap(track.Min.x), snap(track.Min.y), snap(track.Max.x), snap(track.Max.y));
    box(s.dl, track, st.track, Border{st.track_border, st.track_border_width, radius});
    float knob_r = radius - 3.0f;
    float cx = n.toggled ? track.Max.x - radius : track.Min.x + radius;
    ImVec2 centre(cx, track.Min.y + radius);
    s.dl->AddCircleFilled(centre, knob_r, to_u32(st.knob), 24);
    if (st.knob_border_width > 0 && visible_color(st.knob_border))
        s.dl->AddCircle(centre, knob_r, to_u32(st.knob_border), 24, st.knob_border_width);
}

double snap_value(double v, double min, double max, double step) {
    if (step > 0)
        v = min + std::round((v - min) / step) * step;
    return std::clamp(v, min, std::max(min, max));
}

void Pass::slider(const Node& n, const ImRect& r, const Scope& s, ImGuiID id) {
    bool enabled = static_cast<bool>(n.on_change);
    record(n, r, s, {}, enabled);
    hover(n, r, s, enabled ? Cursor::Hand : Cursor::Arrow);
    SliderStyle active =
        n.slider_style ? n.slider_style(SliderStatus::Active) : accent_slider_style(SliderStatus::Active);
    float hr = active.handle_radius;
    float x0 = r.Min.x + hr, x1 = r.Max.x - hr;
    double lo = n.range_min, hi = std::max(n.range_min, n.range_max);
    double shown = std::clamp(n.value, lo, hi);
    SliderStatus status = SliderStatus::Active;
    if (enabled) {
        bool hovered = false, held = false;
        if (r.Overlaps(s.clip))
            behave(r, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
        status = held ? SliderStatus::Dragged : hovered ? SliderStatus::Hovered : SliderStatus::Active;
        if (held && x1 > x0) {
            float t = std::clamp((ImGui::GetIO().MousePos.x - x0) / (x1 - x0), 0.0f, 1.0f);
            double v = snap_value(lo + t * (hi - lo), lo, hi, n.step);
            if (v != shown)
                emitted.push_back(n.on_change(v));
        }
    }
    SliderStyle st = n.slider_style ? n.slider_style(status) : accent_slider_style(status);
    float t = hi > lo ? static_cast<float>((shown - lo) / (hi - lo)) : 0.0f;
    float cy = r.Min.y + r.GetHeight() * 0.5f;
    float hx = x0 + (x1 - x0) * t;
    float half = st.rail_width * 0.5f;
    ImRect rail(r.Min.x, snap(cy - half), r.Max.x, snap(cy - half) + st.rail_width);
    box(s.dl, rail, st.rail_empty, st.rail_border);
    box(s.dl, ImRect(rail.Min, ImVec2(snap(hx), rail.Max.y)), st.rail_filled,
        Border{TRANSPARENT, 0, st.rail_border.radius});
    s.dl->AddCircleFilled(ImVec2(hx, cy), st.handle_radius, to_u32(st.handle_background), 32);
    if (st.handle_border_width > 0 && visible_color(st.handle_border_color))
        s.dl->AddCircle(ImVec2(hx, cy), st.handle_radius, to_u32(st.handle_border_color), 32, st.handle_border_width);
}

// ---------------------------------------------------------------------------
// fields

// The one field being edited, with the text it showed at the end of the
// last frame. When the state's text differs from that, something other than
// typing changed it (a handler cleared or rejected it) and the field follows.
struct EditMemory {
    ImGuiContext* context = nullptr;
    ImGuiID id = 0;
    std::string shown;
};

EditMemory& edit_memory() {
    thread_local EditMemory memory;
    return memory;
}

struct EditData {
    std::string* buffer;
    // Typed or pasted text ImGui could not take goes into this field (the
    // focused one that can be edited). Taken here, after ImGui's keys: a
    // paste asks the clipboard only while ImGui reads them.
    Frame* typed_from;
    ImGuiID id;
    Frame* frame;
};

// Text put in by us rather than by ImGui's keys leaves its undo records
// pointing at places that may no longer exist: they are dropped.
void forget_undo(ImGuiID id) {
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(id)) {
        state->Stb.undostate.undo_point = 0;
        state->Stb.undostate.undo_char_point = 0;
        state->Stb.undostate.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
        state->Stb.undostate.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
    }
}

// The field being edited shows `text` (ImGui's form of the state's text)
// from now on, the caret at its end: put in before ImGui reads this frame's
// keys and characters, so that what was typed in the frame goes into the
// text the state holds now (after a message was sent, say), not into the one
// it replaced.
void follow_state_text(ImGuiInputTextState& state, std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    state.TextW.resize(ImTextCountCharsFromUtf8(begin, end) + 1);
    const char* read = begin;
    state.CurLenW = ImTextStrFromUtf8(state.TextW.Data, state.TextW.Size, begin, end, &read);
    state.CurLenA = static_cast<int>(read - begin);
    // ImGui makes its UTF-8 copy anew from the characters once it has read
    // the frame's input; until then it shows the caller's text, which is
    // this one.
    state.TextAIsValid = false;
    state.Stb.cursor = state.Stb.select_start = state.Stb.select_end = state.CurLenW;
    state.Stb.has_preferred_x = 0;
    forget_undo(state.ID);
}

// While a field has the keyboard, ImGui's own Return ends its edit (the
// keyboard then goes back by ImGui's tab order, which a Tab pressed earlier
// may have moved to another field) and its Escape puts back the text the
// edit began with. The field keeps the keyboard on Return and sends its
// submit itself, and Escape leaves the field with its text: the keys are
// hidden from ImGui's field for its call.
class FieldKeys {
  public:
    explicit FieldKeys(bool active) {
        ImGuiIO& io = ImGui::GetIO();
        const int keys[] = {ImGui::GetKeyIndex(ImGuiKey_Enter), ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter),
                            ImGui::GetKeyIndex(ImGuiKey_Escape)};
        if (!active)
            return;
        submitted_ = ImGui::IsKeyPressed(keys[0]) || ImGui::IsKeyPressed(keys[1]);
        escaped_ = ImGui::IsKeyPressed(keys[2]);
        for (std::size_t i = 0; i < std::size(keys); ++i) {
            if (keys[i] < 0)
                continue;
            hidden_[i] = {keys[i], io.KeysDownDuration[keys[i]]};
            io.KeysDownDuration[keys[i]] = -1.0f;  // not down, as far as the field can tell
        }
    }
    ~FieldKeys() { show(); }
    FieldKeys(const FieldKeys&) = delete;
    FieldKeys& operator=(const FieldKeys&) = delete;

    // The keys as they are, for the rest of the frame.
    void show() {
        ImGuiIO& io = ImGui::GetIO();
        for (auto& [key, duration] : hidden_) {
            if (key >= 0)
                io.KeysDownDuration[key] = duration;
            key = -1;
        }
    }
    bool submitted() const { return submitted_; }
    bool escaped() const { return escaped_; }

  private:
    std::pair<int, float> hidden_[3] = {{-1, 0.0f}, {-1, 0.0f}, {-1, 0.0f}};
    bool submitted_ = false;
    bool escaped_ = false;
};

// Where byte `pos` of ImGui's text `shown` falls in `joined` (the same text
// with its units whole): at the end of the unit it falls inside.
int joined_position(std::string_view shown, int pos, std::string_view text, std::string_view joined, Frame& frame) {
    const std::size_t in_text = frame.from_imgui_text(shown.substr(0, static_cast<std::size_t>(pos))).size();
    std::size_t t = 0, j = 0;
    while (t < in_text && t < text.size() && j < joined.size()) {
        const TextCluster unit = next_text_cluster(text, t);
        t += unit.length;
        if (unit.plain) {
            j += unit.length;
        } else {
            char32_t stand_in = 0;
            if (!decode_utf8(joined, j, stand_in))
                ++j;
        }
    }
    return static_cast<int>(std::min(j, joined.size()));
}

// A sequence typed a character at a time (a skin tone after its emoji, a
// flag's second letter, a joiner and what it joins, a keycap's marks) sits in
// ImGui's text as one stand-in per part, each drawn alone. Put back as the
// units the whole text makes, it draws whole, and one BackSpace takes the
// whole emoji as it does one pasted or there before. The caret and the
// selection keep their place in the text.
void join_units(ImGuiInputTextCallbackData* data, EditData& d) {
    const std::string_view shown(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    const std::string text = d.frame->from_imgui_text(shown);
    std::string storage;
    const std::string joined(d.frame->to_imgui_text(text, storage));
    // Unchanged, or no stand-in left for a unit (it would come back as a
    // replacement mark): ImGui keeps what it has.
    if (joined == shown || d.frame->from_imgui_text(joined) != text)
        return;
    const int cursor = joined_position(shown, data->CursorPos, text, joined, *d.frame);
    const int start = joined_position(shown, data->SelectionStart, text, joined, *d.frame);
    const int end = joined_position(shown, data->SelectionEnd, text, joined, *d.frame);
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, joined.data(), joined.data() + joined.size());
    data->CursorPos = cursor;
    data->SelectionStart = start;
    data->SelectionEnd = end;
    forget_undo(d.id);
}

int edit_callback(ImGuiInputTextCallbackData* data) {
    auto* d = static_cast<EditData*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        d->buffer->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = d->buffer->data();
        return 0;
    }
    const std::string typed = d->typed_from ? d->typed_from->take_typed_text() : std::string();
    if (!typed.empty()) {
        std::string storage;
        const std::string_view shown = d->typed_from->to_imgui_text(typed, storage);
        // Typed over the selection, like any character.
        if (data->HasSelection()) {
            const int from = std::min(data->SelectionStart, data->SelectionEnd);
            data->DeleteChars(from, std::abs(data->SelectionEnd - data->SelectionStart));
            data->CursorPos = from;
        }
        data->InsertChars(data->CursorPos, shown.data(), shown.data() + shown.size());
        data->SelectionStart = data->SelectionEnd = data->CursorPos;
        forget_undo(d->id);
    }
    if (d->frame && !(data->Flags & ImGuiInputTextFlags_ReadOnly))
        join_units(data, *d);
    return 0;
}

void Pass::text_input(const Node& n, const ImRect& r, const Scope& s, ImGuiID id) {
    bool enabled = static_cast<bool>(n.on_input) || n.on_submit.has_value();
    record(n, r, s, n.text, enabled);
    if (drawn_ && n.text.empty())
        drawn_->back().cut = measurer_.text_width(n, n.placeholder) > r.GetWidth() - n.padding.horizontal() + 0.5f;
    hover(n, r, s, enabled ? Cursor::Text : Cursor::Arrow);
    ImGui::PushOverrideID(id);
    ImGuiID input_id = ImGui::GetID("##field");
    bool focused = ImGui::GetActiveID() == input_id;
    bool hovered = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(r.Min, r.Max);
    TextInputStatus status = !enabled  ? TextInputStatus::Disabled
                             : focused ? TextInputStatus::Focused
                             : hovered ? TextInputStatus::Hovered
                                       : TextInputStatus::Active;
    TextInputStyle st = n.input_style ? n.input_style(status) : text_input_style(status);

    // The frame is ours (smooth corners, fast); ImGui draws text, caret and selection.
    box(s.dl, r, st.background, st.border);
    ImFont* font = font_for(frame_, n);
    // ImGui edits the text with its units as stand-ins; the state never sees them.
    std::string shown_text(frame_.to_imgui_text(n.text, shown_));
    std::string shown_placeholder(frame_.to_imgui_text(n.placeholder, shown_));
    want_glyphs(n, font, shown_text);
    want_glyphs(n, font, shown_placeholder);
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(st.value));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, to_vec4(st.placeholder));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, to_vec4(st.selection));
    ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(st.border.color));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, st.border.radius);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    float pad_y = std::max(0.0f, (r.GetHeight() - ImGui::GetFontSize()) * 0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(n.padding.left, pad_y));

    EditMemory& memory = edit_memory();
    const bool remembered = memory.context == ImGui::GetCurrentContext() && memory.id == input_id;
    // A frame drawn again holds the state of its first drawing: what the
    // field sent then is not in it yet, and is no change to follow.
    const bool repeated = frame_.repeated_drawing();
    const std::string last_shown = remembered ? memory.shown : std::string();
    bool visible = r.Overlaps(s.clip);
    // Something other than typing changed the text (a handler cleared or
    // rejected it): the field follows.
    if (visible && focused && remembered && !repeated && memory.shown != n.text)
        if (ImGuiInputTextState* state = ImGui::GetInputTextState(input_id))
            follow_state_text(*state, shown_text);
    std::string buffer = shown_text;
    EditData data{&buffer, focused && n.on_input ? &frame_ : nullptr, input_id, &frame_};
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_CallbackResize;
    if (!n.on_input)
        flags |= ImGuiInputTextFlags_ReadOnly;
    ImGui::SetCursorScreenPos(r.Min);
    ImGui::SetNextItemWidth(r.GetWidth());
    FieldKeys keys(visible && focused);
    if (visible) {
        ImGui::InputTextWithHint("##field", shown_placeholder.c_str(), buffer.data(), buffer.capacity() + 1, flags,
                                 edit_callback, &data);
    }
    keys.show();
    buffer.resize(std::strlen(buffer.c_str()));
    // What ImGui holds now may have stand-ins the state's text has not
    // (units just typed or joined): they are baked before the next drawing.
    if (buffer != shown_text)
        want_glyphs(n, font, buffer);
    // Exactly the bytes of the state and of what was typed, whatever ImGui held.
    buffer = frame_.from_imgui_text(buffer);

    // Still the field's after its call: no click took the keyboard elsewhere.
    bool active = ImGui::GetActiveID() == input_id;
    if (active && keys.escaped()) {
        ImGui::ClearActiveID();
        active = false;
    }
    if (active) {
        memory = EditMemory{ImGui::GetCurrentContext(), input_id, buffer};
    } else if (memory.id == input_id) {
        memory = EditMemory{};
    }
    if (visible && n.on_input && buffer != n.text && !(repeated && remembered && buffer == last_shown))
        emitted.push_back(n.on_input(buffer));
    // After the text it sends, which the state has by then.
    if (visible && keys.submitted() && ImGui::GetActiveID() == input_id && n.on_submit)
        emitted.push_back(*n.on_submit);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(8);
    ImGui::PopFont();
    ImGui::PopID();
}

void Pass::pick_list(const Node& n, const ImRect& r, const Scope& s, ImGuiID id) {
    bool enabled = static_cast<bool>(n.on_select);
    record(n, r, s, n.selected.value_or(std::string()), enabled);
    if (drawn_) {
        const std::string& shown = n.selected ? *n.selected : n.placeholder;
        drawn_->back().cut =
            measurer_.text_width(n, shown) > r.GetWidth() - n.padding.horizontal() - pick_list_handle_width(n) + 0.5f;
    }
    hover(n, r, s, enabled ? Cursor::Hand : Cursor::Arrow);
    ImGui::PushOverrideID(id);
    bool open = ImGui::IsPopupOpen("##menu");
    bool hovered = false, held = false;
    if (enabled && r.Overlaps(s.clip) && behave(r, id, &hovered, &held, ImGuiButtonFlags_PressedOnClickRelease))
        ImGui::OpenPopup("##menu");
    PickListStatus status = open ? PickListStatus::Opened : hovered ? PickListStatus::Hovered : PickListStatus::Active;
    PickListStyle st = n.pick_list_style ? n.pick_list_style(status) : input_pick_list_style(status);
    box(s.dl, r, st.background, st.border);
    float text_y = r.Min.y + (r.GetHeight() - n.size) * 0.5f;
    if (n.selected)
        draw_text_line(n, s.dl, ImVec2(r.Min.x + n.padding.left, text_y), st.text_color, *n.selected);
    else if (!n.placeholder.empty())
        draw_text_line(n, s.dl, ImVec2(r.Min.x + n.padding.left, text_y), st.placeholder_color, n.placeholder);
    // The handle: a small downward arrow at the right.
    float aw = n.size * 0.6f;
    float ax = r.Max.x - n.padding.right - aw;
    float ay = r.Min.y + r.GetHeight() * 0.5f - aw * 0.25f;
    s.dl->AddTriangleFilled(ImVec2(ax, ay), ImVec2(ax + aw, ay), ImVec2(ax + aw * 0.5f, ay + aw * 0.5f),
                            to_u32(st.handle_color));

    MenuStyle menu = n.menu_style ? n.menu_style() : dropdown_menu_style();
    ImGui::SetNextWindowPos(ImVec2(r.Min.x, r.Max.y + 2));
    ImGui::SetNextWindowSizeConstraints(ImVec2(r.GetWidth(), 0), ImVec2(FLT_MAX, FLT_MAX));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, to_vec4(menu.background));
    ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(menu.border.color));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, menu.border.radius);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, menu.border.width);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    if (ImGui::BeginPopup("##menu", ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        float row_h = line_pixels(n) + n.padding.vertical();
        float row_w = std::max(r.GetWidth(), ImGui::GetContentRegionAvail().x);
        for (std::size_t i = 0; i < n.options.size(); ++i) {
            const std::string& option = n.options[i];
            ImVec2 pos = ImGui::GetCursorScreenPos();
            ImRect row(pos, ImVec2(pos.x + row_w, pos.y + row_h));
            ImGuiID row_id = ImHashData(&i, sizeof i, id);
            bool row_hovered = false, row_held = false;
            ImGui::ItemSize(row);
            ImGui::KeepAliveID(row_id);  // as behave does: a row held a while still takes its release
            bool chosen = ImGui::ItemAdd(row, row_id) && ImGui::ButtonBehavior(row, row_id, &row_hovered, &row_held,
                                                                               ImGuiButtonFlags_PressedOnClickRelease);
            if (row_hovered) {
                dl->AddRectFilled(row.Min, row.Max, to_u32(menu.selected_background));
                cursor = Cursor::Hand;
            }
            Color c = row_hovered ? menu.selected_text_color : menu.text_color;
            draw_text_line(n, dl, ImVec2(row.Min.x + n.padding.left, row.Min.y + (row_h - n.size) * 0.5f), c, option);
            if (drawn_) {
                DrawnItem item;
                item.kind = "pick_list_option";
                item.test_id = n.test_id.empty() ? std::string() : n.test_id + "/option";
                item.text = option;
                item.rect = item.full = Rect{row.Min.x, row.Min.y, row.GetWidth(), row.GetHeight()};
                item.visible = true;
                item.enabled = true;
                drawn_->push_back(std::move(item));
                item_layers_.push_back(TOP_LAYER);
            }
            if (chosen) {
                emitted.push_back(n.on_select(option));
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(2);
    ImGui::PopID();
}

// ---------------------------------------------------------------------------
// covered items

// The largest part of `r` outside `cover` that is a rectangle: a strip on
// one side of it (empty when `cover` holds all of `r`).
ImRect uncovered_part(const ImRect& r, const ImRect& cover) {
    const ImRect strips[] = {
        ImRect(r.Min, ImVec2(std::min(r.Max.x, cover.Min.x), r.Max.y)),
        ImRect(ImVec2(std::max(r.Min.x, cover.Max.x), r.Min.y), r.Max),
        ImRect(r.Min, ImVec2(r.Max.x, std::min(r.Max.y, cover.Min.y))),
        ImRect(ImVec2(r.Min.x, std::max(r.Min.y, cover.Max.y)), r.Max),
    };
    ImRect best(r.Min, r.Min);
    for (const ImRect& strip : strips)
        if (strip.GetWidth() > 0 && strip.GetHeight() > 0 &&
            strip.GetWidth() * strip.GetHeight() > best.GetWidth() * best.GetHeight())
            best = strip;
    return best;
}

void Pass::cut_covered_items() {
    if (!drawn_ || layers_.size() < 2)
        return;
    for (std::size_t i = 0; i < item_layers_.size(); ++i) {
        DrawnItem& item = (*drawn_)[first_item_ + i];
        if (!item.visible || item_layers_[i] == TOP_LAYER)
            continue;
        ImRect shown(item.rect.x, item.rect.y, item.rect.right(), item.rect.bottom());
        for (std::size_t l = static_cast<std::size_t>(item_layers_[i]) + 1; l < layers_.size(); ++l) {
            const ImRect& cover = layers_[l];
            // What holds a scroll area (its own element, a column around
            // it) is not covered by it.
            if (!shown.Overlaps(cover) || shown.Contains(cover))
                continue;
            shown = uncovered_part(shown, cover);
            if (shown.GetWidth() <= 0 || shown.GetHeight() <= 0)
                break;
        }
        if (shown.GetWidth() <= 0 || shown.GetHeight() <= 0) {
            item.visible = false;
            item.rect = item.full;
        } else {
            item.rect = Rect{shown.Min.x, shown.Min.y, shown.GetWidth(), shown.GetHeight()};
        }
    }
}

// ---------------------------------------------------------------------------
// scrollable

// A child window that scrolls the rect; end_scrolling() closes it whatever
// this returns. ImGui's own bar is never drawn: inset into a narrow strip
// its grab is two pixels wide, and a few high over long content. The kit
// draws its own in the strip the layout keeps (see scroll_bar_input).
bool begin_scrolling(const ImRect& r, ImGuiID id) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    return ImGui::BeginChild(
        id, r.GetSize(), false,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar);
}

void end_scrolling() {
    ImGui::EndChild();
    ImGui::PopStyleVar(1);
}

// How far a view scrolled to `scroll` stands from the end of its content.
// ImGui keeps the scroll in whole pixels (it floors it at every frame), so
// a view at the end of content of a fractional height stops a fraction of
// a pixel short of it: that is the end, or a bottom-anchored view would
// fall that fraction further behind with each line added, until the newest
// is out of view.
float distance_from_end(float content_h, float view_h, float scroll) {
    const float distance = content_h - view_h - scroll;
    return distance < 1.0f ? 0.0f : distance;
}

// Where a scroll area's thumb lies for a scroll position: its top travels
// the track as the scroll goes over its range, as ImGui's own grab does, so
// a longer thumb changes nothing of what a position means.
struct ThumbPlace {
    ImRect track;
    float length = 0;
    float travel = 0;  // the track's length less the thumb's
    float max_scroll = 0;

    ImRect thumb(float scroll) const {
        const float t = max_scroll > 0 ? std::clamp(scroll / max_scroll, 0.0f, 1.0f) : 0.0f;
        const float top = std::floor(track.Min.y + t * travel + 0.5f);
        return ImRect(track.Min.x, top, track.Max.x, top + length);
    }
};

// Nothing when the area has no bar or its content fits (`scrolls` is the
// layout's word on it: whether it kept the bar's strip).
std::optional<ThumbPlace> thumb_place(const Node& n, const ImRect& r, float content_h, bool scrolls) {
    const float view_h = r.GetHeight();
    if (n.scrollbar_width <= 0 || !scrolls || content_h <= view_h)
        return std::nullopt;
    ThumbPlace p;
    p.track = ImRect(r.Max.x - n.scrollbar_width, r.Min.y + SCROLL_TRACK_INSET, r.Max.x, r.Max.y - SCROLL_TRACK_INSET);
    const float track_h = p.track.GetHeight();
    if (track_h <= 0)
        return std::nullopt;
    const float shortest = std::min(SCROLL_THUMB_MIN_LENGTH, std::floor(track_h * SCROLL_THUMB_MAX_SHARE));
    p.length = std::round(std::clamp(track_h * view_h / content_h, shortest, track_h));
    p.travel = track_h - p.length;
    p.max_scroll = content_h - view_h;
    return p;
}

void move_by(Laid& laid, float dx, float dy) {
    laid.rect.x += dx;
    laid.rect.y += dy;
    for (auto& c : laid.children)
        move_by(c, dx, dy);
}

void Pass::scrollable(const Node& n, const Laid& laid, const Scope& s, ImGuiID id) {
    ImRect r = screen_rect(laid, s);
    record(n, r, s, {}, false);
    hover(n, r, s, std::nullopt);
    if (laid.children.empty() || n.children.empty())
        return;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    ImGuiID height_key = ImHashStr("content-height", 0, id);
    ImGuiID view_key = ImHashStr("view-height", 0, id);
    ImGuiID bottom_key = ImHashStr("from-bottom", 0, id);
    float content_h = laid.content_height;
    float view_h = r.GetHeight();
    if (n.anchor_bottom) {
        // Anchored at the bottom: when the content grows, or the view shrinks
        // (a banner comes in above it), the view keeps its distance from the
        // end (at the end it stays at the end).
        if (storage->GetFloat(height_key, -1.0f) != content_h || storage->GetFloat(view_key, -1.0f) != view_h) {
            float max_scroll = std::max(0.0f, content_h - view_h);
            float from_bottom = storage->GetFloat(bottom_key, 0.0f);
            ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(0.0f, max_scroll - from_bottom)));
            storage->SetFloat(height_key, content_h);
            storage->SetFloat(view_key, view_h);
        }
    }
    ImGui::SetCursorScreenPos(r.Min);
    ImGui::SetNextWindowContentSize(ImVec2(0, content_h));
    const int outer = open_layer(r, s);
    if (begin_scrolling(r, id)) {
        const bool scrolls = content_h >= laid.rect.h + SCROLL_SLACK;  // as the layout decided
        const BarState bar = scroll_bar_input(n, r, id, content_h, scrolls);
        Scope inner = s;
        inner.dl = ImGui::GetWindowDrawList();
        float scroll = ImGui::GetScrollY();
        inner.dx = s.dx;
        inner.dy = s.dy - scroll;
        ImRect clip = r;
        clip.ClipWithFull(s.clip);
        inner.clip = clip;
        inner.parent = id;
        node(*n.children.front(), laid.children.front(), inner, 0);
        draw_scroll_bar(n, r, inner, content_h, scrolls, scroll, bar);
        if (n.anchor_bottom)
            storage->SetFloat(bottom_key, distance_from_end(ImGui::GetScrollMaxY(), 0.0f, scroll));
    }
    end_scrolling();
    close_layer(outer);
}

Pass::BarState Pass::scroll_bar_input(const Node& n, const ImRect& r, ImGuiID id, float content_h, bool scrolls) {
    BarState st;
    const auto place = thumb_place(n, r, content_h, scrolls);
    if (!place)
        return st;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The whole strip takes the press, its ends too.
    const ImRect strip(place->track.Min.x, r.Min.y, place->track.Max.x, r.Max.y);
    const bool pressed =
        behave(strip, ImHashStr("scroll-thumb", 0, id), &st.hovered, &st.held, ImGuiButtonFlags_PressedOnClick);
    const float mouse_y = ImGui::GetIO().MousePos.y;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID grab_key = ImHashStr("thumb-grab", 0, id);
    if (pressed) {
        // Taken on the thumb, it keeps the point it was taken by; pressed on
        // the track, it comes under the pointer by its middle.
        const ImRect thumb = place->thumb(window->Scroll.y);
        const bool on_thumb = mouse_y >= thumb.Min.y && mouse_y < thumb.Max.y;
        storage->SetFloat(grab_key, on_thumb ? mouse_y - thumb.Min.y : place->length * 0.5f);
    }
    if (st.held && place->travel > 0) {
        const float grab = storage->GetFloat(grab_key, place->length * 0.5f);
        const float t = std::clamp((mouse_y - grab - place->track.Min.y) / place->travel, 0.0f, 1.0f);
        window->Scroll.y = std::round(t * place->max_scroll);
    }
    return st;
}

void Pass::draw_scroll_bar(const Node& n,
                           const ImRect& r,
                           const Scope& s,
                           float content_h,
                           bool scrolls,
                           float scroll,
                           BarState st) {
    const auto place = thumb_place(n, r, content_h, scrolls);
    if (!place)
        return;
    const ImRect thumb = place->thumb(scroll);
    const float radius = n.scrollbar_width * 0.5f;
    // White vanishes on the light theme's cards: there the bar is black.
    const float ink = is_light_theme() ? 0.0f : 1.0f;
    const float alpha = st.held ? 0.62f : st.hovered ? 0.52f : 0.40f;
    s.dl->AddRectFilled(place->track.Min, place->track.Max,
                        ImGui::ColorConvertFloat4ToU32(ImVec4(ink, ink, ink, 0.08f)), radius);
    s.dl->AddRectFilled(thumb.Min, thumb.Max, ImGui::ColorConvertFloat4ToU32(ImVec4(ink, ink, ink, alpha)), radius);
    if (!drawn_)
        return;
    DrawnItem item;
    item.kind = "scroll_thumb";
    const std::string& name = n.test_id.empty() ? n.key : n.test_id;
    item.test_id = (name.empty() ? std::string("scroll") : name) + ":thumb";
    item.enabled = place->travel > 0;
    push_drawn(std::move(item), thumb, s);
}

// The items in view and MARGIN_LINES lines on each side are built, laid out
// and drawn; the others are only counted, by the height they were measured
// at (or an estimate until then). Measuring an item can change the height
// of what lies above the view: the view then keeps its first line where it
// was (anchored at the bottom: its distance from the end), so nothing shown
// moves.
void Pass::list(const Node& n, const Laid& laid, const Scope& s, ImGuiID id) {
    constexpr std::size_t MARGIN_LINES = 3;
    ImRect r = screen_rect(laid, s);
    record(n, r, s, {}, false);
    hover(n, r, s, std::nullopt);
    ListMemory& memory = ListMemory::of(n.key.empty() ? fmt::format("kit-list:{:08x}", id) : n.key);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID height_key = ImHashStr("content-height", 0, id);
    const ImGuiID bottom_key = ImHashStr("from-bottom", 0, id);
    const ImGuiID bar_key = ImHashStr("scroll-bar", 0, id);
    const float view_h = r.GetHeight();
    const float full_w = std::max(0.0f, r.GetWidth() - n.padding.horizontal());
    auto width_for = [&](bool bar) { return bar ? std::max(0.0f, full_w - n.scrollbar_width) : full_w; };

    // Whether the scroll bar takes its strip: as last frame, unless the
    // content now says otherwise.
    bool bar = n.scrollbar_width > 0 && storage->GetBool(bar_key, false);
    const ListGeometry* g = &memory.geometry(n, width_for(bar));
    if (const bool needed = n.scrollbar_width > 0 && g->content_height >= view_h + SCROLL_SLACK; needed != bar) {
        bar = needed;
        g = &memory.geometry(n, width_for(bar));
    }
    // Items not measured yet in a list without the bar are measured with its
    // strip left free: one that overflows the view (a long message arriving
    // in a short chat) keeps its lines, where measuring it at the full width
    // first would lay it out again a frame later for the bar it brought. A
    // list that still fits is measured again at the full width in this
    // frame, which costs a screenful at most.
    bool bar_on_trial = false;
    if (!bar && n.scrollbar_width > 0) {
        for (std::size_t i = 0; i < n.item_count && !bar_on_trial; ++i)
            bar_on_trial = !memory.known(i);
        if (bar_on_trial) {
            bar = true;
            g = &memory.geometry(n, width_for(bar));
        }
    }
    float content_h = g->content_height;
    if (n.anchor_bottom && storage->GetFloat(height_key, -1.0f) != content_h) {
        float from_bottom = storage->GetFloat(bottom_key, 0.0f);
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(0.0f, content_h - view_h - from_bottom)));
    }
    ImGui::SetCursorScreenPos(r.Min);
    ImGui::SetNextWindowContentSize(ImVec2(0, content_h));
    const int outer = open_layer(r, s);
    if (begin_scrolling(r, id)) {
        const BarState bar_state = scroll_bar_input(n, r, id, content_h, content_h >= view_h + SCROLL_SLACK);
        const float scroll = ImGui::GetScrollY();
        float used = scroll;
        const std::size_t columns = static_cast<std::size_t>(std::max(1, g->columns));
        struct Built {
            NodePtr node;
            Laid laid;
        };
        std::unordered_map<std::size_t, Built> built;
        std::size_t first = 0, last = 0;  // lines [first, last) are built
        // Measuring what comes into view may change what is in view: a
        // few rounds settle it.
        for (int round = 0; round < 6; ++round) {
            if (round > 0 && bar_on_trial && content_h < view_h + SCROLL_SLACK) {
                // The bar was not needed after all.
                bar_on_trial = bar = false;
                built.clear();
                g = &memory.geometry(n, width_for(bar));
                content_h = g->content_height;
                used = 0;
            }
            const std::size_t lines = g->lines();
            const std::size_t top_line = g->line_at(used);
            const std::size_t bottom_line = std::min(lines, g->line_at(used + view_h) + 1);
            first = top_line > MARGIN_LINES ? top_line - MARGIN_LINES : 0;
            last = std::min(lines, bottom_line + MARGIN_LINES);
            const float top_before = lines ? g->line_top[top_line] : 0.0f;
            const float from_bottom = distance_from_end(content_h, view_h, used);
            bool changed = false;
            for (std::size_t i = first * columns; i < std::min(n.item_count, last * columns); ++i) {
                if (built.count(i) || !n.build_item)
                    continue;
                Built b{n.build_item(i), {}};
                if (!b.node)
                    continue;
                b.laid = layout_item(*b.node, g->item_width, n.cell_width > 0, measurer_);
                if (!memory.known(i) || memory.height(i) != b.laid.rect.h) {
                    memory.measured(i, b.laid.rect.h);
                    changed = true;
                }
                built.emplace(i, std::move(b));
            }
            if (!changed && !(bar_on_trial && content_h < view_h + SCROLL_SLACK))
                break;
            if (!changed)
                continue;
            g = &memory.relayout(n);
            content_h = g->content_height;
            used = n.anchor_bottom ? content_h - view_h - from_bottom : used + g->line_top[top_line] - top_before;
            used = std::clamp(used, 0.0f, std::max(0.0f, content_h - view_h));
        }
        if (used != scroll)
            ImGui::GetCurrentWindow()->Scroll.y = used;  // where the next frame starts (and a wheel step from)

        Scope inner = s;
        inner.dl = ImGui::GetWindowDrawList();
        inner.dy = s.dy - used;
        ImRect clip = r;
        clip.ClipWithFull(s.clip);
        inner.clip = clip;
        inner.parent = id;
        for (std::size_t i = first * columns; i < std::min(n.item_count, last * columns); ++i) {
            auto it = built.find(i);
            if (it == built.end())
                continue;
            const std::size_t line = i / columns;
            const float x =
                laid.rect.x + n.padding.left + static_cast<float>(i % columns) * (g->item_width + n.spacing);
            const float y = laid.rect.y + g->line_top[line];
            move_by(it->second.laid, x, y);
            node(*it->second.node, it->second.laid, inner, static_cast<int>(i));
        }
        draw_scroll_bar(n, r, inner, content_h, content_h >= view_h + SCROLL_SLACK, used, bar_state);
        storage->SetFloat(bottom_key, distance_from_end(content_h, view_h, used));
    }
    storage->SetBool(bar_key, bar);
    storage->SetFloat(height_key, content_h);
    end_scrolling();
    close_layer(outer);
}

}  // namespace

// ---------------------------------------------------------------------------
// render

FontWeight face_weight(const Node& node) {
    if (node.family == FontFamily::Mono)
        return FontWeight::Mono;
    return node.weight == FontWeight::Mono ? FontWeight::Regular : node.weight;
}

ImFont* font_for(Frame& frame, const Node& node) {
    return frame.font(node.size, face_weight(node));
}

ImGuiMouseCursor imgui_cursor(Cursor c) {
    switch (c) {
        case Cursor::Hand:
            return ImGuiMouseCursor_Hand;
        case Cursor::Text:
            return ImGuiMouseCursor_TextInput;
        case Cursor::Arrow:
            break;
    }
    return ImGuiMouseCursor_Arrow;
}

InkOverhang ink_overhang(ImFont* font, float size, std::string_view line) {
    InkOverhang o;
    if (line.empty() || font->FontSize <= 0)
        return o;
    const char* end = line.data() + line.size();
    const char* last = end - 1;
    while (last > line.data() && (static_cast<unsigned char>(*last) & 0xC0) == 0x80)
        --last;
    unsigned first_c = 0, last_c = 0;
    ImTextCharFromUtf8(&first_c, line.data(), end);
    ImTextCharFromUtf8(&last_c, last, end);
    const float scale = size / font->FontSize;
    auto glyph = [&](unsigned c) -> const ImFontGlyph* {
        return c == '\n' || c == '\r' || c > 0xFFFF ? nullptr : font->FindGlyph(static_cast<ImWchar>(c));
    };
    if (const ImFontGlyph* g = glyph(first_c))
        o.left = std::max(0.0f, -g->X0 * scale);
    if (const ImFontGlyph* g = glyph(last_c))
        o.right = std::max(0.0f, (g->X1 - g->AdvanceX) * scale);
    return o;
}

std::optional<std::uint64_t> FrameMeasurer::widths_name(const Node& node) const {
    // Faces are baked only by a canvas; widths elsewhere are never kept.
    if (const auto* canvas = dynamic_cast<const Canvas*>(&frame_))
        return canvas->text_widths_name(node.size, face_weight(node));
    return std::nullopt;
}

float FrameMeasurer::text_width(const Node& node, std::string_view text) {
    if (text.empty())
        return 0;
    ImFont* font = font_for(frame_, node);
    // Measured as drawn: an emoji by its stand-in's glyph, a cluster by its first marks.
    std::string_view s = frame_.to_imgui_text(cap_cluster_marks(text, capped_), shown_);
    const InkOverhang o = ink_overhang(font, node.size, s);
    return o.left + font->CalcTextSizeA(node.size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x + o.right;
}

std::vector<std::any> render(Frame& frame, const Node& root, std::vector<DrawnItem>* drawn) {
    ImVec2 size = frame.size();
    next_text_pass();
    FrameMeasurer measurer(frame);
    Laid laid = layout(root, Size{size.x, size.y}, measurer);

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::Begin("##kestrune-view", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing);
    Pass pass(frame, drawn);
    Pass::Scope scope{ImGui::GetWindowDrawList(), 0, 0, ImRect(ImVec2(0, 0), size), std::nullopt, 0};
    pass.node(root, laid, scope, 0);
    pass.cut_covered_items();
    ImGui::End();
    ImGui::PopStyleVar(3);
    // Once per frame, after every widget (ImGui's own text field sets one
    // too): the platform layer shows it from the next frame on.
    ImGui::SetMouseCursor(imgui_cursor(pass.cursor));
    return std::move(pass.emitted);
}

}  // namespace kestrune::ui::kit
