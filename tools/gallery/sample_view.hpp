// A launcher-like sample screen built with the toolkit: the gallery renders
// it and the frame benchmark times it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// A chat in many scripts: who wrote each line, and the avatars as the
// social page holds them (PNG bytes).
struct ChatSample {
    struct Line {
        int sender = 0;  // index into avatars; 0 is the user
        std::string name;
        std::string text;
    };
    std::vector<std::vector<std::uint8_t>> avatars;
    std::vector<Line> lines;
};
// `lines` chat-like lines over `avatars` distinct avatars, in Latin,
// Cyrillic, Greek, CJK, Hangul, symbols and emoji (sequences and a flag too).
ChatSample make_chat_sample(int lines, int avatars);
// A window of the chat: every avatar made from its bytes on every frame,
// as a view does, clipped to a circle; the list is bottom-anchored.
ui::kit::Element<int> chat_page(const ChatSample& chat);
// A small PNG avatar (a face on a colour) for `seed`.
std::vector<std::uint8_t> avatar_png(int seed, int size = 32);

}  // namespace kestrune::gallery
