// The drawing side shared by the window and offscreen rendering: one ImGui
// context on one SDL renderer, with the font faces and cached textures that
// views ask for through Frame.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/runtime/frame.hpp"

struct SDL_Renderer;
struct SDL_Texture;

namespace kestrune::ui {

// Font files and glyph ranges. Kept apart from Canvas so the toolkit can ask
// what a weight resolves to.
std::string font_path(FontWeight weight);

class Canvas final : public Frame {
  public:
    Canvas(SDL_Renderer* renderer, ImVec2 size);
    ~Canvas() override;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Between frames: builds the faces asked for during the last frame.
    // True when it did (the caller should draw again).
    bool rebuild_fonts_if_needed();

    // Call after the platform's NewFrame (the window) or instead of it.
    void begin_frame();
    // Renders ImGui's draw data onto the renderer (the caller presents).
    void end_frame();

    // A face was missing this frame, so another frame is due.
    bool wants_redraw() const { return !pending_faces_.empty() || glyphs_pending_; }

    void set_size(ImVec2 size) { size_ = size; }

    ImFont* font(float size, FontWeight weight) override;
    void want_icon_glyph(ImWchar glyph) override;
    using Frame::texture;
    ImTextureID texture(const std::string& key,
                        int width,
                        int height,
                        std::uint64_t version,
                        const std::function<void(std::uint8_t* rgba)>& fill) override;
    void set_backdrop(ImTextureID texture) override { backdrop_ = texture; }
    ImVec2 size() const override { return size_; }

  private:
    struct Face {
        float size;
        FontWeight weight;
        ImFont* font = nullptr;
    };
    struct CachedTexture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        std::uint64_t version = 0;
        std::uint64_t last_used = 0;
    };

    void build_fonts();

    SDL_Renderer* renderer_;
    ImVec2 size_;
    ImGuiContext* context_ = nullptr;
    std::vector<Face> faces_;
    std::vector<Face> pending_faces_;
    std::vector<ImWchar> icon_ranges_;  // pairs, then a 0; read by the atlas while it builds
    std::vector<ImWchar> asked_glyphs_;
    bool glyphs_pending_ = false;
    std::map<std::string, CachedTexture> textures_;
    std::vector<std::uint8_t> scratch_;  // fill buffer, kept to spare an allocation per fill
    std::uint64_t frame_number_ = 0;
    ImTextureID backdrop_ = nullptr;
};

}  // namespace kestrune::ui
