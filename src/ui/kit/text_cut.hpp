// Texts held to the room they are given, however long they are: a one-line
// text cut with "…" at its box's width, and a wrapped text held to a few
// lines whose last is cut the same way. Both look at a text only as far as
// what they show, so a name or an alert of megabytes costs each frame what a
// short one does.
#pragma once

#include <cstddef>
#include <memory>

#include "ui/kit/text_wrap.hpp"

namespace kestrune::ui::kit {

// How far into its text a one-line cut looks: a text whose first bytes up
// to here do not fill the room (invisible marks, say) is cut here.
inline constexpr std::size_t ONE_LINE_SCAN_BYTES = 4096;
// How much of its text a text held to a few lines wraps, per line shown.
inline constexpr std::size_t LINE_SCAN_BYTES = 8192;

// The node's text on one line of at most `room` pixels: whole when it fits
// and has no newline, else the longest start of it (whole units: never a
// piece of a character or of an emoji sequence) that leaves room for the
// mark, without the blanks it ends with.
std::shared_ptr<const WrappedText> one_line_cut(const Node& node, float room, TextMeasurer& measurer);

// The node's text wrapped within `wrap_width`, at most `node.max_lines`
// lines; when more follows, the last line shown is cut to leave room for
// the mark.
std::shared_ptr<const WrappedText> first_lines(const Node& node, float wrap_width, TextMeasurer& measurer);

}  // namespace kestrune::ui::kit
