// Input as the window hears it, in batches that arrive between two frames:
// what a typist, an auto-type tool or a quick hand sends, fed to a window's
// input feed.
#pragma once

#include <SDL_keyboard.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/runtime/input_feed.hpp"

namespace kestrune::testing::typing {

// One event as the window hears it.
struct Input {
    enum Kind { Down, Up, Repeat, Text, FocusLost, Move, Press, Release } kind;
    int scancode = 0;
    std::uint16_t modifiers = 0;
    std::string text;
    float x = 0, y = 0;
};
using Batch = std::vector<Input>;

inline Batch operator+(Batch a, const Batch& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Letters, digits and blanks as a keyboard types them: a key goes down, its
// character comes, the key goes up.
inline Batch typed(std::string_view letters) {
    Batch batch;
    for (char c : letters) {
        const int scancode = c == ' '               ? SDL_SCANCODE_SPACE
                             : c >= '1' && c <= '9' ? SDL_SCANCODE_1 + (c - '1')
                             : c == '0'             ? SDL_SCANCODE_0
                             : c >= 'a' && c <= 'z' ? SDL_SCANCODE_A + (c - 'a')
                                                    : SDL_SCANCODE_MINUS;
        batch.push_back({Input::Down, scancode});
        batch.push_back({Input::Text, 0, 0, std::string(1, c)});
        batch.push_back({Input::Up, scancode});
    }
    return batch;
}
inline Batch key(int scancode, int times = 1) {
    Batch batch;
    for (int i = 0; i < times; ++i)
        batch = batch + Batch{{Input::Down, scancode}, {Input::Up, scancode}};
    return batch;
}
// As SDL reports Ctrl+key: the modifier rides on every event until Ctrl is up.
inline Batch ctrl_key(int scancode) {
    return {{Input::Down, SDL_SCANCODE_LCTRL, KMOD_LCTRL},
            {Input::Down, scancode, KMOD_LCTRL},
            {Input::Up, scancode, KMOD_LCTRL},
            {Input::Up, SDL_SCANCODE_LCTRL, KMOD_NONE}};
}
inline Batch text(std::string utf8) {
    return {{Input::Text, 0, 0, std::move(utf8)}};
}
inline Batch move_to(float x, float y) {
    return {{Input::Move, 0, 0, {}, x, y}};
}
inline Batch click(float x, float y) {
    return move_to(x, y) + Batch{{Input::Press}, {Input::Release}};
}
// A key pressed `times` times at once, as X11 reports it: a press right
// after a release of the same key comes as a repeat of a key held all along.
inline Batch pressed_as_repeats(int scancode, int times) {
    Batch batch = {{Input::Down, scancode}};
    for (int i = 1; i < times; ++i)
        batch.push_back({Input::Repeat, scancode});
    batch.push_back({Input::Up, scancode});
    return batch;
}

inline void feed(ui::InputFeed& input, const Batch& batch) {
    for (const Input& in : batch) {
        switch (in.kind) {
            case Input::Down:
            case Input::Up:
            case Input::Repeat:
                input.key(in.scancode, in.kind != Input::Up, in.kind == Input::Repeat, in.modifiers);
                break;
            case Input::Text:
                input.text(in.text);
                break;
            case Input::FocusLost:
                input.focus_lost();
                break;
            case Input::Move:
                input.move(in.x, in.y);
                break;
            case Input::Press:
            case Input::Release:
                input.button(0, in.kind == Input::Press);
                break;
        }
    }
}

}  // namespace kestrune::testing::typing
