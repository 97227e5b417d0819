// The keyboard as the window reports it (keys going down and up, typed text),
// handed to Dear ImGui in frames that keep every press, once, in its order
// with the text typed around it.
//
// ImGui 1.86 reads the keyboard as it is when a frame starts: which keys are
// down and the modifiers. A key pressed and let go between two frames would
// never act; of two presses in one frame a text field takes one; and within a
// frame a field takes ImGui's queued characters first, then a key press, then
// the text the kit inserts itself (emoji, see Canvas::add_typed_text). So a
// frame takes the waiting changes in order and stops before one that would
//   - change a key already changed in this frame (a press and its release
//     are two frames);
//   - follow a press (ImGui judges a press with the modifiers and the text
//     of its whole frame);
//   - be a press after text;
//   - be a press in the frame right after one: a press that ends an edit
//     (Enter) or moves the focus leaves the field that takes the focus
//     active only from the next frame, and a field acts on no key in the
//     frame it becomes active;
//   - change the modifiers after text (characters are judged by them).
// Releases act on nothing and share frames. A held key stays down across
// frames, so ImGui's own repeat goes on as before.
#pragma once

#include <imgui.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace kestrune::ui {

class KeyFeed {
  public:
    // SDL's scancodes index io.KeysDown; any past its end are ignored.
    static constexpr std::size_t KEYS = sizeof(ImGuiIO::KeysDown) / sizeof(bool);

    // A key event: SDL's scancode, whether it went down, SDL's repeat flag,
    // and the modifiers (SDL_Keymod) that the event carries, which are those
    // of its own moment (SDL's current state may be past it). The platform's
    // repeats of a held key are no presses: ImGui repeats the key itself.
    void key(int scancode, bool down, bool repeat, std::uint16_t modifiers);
    // Typed text, exactly as the platform delivers it (UTF-8).
    void text(std::string_view utf8);
    // The window lost the keyboard: its releases may never come, so every
    // key held goes up (after what already waits).
    void focus_lost();

    // Puts the next frame's changes into `io` and the keyboard state so far
    // into the rest (keys down, modifiers, which key is which): called once
    // per frame, before ImGui's frame starts. Typed text goes to `type`
    // (Canvas::add_typed_text) in its turn.
    void apply(ImGuiIO& io, const std::function<void(std::string_view)>& type);
    // Instead of apply, for a drawing that repeats the one before (see
    // Canvas::draw_frame): the keyboard as it was, no new change. The kit's
    // field tells what it sends from what the first drawing sent.
    void hold(ImGuiIO& io);

    // Takes every waiting change at once, without frames: for a window that
    // shows nothing (what was pressed or typed there is not replayed later).
    void skip_waiting();

    // Changes that still wait for a frame.
    std::size_t pending() const { return changes_.size(); }

  private:
    struct Change {
        bool is_key = false;
        int scancode = 0;
        bool down = false;
        std::uint16_t modifiers = 0;  // after this change
        std::string text;
    };
    void push_key(int scancode, bool down, std::uint16_t modifiers);
    void write(ImGuiIO& io) const;

    std::deque<Change> changes_;
    std::bitset<KEYS> down_;       // as fed so far
    std::bitset<KEYS> last_down_;  // as it will be once every change is fed
    std::uint16_t modifiers_ = 0;
    std::uint16_t last_modifiers_ = 0;
    bool pressed_last_frame_ = false;
};

}  // namespace kestrune::ui
