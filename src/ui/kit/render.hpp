// Drawing an element tree: layout, then one pass over Dear ImGui that draws
// and handles input, returning the messages the widgets emitted.
#pragma once

#include <any>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/element.hpp"
#include "ui/kit/layout.hpp"
#include "ui/runtime/frame.hpp"

namespace kestrune::ui::kit {

// Measures with the frame's fonts.
// How far the ink of a line's first glyph reaches left of the line's start
// (a "T", a "j") and the ink of its last glyph right of its advance (an "L",
// an "f"), in pixels at `size`. A measured line holds its advances and these,
// so that nothing drawn leaves the box laid out for it.
struct InkOverhang {
    float left = 0;
    float right = 0;
};
InkOverhang ink_overhang(ImFont* font, float size, std::string_view line);

class FrameMeasurer final : public TextMeasurer {
  public:
    explicit FrameMeasurer(Frame& frame) : frame_(frame) {}
    float text_width(const Node& node, std::string_view s) override;
    std::optional<std::uint64_t> widths_name(const Node& node) const override;

  private:
    Frame& frame_;
    std::string shown_;
    std::string capped_;
};

// Lays out and draws `root` over the whole frame, inside the current ImGui
// frame, and sets the pointer from what lies under it. Returns the emitted
// messages in the order their widgets were drawn; `drawn`, when given,
// receives every element drawn, in drawing order.
std::vector<std::any> render(Frame& frame, const Node& root, std::vector<DrawnItem>* drawn = nullptr);

// The face a text node is drawn with, and the weight it is asked for by.
ImFont* font_for(Frame& frame, const Node& node);
FontWeight face_weight(const Node& node);
// ImGui's name for a pointer shape.
ImGuiMouseCursor imgui_cursor(Cursor cursor);

}  // namespace kestrune::ui::kit
