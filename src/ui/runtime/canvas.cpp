// Index:
//   fonts      DejaVu faces with the icon font merged, built on demand
//   canvas     context set-up, frames, cached textures
#include "ui/runtime/canvas.hpp"

#include <SDL.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "backends/imgui_impl_sdlrenderer.h"
#include "logger/logger.hpp"
#include "ui/runtime/embedded.hpp"

namespace kestrune::ui {

namespace {

constexpr float DEFAULT_FONT_SIZE = 16.0f;
// Textures not drawn for this many frames are released; a frame is only
// drawn after a change, so this is generous in wall-clock time.
constexpr std::uint64_t TEXTURE_IDLE_FRAMES = 600;

// Latin-1, Latin Extended-A (French and names), general punctuation (quotes,
// dashes, the ellipsis) and the euro sign.
const ImWchar TEXT_RANGES[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0};
// The icon glyphs the screens use. The font has well over a thousand; merging
// all of them into every face would make the atlas many megabytes at the
// larger sizes. Others are added when first asked for (want_icon_glyph).
const ImWchar ICON_RANGES[] = {
    0xF000, 0xF000, 0xF00C, 0xF00D, 0xF023, 0xF024, 0xF053, 0xF054, 0xF05E, 0xF05E, 0xF061,
    0xF061, 0xF071, 0xF071, 0xF086, 0xF086, 0xF0C2, 0xF0C2, 0xF0C5, 0xF0C5, 0xF110, 0xF110,
    0xF1DA, 0xF1DA, 0xF2F1, 0xF2F1, 0xF362, 0xF362, 0xF560, 0xF560, 0,
};

// Faces baked before the first frame: the sizes and weights the screens
// draw text at. Other sizes are built on first use (one frame late).
const float REGULAR_SIZES[] = {9, 10, 11, 12, 13, 14, 15, 18, 20, 22, 24, 28, 32, 40};
const float BOLD_SIZES[] = {9, 10, 11, 12, 13, 14, 15, 18, 20, 22, 24, 32};
const float MONO_SIZES[] = {11};

float round_size(float size) {
    // Half-pixel steps keep near-equal requests on one face.
    return std::max(4.0f, std::round(size * 2.0f) / 2.0f);
}

}  // namespace

// ---------------------------------------------------------------------------
// fonts

std::string font_path(FontWeight weight) {
    const char* dir = "/usr/share/fonts/truetype/dejavu/";
    switch (weight) {
        case FontWeight::Bold:
            return std::string(dir) + "DejaVuSans-Bold.ttf";
        case FontWeight::Mono:
            return std::string(dir) + "DejaVuSansMono.ttf";
        case FontWeight::Regular:
            break;
    }
    return std::string(dir) + "DejaVuSans.ttf";
}

ImFont* Canvas::font(float size, FontWeight weight) {
    size = round_size(size);
    ImFont* nearest = nullptr;
    float nearest_gap = 0;
    for (const auto& f : faces_) {
        if (f.weight != weight)
            continue;
        float gap = std::fabs(f.size - size);
        if (gap == 0)
            return f.font;
        if (!nearest || gap < nearest_gap) {
            nearest = f.font;
            nearest_gap = gap;
        }
    }
    bool queued = std::any_of(pending_faces_.begin(), pending_faces_.end(),
                              [&](const Face& f) { return f.size == size && f.weight == weight; });
    if (!queued)
        pending_faces_.push_back(Face{size, weight});
    return nearest ? nearest : ImGui::GetIO().FontDefault;
}

void Canvas::want_icon_glyph(ImWchar glyph) {
    if (glyph < 0xE000 || glyph > 0xF8FF)
        return;
    if (std::find(asked_glyphs_.begin(), asked_glyphs_.end(), glyph) != asked_glyphs_.end())
        return;  // asked before: the font may simply not have it
    asked_glyphs_.push_back(glyph);
    icon_ranges_.insert(icon_ranges_.end() - 1, {glyph, glyph});
    glyphs_pending_ = true;
}

bool Canvas::rebuild_fonts_if_needed() {
    if (pending_faces_.empty() && !glyphs_pending_)
        return false;
    for (auto& f : pending_faces_)
        faces_.push_back(f);
    pending_faces_.clear();
    glyphs_pending_ = false;
    build_fonts();
    return true;
}

void Canvas::build_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = io.Fonts;
    atlas->Clear();
    auto icons = icon_font_ttf();
    for (auto& face : faces_) {
        ImFontConfig text;
        text.OversampleH = text.OversampleV = 1;
        text.PixelSnapH = true;
        std::string path = font_path(face.weight);
        face.font = nullptr;
        if (std::filesystem::exists(path))
            face.font = atlas->AddFontFromFileTTF(path.c_str(), face.size, &text, TEXT_RANGES);
        if (!face.font) {
            log("DEBUG", fmt::format("[UI] Font {} is missing; using the built-in face", path));
            text.SizePixels = face.size;
            face.font = atlas->AddFontDefault(&text);
        }
        if (!icons.empty()) {
            ImFontConfig merge;
            merge.MergeMode = true;
            merge.PixelSnapH = true;
            merge.OversampleH = merge.OversampleV = 1;
            merge.FontDataOwnedByAtlas = false;  // the bytes live in the program image
            merge.GlyphMinAdvanceX = face.size;
            atlas->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(icons.data()), static_cast<int>(icons.size()),
                                        face.size, &merge, icon_ranges_.data());
        }
    }
    io.FontDefault = faces_.front().font;
    atlas->Build();
    ImGui_ImplSDLRenderer_DestroyFontsTexture();
    ImGui_ImplSDLRenderer_CreateFontsTexture();
}

// ---------------------------------------------------------------------------
// canvas

Canvas::Canvas(SDL_Renderer* renderer, ImVec2 size) : renderer_(renderer), size_(size) {
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the launcher keeps no ImGui layout file
    io.LogFilename = nullptr;
    // A blinking caret would need frames while idle.
    io.ConfigInputTextCursorBlink = false;
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    io.DisplaySize = size;

    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.AntiAliasedLines = false;
    style.AntiAliasedLinesUseTex = false;
    style.AntiAliasedFill = false;

    ImGui_ImplSDLRenderer_Init(renderer_);
    icon_ranges_.assign(std::begin(ICON_RANGES), std::end(ICON_RANGES));
    // The default face first: it becomes io.FontDefault. Bold and mono at the
    // same size are what the first screens use.
    faces_ = {Face{DEFAULT_FONT_SIZE, FontWeight::Regular}, Face{DEFAULT_FONT_SIZE, FontWeight::Bold},
              Face{DEFAULT_FONT_SIZE, FontWeight::Mono}};
    for (float size : REGULAR_SIZES)
        faces_.push_back(Face{size, FontWeight::Regular});
    for (float size : BOLD_SIZES)
        faces_.push_back(Face{size, FontWeight::Bold});
    for (float size : MONO_SIZES)
        faces_.push_back(Face{size, FontWeight::Mono});
    build_fonts();
}

Canvas::~Canvas() {
    for (auto& [key, t] : textures_)
        SDL_DestroyTexture(t.texture);
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui::DestroyContext(context_);
}

void Canvas::begin_frame() {
    ImGui_ImplSDLRenderer_NewFrame();
    ++frame_number_;
    backdrop_ = nullptr;
    ImGui::NewFrame();
}

void Canvas::end_frame() {
    ImGui::Render();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (backdrop_)
        SDL_RenderCopy(renderer_, static_cast<SDL_Texture*>(backdrop_), nullptr, nullptr);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());

    for (auto it = textures_.begin(); it != textures_.end();) {
        if (frame_number_ - it->second.last_used > TEXTURE_IDLE_FRAMES) {
            SDL_DestroyTexture(it->second.texture);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

ImTextureID Canvas::texture(const std::string& key,
                            int width,
                            int height,
                            std::uint64_t version,
                            const std::function<void(std::uint8_t* rgba)>& fill) {
    auto refill = [&](SDL_Texture* texture) {
        scratch_.resize(static_cast<std::size_t>(width) * height * 4);
        std::fill(scratch_.begin(), scratch_.end(), 0);
        fill(scratch_.data());
        SDL_UpdateTexture(texture, nullptr, scratch_.data(), width * 4);
    };
    auto it = textures_.find(key);
    if (it != textures_.end() && it->second.width == width && it->second.height == height) {
        it->second.last_used = frame_number_;
        if (it->second.version != version) {
            refill(it->second.texture);
            it->second.version = version;
        }
        return it->second.texture;
    }
    if (it != textures_.end()) {
        if (backdrop_ == it->second.texture)
            backdrop_ = nullptr;
        SDL_DestroyTexture(it->second.texture);
        textures_.erase(it);
    }
    if (width <= 0 || height <= 0)
        return nullptr;
    SDL_Texture* texture =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height);
    if (!texture) {
        log("DEBUG",
            fmt::format("[UI] Texture {} ({}x{}) could not be created: {}", key, width, height, SDL_GetError()));
        return nullptr;
    }
    refill(texture);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    textures_[key] = CachedTexture{texture, width, height, version, frame_number_};
    return texture;
}

}  // namespace kestrune::ui
