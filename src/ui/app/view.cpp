// The window's frame: the gradient background and the title bar. The
// window has no system decorations, so this title bar is how it is moved
// and closed.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/app/app.hpp"

namespace kestrune {

namespace {

constexpr float TITLE_BAR_HEIGHT = 36.0f;
constexpr float CLOSE_BUTTON_WIDTH = 46.0f;
constexpr const char* ICON_XMARK = "\xef\x80\x8d";  // U+F00D

// Dark greys, lighter at the top.
constexpr float GRADIENT_TOP[3] = {0.13f, 0.13f, 0.15f};
constexpr float GRADIENT_BOTTOM[3] = {0.05f, 0.05f, 0.06f};

void fill_vertical_gradient(std::uint8_t* rgba, int width, int height) {
    for (int y = 0; y < height; ++y) {
        float t = height > 1 ? static_cast<float>(y) / static_cast<float>(height - 1) : 0.0f;
        std::uint8_t c[3];
        for (int i = 0; i < 3; ++i) {
            float v = GRADIENT_TOP[i] + (GRADIENT_BOTTOM[i] - GRADIENT_TOP[i]) * t;
            c[i] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        }
        std::uint8_t* row = rgba + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = c[0];
            row[x * 4 + 1] = c[1];
            row[x * 4 + 2] = c[2];
            row[x * 4 + 3] = 255;
        }
    }
}

void draw_title_bar(ui::Ui<AppMessage>& ui, float width) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(ImVec2(0, 0), ImVec2(width, TITLE_BAR_HEIGHT), IM_COL32(0, 0, 0, 70));

    ImFont* bold = ui.frame().font(16.0f, ui::FontWeight::Bold);
    ImGui::PushFont(bold);
    float text_y = (TITLE_BAR_HEIGHT - ImGui::GetFontSize()) * 0.5f;
    draw->AddText(ImVec2(14.0f, text_y), IM_COL32(235, 235, 240, 255), "Kestrune");
    ImGui::PopFont();

    // Everything left of the close button drags the window.
    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::InvisibleButton("##drag", ImVec2(width - CLOSE_BUTTON_WIDTH, TITLE_BAR_HEIGHT));
    if (ImGui::IsItemActivated())
        ui.emit(msg::DragWindow{});

    ImGui::SetCursorPos(ImVec2(width - CLOSE_BUTTON_WIDTH, 0));
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(196, 43, 28, 255));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(160, 30, 20, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
    if (ImGui::Button(ICON_XMARK, ImVec2(CLOSE_BUTTON_WIDTH, TITLE_BAR_HEIGHT)))
        ui.emit(msg::CloseRequested{});
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
}

}  // namespace

Element view(const LauncherApp&) {
    return Element{[](ui::Ui<AppMessage>& ui) {
        ImVec2 size = ui.frame().size();
        int w = static_cast<int>(size.x);
        int h = static_cast<int>(size.y);
        // Drawn once per size into a texture: a per-vertex gradient over the
        // whole window is far too slow in the software renderer.
        ImTextureID background = ui.frame().texture("window-gradient:dark", w, h,
                                                    [&](std::uint8_t* rgba) { fill_vertical_gradient(rgba, w, h); });
        ui.frame().set_backdrop(background);

        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("##root", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
        draw_title_bar(ui, size.x);
        ImGui::End();
        ImGui::PopStyleVar(2);
    }};
}

}  // namespace kestrune
