// The simple (one-to-one) mappings come from glibc's C.UTF-8 tables, which
// carry Unicode's case data whatever locale the user runs; the few mappings
// that change the length of the text are listed here.
#include "strings/unicode_case.hpp"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <vector>

#include <locale.h>

#include "strings/utf8.hpp"

namespace kestrune {

namespace {

// One length-changing upper-case mapping: the source code point and the characters it becomes.
struct Expansion {
    char32_t from;
    // Three places fit the longest entries, such as U+0390 to three characters.
    char32_t to[3];  // unused places are 0
};

// Every unconditional upper-case mapping of Unicode 14's SpecialCasing.txt
// that yields more than one character, sorted by code point.
constexpr Expansion UPPER_EXPANSIONS[] = {
    {0x00DF, {0x0053, 0x0053, 0}},      {0x0149, {0x02BC, 0x004E, 0}},      {0x01F0, {0x004A, 0x030C, 0}},
    {0x0390, {0x0399, 0x0308, 0x0301}}, {0x03B0, {0x03A5, 0x0308, 0x0301}}, {0x0587, {0x0535, 0x0552, 0}},
    {0x1E96, {0x0048, 0x0331, 0}},      {0x1E97, {0x0054, 0x0308, 0}},      {0x1E98, {0x0057, 0x030A, 0}},
    {0x1E99, {0x0059, 0x030A, 0}},      {0x1E9A, {0x0041, 0x02BE, 0}},      {0x1F50, {0x03A5, 0x0313, 0}},
    {0x1F52, {0x03A5, 0x0313, 0x0300}}, {0x1F54, {0x03A5, 0x0313, 0x0301}}, {0x1F56, {0x03A5, 0x0313, 0x0342}},
    {0x1F80, {0x1F08, 0x0399, 0}},      {0x1F81, {0x1F09, 0x0399, 0}},      {0x1F82, {0x1F0A, 0x0399, 0}},
    {0x1F83, {0x1F0B, 0x0399, 0}},      {0x1F84, {0x1F0C, 0x0399, 0}},      {0x1F85, {0x1F0D, 0x0399, 0}},
    {0x1F86, {0x1F0E, 0x0399, 0}},      {0x1F87, {0x1F0F, 0x0399, 0}},      {0x1F88, {0x1F08, 0x0399, 0}},
    {0x1F89, {0x1F09, 0x0399, 0}},      {0x1F8A, {0x1F0A, 0x0399, 0}},      {0x1F8B, {0x1F0B, 0x0399, 0}},
    {0x1F8C, {0x1F0C, 0x0399, 0}},      {0x1F8D, {0x1F0D, 0x0399, 0}},      {0x1F8E, {0x1F0E, 0x0399, 0}},
    {0x1F8F, {0x1F0F, 0x0399, 0}},      {0x1F90, {0x1F28, 0x0399, 0}},      {0x1F91, {0x1F29, 0x0399, 0}},
    {0x1F92, {0x1F2A, 0x0399, 0}},      {0x1F93, {0x1F2B, 0x0399, 0}},      {0x1F94, {0x1F2C, 0x0399, 0}},
    {0x1F95, {0x1F2D, 0x0399, 0}},      {0x1F96, {0x1F2E, 0x0399, 0}},      {0x1F97, {0x1F2F, 0x0399, 0}},
    {0x1F98, {0x1F28, 0x0399, 0}},      {0x1F99, {0x1F29, 0x0399, 0}},      {0x1F9A, {0x1F2A, 0x0399, 0}},
    {0x1F9B, {0x1F2B, 0x0399, 0}},      {0x1F9C, {0x1F2C, 0x0399, 0}},      {0x1F9D, {0x1F2D, 0x0399, 0}},
    {0x1F9E, {0x1F2E, 0x0399, 0}},      {0x1F9F, {0x1F2F, 0x0399, 0}},      {0x1FA0, {0x1F68, 0x0399, 0}},
    {0x1FA1, {0x1F69, 0x0399, 0}},      {0x1FA2, {0x1F6A, 0x0399, 0}},      {0x1FA3, {0x1F6B, 0x0399, 0}},
    {0x1FA4, {0x1F6C, 0x0399, 0}},      {0x1FA5, {0x1F6D, 0x0399, 0}},      {0x1FA6, {0x1F6E, 0x0399, 0}},
    {0x1FA7, {0x1F6F, 0x0399, 0}},      {0x1FA8, {0x1F68, 0x0399, 0}},      {0x1FA9, {0x1F69, 0x0399, 0}},
    {0x1FAA, {0x1F6A, 0x0399, 0}},      {0x1FAB, {0x1F6B, 0x0399, 0}},      {0x1FAC, {0x1F6C, 0x0399, 0}},
    {0x1FAD, {0x1F6D, 0x0399, 0}},      {0x1FAE, {0x1F6E, 0x0399, 0}},      {0x1FAF, {0x1F6F, 0x0399, 0}},
    {0x1FB2, {0x1FBA, 0x0399, 0}},      {0x1FB3, {0x0391, 0x0399, 0}},      {0x1FB4, {0x0386, 0x0399, 0}},
    {0x1FB6, {0x0391, 0x0342, 0}},      {0x1FB7, {0x0391, 0x0342, 0x0399}}, {0x1FBC, {0x0391, 0x0399, 0}},
    {0x1FC2, {0x1FCA, 0x0399, 0}},      {0x1FC3, {0x0397, 0x0399, 0}},      {0x1FC4, {0x0389, 0x0399, 0}},
    {0x1FC6, {0x0397, 0x0342, 0}},      {0x1FC7, {0x0397, 0x0342, 0x0399}}, {0x1FCC, {0x0397, 0x0399, 0}},
    {0x1FD2, {0x0399, 0x0308, 0x0300}}, {0x1FD3, {0x0399, 0x0308, 0x0301}}, {0x1FD6, {0x0399, 0x0342, 0}},
    {0x1FD7, {0x0399, 0x0308, 0x0342}}, {0x1FE2, {0x03A5, 0x0308, 0x0300}}, {0x1FE3, {0x03A5, 0x0308, 0x0301}},
    {0x1FE4, {0x03A1, 0x0313, 0}},      {0x1FE6, {0x03A5, 0x0342, 0}},      {0x1FE7, {0x03A5, 0x0308, 0x0342}},
    {0x1FF2, {0x1FFA, 0x0399, 0}},      {0x1FF3, {0x03A9, 0x0399, 0}},      {0x1FF4, {0x038F, 0x0399, 0}},
    {0x1FF6, {0x03A9, 0x0342, 0}},      {0x1FF7, {0x03A9, 0x0342, 0x0399}}, {0x1FFC, {0x03A9, 0x0399, 0}},
    {0xFB00, {0x0046, 0x0046, 0}},      {0xFB01, {0x0046, 0x0049, 0}},      {0xFB02, {0x0046, 0x004C, 0}},
    {0xFB03, {0x0046, 0x0046, 0x0049}}, {0xFB04, {0x0046, 0x0046, 0x004C}}, {0xFB05, {0x0053, 0x0054, 0}},
    {0xFB06, {0x0053, 0x0054, 0}},      {0xFB13, {0x0544, 0x0546, 0}},      {0xFB14, {0x0544, 0x0535, 0}},
    {0xFB15, {0x0544, 0x053B, 0}},      {0xFB16, {0x054E, 0x0546, 0}},      {0xFB17, {0x0544, 0x053D, 0}},
};

// Built on the first call and kept for the process's life. newlocale returns (locale_t)0 when
// C.UTF-8 cannot be loaded, and then the callers map only ASCII letters. An explicit locale object
// keeps results independent of setlocale.
locale_t utf8_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

// Without the locale only A to Z change: 'Q' is 0x51, plus 32 gives 0x71, 'q'.
char32_t simple_lower(char32_t cp) {
    if (locale_t locale = utf8_locale())
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
    return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
}

// The mirror of simple_lower: without the locale 'q' (0x71) minus 32 gives 'Q' (0x51).
char32_t simple_upper(char32_t cp) {
    if (locale_t locale = utf8_locale())
        return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), locale));
    return cp >= 'a' && cp <= 'z' ? cp - 32 : cp;
}

// A code point is cased when either simple mapping changes it; digits and spaces map to themselves
// and so are not. The final-sigma test uses it on neighbours.
bool is_cased(char32_t cp) {
    return simple_lower(cp) != cp || simple_upper(cp) != cp;
}

// One unit of the text: a code point, or a byte that starts no valid one.
struct Unit {
    // Holds the decoded code point only when valid is true.
    char32_t cp = 0;
    bool valid = false;
    // The raw byte of an invalid unit, written back unchanged by both mappings.
    char byte = 0;
};

// Splits the whole text first so unicode_lower can look at the units on both sides of a sigma. An
// invalid byte advances by one, so a bad lead byte does not swallow the valid characters after it;
// reserving text.size() is enough since each unit takes at least one byte.
std::vector<Unit> units(std::string_view text) {
    std::vector<Unit> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        Unit u;
        if (decode_utf8(text, i, u.cp)) {
            u.valid = true;
        } else {
            u.byte = text[i];
            ++i;
        }
        out.push_back(u);
    }
    return out;
}

}  // namespace

// The reserve is a hint, not a bound: U+0130 takes 2 bytes and becomes i plus U+0307, 3 bytes.
std::string unicode_lower(std::string_view text) {
    std::vector<Unit> points = units(text);
    std::string out;
    out.reserve(text.size());
    // An invalid byte beside a sigma counts as not cased.
    auto cased_at = [&](size_t i) { return points[i].valid && is_cased(points[i].cp); };
    for (size_t i = 0; i < points.size(); ++i) {
        const Unit& u = points[i];
        if (!u.valid) {
            out.push_back(u.byte);
        } else if (u.cp == 0x130) {
            // Capital I with dot above keeps its dot as a combining mark.
            append_utf8(out, U'i');
            append_utf8(out, 0x307);
        } else if (u.cp == 0x3A3) {
            // Capital sigma at the end of a word takes the final form.
            bool after_letter = i > 0 && cased_at(i - 1);
            bool before_letter = i + 1 < points.size() && cased_at(i + 1);
            // In ΟΔΟΣ the sigma follows a cased letter with nothing after, so it becomes U+03C2;
            // in ΣΑ nothing precedes it, so U+03C3, as for a lone Σ.
            append_utf8(out, after_letter && !before_letter ? 0x3C2 : 0x3C3);
        } else {
            append_utf8(out, simple_lower(u.cp));
        }
    }
    return out;
}

// Each code point is looked up in the expansion table first and mapped one-to-one only when
// absent: ß (U+00DF) is listed and becomes SS, é is not and goes to simple_upper.
std::string unicode_upper(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const Unit& u : units(text)) {
        if (!u.valid) {
            out.push_back(u.byte);
            continue;
        }
        // The binary search needs UPPER_EXPANSIONS sorted by from; an entry out of order makes
        // lookups near it miss.
        auto it = std::lower_bound(std::begin(UPPER_EXPANSIONS), std::end(UPPER_EXPANSIONS), u.cp,
                                   [](const Expansion& e, char32_t cp) { return e.from < cp; });
        // lower_bound gives the first entry not below cp, so equality tells a hit from the place
        // cp would go.
        if (it != std::end(UPPER_EXPANSIONS) && it->from == u.cp) {
            // Zero places are skipped; U+FB03 fills all three and writes F, F, I.
            for (char32_t to : it->to)
                if (to)
                    append_utf8(out, to);
        } else {
            append_utf8(out, simple_upper(u.cp));
        }
    }
    return out;
}

}  // namespace kestrune
