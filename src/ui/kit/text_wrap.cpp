// Index:
//   wrapping     greedy word wrap in one pass over the text
//   cutting      the one line of an ellipsis text
//   keeping      the lines of recent texts, by text, font and widths, and
//                those on screen whatever their size
//   entry points
#include "ui/kit/text_wrap.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>

#include "strings/text_clusters.hpp"
#include "ui/kit/layout.hpp"
#include "ui/runtime/cluster_glyphs.hpp"

namespace kestrune::ui::kit {

namespace {

using Line = WrappedText::Line;
constexpr std::size_t NONE = std::string_view::npos;

// ---------------------------------------------------------------------------
// wrapping

// A word wider than a line, cut into lines unit by unit as the greedy wrap
// walks it: what its units add up to is worked out once, and what is left
// of it after each line follows from the units that line took, so that the
// rest of a word of a million characters is never measured again for every
// line cut from it, and nothing is held per unit.
struct LongWord {
    std::size_t word_end = NONE;  // where the word ends: a blank or the paragraph's end
    std::size_t next = NONE;      // where the next line cut from it starts
    double rest = 0;              // what its units from `next` on add up to
};

// Widths add up (no kerning): each word is measured once, and a word too
// wide for a line once per distinct unit. The lines are those of the plain
// greedy algorithm: take words while they fit; a word that does not fit on a
// line of its own is cut at the last unit boundary that fits (at least one
// unit a line, so the text always advances); blanks at a break are dropped.
class Wrapper {
  public:
    Wrapper(const Node& node, float max_width, TextMeasurer& measurer)
        : node_(node), max_width_(max_width), measurer_(measurer) {
        std::fill(std::begin(ascii_widths_), std::end(ascii_widths_), -1.0f);
    }

    // Adds the lines of `para` (no newline in it), which starts at `base`
    // in the text, with the widths of those whose width is known, until
    // `out` holds `limit` lines; false when it stopped there.
    bool paragraph(std::string_view para, std::size_t base, std::size_t limit, std::vector<Line>& out);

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
    // The unit at `at` (not a blank): its length and width.
    std::pair<std::size_t, float> unit(std::string_view para, std::size_t at);

    const Node& node_;
    const float max_width_;
    TextMeasurer& measurer_;
    // The last word measured: a word that did not fit at a line's end starts the next one.
    std::size_t last_start_ = NONE, last_end_ = NONE;
    float last_width_ = 0;
    LongWord long_;
    std::size_t searched_from_ = NONE, blank_ = NONE;
    // A unit measures the same wherever it stands: a word of a million
    // letters is a few dozen distinct units, each measured once.
    float ascii_widths_[128];
    std::unordered_map<std::string_view, float> unit_widths_;  // views of the text
};

// Distinct units kept by one wrap: a word of random characters from a large
// script measures each again past it, rather than growing the table.
constexpr std::size_t KEPT_UNIT_WIDTHS = 1 << 16;

std::pair<std::size_t, float> Wrapper::unit(std::string_view para, std::size_t at) {
    const auto b = static_cast<unsigned char>(para[at]);
    if (b < 0x80 && (at + 1 == para.size() || static_cast<unsigned char>(para[at + 1]) < 0x80)) {
        if (ascii_widths_[b] < 0)
            ascii_widths_[b] = width(para.substr(at, 1));
        return {1, ascii_widths_[b]};
    }
    const std::size_t length = std::max<std::size_t>(1, next_text_cluster(para, at).length);
    const std::string_view u = para.substr(at, length);
    if (auto known = unit_widths_.find(u); known != unit_widths_.end())
        return {length, known->second};
    if (unit_widths_.size() >= KEPT_UNIT_WIDTHS)
        unit_widths_.clear();
    const float w = width(u);
    unit_widths_.emplace(u, w);
    return {length, w};
}

float Wrapper::word_width(std::string_view para, std::size_t start, std::size_t end) {
    // What is left of a long word after the lines cut from it: when its
    // units add up to far more than a line, it cannot fit whatever ink its
    // ends have, and need not be measured.
    if (end == long_.word_end && start == long_.next && long_.rest > 2.0 * max_width_ + 64.0)
        return std::numeric_limits<float>::infinity();
    if (start != last_start_ || end != last_end_) {
        last_start_ = start;
        last_end_ = end;
        last_width_ = width(para.substr(start, end - start));
    }
    return last_width_;
}

std::size_t Wrapper::cut_word(std::string_view para, std::size_t pos) {
    if (pos != long_.next || long_.word_end != blank_from(para, pos)) {
        long_ = LongWord{blank_from(para, pos), pos, 0.0};
        for (std::size_t at = pos; at < long_.word_end;) {
            const auto [length, w] = unit(para, at);
            long_.rest += w;
            at += length;
        }
    }
    // Whole units: an emoji sequence or a flag is never split.
    std::size_t cut = pos;
    float cut_w = 0;
    while (cut < long_.word_end) {
        const auto [length, w] = unit(para, cut);
        if (cut_w + w > max_width_ && cut > pos)
            break;
        cut_w += w;
        cut += length;
    }
    long_.next = cut;
    long_.rest -= cut_w;
    return cut;
}

bool Wrapper::paragraph(std::string_view para, std::size_t base, std::size_t limit, std::vector<Line>& out) {
    auto add = [&](std::size_t start, std::size_t length, float w) {
        out.push_back(Line{static_cast<std::uint32_t>(base + start), static_cast<std::uint32_t>(length), w});
    };
    constexpr float UNKNOWN = std::numeric_limits<float>::quiet_NaN();
    // What was measured of the last paragraph lies at other places.
    long_ = LongWord{};
    last_start_ = last_end_ = NONE;
    searched_from_ = blank_ = NONE;
    if (out.size() >= limit)
        return false;
    if (!std::isfinite(max_width_)) {
        add(0, para.size(), UNKNOWN);
        return true;
    }
    const float whole = width(para);
    if (whole <= max_width_) {
        add(0, para.size(), whole);
        return true;
    }
    const float space_w = width(" ");
    std::size_t pos = 0;
    while (pos < para.size()) {
        if (out.size() >= limit)
            return false;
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
    return true;
}

// The lines of `all` (the node's text, or what is drawn of it), at most
// MAX_TEXT_LINES; `more` tells whether some were left out.
std::vector<Line> wrap_lines(const Node& node,
                             std::string_view all,
                             float max_width,
                             TextMeasurer& measurer,
                             bool* more = nullptr) {
    std::vector<Line> lines;
    Wrapper wrapper(node, max_width, measurer);
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = all.find('\n', start);
        std::string_view para = all.substr(start, nl == NONE ? NONE : nl - start);
        if (!para.empty() && para.back() == '\r')
            para.remove_suffix(1);
        if (!wrapper.paragraph(para, start, MAX_TEXT_LINES, lines)) {
            if (more)
                *more = true;
            break;
        }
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
void cut_to_fit(const Node& node,
                std::string_view text,
                float cut_width,
                TextMeasurer& measurer,
                WrappedText& wrapped) {
    Line& first = wrapped.lines.front();
    const std::string_view line = text.substr(first.start, first.length);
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
    // A base with a megabyte of marks is laid out, and drawn, as the base
    // and its first marks: once here, rather than cut again at every frame.
    std::string capped;
    std::string_view text = cap_cluster_marks(node.text, capped);
    if (text.data() == capped.data()) {
        wrapped->shown = std::move(capped);
        text = *wrapped->shown;
    }
    wrapped->lines = wrap_lines(node, text, wrap_width, measurer, &wrapped->more);
    for (Line& l : wrapped->lines) {
        if (std::isnan(l.width))
            l.width = measurer.text_width(node, text.substr(l.start, l.length));
        wrapped->widest = std::max(wrapped->widest, l.width);
    }
    if (node.ellipsis && wrapped->lines.size() == 1 && std::isfinite(cut_width) && wrapped->widest > cut_width)
        cut_to_fit(node, text, cut_width, measurer, *wrapped);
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

// A text's identity, 128 bits keyed by a secret drawn at start: a copy of
// each text would double what a screen of long messages holds, and a peer
// that cannot know the key cannot make two texts of one size look alike
// (were it to, the lines would still lie within the text: breaks in the
// wrong places, nothing worse).
struct Digest {
    std::uint64_t a = 0, b = 0;
    bool operator==(const Digest&) const = default;
};

std::uint64_t mix64(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

std::uint64_t rotl(std::uint64_t v, int r) {
    return (v << r) | (v >> (64 - r));
}

const Digest& digest_key() {
    static const Digest key = [] {
        std::random_device random;
        auto draw = [&] { return static_cast<std::uint64_t>(random()) << 32 | random(); };
        return Digest{draw(), draw()};
    }();
    return key;
}

// Two lanes over the same words, mixed apart: a few milliseconds for 16 MiB,
// which a text on screen pays once a frame to find its lines.
Digest digest(std::string_view text) {
    const Digest& key = digest_key();
    std::uint64_t a = key.a ^ text.size(), b = key.b;
    const char* p = text.data();
    const char* end = p + text.size();
    auto step = [&](std::uint64_t w) {
        a = rotl(a ^ (w * 0x87c37b91114253d5ULL), 31) * 0x4cf5ad432745937fULL;
        b = (b + w) * 0x9e3779b97f4a7c15ULL;
        b ^= b >> 29;
    };
    for (; end - p >= 8; p += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, 8);
        step(w);
    }
    std::uint64_t tail = 0;
    if (p != end)
        std::memcpy(&tail, p, static_cast<std::size_t>(end - p));
    step(tail ^ (static_cast<std::uint64_t>(end - p) << 56));
    return Digest{mix64(a ^ rotl(b, 17)), mix64(b + key.a)};
}

// Everything the lines depend on.
struct Key {
    std::uint64_t widths_name = 0;
    Digest text;
    std::size_t text_size = 0;
    std::uint32_t size = 0;
    FontWeight weight = FontWeight::Regular;
    FontFamily family = FontFamily::Sans;
    bool ellipsis = false;
    std::uint32_t wrap_width = 0;
    std::uint32_t cut_width = 0;

    bool operator==(const Key& o) const = default;
    std::uint64_t hash() const {
        std::uint64_t h = text.a;
        for (std::uint64_t v : {widths_name, static_cast<std::uint64_t>(text_size), static_cast<std::uint64_t>(size),
                                static_cast<std::uint64_t>(weight) << 8 | static_cast<std::uint64_t>(family) << 1 |
                                    static_cast<std::uint64_t>(ellipsis),
                                static_cast<std::uint64_t>(wrap_width) << 32 | cut_width})
            h = (h ^ v) * 0x100000001b3ULL + (h >> 29);
        return h;
    }
};

// Layout passes so far: a text laid out in one of the last KEPT_PASSES is on screen.
std::atomic<std::uint64_t> passes{0};

class KeptTexts {
  public:
    std::shared_ptr<const WrappedText> find(const Key& key) {
        std::lock_guard lock(mutex_);
        auto it = by_hash_.find(key.hash());
        if (it == by_hash_.end() || !(it->second->key == key))
            return nullptr;
        it->second->pass = passes.load();
        recent_.splice(recent_.begin(), recent_, it->second);
        return it->second->wrapped;
    }

    void keep(const Key& key, std::shared_ptr<const WrappedText> wrapped) {
        const std::size_t bytes = sizeof(Entry) + wrapped->lines.capacity() * sizeof(Line) +
                                  (wrapped->shown ? wrapped->shown->capacity() : 0) + 64;
        std::lock_guard lock(mutex_);
        const std::uint64_t h = key.hash();
        if (auto it = by_hash_.find(h); it != by_hash_.end())
            forget(it->second);
        const std::uint64_t now = passes.load();
        recent_.push_front(Entry{key, std::move(wrapped), bytes, h, now});
        by_hash_[h] = recent_.begin();
        bytes_ += bytes;
        while (recent_.size() > KEPT_TEXTS)
            forget(std::prev(recent_.end()));
        // The least recently laid out are at the back: once one there is on
        // screen, all are, and their lines stay however many bytes they hold.
        while (bytes_ > KEPT_TEXT_BYTES && recent_.back().pass + KEPT_PASSES <= now)
            forget(std::prev(recent_.end()));
    }

  private:
    struct Entry {
        Key key;
        std::shared_ptr<const WrappedText> wrapped;
        std::size_t bytes = 0;
        std::uint64_t hash = 0;
        std::uint64_t pass = 0;  // the last pass that laid it out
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
            digest(text),
            text.size(),
            bits(node.size),
            node.weight,
            node.family,
            cuts,
            bits(std::isfinite(wrap_width) ? wrap_width : std::numeric_limits<float>::infinity()),
            bits(cuts ? cut_width : 0.0f)};
    if (auto kept = kept_texts().find(key))
        return kept;
    auto wrapped = make_wrapped(node, wrap_width, cut_width, measurer);
    kept_texts().keep(key, wrapped);
    return wrapped;
}

void next_text_pass() {
    passes.fetch_add(1);
}

std::vector<std::string_view> wrap_text(const Node& node, float max_width, TextMeasurer& measurer) {
    std::vector<std::string_view> out;
    const std::string_view text = node.text;
    for (const Line& l : wrap_lines(node, text, max_width, measurer))
        out.push_back(text.substr(l.start, l.length));
    return out;
}

}  // namespace kestrune::ui::kit
