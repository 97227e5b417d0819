// Linear gradients as the window background draws them, computed on the CPU
// into a texture (far cheaper than per-vertex colours in the software renderer).
#pragma once

#include <cstdint>

#include "ui/style/styles.hpp"

namespace kestrune::ui::kit {

// Colour at pixel centre (x, y) of a w x h area.
Color gradient_color_at(const Gradient& g, float x, float y, float w, float h);
// Fills w*h RGBA bytes.
void fill_gradient(std::uint8_t* rgba, int w, int h, const Gradient& g);

}  // namespace kestrune::ui::kit
