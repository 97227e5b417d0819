#include "ui/runtime/input_feed.hpp"

#include <SDL_keyboard.h>

#include <utility>

#include "strings/text_clusters.hpp"

namespace kestrune::ui {

namespace {

// Only the modifiers ImGui reads: Num Lock and Caps Lock change nothing a
// frame must keep apart.
constexpr std::uint16_t MODIFIERS = KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI;
// The modifiers a text field judges characters by (Ctrl alone drops them);
// Shift only made them what they are.
constexpr std::uint16_t JUDGING = KMOD_CTRL | KMOD_ALT | KMOD_GUI;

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

// Whether a press does something in the kit: ImGui's editing and moving
// keys, and shortcuts. A letter, a digit or a blank without Ctrl, Alt or
// Super only types its character, which comes as text of its own; the
// space bar activates nothing without keyboard navigation.
bool acts(int scancode, std::uint16_t modifiers) {
    switch (scancode) {
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT:
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
        case SDL_SCANCODE_LGUI:
        case SDL_SCANCODE_RGUI:
            return false;
        case SDL_SCANCODE_TAB:
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_DOWN:
        case SDL_SCANCODE_PAGEUP:
        case SDL_SCANCODE_PAGEDOWN:
        case SDL_SCANCODE_HOME:
        case SDL_SCANCODE_END:
        case SDL_SCANCODE_INSERT:
        case SDL_SCANCODE_DELETE:
        case SDL_SCANCODE_BACKSPACE:
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_KP_ENTER:
            return true;
        default:
            return (modifiers & JUDGING) != 0;
    }
}

}  // namespace

void InputFeed::push(Change change) {
    changes_.push_back(std::move(change));
}

void InputFeed::key(int scancode, bool down, bool repeat, std::uint16_t modifiers) {
    if (scancode < 0 || static_cast<std::size_t>(scancode) >= KEYS)
        return;
    modifiers &= MODIFIERS;
    const auto k = static_cast<std::size_t>(scancode);
    if (down && acts(scancode, modifiers)) {
        // Every press that acts is one, the platform's repeats included,
        // and a press of a key whose release never reached us.
        last_down_[k] = true;
        last_modifiers_ = modifiers;
        push(Change{Kind::Press, scancode, true, modifiers});
        return;
    }
    // A repeat of a key that only types (its characters come as text), or a
    // release of a key never seen going down (held when the window got the
    // keyboard) that changes no modifier either: nothing new.
    if ((repeat || last_down_[k] == down) && modifiers == last_modifiers_)
        return;
    last_down_[k] = down;
    last_modifiers_ = modifiers;
    push(Change{Kind::Key, scancode, down, modifiers});
}

void InputFeed::text(std::string_view utf8) {
    if (utf8.empty())
        return;
    // Text in a row is one change: it all goes in the same frame anyway.
    if (!changes_.empty() && changes_.back().kind == Kind::Text) {
        changes_.back().text.append(utf8);
        return;
    }
    push(Change{Kind::Text, 0, false, last_modifiers_, {}, std::string(utf8)});
}

void InputFeed::focus_lost() {
    for (std::size_t k = 0; k < KEYS; ++k) {
        if (last_down_[k]) {
            last_down_[k] = false;
            push(Change{Kind::Key, static_cast<int>(k), false, 0});
        }
    }
    // Modifiers held since before the window had the keyboard: no key of
    // ours to let go, so the unknown key (0) carries them away.
    if (last_modifiers_ != 0)
        push(Change{Kind::Key, 0, false, 0});
    last_modifiers_ = 0;
}

void InputFeed::move(float x, float y) {
    if (last_position_.x == x && last_position_.y == y)
        return;
    last_position_ = ImVec2(x, y);
    if (!changes_.empty() && changes_.back().kind == Kind::Move) {
        changes_.back().position = last_position_;
        return;
    }
    push(Change{Kind::Move, 0, false, 0, last_position_});
}

void InputFeed::leave() {
    // A held button keeps the pointer (a drag may go on outside the window).
    if (last_buttons_[0] || last_buttons_[1] || last_buttons_[2])
        return;
    move(-FLT_MAX, -FLT_MAX);
}

void InputFeed::button(int index, bool down) {
    if (index < 0 || index > 2)
        return;
    const auto i = static_cast<std::size_t>(index);
    if (last_buttons_[i] == down)
        return;
    last_buttons_[i] = down;
    push(Change{Kind::Button, index, down});
}

void InputFeed::apply(ImGuiIO& io, const std::function<void(std::string_view)>& type) {
    const bool settling = std::exchange(settling_, false);
    bool acted = false;           // a press or a button change: the frame ends after it
    bool moved = false;           // the pointer moved in this frame
    bool typed = false;           // text went in
    bool typed_by_field = false;  // text the field inserts after the keys
    int pressed = -1;
    while (!changes_.empty()) {
        Change& change = changes_.front();
        const bool judged_anew = typed && ((change.modifiers ^ modifiers_) & JUDGING) != 0;
        bool fits = !acted;
        switch (change.kind) {
            case Kind::Key:
                fits = fits && !judged_anew;
                break;
            case Kind::Press:
                fits = fits && !settling && !typed_by_field && !judged_anew;
                break;
            case Kind::Text:
                fits = fits && !settling;
                break;
            case Kind::Move:
                break;
            case Kind::Button:
                fits = fits && !settling && !moved && !typed;
                break;
        }
        if (!fits)
            break;
        const auto code = static_cast<std::size_t>(change.code);
        switch (change.kind) {
            case Kind::Key:
                down_[code] = change.down;
                modifiers_ = change.modifiers;
                break;
            case Kind::Press:
                down_[code] = true;
                modifiers_ = change.modifiers;
                pressed = change.code;
                acted = true;
                settling_ = change.code == SDL_SCANCODE_TAB;
                break;
            case Kind::Text:
                type(change.text);
                typed = true;
                typed_by_field = typed_by_field || !is_plain_text(change.text);
                break;
            case Kind::Move:
                position_ = change.position;
                moved = true;
                break;
            case Kind::Button:
                buttons_[code] = change.down;
                acted = true;
                break;
        }
        changes_.pop_front();
    }
    write(io);
    // A press whatever the key was in the last frame: ImGui counts one where
    // a key's time down starts, and a repeat's key never went up.
    if (pressed >= 0)
        io.KeysDownDuration[pressed] = -1.0f;
}

void InputFeed::hold(ImGuiIO& io) {
    // The field Tab moved to has taken the keyboard in the drawing before.
    settling_ = false;
    write(io);
}

void InputFeed::write(ImGuiIO& io) const {
    map_keys(io);
    io.KeyRepeatDelay = FLT_MAX;
    for (std::size_t k = 0; k < KEYS; ++k)
        io.KeysDown[k] = down_[k];
    io.KeyShift = (modifiers_ & KMOD_SHIFT) != 0;
    io.KeyCtrl = (modifiers_ & KMOD_CTRL) != 0;
    io.KeyAlt = (modifiers_ & KMOD_ALT) != 0;
    io.KeySuper = (modifiers_ & KMOD_GUI) != 0;
    io.MousePos = position_;
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        io.MouseDown[i] = buttons_[i];
}

}  // namespace kestrune::ui
