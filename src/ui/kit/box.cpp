#include "ui/kit/box.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace kestrune::ui::kit {

namespace {

bool shows(Color c) {
    return c.a > 0.0f;
}

bool has_shadow(const BoxLook& l) {
    return shows(l.shadow.color) && (l.shadow.blur > 0 || l.shadow.offset_x != 0 || l.shadow.offset_y != 0);
}

// Signed distance from (px, py) to a rounded rectangle centred at (cx, cy):
// negative inside.
float rounded_distance(float px, float py, float cx, float cy, float hw, float hh, float r) {
    float qx = std::fabs(px - cx) - (hw - r);
    float qy = std::fabs(py - cy) - (hh - r);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float coverage(float d) {
    return std::clamp(0.5f - d, 0.0f, 1.0f);
}

struct Premultiplied {
    float r = 0, g = 0, b = 0, a = 0;
    void over(Color c, float cov) {
        float a_src = c.a * cov;
        r = c.r * a_src + r * (1 - a_src);
        g = c.g * a_src + g * (1 - a_src);
        b = c.b * a_src + b * (1 - a_src);
        a = a_src + a * (1 - a_src);
    }
};

std::uint8_t byte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

void clip_rounded(std::uint8_t* rgba, int w, int h, float radius) {
    const float hw = w * 0.5f, hh = h * 0.5f;
    const float r = std::clamp(radius, 0.0f, std::min(hw, hh));
    if (r <= 0)
        return;
    for (int y = 0; y < h; ++y) {
        // Only the corner squares can lose coverage.
        if (y >= r + 1 && y < h - r - 1)
            continue;
        for (int x = 0; x < w; ++x) {
            if (x >= r + 1 && x < w - r - 1)
                continue;
            float cov = coverage(rounded_distance(x + 0.5f, y + 0.5f, hw, hh, hw, hh, r));
            std::uint8_t* a = &rgba[(static_cast<std::size_t>(y) * w + x) * 4 + 3];
            *a = static_cast<std::uint8_t>(std::lround(*a * cov));
        }
    }
}

int box_margin(const BoxLook& look) {
    if (!has_shadow(look))
        return 0;
    const Shadow& s = look.shadow;
    return static_cast<int>(std::ceil(s.blur * 0.5f + std::max(std::fabs(s.offset_x), std::fabs(s.offset_y)))) + 1;
}

void fill_box(std::uint8_t* rgba, int w, int h, const BoxLook& look) {
    const int m = box_margin(look);
    const int tw = w + 2 * m, th = h + 2 * m;
    const float hw = w * 0.5f, hh = h * 0.5f;
    const float cx = m + hw, cy = m + hh;
    const float radius = std::clamp(look.border.radius, 0.0f, std::min(hw, hh));
    const float bw = std::clamp(look.border.width, 0.0f, std::min(hw, hh));
    const bool fill = look.fill && shows(*look.fill);
    const bool border = bw > 0 && shows(look.border.color);
    const bool shadow = has_shadow(look);
    const Shadow& s = look.shadow;
    const float blur = std::max(s.blur, 1.0f);
    // Pixels this far inside every edge are plain fill (or plain border
    // colour under nothing): computed once, copied.
    const float plain = radius + bw + 1.0f;

    Premultiplied inner_px;
    if (fill)
        inner_px.over(*look.fill, 1);
    // A shadow shows through a translucent fill, so such boxes take the
    // full computation everywhere.
    const bool plain_ok = !shadow || (fill && look.fill->a >= 1.0f);
    for (int y = 0; y < th; ++y) {
        float py = y + 0.5f;
        std::uint8_t* row = rgba + static_cast<std::size_t>(y) * tw * 4;
        for (int x = 0; x < tw; ++x) {
            float px = x + 0.5f;
            Premultiplied out;
            bool deep = std::fabs(px - cx) < hw - plain && std::fabs(py - cy) < hh - plain;
            if (deep && plain_ok) {
                out = inner_px;
            } else {
                float d = rounded_distance(px, py, cx, cy, hw, hh, radius);
                if (shadow) {
                    float ds = rounded_distance(px, py, cx + s.offset_x, cy + s.offset_y, hw, hh, radius);
                    float t = std::clamp(0.5f - ds / blur, 0.0f, 1.0f);
                    out.over(s.color, t * t * (3 - 2 * t));
                }
                float outer = coverage(d);
                if (fill)
                    out.over(*look.fill, outer);
                if (border) {
                    float di = rounded_distance(px, py, cx, cy, hw - bw, hh - bw, std::max(radius - bw, 0.0f));
                    float ring = std::max(0.0f, outer - coverage(di));
                    out.over(look.border.color, ring);
                }
            }
            std::uint8_t* p = row + x * 4;
            if (out.a <= 0) {
                p[0] = p[1] = p[2] = p[3] = 0;
            } else {
                p[0] = byte(out.r / out.a);
                p[1] = byte(out.g / out.a);
                p[2] = byte(out.b / out.a);
                p[3] = byte(out.a);
            }
        }
    }
}

void draw_box(Frame& frame, ImDrawList* dl, const ImRect& r, const BoxLook& look) {
    int w = static_cast<int>(std::lround(r.GetWidth())), h = static_cast<int>(std::lround(r.GetHeight()));
    if (w <= 0 || h <= 0)
        return;
    bool fill = look.fill && shows(*look.fill);
    bool border = look.border.width > 0 && shows(look.border.color);
    if (!fill && !border && !has_shadow(look))
        return;
    int m = box_margin(look);
    ImVec2 a(std::round(r.Min.x) - m, std::round(r.Min.y) - m);
    ImVec2 b_max(a.x + w + 2 * m, a.y + h + 2 * m);
    // Rows scrolled out of view: nothing to key, fill or hand the renderer.
    if (!ImRect(a, b_max).Overlaps(ImRect(dl->GetClipRectMin(), dl->GetClipRectMax())))
        return;
    // A box far taller than the window (around a message of a million
    // characters) is drawn from a short one: its two ends as they are, and
    // between them one of its middle rows stretched, since every row there
    // is the same. A texture of the whole box would cost its full height in
    // memory and in time to fill.
    const int end_rows =
        static_cast<int>(std::ceil(std::max(look.border.radius, 0.0f) + std::max(look.border.width, 0.0f))) + 2 * m + 2;
    const int drawn_h = h > TALL_BOX ? std::min(h, 2 * end_rows + 8) : h;
    const Color f = look.fill.value_or(TRANSPARENT);
    const Border& b = look.border;
    const Shadow& s = look.shadow;
    std::string key = fmt::format(
        "kit-box:{}x{}:{:.3f},{:.3f},{:.3f},{:.3f}:{:.3f},{:.3f},{:.3f},{:.3f},{:.2f},{:.2f}:{:.3f},{:.3f},"
        "{:.3f},{:.3f},{:.2f},{:.2f},{:.2f}",
        w, drawn_h, f.r, f.g, f.b, f.a, b.color.r, b.color.g, b.color.b, b.color.a, b.width, b.radius, s.color.r,
        s.color.g, s.color.b, s.color.a, s.offset_x, s.offset_y, s.blur);
    ImTextureID tex =
        frame.texture(key, w + 2 * m, drawn_h + 2 * m, [&](std::uint8_t* rgba) { fill_box(rgba, w, drawn_h, look); });
    if (!tex)
        return;
    if (drawn_h == h) {
        dl->AddImage(tex, a, b_max);
        return;
    }
    const float th = static_cast<float>(drawn_h + 2 * m);
    const float edge = static_cast<float>(end_rows + m);
    const float middle = th * 0.5f;
    dl->AddImage(tex, a, ImVec2(b_max.x, a.y + edge), ImVec2(0, 0), ImVec2(1, edge / th));
    // Only the part in view: the software renderer works through the whole
    // quad it is given, clipped or not.
    const float top = std::max(a.y + edge, std::floor(dl->GetClipRectMin().y));
    const float bottom = std::min(b_max.y - edge, std::ceil(dl->GetClipRectMax().y));
    if (bottom > top)
        dl->AddImage(tex, ImVec2(a.x, top), ImVec2(b_max.x, bottom), ImVec2(0, (middle - 0.5f) / th),
                     ImVec2(1, (middle + 0.5f) / th));
    dl->AddImage(tex, ImVec2(a.x, b_max.y - edge), b_max, ImVec2(0, 1 - edge / th), ImVec2(1, 1));
}

}  // namespace kestrune::ui::kit
