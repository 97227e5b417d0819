// Declarations of Dear ImGui's SDL2 platform backend (1.86), whose source is
// compiled from the libimgui-dev examples; the package ships no header for it.
#pragma once

#include <imgui.h>

struct SDL_Window;
typedef union SDL_Event SDL_Event;

IMGUI_IMPL_API bool ImGui_ImplSDL2_InitForSDLRenderer(SDL_Window* window);
IMGUI_IMPL_API void ImGui_ImplSDL2_Shutdown();
IMGUI_IMPL_API void ImGui_ImplSDL2_NewFrame();
IMGUI_IMPL_API bool ImGui_ImplSDL2_ProcessEvent(const SDL_Event* event);
