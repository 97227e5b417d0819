// The pointer as the window reports it, handed to Dear ImGui one change per
// frame.
//
// ImGui 1.86 takes the pointer as it is when a frame starts, and a control
// that others may overlap (the kit's all may) counts as hovered only when it
// was the hovered one in the frame before. A move and a press that arrive
// between two frames would reach it in one frame and the press be judged by
// where the pointer was before: the click was lost. Fed one change per frame
// (the move, then the press, then the release), every press is seen over the
// control under the pointer and every release after its press.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <deque>

namespace kestrune::ui {

class PointerFeed {
  public:
    // Window coordinates. Moves in a row become one change: only where the
    // pointer ends up matters before the next button change. A move to where
    // the pointer already is changes nothing.
    void move(float x, float y);
    // The pointer left the window (no position) until the next move.
    void leave();
    // ImGui's button index: 0 left, 1 right, 2 middle; others are ignored.
    void button(int index, bool down);

    // Puts the next change into `io` and the state so far into the rest
    // (position and buttons): called once per frame, after the platform
    // backend's own frame start, whose mouse state it replaces.
    void apply(ImGuiIO& io);

    // Takes every waiting change at once, without frames: for a window that
    // shows nothing (what was pressed there is not replayed later).
    void skip_waiting();

    // Changes that still wait for a frame of their own.
    std::size_t pending() const { return changes_.size(); }

  private:
    void take_next();

    struct Change {
        enum class Kind { Move, Leave, Button } kind;
        ImVec2 position;
        int index = 0;
        bool down = false;
    };
    std::deque<Change> changes_;
    ImVec2 position_{-FLT_MAX, -FLT_MAX};  // as fed so far
    ImVec2 last_{-FLT_MAX, -FLT_MAX};      // as it will be once every change is fed
    bool down_[3] = {false, false, false};
};

}  // namespace kestrune::ui
