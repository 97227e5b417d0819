#include "ui/kit/gradient.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrune::ui::kit {

namespace {

// The gradient line through the centre: the angle turns clockwise from
// "upwards", and the line is just long enough for its ends to reach the
// area's corners along the gradient's direction.
struct Axis {
    float start_x, start_y, dx, dy, length_sq;
};

Axis axis_for(float angle, float w, float h) {
    float a = angle - 1.5707963f;
    float rx = std::cos(a), ry = std::sin(a);
    float reach = std::max(std::fabs(rx * w * 0.5f), std::fabs(ry * h * 0.5f));
    float sx = w * 0.5f - rx * reach, sy = h * 0.5f - ry * reach;
    float dx = 2 * rx * reach, dy = 2 * ry * reach;
    return Axis{sx, sy, dx, dy, dx * dx + dy * dy};
}

Color color_at_offset(const Gradient& g, float t) {
    if (g.stops.empty())
        return TRANSPARENT;
    if (t <= g.stops.front().offset)
        return g.stops.front().color;
    for (std::size_t i = 1; i < g.stops.size(); ++i) {
        const auto& a = g.stops[i - 1];
        const auto& b = g.stops[i];
        if (t <= b.offset) {
            float span = b.offset - a.offset;
            float f = span > 0 ? (t - a.offset) / span : 1.0f;
            return Color{a.color.r + (b.color.r - a.color.r) * f, a.color.g + (b.color.g - a.color.g) * f,
                         a.color.b + (b.color.b - a.color.b) * f, a.color.a + (b.color.a - a.color.a) * f};
        }
    }
    return g.stops.back().color;
}

std::uint8_t to_byte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

Color gradient_color_at(const Gradient& g, float x, float y, float w, float h) {
    Axis ax = axis_for(g.angle, w, h);
    float t = ax.length_sq > 0 ? ((x - ax.start_x) * ax.dx + (y - ax.start_y) * ax.dy) / ax.length_sq : 0.0f;
    return color_at_offset(g, std::clamp(t, 0.0f, 1.0f));
}

void fill_gradient(std::uint8_t* rgba, int w, int h, const Gradient& g) {
    if (w <= 0 || h <= 0)
        return;
    // The colour depends only on the offset along the axis: a table of
    // offsets turns each pixel into one multiply-add and a lookup.
    constexpr int STEPS = 1024;
    std::array<std::array<std::uint8_t, 4>, STEPS + 1> table;
    for (int i = 0; i <= STEPS; ++i) {
        Color c = color_at_offset(g, static_cast<float>(i) / STEPS);
        table[i] = {to_byte(c.r), to_byte(c.g), to_byte(c.b), to_byte(c.a)};
    }
    Axis ax = axis_for(g.angle, static_cast<float>(w), static_cast<float>(h));
    float inv = ax.length_sq > 0 ? 1.0f / ax.length_sq : 0.0f;
    float step_x = ax.dx * inv * STEPS;
    for (int y = 0; y < h; ++y) {
        float t = ((0.5f - ax.start_x) * ax.dx + (y + 0.5f - ax.start_y) * ax.dy) * inv * STEPS;
        std::uint8_t* row = rgba + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, t += step_x) {
            int i = static_cast<int>(std::clamp(t, 0.0f, static_cast<float>(STEPS)) + 0.5f);
            std::copy(table[i].begin(), table[i].end(), row + x * 4);
        }
    }
}

}  // namespace kestrune::ui::kit
