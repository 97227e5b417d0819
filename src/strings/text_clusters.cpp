#include "strings/text_clusters.hpp"

#include <algorithm>
#include <iterator>

#include "strings/utf8.hpp"

namespace kestrune {

namespace {

bool is_regional_indicator(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

constexpr char32_t ZWJ = 0x200D;

// Emoji_Presentation characters of the basic plane (ranges, inclusive).
// Beyond U+FFFF every character takes a stand-in anyway.
constexpr std::pair<char32_t, char32_t> BMP_EMOJI[] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615},
    {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE},
    {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C},
    {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
};

// Characters of the basic plane drawn in colour without a variation selector.
bool has_emoji_presentation(char32_t c) {
    auto it = std::upper_bound(std::begin(BMP_EMOJI), std::end(BMP_EMOJI), c,
                               [](char32_t v, const auto& range) { return v < range.first; });
    return it != std::begin(BMP_EMOJI) && c <= std::prev(it)->second;
}

// Characters that extend the one before them.
bool is_emoji_extender(char32_t c) {
    return (c >= 0xFE00 && c <= 0xFE0F)        // variation selectors
           || (c >= 0x1F3FB && c <= 0x1F3FF)   // skin tones
           || c == 0x20E3                      // keycap
           || (c >= 0xE0020 && c <= 0xE007F)   // tags (subdivision flags)
           || (c >= 0xE0100 && c <= 0xE01EF);  // variation selectors supplement
}

}  // namespace

TextCluster next_text_cluster(std::string_view text, std::size_t pos) {
    if (pos >= text.size())
        return {0, true};
    const auto first = static_cast<unsigned char>(text[pos]);
    std::size_t p = pos;
    char32_t base = 0;
    if (!decode_utf8(text, p, base))
        return {1, false};
    // Plain ASCII followed by more plain ASCII: the common case, decided at once.
    if (first < 0x80 && (p >= text.size() || static_cast<unsigned char>(text[p]) < 0x80))
        return {1, true};
    std::size_t count = 1;
    // A flag is two regional indicators; a third starts the next flag.
    if (is_regional_indicator(base)) {
        std::size_t q = p;
        char32_t next = 0;
        if (decode_utf8(text, q, next) && is_regional_indicator(next)) {
            p = q;
            ++count;
        }
    }
    while (p < text.size()) {
        std::size_t q = p;
        char32_t next = 0;
        if (!decode_utf8(text, q, next))
            break;
        if (is_emoji_extender(next)) {
            p = q;
            ++count;
            continue;
        }
        if (next != ZWJ)
            break;
        // A joiner takes the character after it into the unit.
        p = q;
        ++count;
        std::size_t r = p;
        char32_t joined = 0;
        if (r < text.size() && decode_utf8(text, r, joined)) {
            p = r;
            ++count;
        }
    }
    const bool lone_invisible = count == 1 && (is_emoji_extender(base) || base == ZWJ);
    const bool plain = count == 1 && base <= 0xFFFF && !(base >= STAND_IN_FIRST && base <= STAND_IN_LAST) &&
                       !has_emoji_presentation(base) && !lone_invisible;
    return {p - pos, plain};
}

bool is_plain_text(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        TextCluster c = next_text_cluster(text, pos);
        if (!c.plain)
            return false;
        pos += c.length;
    }
    return true;
}

}  // namespace kestrune
