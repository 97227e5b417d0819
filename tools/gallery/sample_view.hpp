// A launcher-like sample screen built with the toolkit: the gallery renders
// it and the frame benchmark times it.
#pragma once

#include <string>

#include "ui/kit/element.hpp"

namespace kestrune::gallery {

struct SampleState {
    float pulse = 0.4f;
    bool light = false;
    bool animations = true;
    float progress = 0.62f;
    float spinner_angle = 120;
    std::string search = "sky";
};

// A full window: gradient, title bar, a hero card with the launch panel,
// a server list and the navigation bar.
ui::kit::Element<int> sample_screen(const SampleState& state);
// One card on its own.
ui::kit::Element<int> sample_card(const SampleState& state);

}  // namespace kestrune::gallery
