// The keyboard and the pointer as the window reports them (keys going down
// and up, typed text, moves, buttons), handed to Dear ImGui in frames, in the
// order they came: every press and click acts once, and typed text lands
// where the keys and clicks before it left the keyboard.
//
// ImGui 1.86 reads input as it is when a frame starts: the pointer's place
// and buttons, which keys are down and the modifiers, and the characters
// queued. Within a frame a text field takes the characters first, then one
// key press, then the text the kit inserts itself (emoji, see
// Canvas::add_typed_text); a control that others may overlap (the kit's all
// may) counts as hovered only when it was the hovered one in the frame
// before. So a frame takes the waiting changes in order and ends
//   - after a press that acts (editing and moving keys, Return, Tab,
//     Escape, a key with Ctrl, Alt or Super) or a button change: one of
//     them a frame, and what follows is judged after it;
//   - before a press or a button change that follows text: the text goes
//     to the field that has the keyboard now (and the kit's own text would
//     go in after the press);
//   - before a button change after a move: the press is judged where the
//     pointer was in the frame before;
//   - before a change of Ctrl, Alt or Super after text (characters are
//     judged by them).
// A key the kit reads only as text (a letter, a digit, a blank, Shift)
// acts on nothing and needs no frame: typing costs a frame per press that
// acts, not per character. Tab moves the keyboard to a field that takes it
// only in the next frame, where it takes neither keys nor characters: that
// frame takes no text, press or click.
//
// ImGui's own key repeat is off: a held key repeats as the platform repeats
// it (at the rate the user set, or not at all), each repeat one press. A
// press that follows a release of the same key at once may come as a repeat
// (X11 drops the release): it is a press all the same.
#pragma once

#include <imgui.h>

#include <array>
#include <bitset>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace kestrune::ui {

class InputFeed {
  public:
    // SDL's scancodes index io.KeysDown; any past its end are ignored.
    static constexpr std::size_t KEYS = sizeof(ImGuiIO::KeysDown) / sizeof(bool);

    // A key event: SDL's scancode, whether it went down, SDL's repeat flag,
    // and the modifiers (SDL_Keymod) that the event carries, which are those
    // of its own moment (SDL's current state may be past it).
    void key(int scancode, bool down, bool repeat, std::uint16_t modifiers);
    // Typed text, exactly as the platform delivers it (UTF-8).
    void text(std::string_view utf8);
    // The window lost the keyboard: its releases may never come, so every
    // key held goes up (after what already waits).
    void focus_lost();

    // Window coordinates. Moves in a row become one change: only where the
    // pointer ends up matters before the next button change. A move to where
    // the pointer already is changes nothing.
    void move(float x, float y);
    // The pointer left the window (no position) until the next move.
    void leave();
    // ImGui's button index: 0 left, 1 right, 2 middle; others are ignored.
    void button(int index, bool down);

    // Puts the next frame's changes into `io` and the state so far into the
    // rest (keys down, modifiers, pointer, buttons): called once per frame,
    // after the platform backend's own frame start and before ImGui's.
    // Typed text goes to `type` (Canvas::add_typed_text) in its turn.
    void apply(ImGuiIO& io, const std::function<void(std::string_view)>& type);
    // Instead of apply, for a drawing that repeats the one before (see
    // Canvas::draw_frame): the input as it was, no new change.
    void hold(ImGuiIO& io);

    // Changes that still wait for a frame.
    std::size_t pending() const { return changes_.size(); }

  private:
    enum class Kind : std::uint8_t {
        Key,    // a key up or down that acts on nothing itself (a release, a letter, a modifier)
        Press,  // a press that acts
        Text,
        Move,  // Leave too: a move to nowhere
        Button,
    };
    struct Change {
        Kind kind = Kind::Key;
        int code = 0;  // scancode or button index
        bool down = false;
        std::uint16_t modifiers = 0;  // after this change (keys)
        ImVec2 position;
        std::string text;
    };
    void push(Change change);
    void write(ImGuiIO& io) const;

    std::deque<Change> changes_;
    // As fed so far.
    std::bitset<KEYS> down_;
    std::uint16_t modifiers_ = 0;
    ImVec2 position_{-FLT_MAX, -FLT_MAX};
    std::array<bool, 3> buttons_{};
    // As they will be once every change is fed.
    std::bitset<KEYS> last_down_;
    std::uint16_t last_modifiers_ = 0;
    ImVec2 last_position_{-FLT_MAX, -FLT_MAX};
    std::array<bool, 3> last_buttons_{};
    // The last frame's press moved the keyboard (Tab).
    bool settling_ = false;
};

}  // namespace kestrune::ui
