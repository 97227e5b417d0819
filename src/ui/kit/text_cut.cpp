// Index:
//   units        walking a text unit by unit, as far as a room reaches
//   entry points one line, a few lines
#include "ui/kit/text_cut.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "strings/text_clusters.hpp"
#include "ui/kit/layout.hpp"

namespace kestrune::ui::kit {

namespace {

using Line = WrappedText::Line;

// ---------------------------------------------------------------------------
// units

// A place at or before `at` where no unit goes on across: just before an
// ASCII byte (nothing extends or joins one onto what precedes it) when one
// is near, else at least a character's start.
std::size_t unit_boundary_before(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return text.size();
    for (std::size_t p = at, looked = 0; p > 0 && looked < 64; --p, ++looked)
        if (static_cast<unsigned char>(text[p]) < 0x80)
            return p;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

struct Cut {
    std::size_t end = 0;
    float width = 0;
    bool marked = false;
};

// The units of text[start, end) that fit `room`, stopping at a newline. When
// they do not all fit, or `more` says something follows `end`, as many as
// leave room for the mark. Units are measured one by one (each distinct unit
// once) and their widths added up; as a unit's ink may reach past its
// advance, a sum is an upper bound, and where it says a unit overflows, the
// line up to it is measured whole before it is believed.
Cut cut_units(const Node& node,
              std::string_view text,
              std::size_t start,
              std::size_t end,
              bool more,
              float room,
              TextMeasurer& measurer) {
    auto exact = [&](std::size_t to) {
        return to > start ? measurer.text_width(node, text.substr(start, to - start)) : 0.0f;
    };
    std::size_t limit = end;
    if (end - start > ONE_LINE_SCAN_BYTES) {
        limit = unit_boundary_before(text, start + ONE_LINE_SCAN_BYTES);
        if (limit <= start)
            limit = std::min(end, start + ONE_LINE_SCAN_BYTES);
        more = true;
    }
    const std::string_view scanned = text.substr(0, limit);
    // A short line that fits whole: one measure.
    if (!more && limit - start <= 256 && scanned.find('\n', start) == std::string_view::npos) {
        const float w = exact(limit);
        if (w <= room)
            return {limit, w, false};
    }

    std::unordered_map<std::string_view, float> widths;
    std::vector<std::size_t> ends;
    std::vector<float> sums;
    float sum = 0;
    bool overflow = false;
    std::size_t pos = start;
    while (pos < limit) {
        if (scanned[pos] == '\n') {
            more = true;
            break;
        }
        const std::size_t length = std::max<std::size_t>(1, next_text_cluster(scanned, pos).length);
        const std::string_view unit = scanned.substr(pos, length);
        auto [known, fresh] = widths.try_emplace(unit, 0.0f);
        if (fresh)
            known->second = measurer.text_width(node, unit);
        if (sum + known->second > room) {
            const float whole = exact(pos + length);
            if (whole > room) {
                overflow = true;
                break;
            }
            sum = whole;
        } else {
            sum += known->second;
        }
        pos += length;
        ends.push_back(pos);
        sums.push_back(sum);
    }
    if (!overflow && !more)
        return {pos, exact(pos), false};

    // "Summer…", not "Summer …": the mark follows the last unit kept.
    const float mark = measurer.text_width(node, ELLIPSIS);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < sums.size(); ++i)
        if (sums[i] + mark <= room)
            kept = i + 1;
    // The sums may hold back a unit that fits: try the next ones measured whole.
    for (int tries = 0; tries < 3 && kept < ends.size() && exact(ends[kept]) + mark <= room; ++tries)
        ++kept;
    std::size_t cut = kept ? ends[kept - 1] : start;
    while (cut > start && text[cut - 1] == ' ')
        --cut;
    return {cut, exact(cut), true};
}

}  // namespace

// ---------------------------------------------------------------------------
// entry points

std::shared_ptr<const WrappedText> one_line_cut(const Node& node, float room, TextMeasurer& measurer) {
    const std::string_view text = node.text;
    auto out = std::make_shared<WrappedText>();
    const Cut cut = cut_units(node, text, 0, text.size(), false, room, measurer);
    out->lines.push_back(Line{0, static_cast<std::uint32_t>(cut.end), cut.width});
    out->widest = cut.width + (cut.marked ? measurer.text_width(node, ELLIPSIS) : 0.0f);
    out->ellipsis = cut.marked;
    return out;
}

std::shared_ptr<const WrappedText> first_lines(const Node& node, float wrap_width, TextMeasurer& measurer) {
    const std::string_view text = node.text;
    const std::size_t max_lines = static_cast<std::size_t>(std::max(1, node.max_lines));
    const std::size_t budget = max_lines * LINE_SCAN_BYTES;
    std::shared_ptr<const WrappedText> wrapped;
    std::size_t wrapped_end = text.size();
    if (text.size() <= budget) {
        wrapped = wrapped_text(node, wrap_width, UNBOUNDED, measurer);
    } else {
        // Only the start is wrapped: its lines lie at the same places in the
        // whole text, and what lies past them is never looked at.
        wrapped_end = unit_boundary_before(text, budget);
        Node start(Kind::Text);
        start.text = std::string(text.substr(0, wrapped_end));
        start.size = node.size;
        start.weight = node.weight;
        start.family = node.family;
        start.line_height = node.line_height;
        wrapped = wrapped_text(start, wrap_width, UNBOUNDED, measurer);
    }
    if (wrapped->lines.size() <= max_lines && wrapped_end == text.size())
        return wrapped;

    auto out = std::make_shared<WrappedText>();
    out->lines.assign(wrapped->lines.begin(),
                      wrapped->lines.begin() + static_cast<std::ptrdiff_t>(std::min(max_lines, wrapped->lines.size())));
    Line& last = out->lines.back();
    const Cut cut = cut_units(node, text, last.start, last.start + last.length, true, wrap_width, measurer);
    last.length = static_cast<std::uint32_t>(cut.end - last.start);
    last.width = cut.width;
    for (const Line& l : out->lines)
        out->widest = std::max(out->widest, l.width);
    out->widest = std::max(out->widest, last.width + measurer.text_width(node, ELLIPSIS));
    out->ellipsis = true;
    return out;
}

}  // namespace kestrune::ui::kit
