// Index:
//   fonts      DejaVu and fallback faces with the icon font merged, each built
//              when first drawn; characters beyond Latin-1 baked when first
//              drawn, the atlas kept within a budget
//   stand-ins  units ImGui cannot hold (emoji, anything beyond U+FFFF, invalid
//              bytes) as private-use characters with glyphs drawn by us; typed
//              text and the clipboard through them
//   canvas     context set-up, frames, cached textures
//
// The atlas is rebuilt whole whenever a face or a character is added, so a
// build must stay cheap however many faces the screens use: the font files
// are mapped, not read, and every face hands FreeType the same mapped bytes
// (ImGui would otherwise copy a whole font file per face); once the texture
// is made, the atlas drops its inputs and its CPU-side pixels.
#include "ui/runtime/canvas.hpp"

#include <SDL.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "backends/imgui_impl_sdlrenderer.h"
#include "logger/logger.hpp"
#include "strings/text_clusters.hpp"
#include "strings/utf8.hpp"
#include "ui/runtime/cluster_glyphs.hpp"
#include "ui/runtime/embedded.hpp"

namespace kestrune::ui {

namespace {

std::uint64_t next_canvas_serial() {
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

constexpr float DEFAULT_FONT_SIZE = 16.0f;
// Textures not drawn for this many frames are released; a frame is only
// drawn after a change, so this is generous in wall-clock time.
constexpr std::uint64_t TEXTURE_IDLE_FRAMES = 600;
// A face drawn within this many frames is never left out of a build.
constexpr std::uint64_t FACE_RECENT_FRAMES = 2;

// Baked into every face up front: ASCII and Latin-1 (the accents of French
// and most names). Everything else, icons and the replacement character
// included, is baked per face when first drawn, before a frame shows it. A
// face's lookup tables in ImGui span up to its highest character, so a face
// that draws no icon and no other script stays a few kilobytes.
const ImWchar BASE_RANGES[] = {0x0020, 0x00FF};
// What ImGui draws for a character it cannot hold (anything beyond U+FFFF)
// and, once baked into a face, for the characters no font has.
constexpr ImWchar REPLACEMENT = 0xFFFD;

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

bool is_stand_in(unsigned c) {
    return c >= STAND_IN_FIRST && c <= STAND_IN_LAST;
}

// A stand-in not drawn within this many frames may stand for another unit
// once every stand-in is taken.
constexpr std::uint64_t STAND_IN_RECENT_FRAMES = 2;
// Unit glyphs kept between builds (a few kilobytes of pixels each).
constexpr std::size_t KEPT_UNIT_GLYPHS = 1024;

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
    Face* nearest = nullptr;
    float nearest_gap = 0;
    for (auto& f : faces_) {
        if (f.weight != weight)
            continue;
        float gap = std::fabs(f.size - size);
        if (gap == 0) {
            f.last_used = frame_number_;
            return f.font;
        }
        if (!nearest || gap < nearest_gap) {
            nearest = &f;
            nearest_gap = gap;
        }
    }
    bool queued = std::any_of(pending_faces_.begin(), pending_faces_.end(),
                              [&](const Face& f) { return f.size == size && f.weight == weight; });
    if (!queued) {
        Face face;
        face.size = size;
        face.weight = weight;
        face.last_used = frame_number_;
        pending_faces_.push_back(std::move(face));
    }
    return nearest ? nearest->font : ImGui::GetIO().FontDefault;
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

std::optional<std::uint64_t> Canvas::text_widths_name(float size, FontWeight weight) const {
    size = round_size(size);
    weight = drawn_weight(weight);
    for (const auto& f : faces_) {
        if (f.size == size && f.weight == weight && f.font)
            return serial_ << 40 | f.widths;
    }
    return std::nullopt;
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
    Face* face = face_for(size, weight);
    if (!face) {
        font(size, weight);  // queues the face
        face = face_for(size, weight);
    }
    if (is_stand_in(glyph)) {
        // Asked for on every drawing: a stand-in may stand for another unit
        // since it was baked, and its old glyph is found all the same.
        const std::size_t index = glyph - STAND_IN_FIRST;
        const std::uint32_t generation = index < stand_ins_.size() ? stand_ins_[index].generation : 0;
        auto baked = face->stand_ins.find(glyph);
        if (census_running_)
            face->seen.insert(glyph);
        if (baked != face->stand_ins.end() && baked->second == generation && face->font &&
            face->font->FindGlyphNoFallback(glyph))
            return;
        if (face->extra.insert(glyph).second && !census_running_ && extra_area() > EXTRA_GLYPH_AREA)
            census_due_ = true;
        glyphs_pending_ = true;
        return;
    }
    const bool baked = face->font && face->font->FindGlyphNoFallback(glyph);
    if (is_icon(glyph)) {
        // Icons are few: kept out of the census and its budget.
        if (!baked && !face->absent.count(glyph) && face->icons.insert(glyph).second)
            glyphs_pending_ = true;
        return;
    }
    if (census_running_ && face->extra.count(glyph))
        face->seen.insert(glyph);
    if (baked || face->absent.count(glyph) || face->extra.count(glyph))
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
    forget_idle_faces();
    build_fonts();
    return true;
}

void Canvas::forget_idle_faces() {
    if (faces_.size() <= KEPT_FACES)
        return;
    // The default face (first) stays; the others by last use, most recent first.
    std::stable_sort(faces_.begin() + 1, faces_.end(),
                     [](const Face& a, const Face& b) { return a.last_used > b.last_used; });
    std::size_t keep = KEPT_FACES;
    while (keep < faces_.size() && faces_[keep].last_used + FACE_RECENT_FRAMES > frame_number_)
        ++keep;
    faces_.erase(faces_.begin() + static_cast<std::ptrdiff_t>(keep), faces_.end());
}

void Canvas::build_fonts() {
    const auto started = std::chrono::steady_clock::now();
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = io.Fonts;
    atlas->Clear();
    // Only here, never while a build holds glyphs of it.
    if (unit_glyphs_.size() >= KEPT_UNIT_GLYPHS)
        unit_glyphs_.clear();
    // Every face points at the same bytes, marked as the atlas's own so that
    // ImGui does not copy them; the marks are taken back before the atlas
    // could free them (below).
    std::set<const void*> ours;
    auto add = [&](std::span<const std::uint8_t> bytes, float size, const ImWchar* ranges, bool merge,
                   float min_advance = 0) {
        ours.insert(bytes.data());
        ImFontConfig config;
        config.MergeMode = merge;
        config.OversampleH = config.OversampleV = 1;
        config.PixelSnapH = true;
        config.GlyphMinAdvanceX = min_advance;
        config.FontDataOwnedByAtlas = true;
        return atlas->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                                           size, &config, ranges);
    };
    // Stand-ins are drawn here, not by ImGui's builder: a rectangle of the
    // atlas each, filled once the atlas is packed.
    struct UnitRect {
        Face* face;
        ImWchar stand_in;
        int rect;
        const ClusterGlyph* glyph;
    };
    std::vector<UnitRect> unit_rects;
    const auto icons = icon_font_ttf();
    for (auto& face : faces_) {
        std::set<ImWchar> chars, stand_ins;
        for (ImWchar c : face.extra)
            (is_stand_in(c) ? stand_ins : chars).insert(c);
        face.ranges.assign(std::begin(BASE_RANGES), std::end(BASE_RANGES));
        append_ranges(face.ranges, chars);
        face.ranges.push_back(0);
        face.extra_ranges.clear();
        append_ranges(face.extra_ranges, chars);
        face.extra_ranges.push_back(0);
        face.icon_ranges.clear();
        append_ranges(face.icon_ranges, face.icons);
        face.icon_ranges.push_back(0);

        std::vector<std::string> chain = font_chain(face.weight);
        face.font = nullptr;
        std::size_t first = 0;
        for (; first < chain.size() && !face.font; ++first) {
            auto bytes = mapped_font_file(chain[first]);
            if (!bytes.empty())
                face.font = add(bytes, face.size, face.ranges.data(), false);
        }
        if (!face.font) {
            ImFontConfig config;
            config.SizePixels = face.size;
            face.font = atlas->AddFontDefault(&config);
        }
        if (!icons.empty() && !face.icons.empty())
            add(icons, face.size, face.icon_ranges.data(), true, face.size);
        face.stand_ins.clear();
        for (ImWchar c : stand_ins) {
            const std::size_t index = c - STAND_IN_FIRST;
            if (index >= stand_ins_.size() || stand_ins_[index].unit.empty())
                continue;  // freed and not taken again: nothing draws it
            const ClusterGlyph& g = unit_glyph(stand_ins_[index].unit, face.size, face.weight);
            // An invisible unit still gets a pixel: ImGui packs no empty rectangle.
            const int rect = atlas->AddCustomRectFontGlyph(face.font, c, std::max(1, g.width), std::max(1, g.height),
                                                           g.advance, ImVec2(g.left, 0));
            unit_rects.push_back({&face, c, rect, &g});
            face.stand_ins[c] = stand_ins_[index].generation;
        }
        // A build for other faces leaves this one's widths as they were: its
        // texts keep their lines (a long message is not wrapped again
        // because a page with a title of another size opened).
        std::vector<ImWchar> baked = face.ranges;
        baked.insert(baked.end(), face.icon_ranges.begin(), face.icon_ranges.end());
        if (face.widths == 0 || baked != face.baked_ranges || face.stand_ins != face.baked_stand_ins) {
            face.baked_ranges = std::move(baked);
            face.baked_stand_ins = face.stand_ins;
            face.widths = ++widths_named_;
        }
        // The rest of the chain only for the characters asked for: a merged
        // font costs build time even when it adds nothing.
        if (chars.empty())
            continue;
        for (std::size_t i = first; i < chain.size(); ++i) {
            auto bytes = mapped_font_file(chain[i]);
            if (!bytes.empty())
                add(bytes, face.size, face.extra_ranges.data(), true);
        }
    }
    io.FontDefault = faces_.front().font;
    atlas->Build();
    ++atlas_builds_;
    if (!unit_rects.empty()) {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
        for (const UnitRect& u : unit_rects) {
            const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(u.rect);
            const ClusterGlyph& g = *u.glyph;
            for (int y = 0; y < r->Height; ++y) {
                std::uint8_t* row = pixels + (static_cast<std::size_t>(r->Y + y) * width + r->X) * 4;
                if (y < g.height && r->Width == g.width)
                    std::memcpy(row, g.rgba.data() + static_cast<std::size_t>(y) * g.width * 4,
                                static_cast<std::size_t>(g.width) * 4);
                else
                    std::memset(row, 0, static_cast<std::size_t>(r->Width) * 4);
            }
            // Placed on the face's baseline, as ImGui's builder places its own.
            auto* glyph = const_cast<ImFontGlyph*>(u.face->font->FindGlyphNoFallback(u.stand_in));
            if (!glyph)
                continue;
            glyph->Y0 = std::round(u.face->font->Ascent) - g.top;
            glyph->Y1 = glyph->Y0 + static_cast<float>(std::max(1, g.height));
            glyph->Colored = g.colour;
        }
        atlas->TexPixelsUseColors = true;
    }
    // The bytes are ours (mapped, or in the program image), not the atlas's;
    // only a built-in font that ImGui unpacked itself is left for it to free.
    for (auto& config : atlas->ConfigData) {
        if (ours.count(config.FontData))
            config.FontData = nullptr;
    }
    // The inputs are not needed again: the next build starts from scratch.
    atlas->ClearInputData();
    // What no font has is not asked for again by this face, and draws as the
    // replacement character, which the face then needs.
    for (auto& face : faces_) {
        for (auto* asked : {&face.extra, &face.icons}) {
            for (auto it = asked->begin(); it != asked->end();) {
                if (is_stand_in(*it) ? face.stand_ins.count(*it) > 0 : face.font->FindGlyphNoFallback(*it) != nullptr) {
                    ++it;
                } else if (is_stand_in(*it)) {
                    it = asked->erase(it);
                } else {
                    face.absent.insert(*it);
                    it = asked->erase(it);
                }
            }
        }
        if (!face.absent.empty() && !face.absent.count(REPLACEMENT) && !face.extra.count(REPLACEMENT)) {
            face.extra.insert(REPLACEMENT);
            glyphs_pending_ = true;
        }
    }
    ImGui_ImplSDLRenderer_DestroyFontsTexture();
    ImGui_ImplSDLRenderer_CreateFontsTexture();
    // The texture holds the pixels now.
    atlas->ClearTexData();
    last_build_ms_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

Canvas::Stats Canvas::stats() const {
    Stats s;
    s.texture_fills = texture_fills_;
    s.atlas_builds = atlas_builds_;
    s.atlas_width = ImGui::GetIO().Fonts->TexWidth;
    s.atlas_height = ImGui::GetIO().Fonts->TexHeight;
    for (const auto& f : faces_)
        s.extra_glyphs += f.extra.size();
    s.faces = faces_.size();
    s.stand_ins = stand_in_of_.size();
    s.last_build_ms = last_build_ms_;
    return s;
}

// ---------------------------------------------------------------------------
// stand-ins

ImWchar Canvas::stand_in_for(std::string_view unit) {
    if (auto it = stand_in_of_.find(unit); it != stand_in_of_.end()) {
        stand_ins_[it->second - STAND_IN_FIRST].last_used = frame_number_;
        return it->second;
    }
    if (free_stand_ins_.empty() && stand_ins_.size() < STAND_IN_LAST - STAND_IN_FIRST + 1) {
        free_stand_ins_.push_back(static_cast<ImWchar>(STAND_IN_FIRST + stand_ins_.size()));
        stand_ins_.emplace_back();
    }
    if (free_stand_ins_.empty()) {
        // All taken: those not drawn lately stand for the next units.
        for (std::size_t i = 0; i < stand_ins_.size(); ++i) {
            StandIn& s = stand_ins_[i];
            if (s.last_used + STAND_IN_RECENT_FRAMES <= frame_number_ && !s.unit.empty()) {
                stand_in_of_.erase(s.unit);
                s.unit.clear();
                free_stand_ins_.push_back(static_cast<ImWchar>(STAND_IN_FIRST + i));
            }
        }
        std::reverse(free_stand_ins_.begin(), free_stand_ins_.end());
    }
    if (free_stand_ins_.empty()) {
        if (!stand_ins_exhausted_said_)
            log("DEBUG", "[UI] Every stand-in character is on screen; further units draw as replacement marks");
        stand_ins_exhausted_said_ = true;
        return REPLACEMENT;
    }
    const ImWchar c = free_stand_ins_.back();
    free_stand_ins_.pop_back();
    StandIn& s = stand_ins_[c - STAND_IN_FIRST];
    s.unit.assign(unit);
    ++s.generation;
    s.last_used = frame_number_;
    stand_in_of_.emplace(s.unit, c);
    return c;
}

std::string_view Canvas::to_imgui_text(std::string_view text, std::string& storage) {
    if (is_plain_text(text))
        return text;
    storage.clear();
    for (std::size_t pos = 0; pos < text.size();) {
        TextCluster unit = next_text_cluster(text, pos);
        if (unit.plain)
            storage.append(text.substr(pos, unit.length));
        else
            append_utf8(storage, stand_in_for(text.substr(pos, unit.length)));
        pos += unit.length;
    }
    return storage;
}

std::string Canvas::from_imgui_text(std::string_view shown) {
    // Stand-ins are encoded EE 80 80 to EE BF BF.
    if (shown.find('\xEE') == std::string_view::npos)
        return std::string(shown);
    std::string out;
    out.reserve(shown.size());
    for (std::size_t pos = 0; pos < shown.size();) {
        std::size_t next = pos;
        char32_t c = 0;
        if (!decode_utf8(shown, next, c)) {
            out.push_back(shown[pos++]);
            continue;
        }
        const std::size_t index = c - STAND_IN_FIRST;
        if (is_stand_in(c) && index < stand_ins_.size() && !stand_ins_[index].unit.empty())
            out += stand_ins_[index].unit;
        else
            out.append(shown.substr(pos, next - pos));
        pos = next;
    }
    return out;
}

void Canvas::add_typed_text(std::string_view utf8) {
    std::string text;
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F)
            text.push_back(c);
    }
    if (text.empty())
        return;
    // Once something waits for the field, what follows waits too: the field
    // inserts it after ImGui's own characters, so the order holds.
    if (typed_.empty() && is_plain_text(text))
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    else
        typed_ += text;
}

const ClusterGlyph& Canvas::unit_glyph(std::string_view unit, float size, FontWeight weight) {
    std::string key = fmt::format("{}|{}|", size, static_cast<int>(weight));
    key.append(unit);
    if (auto it = unit_glyphs_.find(key); it != unit_glyphs_.end())
        return it->second;
    return unit_glyphs_.emplace(std::move(key), render_cluster(unit, size, font_chain(weight))).first->second;
}

// ImGui's paste drops every private-use character and its copy would hand
// out stand-ins: the clipboard goes through these, which pass whole units.
const char* Canvas::clipboard_thunk_get(void* data) {
    auto* canvas = static_cast<Canvas*>(data);
    const char* text =
        canvas->platform_get_clipboard_ ? canvas->platform_get_clipboard_(canvas->platform_clipboard_data_) : nullptr;
    if (!text || is_plain_text(text))
        return text;
    // The focused field inserts it whole, after ImGui's own paste (of nothing).
    canvas->typed_ += text;
    return "";
}

void Canvas::clipboard_thunk_set(void* data, const char* text) {
    auto* canvas = static_cast<Canvas*>(data);
    if (canvas->platform_set_clipboard_)
        canvas->platform_set_clipboard_(canvas->platform_clipboard_data_,
                                        canvas->from_imgui_text(text ? text : "").c_str());
}

// The platform layer sets its clipboard functions when it starts (after the
// canvas, in the window): ours go in front of whatever is there.
void Canvas::wrap_clipboard() {
    ImGuiIO& io = ImGui::GetIO();
    if (io.GetClipboardTextFn == &clipboard_thunk_get && io.ClipboardUserData == this)
        return;
    platform_get_clipboard_ = io.GetClipboardTextFn;
    platform_set_clipboard_ = io.SetClipboardTextFn;
    platform_clipboard_data_ = io.ClipboardUserData;
    io.GetClipboardTextFn = &clipboard_thunk_get;
    io.SetClipboardTextFn = &clipboard_thunk_set;
    io.ClipboardUserData = this;
}

// ---------------------------------------------------------------------------
// canvas

Canvas::Canvas(SDL_Renderer* renderer, ImVec2 size) : renderer_(renderer), size_(size), serial_(next_canvas_serial()) {
    SDL_RendererInfo info{};
    software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the launcher keeps no ImGui layout file
    io.LogFilename = nullptr;
    // A blinking caret would need frames while idle.
    io.ConfigInputTextCursorBlink = false;
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    // Software rendering samples no lines or cursors from the atlas. The
    // atlas stays a power of two high: SDL's software renderer copies a glyph
    // from the pixel rows it gets back from the texture coordinates,
    // truncated, and with any other height a coordinate such as 47/93 comes
    // back a hair under 47, so the glyph is copied one row too high and
    // squeezed into its box (the top bar of an "E" at 11 px disappears).
    io.Fonts->Flags |= ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoBakedLines;
    io.DisplaySize = size;

    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.AntiAliasedLines = false;
    style.AntiAliasedLinesUseTex = false;
    style.AntiAliasedFill = false;

    ImGui_ImplSDLRenderer_Init(renderer_);
    // ImGui needs a built atlas before its first frame; its own small font
    // stands in, and the first frame, which is drawn again once the faces it
    // asked for are baked, builds the default face with them.
    io.FontDefault = io.Fonts->AddFontDefault();
    io.Fonts->Build();
    io.Fonts->ClearInputData();
    ImGui_ImplSDLRenderer_CreateFontsTexture();
    io.Fonts->ClearTexData();
    Face face;
    face.size = DEFAULT_FONT_SIZE;
    face.weight = FontWeight::Regular;
    pending_faces_.push_back(std::move(face));
}

Canvas::~Canvas() {
    for (auto& [key, t] : textures_)
        SDL_DestroyTexture(t.texture);
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui::DestroyContext(context_);
}

void Canvas::begin_frame() {
    wrap_clipboard();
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

int Canvas::draw_frame(const std::function<void()>& prepare, const std::function<void()>& draw) {
    int drawings = 1;
    for (;; ++drawings) {
        prepare();
        repeated_ = drawings > 1;
        begin_frame();
        draw();
        if (drawings == MAX_DRAWINGS || !fonts_missing())
            break;
        ImGui::EndFrame();  // thrown away: nothing is rendered
        rebuild_fonts_if_needed();
    }
    repeated_ = false;
    end_frame();
    return drawings;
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

namespace {

template <class T>
void append_bytes(std::string& out, const T* data, std::size_t count) {
    out.append(reinterpret_cast<const char*>(data), count * sizeof(T));
}

// Everything the renderer reads from a frame: the draw lists, the backdrop,
// and counters that move whenever a texture's pixels or the atlas change
// under an unchanged id.
void fingerprint(std::string& out,
                 const ImDrawData& data,
                 const void* backdrop,
                 bool backdrop_opaque,
                 std::uint64_t texture_fills,
                 std::uint64_t atlas_builds) {
    out.clear();
    const std::uint64_t head[] = {reinterpret_cast<std::uintptr_t>(backdrop), backdrop_opaque, texture_fills,
                                  atlas_builds};
    append_bytes(out, head, std::size(head));
    append_bytes(out, &data.DisplaySize, 1);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList* list = data.CmdLists[i];
        append_bytes(out, list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size));
        append_bytes(out, list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            append_bytes(out, &cmd.ClipRect, 1);
            const std::uint64_t fields[] = {reinterpret_cast<std::uintptr_t>(cmd.TextureId), cmd.VtxOffset,
                                            cmd.IdxOffset, cmd.ElemCount,
                                            reinterpret_cast<std::uintptr_t>(cmd.UserCallback)};
            append_bytes(out, fields, std::size(fields));
        }
    }
}

}  // namespace

void Canvas::end_frame() {
    // Typed text no field took (none is focused) goes nowhere, like ImGui's own.
    typed_.clear();
    ImGui::Render();
    fingerprint(fingerprint_, *ImGui::GetDrawData(), backdrop_, backdrop_opaque_, texture_fills_, atlas_builds_);
    frame_rendered_ = fingerprint_ != last_rendered_;
    if (!frame_rendered_) {
        release_idle_textures();
        return;
    }
    std::swap(last_rendered_, fingerprint_);
    // An opaque backdrop covers every pixel: clearing first would only be
    // overwritten.
    if (!backdrop_ || !backdrop_opaque_) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    if (backdrop_)
        draw_backdrop();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    release_idle_textures();
}

void Canvas::release_idle_textures() {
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
    // Filled in place: the software renderer's texture is plain memory, so
    // a full-window texture costs no second buffer and no copy. A texture
    // whose rows are padded goes through the scratch buffer.
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    // A new texture of the software renderer comes zeroed.
    auto refill = [&](SDL_Texture* texture, bool zeroed) {
        ++texture_fills_;
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
            if (pitch == width * 4) {
                if (!zeroed)
                    std::memset(pixels, 0, bytes);
                fill(static_cast<std::uint8_t*>(pixels));
                SDL_UnlockTexture(texture);
                return;
            }
            SDL_UnlockTexture(texture);
        }
        scratch_.assign(bytes, 0);
        fill(scratch_.data());
        SDL_UpdateTexture(texture, nullptr, scratch_.data(), width * 4);
    };
    auto it = textures_.find(key);
    if (it != textures_.end() && it->second.width == width && it->second.height == height) {
        it->second.last_used = frame_number_;
        if (it->second.version != version) {
            refill(it->second.texture, false);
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
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture) {
        log("DEBUG",
            fmt::format("[UI] Texture {} ({}x{}) could not be created: {}", key, width, height, SDL_GetError()));
        return nullptr;
    }
    refill(texture, software_);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    textures_[key] = CachedTexture{texture, width, height, version, frame_number_};
    return texture;
}

}  // namespace kestrune::ui
