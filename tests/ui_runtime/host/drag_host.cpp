// A window whose whole area is a drag handle and whose right-click ends the
// program with status 0: the runtime's window behaviour without the launcher's view.
#include <imgui.h>

#include <cstdio>
#include <variant>

#include "host_window.hpp"
#include "ui/runtime/runtime.hpp"

namespace {

using namespace kestrune::ui;

// Drag asks the runtime to move the window with the held pointer; Quit ends the program.
struct Drag {};
struct Quit {};
using Msg = std::variant<Drag, Quit>;
struct State {};

}  // namespace

int main() {
    Program<State, Msg> program;
    program.init = [] { return std::pair<State, Task<Msg>>{State{}, Task<Msg>::none()}; };
    // The state is empty and never changes: every message other than Quit becomes a window drag.
    program.update = [](State&, Msg m) {
        if (std::holds_alternative<Quit>(m))
            return Task<Msg>::perform(action::Exit{0});
        return Task<Msg>::perform(action::DragWindow{});
    };
    program.subscriptions = [](const State&) { return Subscriptions<Msg>(); };
    program.view = [](const State&) {
        return Element<Msg>{[](Ui<Msg>& ui) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ui.frame().size());
            ImGui::Begin("##drag", nullptr, ImGuiWindowFlags_NoDecoration);
            // One invisible button covers the whole frame and accepts left and right presses, so a
            // press anywhere activates it.
            ImGui::InvisibleButton("##handle", ui.frame().size(),
                                   ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
            // Only the frame where the handle turns active while the left button is down emits
            // Drag; a right press also activates it but starts no drag.
            if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left))
                ui.emit(Drag{});
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right))
                ui.emit(Quit{});
            ImGui::End();
        }};
    };
    return run_test_window(std::move(program), "Kestrune Drag Test");
}
