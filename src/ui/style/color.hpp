// Colours as the styles write them: float components from 0 to 1.
#pragma once

namespace kestrune::ui {

struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;

    constexpr Color with_alpha(float alpha) const { return Color{r, g, b, alpha}; }
    constexpr bool operator==(const Color&) const = default;
};

constexpr Color rgb(float r, float g, float b) {
    return Color{r, g, b, 1.0f};
}
constexpr Color rgba(float r, float g, float b, float a) {
    return Color{r, g, b, a};
}
// Byte components, as design tools give them.
constexpr Color rgb8(int r, int g, int b, float a = 1.0f) {
    return Color{r / 255.0f, g / 255.0f, b / 255.0f, a};
}

inline constexpr Color WHITE = rgb(1, 1, 1);
inline constexpr Color BLACK = rgb(0, 0, 0);
inline constexpr Color TRANSPARENT = rgba(0, 0, 0, 0);

}  // namespace kestrune::ui
