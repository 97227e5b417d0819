// The pointer reaches the view one change per frame: however the events of a
// click fall between two frames, the click lands once, on the control under
// the pointer.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <string>
#include <variant>
#include <vector>

#include "ui/runtime/runtime.hpp"

namespace kestrune::ui {
namespace {

struct Clicked {
    int button;
};
using Msg = std::variant<Clicked>;
struct State {
    std::array<int, 2> clicks{};
};

bool overlapping(ImGuiID id, ImVec2 min, ImVec2 max, ImGuiButtonFlags flags) {
    const ImRect rect(min, max);
    if (!ImGui::ItemAdd(rect, id))
        return false;
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(rect, id, &hovered, &held, flags | ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
    return pressed;
}

// Two 80 x 40 buttons on a card: A at (20, 20), B at (120, 20).
const ImVec2 A{60, 40}, B{160, 40}, OUTSIDE{60, 150};

Program<State, Msg> two_buttons() {
    Program<State, Msg> p;
    p.init = [] { return std::pair<State, Task<Msg>>{State{}, Task<Msg>::none()}; };
    p.update = [](State& s, Msg m) {
        ++s.clicks.at(static_cast<std::size_t>(std::get<Clicked>(m).button));
        return Task<Msg>::none();
    };
    p.subscriptions = [](const State&) { return Subscriptions<Msg>(); };
    p.view = [](const State&) {
        return Element<Msg>{[](Ui<Msg>& ui) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ui.frame().size());
            ImGui::Begin("##input", nullptr, ImGuiWindowFlags_NoDecoration);
            // As the kit lays controls out: a card taking presses itself,
            // with buttons inside that may overlap it (the innermost under
            // the pointer wins, judged by what was hovered the frame before).
            overlapping(ImGui::GetID("card"), ImVec2(10, 10), ImVec2(230, 70), ImGuiButtonFlags_PressedOnClick);
            for (int i = 0; i < 2; ++i) {
                const ImVec2 at(20 + 100.0f * i, 20);
                if (overlapping(ImGui::GetID(i == 0 ? "A" : "B"), at, ImVec2(at.x + 80, at.y + 40),
                                ImGuiButtonFlags_PressedOnClickRelease))
                    ui.emit(Clicked{i});
            }
            ImGui::End();
        }};
    };
    return p;
}

// One pointer event as the window delivers it.
struct Event {
    enum { Move, Press, Release, Leave } kind;
    ImVec2 at{};
};
Event move(ImVec2 at) {
    return {Event::Move, at};
}
const Event PRESS{Event::Press}, RELEASE{Event::Release}, LEAVE{Event::Leave};

TEST(PointerInput, EveryClickLandsOnceWhereverItsEventsFallBetweenFrames) {
    struct Case {
        const char* what;
        // Each inner list arrives between two frames.
        std::vector<std::vector<Event>> batches;
        std::array<int, 2> clicks;
    };
    const std::vector<Case> cases = {
        {"press and release within one frame", {{move(A)}, {PRESS, RELEASE}}, {1, 0}},
        {"move and press within one frame, release later", {{move(A), PRESS}, {RELEASE}}, {1, 0}},
        {"the pointer enters and clicks within one frame", {{move(A), PRESS, RELEASE}}, {1, 0}},
        {"a press where no move said the pointer was", {{move(OUTSIDE)}, {move(B), PRESS, RELEASE}}, {0, 1}},
        {"two quick clicks on two controls", {{move(A), PRESS, RELEASE, move(B), PRESS, RELEASE}}, {1, 1}},
        {"a click made of many moves", {{move(OUTSIDE), move(A), move(B), move(A), PRESS, RELEASE}}, {1, 0}},
        // A press that leaves its control before the release is no click.
        {"pressed on A, released on B", {{move(A), PRESS, move(B), RELEASE}}, {0, 0}},
        {"pressed and released outside", {{move(OUTSIDE), PRESS, RELEASE}}, {0, 0}},
        {"the pointer left before the press", {{move(A), LEAVE, PRESS, RELEASE}}, {0, 0}},
    };
    for (const Case& c : cases) {
        Runtime<State, Msg> runtime(two_buttons(), 1);
        auto window = OffscreenWindow::open(runtime, 240, 200);
        ASSERT_TRUE(window) << window.error();
        // Laid out, idle, as the window is before the user comes.
        for (int i = 0; i < 3 || (*window)->wants_redraw(); ++i)
            (*window)->draw_frame();
        for (const auto& batch : c.batches) {
            for (const Event& e : batch) {
                InputFeed& input = (*window)->input();
                if (e.kind == Event::Move)
                    input.move(e.at.x, e.at.y);
                else if (e.kind == Event::Leave)
                    input.leave();
                else
                    input.button(0, e.kind == Event::Press);
            }
            (*window)->settle();
        }
        EXPECT_EQ(runtime.state().clicks, c.clicks) << c.what;
    }
}

}  // namespace
}  // namespace kestrune::ui
