// The drawing side shared by the window and offscreen rendering: one ImGui
// context on one SDL renderer, with the font faces and cached textures that
// views ask for through Frame.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/runtime/cluster_glyphs.hpp"
#include "ui/runtime/frame.hpp"

struct SDL_Renderer;
struct SDL_Texture;

namespace kestrune::ui {

// The font files a face of `weight` is made of, in the order a character is
// looked for in them: DejaVu first, then the fallback fonts (CJK, then
// symbols and monochrome emoji). Files that are not installed are skipped.
std::vector<std::string> font_chain(FontWeight weight);

class Canvas final : public Frame {
  public:
    // Pixels of atlas that characters baked on demand may take (about 4,600
    // CJK characters at 13 px). Past it the atlas is rebuilt with only what
    // is on screen, so a long chat in many scripts cannot grow it without
    // bound.
    static constexpr double EXTRA_GLYPH_AREA = 1024.0 * 1024.0;
    // Faces kept in the atlas beyond those drawn lately: past it the least
    // recently drawn are left out of the next build (a face drawn within the
    // last frames always stays, however many a screen uses).
    static constexpr std::size_t KEPT_FACES = 24;

    // Bakes nothing of the text font: the default face, every other face and
    // every character beyond Latin-1 are baked when a frame first asks for
    // them (ImGui's own small font stands in until the first frame).
    Canvas(SDL_Renderer* renderer, ImVec2 size);
    ~Canvas() override;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Between frames: builds the faces and characters asked for during the
    // last frame. True when the caller should draw again (the faces changed,
    // or the atlas is full and the next frame counts what is on screen).
    bool rebuild_fonts_if_needed();

    // Draws one frame: `prepare` (the platform's NewFrame, or the test's
    // input), then `draw` between begin_frame and end_frame. A drawing that
    // asked for faces or characters not baked yet shows stand-ins: it is
    // thrown away once they are baked and drawn again, so no frame shows
    // stand-in text (the first frame of a screen asks for every face it
    // uses). After MAX_DRAWINGS the last is kept all the same, so a view that
    // asks for something new every time still gets frames. Returns the number
    // of drawings; what they emitted is the caller's to keep.
    static constexpr int MAX_DRAWINGS = 3;
    int draw_frame(const std::function<void()>& prepare, const std::function<void()>& draw);

    // Call after the platform's NewFrame (the window) or instead of it.
    void begin_frame();
    // Renders ImGui's draw data onto the renderer (the caller presents),
    // unless it is the very frame last rendered: same vertices, commands,
    // textures and texture contents, so the same pixels. A timer that
    // changes nothing on screen then costs no rasterising and no present.
    void end_frame();
    // Whether the last frame was rendered (and needs presenting) or matched
    // the one before and left the target untouched.
    bool frame_rendered() const { return frame_rendered_; }
    // The target lost its pixels (exposed, resized, shown again): the next
    // frame is rendered whatever it holds.
    void repaint() { last_rendered_.clear(); }

    // Something was missing this frame, so another frame is due.
    bool wants_redraw() const { return !pending_faces_.empty() || glyphs_pending_ || census_due_ || census_running_; }

    void set_size(ImVec2 size) { size_ = size; }

    // Off by default: the window records only when a dump file is asked for.
    void record_drawn(bool on) { record_drawn_ = on; }
    const std::vector<DrawnItem>& drawn() const { return drawn_; }

    ImFont* font(float size, FontWeight weight) override;
    void want_glyph(float size, FontWeight weight, ImWchar glyph) override;
    std::string_view to_imgui_text(std::string_view text, std::string& storage) override;
    std::string from_imgui_text(std::string_view shown) override;
    std::string take_typed_text() override { return std::exchange(typed_, {}); }
    bool repeated_drawing() const override { return repeated_; }
    // Names the widths text measures at now in the face of this size and
    // weight: it changes whenever that face is baked with other characters,
    // not when other faces come and go, and no two canvases share one, so
    // that what was measured under a name holds while the name does. None
    // while the face is not baked (text measures in the nearest face then).
    std::optional<std::uint64_t> text_widths_name(float size, FontWeight weight) const;
    // For callers that repeat drawings themselves (the view harness).
    void set_repeated_drawing(bool repeated) { repeated_ = repeated; }

    // Text typed on the keyboard, exactly as the platform delivers it (UTF-8).
    // ImGui takes it as characters when it can hold every one of them;
    // otherwise (an emoji) it waits for the focused text field, which inserts
    // it whole. Control characters are dropped, as ImGui drops them.
    void add_typed_text(std::string_view utf8);
    bool counting_glyphs() const override { return census_running_; }
    std::vector<DrawnItem>* drawn_items() override { return record_drawn_ ? &drawn_ : nullptr; }
    using Frame::texture;
    ImTextureID texture(const std::string& key,
                        int width,
                        int height,
                        std::uint64_t version,
                        const std::function<void(std::uint8_t* rgba)>& fill) override;
    void set_backdrop(ImTextureID texture, bool opaque) override {
        backdrop_ = texture;
        backdrop_opaque_ = opaque;
    }
    ImVec2 size() const override { return size_; }

    // Figures for tests and benchmarks.
    struct Stats {
        std::uint64_t texture_fills = 0;  // pixel uploads into textures, all keys
        std::uint64_t atlas_builds = 0;
        int atlas_width = 0;
        int atlas_height = 0;
        std::size_t extra_glyphs = 0;  // characters baked on demand, over all faces
        std::size_t faces = 0;         // faces of the text font in the atlas
        std::size_t stand_ins = 0;     // units of text that ImGui sees as stand-in characters
        double last_build_ms = 0;      // the last atlas build, glyph drawing included
    };
    Stats stats() const;

  private:
    struct Face {
        float size = 0;
        FontWeight weight = FontWeight::Regular;
        ImFont* font = nullptr;
        std::uint64_t last_used = 0;  // frame number
        std::set<ImWchar> extra;      // asked for beyond the base ranges, icons aside
        std::set<ImWchar> icons;      // icon font characters asked for
        std::set<ImWchar> absent;     // in none of the face's fonts
        std::set<ImWchar> seen;       // extras drawn during a census frame
        // Stand-in characters baked into the face, with the generation of
        // the unit each stood for then (a reused stand-in is baked again).
        std::map<ImWchar, std::uint32_t> stand_ins;
        // Pairs, then a 0: read by the atlas while it builds.
        std::vector<ImWchar> ranges;
        std::vector<ImWchar> extra_ranges;
        std::vector<ImWchar> icon_ranges;
        // What its widths depend on, as last baked, and their name then.
        std::vector<ImWchar> baked_ranges;
        std::map<ImWchar, std::uint32_t> baked_stand_ins;
        std::uint64_t widths = 0;
    };
    struct CachedTexture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        std::uint64_t version = 0;
        std::uint64_t last_used = 0;
    };

    // A stand-in character for a unit of text ImGui cannot hold as it is
    // (a stand-in not drawn lately is reused once all are taken).
    ImWchar stand_in_for(std::string_view unit);
    // Pixels of the glyph of `unit` at a face, kept across atlas builds.
    const ClusterGlyph& unit_glyph(std::string_view unit, float size, FontWeight weight);
    static void clipboard_thunk_set(void* canvas, const char* text);
    static const char* clipboard_thunk_get(void* canvas);
    void wrap_clipboard();

    void build_fonts();
    // The frame being drawn asked for a face or character not baked yet
    // (outside a census, which keeps its own frames).
    bool fonts_missing() const {
        return (!pending_faces_.empty() || glyphs_pending_) && !census_due_ && !census_running_;
    }
    // Leaves out of the next build the faces not drawn lately, beyond KEPT_FACES.
    void forget_idle_faces();
    void draw_backdrop();
    void release_idle_textures();
    // The built or queued face of this size and weight, if any.
    Face* face_for(float size, FontWeight weight);
    double extra_area() const;

    SDL_Renderer* renderer_;
    bool software_ = false;  // the renderer's textures are plain memory, zeroed when made
    ImVec2 size_;
    ImGuiContext* context_ = nullptr;
    std::vector<Face> faces_;
    std::vector<Face> pending_faces_;
    bool glyphs_pending_ = false;
    // Atlas full: the next frame reports every character it draws (census),
    // and the atlas is rebuilt with those only.
    bool census_due_ = false;
    bool census_running_ = false;
    std::map<std::string, CachedTexture> textures_;
    std::vector<std::uint8_t> scratch_;  // fill buffer for a texture with padded rows
    std::uint64_t frame_number_ = 0;
    ImTextureID backdrop_ = nullptr;
    bool backdrop_opaque_ = false;
    bool record_drawn_ = false;
    std::vector<DrawnItem> drawn_;
    std::uint64_t texture_fills_ = 0;
    std::uint64_t atlas_builds_ = 0;
    std::uint64_t widths_named_ = 0;  // names given to faces' widths so far
    const std::uint64_t serial_;      // this canvas among those of the process
    // What the last rendered frame was made of (see end_frame).
    std::string last_rendered_;
    std::string fingerprint_;
    bool frame_rendered_ = false;

    struct StandIn {
        std::string unit;
        std::uint32_t generation = 0;
        std::uint64_t last_used = 0;
    };
    std::vector<StandIn> stand_ins_;  // by character, from STAND_IN_FIRST
    std::map<std::string, ImWchar, std::less<>> stand_in_of_;
    std::vector<ImWchar> free_stand_ins_;
    bool stand_ins_exhausted_said_ = false;
    std::map<std::string, ClusterGlyph, std::less<>> unit_glyphs_;
    std::string typed_;
    bool repeated_ = false;
    // The platform's clipboard, behind ours (stand-ins out, whole units in).
    const char* (*platform_get_clipboard_)(void*) = nullptr;
    void (*platform_set_clipboard_)(void*, const char*) = nullptr;
    void* platform_clipboard_data_ = nullptr;
    double last_build_ms_ = 0;
};

}  // namespace kestrune::ui
