// Index:
//   fonts      DejaVu and fallback faces with the icon font merged, built on
//              demand; characters baked when first drawn, the atlas kept
//              within a budget
//   canvas     context set-up, frames, cached textures
#include "ui/runtime/canvas.hpp"

#include <SDL.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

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

// Baked into every face up front: Latin-1, Latin Extended-A (French and
// names), general punctuation (quotes, dashes, the ellipsis), the euro sign
// and the replacement character (what ImGui draws for a character it cannot
// hold, such as anything beyond U+FFFF). Everything else is baked per face
// when first drawn.
const ImWchar BASE_RANGES[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0xFFFD, 0xFFFD};
// The icon glyphs the screens use. The font has well over a thousand; merging
// all of them into every face would make the atlas many megabytes at the
// larger sizes. Others are added when first asked for.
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

const char* const DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu/";
// Debian's fonts-droid-fallback (CJK: the common characters with Hangul,
// then the rarer Han characters) and fonts-symbola (symbols and monochrome
// emoji), installed by scripts/install-deps.
const char* const FALLBACK_FONTS[] = {
    "/usr/share/fonts-droid-fallback/truetype/DroidSansFallback.ttf",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
};

float round_size(float size) {
    // Half-pixel steps keep near-equal requests on one face.
    return std::max(4.0f, std::round(size * 2.0f) / 2.0f);
}

bool is_icon(ImWchar c) {
    return c >= 0xE000 && c <= 0xF8FF;
}

// A font file's bytes, read once per process and kept: every rebuild of
// the atlas hands the same bytes to every face (the atlas does not own them).
const std::vector<std::uint8_t>& font_bytes(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::vector<std::uint8_t>> files;
    std::lock_guard lock(mutex);
    auto [it, added] = files.try_emplace(path);
    if (added) {
        std::ifstream in(path, std::ios::binary);
        it->second.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (it->second.empty())
            log("DEBUG", fmt::format("[UI] Font {} is missing", path));
    }
    return it->second;
}

void append_ranges(std::vector<ImWchar>& out, const std::set<ImWchar>& chars) {
    for (auto it = chars.begin(); it != chars.end();) {
        ImWchar first = *it, last = *it;
        for (++it; it != chars.end() && *it == last + 1; ++it)
            last = *it;
        out.push_back(first);
        out.push_back(last);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// fonts

std::vector<std::string> font_chain(FontWeight weight) {
    std::vector<std::string> chain;
    switch (drawn_weight(weight)) {
        case FontWeight::Bold:
            chain.push_back(std::string(DEJAVU_DIR) + "DejaVuSans-Bold.ttf");
            break;
        case FontWeight::Mono:
            chain.push_back(std::string(DEJAVU_DIR) + "DejaVuSansMono.ttf");
            break;
        default:
            break;
    }
    // Regular DejaVu also backs bold and mono for the characters they lack.
    chain.push_back(std::string(DEJAVU_DIR) + "DejaVuSans.ttf");
    for (const char* f : FALLBACK_FONTS)
        chain.push_back(f);
    return chain;
}

ImFont* Canvas::font(float size, FontWeight weight) {
    size = round_size(size);
    weight = drawn_weight(weight);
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
    if (!queued) {
        Face face;
        face.size = size;
        face.weight = weight;
        pending_faces_.push_back(std::move(face));
    }
    return nearest ? nearest : ImGui::GetIO().FontDefault;
}

Canvas::Face* Canvas::face_for(float size, FontWeight weight) {
    size = round_size(size);
    weight = drawn_weight(weight);
    for (auto* list : {&faces_, &pending_faces_}) {
        for (auto& f : *list) {
            if (f.size == size && f.weight == weight)
                return &f;
        }
    }
    return nullptr;
}

double Canvas::extra_area() const {
    double area = 0;
    for (const auto* list : {&faces_, &pending_faces_}) {
        for (const auto& f : *list) {
            double side = std::ceil(f.size) + 2;
            area += side * side * static_cast<double>(f.extra.size());
        }
    }
    return area;
}

void Canvas::want_glyph(float size, FontWeight weight, ImWchar glyph) {
    if (is_icon(glyph)) {
        // Icons are few and kept out of the census: one set for every face.
        if (census_running_ || std::find(asked_icons_.begin(), asked_icons_.end(), glyph) != asked_icons_.end())
            return;  // asked before: the font may simply not have it
        asked_icons_.push_back(glyph);
        icon_ranges_.insert(icon_ranges_.end() - 1, {glyph, glyph});
        glyphs_pending_ = true;
        return;
    }
    Face* face = face_for(size, weight);
    if (!face) {
        font(size, weight);  // queues the face
        face = face_for(size, weight);
    }
    if (census_running_ && face->extra.count(glyph))
        face->seen.insert(glyph);
    if ((face->font && face->font->FindGlyphNoFallback(glyph)) || face->absent.count(glyph) || face->extra.count(glyph))
        return;
    // A face still queued gets the character in its first build.
    face->extra.insert(glyph);
    if (census_running_)
        face->seen.insert(glyph);
    glyphs_pending_ = true;
    if (!census_running_ && extra_area() > EXTRA_GLYPH_AREA)
        census_due_ = true;
}

bool Canvas::rebuild_fonts_if_needed() {
    if (census_due_)
        return true;  // the census frame comes first; it will ask for a rebuild
    if (census_running_) {
        // A census frame was drawn: keep only what it showed.
        census_running_ = false;
        for (auto* list : {&faces_, &pending_faces_}) {
            for (auto& f : *list)
                f.extra = std::exchange(f.seen, {});
        }
        glyphs_pending_ = true;
    }
    if (pending_faces_.empty() && !glyphs_pending_)
        return false;
    for (auto& f : pending_faces_)
        faces_.push_back(std::move(f));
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
    auto add = [&](const std::vector<std::uint8_t>& bytes, float size, const ImWchar* ranges, bool merge) {
        ImFontConfig config;
        config.MergeMode = merge;
        config.OversampleH = config.OversampleV = 1;
        config.PixelSnapH = true;
        config.FontDataOwnedByAtlas = false;  // kept for the life of the process
        return atlas->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                                           size, &config, ranges);
    };
    for (auto& face : faces_) {
        face.ranges.assign(std::begin(BASE_RANGES), std::end(BASE_RANGES));
        append_ranges(face.ranges, face.extra);
        face.ranges.push_back(0);
        face.extra_ranges.clear();
        append_ranges(face.extra_ranges, face.extra);
        face.extra_ranges.push_back(0);

        std::vector<std::string> chain = font_chain(face.weight);
        face.font = nullptr;
        std::size_t first = 0;
        for (; first < chain.size() && !face.font; ++first) {
            const auto& bytes = font_bytes(chain[first]);
            if (!bytes.empty())
                face.font = add(bytes, face.size, face.ranges.data(), false);
        }
        if (!face.font) {
            ImFontConfig config;
            config.SizePixels = face.size;
            face.font = atlas->AddFontDefault(&config);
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
        // The rest of the chain only for the characters asked for: a merged
        // font costs build time even when it adds nothing.
        if (face.extra.empty())
            continue;
        for (std::size_t i = first; i < chain.size(); ++i) {
            const auto& bytes = font_bytes(chain[i]);
            if (!bytes.empty())
                add(bytes, face.size, face.extra_ranges.data(), true);
        }
    }
    io.FontDefault = faces_.front().font;
    atlas->Build();
    ++atlas_builds_;
    // What no font has is not asked for again by this face.
    for (auto& face : faces_) {
        for (auto it = face.extra.begin(); it != face.extra.end();) {
            if (face.font->FindGlyphNoFallback(*it)) {
                ++it;
            } else {
                face.absent.insert(*it);
                it = face.extra.erase(it);
            }
        }
    }
    ImGui_ImplSDLRenderer_DestroyFontsTexture();
    ImGui_ImplSDLRenderer_CreateFontsTexture();
}

Canvas::Stats Canvas::stats() const {
    Stats s;
    s.texture_fills = texture_fills_;
    s.atlas_builds = atlas_builds_;
    s.atlas_width = ImGui::GetIO().Fonts->TexWidth;
    s.atlas_height = ImGui::GetIO().Fonts->TexHeight;
    for (const auto& f : faces_)
        s.extra_glyphs += f.extra.size();
    return s;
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
    auto add_face = [&](float size, FontWeight weight) {
        Face face;
        face.size = size;
        face.weight = weight;
        faces_.push_back(std::move(face));
    };
    // The default face first: it becomes io.FontDefault. Bold and mono at the
    // same size are what the first screens use.
    add_face(DEFAULT_FONT_SIZE, FontWeight::Regular);
    add_face(DEFAULT_FONT_SIZE, FontWeight::Bold);
    add_face(DEFAULT_FONT_SIZE, FontWeight::Mono);
    for (float size : REGULAR_SIZES)
        add_face(size, FontWeight::Regular);
    for (float size : BOLD_SIZES)
        add_face(size, FontWeight::Bold);
    for (float size : MONO_SIZES)
        add_face(size, FontWeight::Mono);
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
    drawn_.clear();
    if (census_due_) {
        census_due_ = false;
        census_running_ = true;
    }
    ImGui::NewFrame();
}

// Copied, not blended, when it is opaque: the software renderer copies a
// full window several times faster than it blends one.
void Canvas::draw_backdrop() {
    auto* texture = static_cast<SDL_Texture*>(backdrop_);
    if (!backdrop_opaque_) {
        SDL_RenderCopy(renderer_, texture, nullptr, nullptr);
        return;
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(renderer_, texture, nullptr, nullptr);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
}

void Canvas::end_frame() {
    ImGui::Render();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (backdrop_)
        draw_backdrop();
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
        ++texture_fills_;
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
