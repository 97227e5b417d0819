// The pointer as the window reports it, handed to Dear ImGui one change per
// frame.
//
// ImGui 1.86 samples the pointer once per frame: a press and its release
// that arrive between two frames, or a move and a press, would otherwise
// reach it as one state, and the press lands where the pointer was in the
// frame before (or nowhere, when that frame had not seen the pointer yet).
// Fed one change per frame, every press is seen over the control under the
// pointer and every release after its press: each click lands.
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

    // Changes that still wait for a frame of their own.
    std::size_t pending() const { return changes_.size(); }

  private:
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
