// A window of buttons laid out as the launcher's kit lays them out: each
// click prints "clicked N" on standard output. Button 4 appears only after
// button 0 was clicked, like the crash card's buttons after a crash.
// Two more buttons put the window away: "to tray" (minimised, with no tray
// here) and "hide" (unmapped); the view draws nothing while it is away, as
// the launcher's does. SIGUSR1 asks for the window to be shown, as a second
// start does. The right button ends the program. KESTRUNE_CLICK_OUT names
// the file that gets what it prints.
#include <imgui.h>
#include <imgui_internal.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <variant>

#include "host_window.hpp"
#include "ui/runtime/main_window.hpp"
#include "ui/runtime/runtime.hpp"

namespace {

using namespace kestrune::ui;

struct Clicked {
    int button;
};
struct ToTray {};
struct Hide {};
struct Shown {};
struct Quit {};
using Msg = std::variant<Clicked, ToTray, Hide, Shown, Quit>;
struct State {
    bool revealed = false;
    bool away = false;
};

constexpr int BUTTONS = 5;

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// A press area that later (inner) items may overlap, drawn as a frame.
bool overlapping_button(const char* id, ImVec2 min, ImVec2 max, ImGuiButtonFlags flags) {
    const ImRect rect(min, max);
    if (!ImGui::ItemAdd(rect, ImGui::GetID(id)))
        return false;
    bool hovered = false, held = false;
    const bool pressed =
        ImGui::ButtonBehavior(rect, ImGui::GetID(id), &hovered, &held, flags | ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
    ImGui::GetWindowDrawList()->AddRectFilled(min, max, hovered ? IM_COL32(90, 90, 200, 255) : IM_COL32(60, 60, 60, 255));
    return pressed;
}

Task<Msg> update(State& state, Msg m) {
    if (std::holds_alternative<Quit>(m))
        return Task<Msg>::perform(action::Exit{0});
    if (std::holds_alternative<ToTray>(m) || std::holds_alternative<Hide>(m)) {
        state.away = true;
        say("away");
        if (std::holds_alternative<Hide>(m))
            return Task<Msg>::perform(action::HideWindow{});
        return Task<Msg>::perform(action::HideToTray{});
    }
    if (std::holds_alternative<Shown>(m)) {
        if (!state.away)
            return Task<Msg>::none();
        state.away = false;
        say("shown");
        return Task<Msg>::perform(action::ShowWindow{});
    }
    state.revealed = true;
    std::printf("clicked %d\n", std::get<Clicked>(m).button);
    std::fflush(stdout);
    return Task<Msg>::none();
}

// A card taking presses itself, buttons 0..4 inside it at x = 20 + 75 i,
// y = 120, 60x60; "to tray" at (20, 20) and "hide" at (100, 20), 60x40.
void draw(const State& state, Ui<Msg>& ui) {
    if (state.away)
        return;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ui.frame().size());
    ImGui::Begin("##clicks", nullptr, ImGuiWindowFlags_NoDecoration);
    if (overlapping_button("##tray", ImVec2(20, 20), ImVec2(80, 60), ImGuiButtonFlags_PressedOnClickRelease))
        ui.emit(ToTray{});
    if (overlapping_button("##hide", ImVec2(100, 20), ImVec2(160, 60), ImGuiButtonFlags_PressedOnClickRelease))
        ui.emit(Hide{});
    overlapping_button("##card", ImVec2(10, 110), ImVec2(390, 190), ImGuiButtonFlags_PressedOnClick);
    for (int i = 0; i < BUTTONS; ++i) {
        if (i == BUTTONS - 1 && !state.revealed)
            break;
        const ImVec2 at(20 + 75.0f * i, 120);
        if (overlapping_button(("##b" + std::to_string(i)).c_str(), at, ImVec2(at.x + 60, at.y + 60),
                               ImGuiButtonFlags_PressedOnClickRelease))
            ui.emit(Clicked{i});
    }
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        ui.emit(Quit{});
    ImGui::End();
}

}  // namespace

int main() {
    // What it prints goes where the test reads it.
    if (const char* out = std::getenv("KESTRUNE_CLICK_OUT"); out && !std::freopen(out, "w", stdout))
        return 1;
    // Blocked before any thread starts: only the waiting thread takes it.
    sigset_t show;
    sigemptyset(&show);
    sigaddset(&show, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &show, nullptr);
    std::thread([show] {
        for (int signal = 0;;) {
            if (sigwait(&show, &signal) == 0)
                request_show_window();
        }
    }).detach();

    Program<State, Msg> program;
    program.init = [] { return std::pair<State, Task<Msg>>{State{}, Task<Msg>::none()}; };
    program.update = update;
    program.subscriptions = [](const State&) {
        return Subscriptions<Msg>().window_events([](const WindowEvent& e) -> std::optional<Msg> {
            using Kind = WindowEvent::Kind;
            if (e.kind == Kind::FocusGained || e.kind == Kind::Shown || e.kind == Kind::Restored)
                return Shown{};
            return std::nullopt;
        });
    };
    program.view = [](const State& state) {
        return Element<Msg>{[state](Ui<Msg>& ui) { draw(state, ui); }};
    };
    return run_test_window(std::move(program), "Kestrune Click Test");
}
