// Headless view harness: draws element trees with the software renderer on
// a memory surface (no display needed) and drives them with synthetic mouse
// and keyboard input. Only one harness may exist at a time (it owns the
// ImGui context while it lives).
#pragma once

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/element.hpp"
#include "ui/kit/render.hpp"
#include "ui/runtime/canvas.hpp"
#include "ui/runtime/runtime.hpp"

namespace kestrune::ui::kit {

class HarnessCore {
  public:
    HarnessCore(int width, int height);
    ~HarnessCore();
    HarnessCore(const HarnessCore&) = delete;
    HarnessCore& operator=(const HarnessCore&) = delete;

    // Draws frames of `root` until no font face is missing, with the input
    // set so far; returns what the widgets emitted.
    std::vector<std::any> frame(const Node& root);

    const std::vector<DrawnItem>& drawn() const { return drawn_; }
    // The last drawn item with this test id / showing exactly this text.
    const DrawnItem* find(std::string_view test_id) const;
    const DrawnItem* find_text(std::string_view text) const;

    void move_mouse(float x, float y);
    void set_button(bool down);
    void add_wheel(float steps);  // positive scrolls up
    void add_text(std::string_view utf8);
    void set_key(int imgui_key, bool down);
    void set_ctrl(bool down);

    // The pointer shape the last frame asked for.
    Cursor cursor() const { return cursor_; }

    Canvas& canvas();
    Image snapshot() const;
    // RGBA bytes of one pixel of the last frame.
    std::array<std::uint8_t, 4> pixel(int x, int y) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<DrawnItem> drawn_;
    Cursor cursor_ = Cursor::Arrow;
};

template <class Msg>
class Harness {
  public:
    // `view` is called before every frame (like the runtime calls the app's
    // view); `update`, when given, receives each emitted message at once.
    Harness(int width, int height, std::function<Element<Msg>()> view, std::function<void(const Msg&)> update = {})
        : core_(width, height), view_(std::move(view)), update_(std::move(update)) {}

    void render() {
        Element<Msg> root = view_();
        for (auto& m : core_.frame(*root.node())) {
            Msg msg = std::any_cast<Msg>(std::move(m));
            if (update_)
                update_(msg);
            messages_.push_back(std::move(msg));
        }
    }

    // Moves over the element's centre, presses and releases (a frame each,
    // as hover follows the mouse one frame late). False when not found.
    bool click(std::string_view test_id) { return click_item(core_.find(test_id)); }
    bool click_text(std::string_view text) { return click_item(core_.find_text(text)); }
    void click_at(float x, float y) {
        hover(x, y);
        core_.set_button(true);
        render();
        core_.set_button(false);
        render();
    }
    void hover(float x, float y) {
        core_.move_mouse(x, y);
        render();
        render();
    }
    // Presses at (x, y), drags to (x2, y), releases. A hand holds the press
    // some frames before it moves: more than the two in which ImGui drops a
    // held control that is not kept alive.
    void drag(float x, float y, float x2) {
        hover(x, y);
        core_.set_button(true);
        for (int frame = 0; frame < 3; ++frame)
            render();
        core_.move_mouse(x2, y);
        render();
        core_.set_button(false);
        render();
    }
    void type(std::string_view text) {
        core_.add_text(text);
        render();
    }
    void press_key(int imgui_key) {
        core_.set_key(imgui_key, true);
        render();
        core_.set_key(imgui_key, false);
        render();
    }
    void press_enter() { press_key(ImGuiKey_Enter); }
    // Ctrl held while the key goes down and up (Ctrl+A, C, X, V).
    void press_ctrl(int imgui_key) {
        core_.set_ctrl(true);
        press_key(imgui_key);
        core_.set_ctrl(false);
        render();
    }
    void scroll_at(float x, float y, float steps) {
        core_.move_mouse(x, y);
        render();
        core_.add_wheel(steps);
        render();
        render();
    }

    std::vector<Msg> take_messages() { return std::exchange(messages_, {}); }
    Cursor cursor() const { return core_.cursor(); }
    const DrawnItem* find(std::string_view test_id) const { return core_.find(test_id); }
    const DrawnItem* find_text(std::string_view text) const { return core_.find_text(text); }
    std::array<std::uint8_t, 4> pixel(int x, int y) const { return core_.pixel(x, y); }
    Image snapshot() const { return core_.snapshot(); }
    HarnessCore& core() { return core_; }

  private:
    bool click_item(const DrawnItem* item) {
        if (!item)
            return false;
        click_at(item->rect.x + item->rect.w * 0.5f, item->rect.y + item->rect.h * 0.5f);
        return true;
    }

    HarnessCore core_;
    std::function<Element<Msg>()> view_;
    std::function<void(const Msg&)> update_;
    std::vector<Msg> messages_;
};

}  // namespace kestrune::ui::kit
