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

// Extended_Pictographic: what a joiner joins into an emoji sequence (a
// family, a rainbow flag, a heart between two people). Ranges, inclusive.
constexpr std::pair<char32_t, char32_t> PICTOGRAPHIC[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x231A, 0x231B},   {0x2328, 0x2328},
    {0x2388, 0x2388},   {0x23CF, 0x23CF},   {0x23E9, 0x23F3},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},
    {0x25AA, 0x25AB},   {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FE},   {0x2600, 0x2605},
    {0x2607, 0x2612},   {0x2614, 0x2685},   {0x2690, 0x2705},   {0x2708, 0x2712},   {0x2714, 0x2714},
    {0x2716, 0x2716},   {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2728, 0x2728},   {0x2733, 0x2734},
    {0x2744, 0x2744},   {0x2747, 0x2747},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2763, 0x2767},   {0x2795, 0x2797},   {0x27A1, 0x27A1},   {0x27B0, 0x27B0},
    {0x27BF, 0x27BF},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
    {0x1F000, 0x1F0FF}, {0x1F10D, 0x1F10F}, {0x1F12F, 0x1F12F}, {0x1F16C, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1AD, 0x1F1E5}, {0x1F201, 0x1F20F}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F23A}, {0x1F23C, 0x1F23F}, {0x1F249, 0x1F3FA}, {0x1F400, 0x1F53D},
    {0x1F546, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F774, 0x1F77F}, {0x1F7D5, 0x1F7FF}, {0x1F80C, 0x1F80F},
    {0x1F848, 0x1F84F}, {0x1F85A, 0x1F85F}, {0x1F888, 0x1F88F}, {0x1F8AE, 0x1F8FF}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1FAFF}, {0x1FC00, 0x1FFFD},
};

template <std::size_t N>
bool in_ranges(const std::pair<char32_t, char32_t> (&ranges)[N], char32_t c) {
    auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                               [](char32_t v, const auto& range) { return v < range.first; });
    return it != std::begin(ranges) && c <= std::prev(it)->second;
}

// Characters of the basic plane drawn in colour without a variation selector.
bool has_emoji_presentation(char32_t c) {
    return in_ranges(BMP_EMOJI, c);
}

bool is_pictographic(char32_t c) {
    return in_ranges(PICTOGRAPHIC, c);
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
    const bool joins = is_pictographic(base);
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
        // A joiner stays with what it follows, and takes the character after
        // it into the unit only between two emoji: a joiner left dangling
        // (a family cut short) never swallows the space or letter after it.
        p = q;
        ++count;
        std::size_t r = p;
        char32_t joined = 0;
        if (joins && r < text.size() && decode_utf8(text, r, joined) && is_pictographic(joined)) {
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
