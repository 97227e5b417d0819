/*
 * Queues the pointer changes the window reports and feeds them to ImGui one per frame. move and
 * leave overwrite a trailing move or leave, while button always appends. take_next applies the
 * front change to the fed state (position_, down_). last_ holds the position as it will be once
 * the queue is empty, so a repeated move or leave is dropped before it is queued.
 */
#include "ui/runtime/pointer_feed.hpp"

namespace kestrune::ui {

void PointerFeed::move(float x, float y) {
    if (last_.x == x && last_.y == y)
        return;
    last_ = ImVec2(x, y);
    // A trailing move or leave is overwritten rather than queued, e.g. moves to (10,10) then
    // (20,5) leave a single Move to (20,5) waiting.
    if (!changes_.empty() && changes_.back().kind != Change::Kind::Button) {
        changes_.back() = Change{Change::Kind::Move, ImVec2(x, y)};
        return;
    }
    changes_.push_back(Change{Change::Kind::Move, ImVec2(x, y)});
}

void PointerFeed::leave() {
    // A held button keeps the pointer (a drag may go on outside the window).
    if (down_[0] || down_[1] || down_[2])
        return;
    // Already outside (or never inside) the window: there is nothing to queue.
    if (last_.x == -FLT_MAX)
        return;
    last_ = ImVec2(-FLT_MAX, -FLT_MAX);
    if (!changes_.empty() && changes_.back().kind != Change::Kind::Button) {
        changes_.back() = Change{Change::Kind::Leave, ImVec2(-FLT_MAX, -FLT_MAX)};
        return;
    }
    changes_.push_back(Change{Change::Kind::Leave, ImVec2(-FLT_MAX, -FLT_MAX)});
}

void PointerFeed::button(int index, bool down) {
    if (index < 0 || index > 2)
        return;
    // Button changes are never merged, so a press and its release each get a frame of their own.
    changes_.push_back(Change{Change::Kind::Button, ImVec2(), index, down});
}

void PointerFeed::take_next() {
    const Change change = changes_.front();
    changes_.pop_front();
    if (change.kind == Change::Kind::Button)
        down_[change.index] = change.down;
    else
        position_ = change.position;
}

void PointerFeed::skip_waiting() {
    while (!changes_.empty())
        take_next();
}

void PointerFeed::apply(ImGuiIO& io) {
    // At most one change per frame; with none waiting, the fed state is written again unchanged.
    if (!changes_.empty())
        take_next();
    io.MousePos = position_;
    for (int i = 0; i < 3; ++i)
        io.MouseDown[i] = down_[i];
}

}  // namespace kestrune::ui
