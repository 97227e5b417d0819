// A text's lines: wrapped in time linear in its length, and kept between
// frames until its text, font or width changes, so that a message of a
// million characters costs what it costs once, not once a frame. A text on
// screen keeps its lines whatever its size; the store's bounds push out only
// texts no longer laid out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/element.hpp"

namespace kestrune::ui::kit {

class TextMeasurer {
  public:
    virtual ~TextMeasurer() = default;
    // Advance width of `s` in the node's font and size.
    virtual float text_width(const Node& node, std::string_view s) = 0;
    // Names the widths this measurer gives now for the node's font (the
    // glyphs baked in it): the lines wrapped with one are kept and given
    // again to any measurer of the same name. None: its lines are never kept.
    virtual std::optional<std::uint64_t> widths_name(const Node&) const { return std::nullopt; }
};

// The lines of a text as laid out: where each lies in the text, and how
// wide it is (its own measure, ink included).
struct WrappedText {
    struct Line {
        std::uint32_t start = 0;
        std::uint32_t length = 0;
        float width = 0;
    };
    std::vector<Line> lines;
    float widest = 0;
    // The one line is cut to its box: "…" is drawn after it.
    bool ellipsis = false;
    // Lines past MAX_TEXT_LINES are left out: "…" follows the last one.
    bool more = false;
    // The text as drawn when marks were left out of an overlong cluster (see
    // cap_cluster_marks): the lines lie in it. None: they lie in the node's.
    std::optional<std::string> shown;
};

// The lines of one laid-out text: views of the node's text, which must
// outlive them (as the laid-out tree does).
class TextLines {
  public:
    TextLines() = default;
    TextLines(std::shared_ptr<const WrappedText> wrapped, std::string_view text)
        : wrapped_(std::move(wrapped)),
          text_(wrapped_ && wrapped_->shown ? std::string_view(*wrapped_->shown) : text) {}

    std::size_t size() const { return wrapped_ ? wrapped_->lines.size() : 0; }
    bool empty() const { return size() == 0; }
    std::string_view operator[](std::size_t i) const {
        const WrappedText::Line& l = wrapped_->lines[i];
        return text_.substr(l.start, l.length);
    }
    float width(std::size_t i) const { return wrapped_->lines[i].width; }
    bool more() const { return wrapped_ && wrapped_->more; }

  private:
    std::shared_ptr<const WrappedText> wrapped_;
    std::string_view text_;
};

// The lines the node's text shows within `wrap_width` (greedy word wrap; a
// word wider than a line breaks between units; explicit newlines kept), at
// most MAX_TEXT_LINES of them, each cluster with its first marks only. A
// node cut with an ellipsis whose one line is wider than `cut_width` has
// that line cut, at whole characters, to leave room for the mark.
// Measured once for a measurer that names its widths: the same text, font,
// size and widths find the lines kept from before (the least recently laid
// out are forgotten first, never one laid out in the last passes).
std::shared_ptr<const WrappedText> wrapped_text(const Node& node,
                                                float wrap_width,
                                                float cut_width,
                                                TextMeasurer& measurer);

// How many texts, and how many bytes of their lines, are kept. Texts laid
// out in the last KEPT_PASSES passes (on screen) count towards the bytes but
// are never pushed out for them.
inline constexpr std::size_t KEPT_TEXTS = 4096;
inline constexpr std::size_t KEPT_TEXT_BYTES = 32u << 20;
inline constexpr std::uint64_t KEPT_PASSES = 4;

// A text shows this many lines at most (6 MB of lines, some 9 million pixels
// of height at chat sizes): a text of nothing but newlines, 16 MiB long,
// would otherwise hold 200 MB of them and a height no float scrolls through.
inline constexpr std::size_t MAX_TEXT_LINES = 500'000;

// A new layout pass begins (render calls it once a drawing): the texts laid
// out from now on are those on screen.
void next_text_pass();

// The wrapped lines alone, never kept.
std::vector<std::string_view> wrap_text(const Node& node, float max_width, TextMeasurer& measurer);

}  // namespace kestrune::ui::kit
