#include "ui/runtime/key_feed.hpp"

#include <SDL_keyboard.h>

#include <utility>

namespace kestrune::ui {

namespace {

// Only the modifiers ImGui reads: Num Lock and Caps Lock change nothing a
// frame must keep apart.
constexpr std::uint16_t MODIFIERS = KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI;

// Which scancode is which of ImGui's keys, as SDL's backend says it (the
// offscreen window has no backend, and its keys are the same scancodes).
void map_keys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

}  // namespace

void KeyFeed::push_key(int scancode, bool down, std::uint16_t modifiers) {
    last_down_[static_cast<std::size_t>(scancode)] = down;
    last_modifiers_ = modifiers;
    changes_.push_back(Change{true, scancode, down, modifiers, {}});
}

void KeyFeed::key(int scancode, bool down, bool repeat, std::uint16_t modifiers) {
    if (scancode < 0 || static_cast<std::size_t>(scancode) >= KEYS)
        return;
    modifiers &= MODIFIERS;
    // The platform's repeats, or a press of a key whose release never
    // reached us: the key stays down, no new press.
    const bool held = last_down_[static_cast<std::size_t>(scancode)];
    if (down && (repeat || held))
        return;
    // A release of a key never seen going down (held when the window got the
    // keyboard) still brings its modifiers up to date.
    if (!down && !held && modifiers == last_modifiers_)
        return;
    push_key(scancode, down, modifiers);
}

void KeyFeed::text(std::string_view utf8) {
    if (utf8.empty())
        return;
    // Text in a row is one change: it all goes in the same frame anyway.
    if (!changes_.empty() && !changes_.back().is_key) {
        changes_.back().text.append(utf8);
        return;
    }
    changes_.push_back(Change{false, 0, false, last_modifiers_, std::string(utf8)});
}

void KeyFeed::focus_lost() {
    for (std::size_t k = 0; k < KEYS; ++k) {
        if (last_down_[k])
            push_key(static_cast<int>(k), false, 0);
    }
    // Modifiers held since before the window had the keyboard: no key of
    // ours to let go, so the unknown key (0) carries them away.
    if (last_modifiers_ != 0)
        push_key(0, false, 0);
}

void KeyFeed::apply(ImGuiIO& io, const std::function<void(std::string_view)>& type) {
    std::bitset<KEYS> changed;
    bool typed = false;
    bool pressed = false;
    while (!changes_.empty() && !pressed) {
        Change& change = changes_.front();
        if (!change.is_key) {
            type(change.text);
            typed = true;
        } else {
            const auto k = static_cast<std::size_t>(change.scancode);
            if (changed[k] || (change.down && (typed || pressed_last_frame_)) ||
                (typed && change.modifiers != modifiers_))
                break;
            changed[k] = true;
            down_[k] = change.down;
            modifiers_ = change.modifiers;
            pressed = change.down;
        }
        changes_.pop_front();
    }
    pressed_last_frame_ = pressed;
    write(io);
}

void KeyFeed::hold(ImGuiIO& io) {
    // A frame without a press went by all the same.
    pressed_last_frame_ = false;
    write(io);
}

void KeyFeed::write(ImGuiIO& io) const {
    map_keys(io);
    for (std::size_t k = 0; k < KEYS; ++k)
        io.KeysDown[k] = down_[k];
    io.KeyShift = (modifiers_ & KMOD_SHIFT) != 0;
    io.KeyCtrl = (modifiers_ & KMOD_CTRL) != 0;
    io.KeyAlt = (modifiers_ & KMOD_ALT) != 0;
    io.KeySuper = (modifiers_ & KMOD_GUI) != 0;
}

void KeyFeed::skip_waiting() {
    changes_.clear();
    down_ = last_down_;
    modifiers_ = last_modifiers_;
    pressed_last_frame_ = false;
}

}  // namespace kestrune::ui
