// What a view sees while it draws: the frame's services (fonts, cached
// textures, the backdrop) and the way its widgets emit messages.
//
// Index:
//   FontWeight          the weights a view may ask for
//   Rect, DrawnItem     what was drawn where, for tests and tools
//   Frame               services of the frame being drawn
//   Ui                  a frame plus the messages emitted during it
//   Element             what a view returns: a deferred drawing of the state
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::ui {

// Medium and semibold are weights the screens name; the text font has no
// such faces, so they draw as regular and bold (see `drawn_weight`).
enum class FontWeight { Regular, Medium, Semibold, Bold, Mono };

// The one mapping from a requested weight to a face the text font has.
constexpr FontWeight drawn_weight(FontWeight weight) {
    switch (weight) {
        case FontWeight::Medium:
            return FontWeight::Regular;
        case FontWeight::Semibold:
            return FontWeight::Bold;
        default:
            return weight;
    }
}

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    float right() const { return x + w; }
    float bottom() const { return y + h; }
    bool contains(float px, float py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// One element as drawn in a frame: tests and tools find elements by test id
// or text in these (the view harness, the window's dump file).
// A drawn item keeps at most this much of its text (its start, in whole
// characters): a chat message of megabytes is told apart by its start, and
// is not copied on every frame.
inline constexpr std::size_t DRAWN_TEXT_BYTES = 4096;

struct DrawnItem {
    const char* kind = "";  // "button", "text", "text_input"... (static text)
    std::string test_id;
    std::string text;
    std::size_t text_bytes = 0;  // the whole text's length, when `text` is its start
    // Window pixels, after scrolling: the part in view, cut to the window and
    // to every scroll area around it, so its centre is a point a click
    // reaches. An element wholly out of view keeps its whole rectangle here.
    Rect rect;
    Rect full;             // its whole rectangle, cut or not
    bool visible = false;  // some of it in view (`rect` is that part)
    bool enabled = false;  // an interactive widget that reacts
    int lines = 0;         // texts: the lines it is drawn on
    // The text does not fit its box: a text cut with "…", a field's
    // placeholder or a pick list's choice wider than the room inside.
    bool cut = false;
};

class Frame {
  public:
    virtual ~Frame() = default;

    // A face of the text font (DejaVu, then fallback fonts for the
    // characters it lacks) with the icon font merged in. A size not loaded
    // yet is built before the next frame (which the runtime then draws);
    // until then the nearest loaded face stands in.
    virtual ImFont* font(float size, FontWeight weight = FontWeight::Regular) = 0;

    // Text is drawn with glyphs baked into the faces ahead of time; a view
    // reports here the characters its face (`size` and `weight` as given to
    // `font`) lacks. They are baked before the next frame (which the runtime
    // then draws); each is asked for once per face. While `counting_glyphs`
    // is true the view reports every character it draws that is not plain
    // ASCII: the atlas is about to be rebuilt with only what is on screen.
    virtual void want_glyph(float size, FontWeight weight, ImWchar glyph) = 0;
    virtual bool counting_glyphs() const { return false; }

    // Text on its way to ImGui, whose characters are 16 bits: each unit it
    // cannot hold as it is (an emoji, anything beyond U+FFFF, an invalid
    // byte; see strings/text_clusters.hpp) goes as one stand-in character
    // whose glyph the frame bakes like any other. The application's strings
    // never hold stand-ins. Returns `text` itself when it needs none, else a
    // view of `storage`.
    virtual std::string_view to_imgui_text(std::string_view text, std::string& /*storage*/) { return text; }
    // Text back from ImGui (a field's buffer), with each stand-in replaced by
    // the exact bytes it stands for.
    virtual std::string from_imgui_text(std::string_view shown) { return std::string(shown); }
    // Typed or pasted text that ImGui could not take as characters, for the
    // focused text field to insert whole (empty when there is none).
    virtual std::string take_typed_text() { return {}; }
    // This drawing repeats one thrown away (a glyph was missing) with the
    // same state: what widgets emitted in it has not reached the state yet.
    virtual bool repeated_drawing() const { return false; }

    // Where the view records what it draws, or nothing when nobody reads it
    // (recording costs nothing then).
    virtual std::vector<DrawnItem>* drawn_items() { return nullptr; }

    // A texture kept across frames under `key`. `fill` writes width*height
    // RGBA pixels (bytes R, G, B, A) and runs only when the key is new, its
    // size changed or `version` differs from the last fill, so a key and
    // version must name everything the pixels depend on. Content that changes
    // every frame (an animated background) keeps one key and bumps the
    // version: the texture is refilled in place, nothing is reallocated.
    // Textures unused for a while are released.
    virtual ImTextureID texture(const std::string& key,
                                int width,
                                int height,
                                std::uint64_t version,
                                const std::function<void(std::uint8_t* rgba)>& fill) = 0;
    ImTextureID texture(const std::string& key,
                        int width,
                        int height,
                        const std::function<void(std::uint8_t* rgba)>& fill) {
        return texture(key, width, height, 0, fill);
    }

    // Copied to the whole window under everything ImGui draws this frame.
    // Far cheaper in the software renderer than a full-window ImGui image,
    // and cheaper still when every pixel is `opaque`.
    virtual void set_backdrop(ImTextureID texture, bool opaque = false) = 0;

    virtual ImVec2 size() const = 0;
};

template <class Msg>
class Ui {
  public:
    explicit Ui(Frame& frame) : frame_(frame) {}

    Frame& frame() { return frame_; }
    void emit(Msg message) { emitted_.push_back(std::move(message)); }
    std::vector<Msg> take_emitted() { return std::exchange(emitted_, {}); }

  private:
    Frame& frame_;
    std::vector<Msg> emitted_;
};

// A view's result. Drawing is deferred so that the runtime decides when a
// frame is drawn; the view itself changes nothing.
template <class Msg>
struct Element {
    std::function<void(Ui<Msg>&)> draw;
};

}  // namespace kestrune::ui
