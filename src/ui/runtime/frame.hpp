// What a view sees while it draws: the frame's services (fonts, cached
// textures, the backdrop) and the way its widgets emit messages.
//
// Index:
//   FontWeight, Frame   services of the frame being drawn
//   Ui                  a frame plus the messages emitted during it
//   Element             what a view returns: a deferred drawing of the state
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::ui {

enum class FontWeight { Regular, Bold, Mono };

class Frame {
  public:
    virtual ~Frame() = default;

    // A face of DejaVu with the icon font merged in. A size not loaded yet is
    // built before the next frame (which the runtime then draws); until then
    // the nearest loaded face stands in.
    virtual ImFont* font(float size, FontWeight weight = FontWeight::Regular) = 0;

    // Asks for a glyph of the icon font that the faces lack (they hold the
    // icons the screens use); it is added before the next frame, which the
    // runtime then draws. Each glyph is asked for once.
    virtual void want_icon_glyph(ImWchar glyph) = 0;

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
    // Far cheaper in the software renderer than a full-window ImGui image.
    virtual void set_backdrop(ImTextureID texture) = 0;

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
