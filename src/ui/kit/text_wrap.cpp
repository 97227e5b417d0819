// Index:
//   wrapping     greedy word wrap in one pass over the text
//   cutting      the one line of an ellipsis text
//   keeping      the lines of recent texts, by text, font and widths
//   entry points
#include "ui/kit/text_wrap.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "strings/text_clusters.hpp"
#include "ui/kit/layout.hpp"

namespace kestrune::ui::kit {

namespace {

using Line = WrappedText::Line;
constexpr std::size_t NONE = std::string_view::npos;

// ---------------------------------------------------------------------------
// wrapping

// A word wider than a line, in the units it may be cut between: each unit
// measured once, and what the units from each one on add up to, so that the
// rest of a word of a million characters is never measured again for every
// line cut from it.
struct LongWord {
    std::size_t word_end = NONE;      // where the word ends: a blank or the paragraph's end
    std::vector<std::size_t> starts;  // each unit's start, then where the last one ends
    std::vector<float> widths;
    std::vector<double> rest;  // rest[k]: widths[k] and all after it

    // The unit that starts at `pos`, if one does.
    std::optional<std::size_t> unit_at(std::size_t pos) const {
        if (starts.size() < 2)
            return std::nullopt;
        auto it = std::lower_bound(starts.begin(), starts.end() - 1, pos);
        if (it == starts.end() - 1 || *it != pos)
            return std::nullopt;
        return static_cast<std::size_t>(it - starts.begin());
    }
};

// Widths add up (no kerning): each word is measured once, and a word too
// wide for a line once per unit. The lines are those of the plain greedy
// algorithm: take words while they fit; a word that does not fit on a line
// of its own is cut at the last unit boundary that fits (at least one unit a
// line, so the text always advances); blanks at a break are dropped.
class Wrapper {
  public:
    Wrapper(const Node& node, float max_width, TextMeasurer& measurer)
        : node_(node), max_width_(max_width), measurer_(measurer) {}

    // Adds the lines of `para` (no newline in it), which starts at `base`
    // in the node's text, with the widths of those whose width is known.
    void paragraph(std::string_view para, std::size_t base, std::vector<Line>& out);

  private:
    float width(std::string_view s) { return measurer_.text_width(node_, s); }
    // The first blank at or after `from`, or the paragraph's end. Every line
    // cut from a long word asks from a little further on: the answer found
    // once holds for all of them, where a search each time would cross the
    // rest of the word once a line.
    std::size_t blank_from(std::string_view para, std::size_t from) {
        if (searched_from_ == NONE || from < searched_from_ || from > blank_) {
            searched_from_ = from;
            blank_ = std::min(para.size(), para.find(' ', from));
        }
        return blank_;
    }
    float word_width(std::string_view para, std::size_t start, std::size_t end);
    std::size_t cut_word(std::string_view para, std::size_t pos);
    void measure_units(std::string_view para, std::size_t pos);

    const Node& node_;
    const float max_width_;
    TextMeasurer& measurer_;
    // The last word measured: a word that did not fit at a line's end starts the next one.
    std::size_t last_start_ = NONE, last_end_ = NONE;
    float last_width_ = 0;
    LongWord long_;
    std::size_t searched_from_ = NONE, blank_ = NONE;
    std::unordered_map<std::string_view, float> unit_widths_;  // views of the node's text
};

float Wrapper::word_width(std::string_view para, std::size_t start, std::size_t end) {
    if (end == long_.word_end) {
        // What is left of a long word after the lines cut from it: when its
        // units add up to far more than a line, it cannot fit whatever ink
        // its ends have, and need not be measured.
        if (auto k = long_.unit_at(start); k && long_.rest[*k] > 2.0 * max_width_ + 64.0)
            return std::numeric_limits<float>::infinity();
    }
    if (start != last_start_ || end != last_end_) {
        last_start_ = start;
        last_end_ = end;
        last_width_ = width(para.substr(start, end - start));
    }
    return last_width_;
}

void Wrapper::measure_units(std::string_view para, std::size_t pos) {
    long_ = LongWord{};
    long_.word_end = blank_from(para, pos);
    // As the cut walks them: from `pos`, unit by unit, until a unit starts on a blank.
    std::size_t at = pos;
    while (at < para.size() && para[at] != ' ') {
        const std::size_t length = std::max<std::size_t>(1, next_text_cluster(para, at).length);
        long_.starts.push_back(at);
        // A unit measures the same wherever it stands: a word of a million
        // letters is a few dozen distinct units, each measured once.
        const std::string_view unit = para.substr(at, length);
        auto [known, fresh] = unit_widths_.try_emplace(unit, 0.0f);
        if (fresh)
            known->second = width(unit);
        long_.widths.push_back(known->second);
        at += length;
    }
    long_.starts.push_back(at);
    long_.rest.assign(long_.widths.size() + 1, 0.0);
    for (std::size_t k = long_.widths.size(); k-- > 0;)
        long_.rest[k] = long_.rest[k + 1] + long_.widths[k];
}

std::size_t Wrapper::cut_word(std::string_view para, std::size_t pos) {
    std::optional<std::size_t> k = long_.unit_at(pos);
    if (!k || long_.word_end != blank_from(para, pos)) {
        measure_units(para, pos);
        k = 0;
    }
    // Whole units: an emoji sequence or a flag is never split.
    std::size_t cut = pos;
    float cut_w = 0;
    for (std::size_t i = *k; i < long_.widths.size(); ++i) {
        const float cw = long_.widths[i];
        if (cut_w + cw > max_width_ && cut > pos)
            break;
        cut_w += cw;
        cut = long_.starts[i + 1];
    }
    return cut;
}

void Wrapper::paragraph(std::string_view para, std::size_t base, std::vector<Line>& out) {
    auto add = [&](std::size_t start, std::size_t length, float w) {
        out.push_back(Line{static_cast<std::uint32_t>(base + start), static_cast<std::uint32_t>(length), w});
    };
    constexpr float UNKNOWN = std::numeric_limits<float>::quiet_NaN();
    // What was measured of the last paragraph lies at other places.
    long_ = LongWord{};
    last_start_ = last_end_ = NONE;
    searched_from_ = blank_ = NONE;
    if (!std::isfinite(max_width_)) {
        add(0, para.size(), UNKNOWN);
        return;
    }
    const float whole = width(para);
    if (whole <= max_width_) {
        add(0, para.size(), whole);
        return;
    }
    const float space_w = width(" ");
    std::size_t pos = 0;
    while (pos < para.size()) {
        float line_w = 0;
        std::size_t end = pos;
        std::size_t fit = pos;
        while (end <= para.size()) {
            const std::size_t next = blank_from(para, end);
            const float add_w = word_width(para, end, next) + (end == pos ? 0 : space_w);
            if (line_w + add_w > max_width_)
                break;
            line_w += add_w;
            fit = next;
            end = next + 1;
        }
        if (fit == pos)
            fit = cut_word(para, pos);
        add(pos, fit - pos, UNKNOWN);
        pos = fit;
        while (pos < para.size() && para[pos] == ' ')
            ++pos;
    }
}

std::vector<Line> wrap_lines(const Node& node, float max_width, TextMeasurer& measurer) {
    std::vector<Line> lines;
    Wrapper wrapper(node, max_width, measurer);
    std::string_view all = node.text;
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = all.find('\n', start);
        std::string_view para = all.substr(start, nl == NONE ? NONE : nl - start);
        if (!para.empty() && para.back() == '\r')
            para.remove_suffix(1);
        wrapper.paragraph(para, start, lines);
        if (nl == NONE)
            break;
        start = nl + 1;
    }
    return lines;
}

// ---------------------------------------------------------------------------
// cutting

// The longest start of the line, whole characters, that leaves room for the
// mark within `cut_width`; "Summer…", not "Summer …".
void cut_to_fit(const Node& node, float cut_width, TextMeasurer& measurer, WrappedText& wrapped) {
    Line& first = wrapped.lines.front();
    const std::string_view line = std::string_view(node.text).substr(first.start, first.length);
    const float mark = measurer.text_width(node, ELLIPSIS);
    std::size_t cut = 0;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t next = i + 1;
        while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80)
            ++next;
        if (measurer.text_width(node, line.substr(0, next)) + mark > cut_width)
            break;
        cut = i = next;
    }
    while (cut > 0 && line[cut - 1] == ' ')
        --cut;
    first.length = static_cast<std::uint32_t>(cut);
    first.width = cut > 0 ? measurer.text_width(node, line.substr(0, cut)) : 0.0f;
    wrapped.widest = first.width + mark;
    wrapped.ellipsis = true;
}

std::shared_ptr<const WrappedText> make_wrapped(const Node& node,
                                                float wrap_width,
                                                float cut_width,
                                                TextMeasurer& measurer) {
    auto wrapped = std::make_shared<WrappedText>();
    wrapped->lines = wrap_lines(node, wrap_width, measurer);
    const std::string_view text = node.text;
    for (Line& l : wrapped->lines) {
        if (std::isnan(l.width))
            l.width = measurer.text_width(node, text.substr(l.start, l.length));
        wrapped->widest = std::max(wrapped->widest, l.width);
    }
    if (node.ellipsis && wrapped->lines.size() == 1 && std::isfinite(cut_width) && wrapped->widest > cut_width)
        cut_to_fit(node, cut_width, measurer, *wrapped);
    wrapped->lines.shrink_to_fit();
    return wrapped;
}

// ---------------------------------------------------------------------------
// keeping

std::uint32_t bits(float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Everything the lines depend on besides the text itself.
struct Key {
    std::uint64_t widths_name = 0;
    std::uint64_t text_hash = 0;
    std::size_t text_size = 0;
    std::uint32_t size = 0;
    FontWeight weight = FontWeight::Regular;
    FontFamily family = FontFamily::Sans;
    bool ellipsis = false;
    std::uint32_t wrap_width = 0;
    std::uint32_t cut_width = 0;

    bool operator==(const Key& o) const {
        return widths_name == o.widths_name && text_hash == o.text_hash && text_size == o.text_size && size == o.size &&
               weight == o.weight && family == o.family && ellipsis == o.ellipsis && wrap_width == o.wrap_width &&
               cut_width == o.cut_width;
    }
    std::uint64_t hash() const {
        std::uint64_t h = text_hash;
        for (std::uint64_t v : {widths_name, static_cast<std::uint64_t>(text_size), static_cast<std::uint64_t>(size),
                                static_cast<std::uint64_t>(weight) << 8 | static_cast<std::uint64_t>(family) << 1 |
                                    static_cast<std::uint64_t>(ellipsis),
                                static_cast<std::uint64_t>(wrap_width) << 32 | cut_width})
            h = (h ^ v) * 0x100000001b3ULL + (h >> 29);
        return h;
    }
};

class KeptTexts {
  public:
    std::shared_ptr<const WrappedText> find(const Key& key, std::string_view text) {
        std::lock_guard lock(mutex_);
        auto it = by_hash_.find(key.hash());
        if (it == by_hash_.end() || !(it->second->key == key) || it->second->text != text)
            return nullptr;
        recent_.splice(recent_.begin(), recent_, it->second);
        return it->second->wrapped;
    }

    void keep(const Key& key, std::string_view text, std::shared_ptr<const WrappedText> wrapped) {
        const std::size_t bytes = sizeof(Entry) + text.size() + wrapped->lines.capacity() * sizeof(Line) + 64;
        if (bytes > KEPT_TEXT_BYTES / 2)
            return;  // would push out everything else
        std::lock_guard lock(mutex_);
        const std::uint64_t h = key.hash();
        if (auto it = by_hash_.find(h); it != by_hash_.end())
            forget(it->second);
        recent_.push_front(Entry{key, std::string(text), std::move(wrapped), bytes, h});
        by_hash_[h] = recent_.begin();
        bytes_ += bytes;
        while (recent_.size() > KEPT_TEXTS || bytes_ > KEPT_TEXT_BYTES)
            forget(std::prev(recent_.end()));
    }

  private:
    struct Entry {
        Key key;
        std::string text;
        std::shared_ptr<const WrappedText> wrapped;
        std::size_t bytes = 0;
        std::uint64_t hash = 0;
    };

    void forget(std::list<Entry>::iterator it) {
        bytes_ -= it->bytes;
        by_hash_.erase(it->hash);
        recent_.erase(it);
    }

    std::mutex mutex_;
    std::list<Entry> recent_;  // the most recently laid out first
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> by_hash_;
    std::size_t bytes_ = 0;
};

KeptTexts& kept_texts() {
    static KeptTexts kept;
    return kept;
}

}  // namespace

// ---------------------------------------------------------------------------
// entry points

std::shared_ptr<const WrappedText> wrapped_text(const Node& node,
                                                float wrap_width,
                                                float cut_width,
                                                TextMeasurer& measurer) {
    const std::optional<std::uint64_t> name = measurer.widths_name(node);
    if (!name)
        return make_wrapped(node, wrap_width, cut_width, measurer);
    const std::string_view text = node.text;
    const bool cuts = node.ellipsis && std::isfinite(cut_width);
    Key key{*name,
            std::hash<std::string_view>{}(text),
            text.size(),
            bits(node.size),
            node.weight,
            node.family,
            cuts,
            bits(std::isfinite(wrap_width) ? wrap_width : std::numeric_limits<float>::infinity()),
            bits(cuts ? cut_width : 0.0f)};
    if (auto kept = kept_texts().find(key, text))
        return kept;
    auto wrapped = make_wrapped(node, wrap_width, cut_width, measurer);
    kept_texts().keep(key, text, wrapped);
    return wrapped;
}

std::vector<std::string_view> wrap_text(const Node& node, float max_width, TextMeasurer& measurer) {
    std::vector<std::string_view> out;
    const std::string_view text = node.text;
    for (const Line& l : wrap_lines(node, max_width, measurer))
        out.push_back(text.substr(l.start, l.length));
    return out;
}

}  // namespace kestrune::ui::kit
