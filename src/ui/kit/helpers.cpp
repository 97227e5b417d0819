/*
 * Builds small view pieces that the views share, on top of the toolkit's Leaf builder. Icon glyphs
 * become UTF-8 text in the icon font. Embedded images go through two function-local HandleCache
 * maps keyed by the bytes' address; the icon map is also keyed by the invert flag. Each call site
 * therefore gets the same ImageHandle every frame, and sized images are wrapped in a centred
 * container. The spinner is split into a pure geometry step and a drawing step on an ImGui draw
 * list, and loading_spinner binds both into a canvas. The text helpers work on raw UTF-8 bytes.
 */
#include "ui/kit/helpers.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace kestrune::ui::kit {

namespace {

// Encodes one code point as one, two or three UTF-8 bytes, which covers every code point
// icon_glyph lets through; for example U+F013 takes the three-byte branch and gives EF 80 93.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// A reader-writer locked map that only grows.
template <class Key>
class HandleCache {
  public:
    // A hit is served under the shared lock, so readers on many threads do not block each other.
    // On a miss, make() may run on several threads for the same key; emplace keeps the first
    // stored handle and returns it to every racer, and the other built handles are dropped.
    template <class Make>
    ImageHandle get(const Key& key, Make&& make) {
        {
            std::shared_lock lock(mutex_);
            if (auto it = map_.find(key); it != map_.end())
                return it->second;
        }
        // Built outside the lock: decoding may take a while. A racing
        // builder of the same key loses and takes the stored handle.
        ImageHandle made = make();
        std::unique_lock lock(mutex_);
        return map_.emplace(key, std::move(made)).first->second;
    }

  private:
    std::shared_mutex mutex_;
    std::map<Key, ImageHandle> map_;
};

// Function-local static, built on first call with the language's thread-safe initialisation; keyed
// by address, so equal bytes at another address get another handle.
HandleCache<const std::uint8_t*>& image_cache() {
    static HandleCache<const std::uint8_t*> cache;
    return cache;
}

// Keyed by address and invert flag, so the plain and inverted forms of one icon are two separate
// handles.
HandleCache<std::pair<const std::uint8_t*, bool>>& icon_cache() {
    static HandleCache<std::pair<const std::uint8_t*, bool>> cache;
    return cache;
}

// Wraps the child in a container of the given size and centres it there, so the image keeps its
// own size whatever room the box gets.
Leaf centred_box(Leaf child, Length width, Length height) {
    Leaf box(Kind::Container);
    box.edit().children.push_back(child.node());
    box.width(width).height(height).center();
    return box;
}

}  // namespace

Leaf icon_glyph(char32_t glyph, float size, Color color) {
    // Every code point from U+F000 to U+FFFF takes three bytes in utf8(), and so does the
    // replacement mark.
    if (glyph < 0xF000 || glyph > 0xFFFF)
        glyph = 0xFFFD;
    Leaf l = text(utf8(glyph));
    l.family(FontFamily::Icon).size(size).color(color).line_height(DEFAULT_LINE_HEIGHT).no_wrap();
    return l;
}

ImageHandle cached_image_handle(std::span<const std::uint8_t> bytes) {
    // from_static only records the span, so a miss costs no decoding; the picture is decoded when
    // first laid out or drawn.
    return image_cache().get(bytes.data(), [&] { return ImageHandle::from_static(bytes); });
}

ImageHandle cached_icon_handle(std::span<const std::uint8_t> bytes, bool invert) {
    // A plain icon stays undecoded until first use. An inverted one is decoded and inverted right
    // here, once per address, and from then on is held as owned pixels.
    return icon_cache().get({bytes.data(), invert}, [&] {
        if (!invert)
            return ImageHandle::from_static(bytes);
        auto decoded = decode_image(bytes);
        if (!decoded)
            return ImageHandle::from_static(bytes);
        return ImageHandle::from_pixels(invert_colours(std::move(*decoded)));
    });
}

// The image leaf and its box get the same size, so the centring only matters when the parent
// stretches the box.
Leaf image_sized(std::span<const std::uint8_t> bytes, float size) {
    Leaf img = image(cached_image_handle(bytes));
    img.width(size).height(size);
    return centred_box(std::move(img), size, size);
}

Leaf icon_image(std::span<const std::uint8_t> bytes, float size, bool invert) {
    Leaf img = image(cached_icon_handle(bytes, invert));
    img.width(size).height(size);
    return centred_box(std::move(img), size, size);
}

// The image stays 16 x 16 while the box fills its room, so the icon sits centred in whatever space
// the parent gives.
Leaf icon_image_16(std::span<const std::uint8_t> bytes, bool invert) {
    Leaf img = image(cached_icon_handle(bytes, invert));
    img.width(16).height(16);
    return centred_box(std::move(img), FILL, FILL);
}

// Worked example for 40 x 40 bounds at 90 degrees: the centre is 20, 20 from the bounds' corner,
// the radius is 14, the pattern is 112, the dash is 35 and the gap is 77. The turned amount is
// 0.25 * 112 = 28, so the offset is 28. The pattern (8r) is longer than the circumference (about
// 6.28r), so at most one dash shows, split across the start point when needed. A negative angle
// keeps its sign through fmod, so it gives offset 0.
SpinnerGeometry spinner_geometry(const Rect& bounds, float angle_degrees) {
    SpinnerGeometry g;
    g.centre_x = bounds.x + bounds.w * 0.5f;
    g.centre_y = bounds.y + bounds.h * 0.5f;
    g.radius = 0.35f * std::min(bounds.w, bounds.h);
    float pattern = 8.0f * g.radius;
    g.dash = 2.5f * g.radius;
    g.gap = pattern - g.dash;
    float turned = std::fmod(angle_degrees, 360.0f) / 360.0f * pattern;
    g.dash_offset = turned > 0 ? std::trunc(turned) : 0.0f;
    return g;
}

void draw_loading_spinner(const Painter& painter, std::string_view accent_name, float angle_degrees) {
    SpinnerGeometry g = spinner_geometry(painter.bounds, angle_degrees);
    // Empty or zero-sized bounds give radius 0; nothing is drawn then.
    if (g.radius <= 0)
        return;
    ImDrawList* dl = painter.draw_list;
    ImVec2 c(g.centre_x, g.centre_y);
    // The faint track is white on the dark theme; on the light one white
    // vanishes, so it is black at the same strength.
    dl->AddCircle(c, g.radius, is_light_theme() ? IM_COL32(0, 0, 0, 38) : IM_COL32(255, 255, 255, 38), 48, 2.0f);

    // The path starts at the circle's rightmost point and runs clockwise;
    // the dash pattern, shifted by the offset, decides which part is drawn.
    Color accent = accent_color_by_name(accent_name).with_alpha(0.95f);
    ImU32 col = ImGui::ColorConvertFloat4ToU32(ImVec4(accent.r, accent.g, accent.b, accent.a));
    // With the example geometry (offset 28, radius 14), the first start is -28, so arc 0..7 is
    // drawn. The next start is 84, giving arc 84..87.96, which is clipped at the circumference.
    float circumference = 2.0f * 3.14159265f * g.radius;
    float pattern = g.dash + g.gap;
    // Path positions s in [0, circumference) are inked where (s + offset) mod pattern < dash.
    for (float start = -std::fmod(g.dash_offset, pattern); start < circumference; start += pattern) {
        float a = std::max(start, 0.0f);
        float b = std::min(start + g.dash, circumference);
        if (b <= a)
            continue;
        // Arc length over radius gives the angle in radians for PathArcTo. Each dash is stroked as
        // its own open path, with flags 0 meaning not closed.
        dl->PathArcTo(c, g.radius, a / g.radius, b / g.radius, 24);
        dl->PathStroke(col, 0, 2.5f);
    }
}

// The angle is captured by value, so the canvas always draws the spinner at the angle it was built
// with; turning it needs a new leaf with a new angle.
Leaf loading_spinner(std::string accent_name, float angle_degrees, float size) {
    Leaf l = canvas([accent = std::move(accent_name), angle_degrees](const Painter& p) {
        draw_loading_spinner(p, accent, angle_degrees);
    });
    l.width(size).height(size);
    return l;
}

// Counts one character per lead byte and skips the continuation bytes (10xxxxxx) after it.
// Example: for "héllo" with n = 2, i stops at 3 and the result is "hé". n = 0 gives "", and n past
// the end gives the whole text.
std::string take_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < n; ++count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return std::string(text.substr(0, i));
}

// Only the ASCII digits 0 to 9 are kept; any other byte, including every byte of a multi-byte
// character, is dropped.
std::string keep_digits(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            out += c;
    }
    return out;
}

}  // namespace kestrune::ui::kit
