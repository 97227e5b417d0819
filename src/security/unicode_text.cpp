#include "security/unicode_text.hpp"

#include <cwctype>
#include <vector>

#include <locale.h>

#include "strings/utf8.hpp"

namespace kestrune {

namespace {

// Invalid sequences become U+FFFD, one per byte that starts no valid one.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        if (decode_utf8(text, i, cp)) {
            out.push_back(cp);
        } else {
            out.push_back(U'\uFFFD');
            ++i;
        }
    }
    return out;
}

// glibc's C.UTF-8 carries the Unicode case tables whatever the user's locale.
locale_t utf8_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

char32_t simple_lower(char32_t cp) {
    if (locale_t locale = utf8_locale())
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
    return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
}

bool is_cased(char32_t cp) {
    locale_t locale = utf8_locale();
    return simple_lower(cp) != cp || (locale && towupper_l(static_cast<wint_t>(cp), locale) != cp);
}

}  // namespace

std::string utf8_lossy(std::string_view text) {
    std::string out;
    for (char32_t cp : code_points(text))
        append_utf8(out, cp);
    return out;
}

std::string unicode_lowercase(std::string_view text) {
    std::vector<char32_t> points = code_points(text);
    std::string out;
    for (size_t i = 0; i < points.size(); ++i) {
        char32_t cp = points[i];
        if (cp == 0x130) {
            // Capital I with dot above keeps its dot as a combining mark.
            append_utf8(out, U'i');
            append_utf8(out, 0x307);
        } else if (cp == 0x3A3) {
            // Capital sigma at the end of a word takes the final form.
            bool after_letter = i > 0 && is_cased(points[i - 1]);
            bool before_letter = i + 1 < points.size() && is_cased(points[i + 1]);
            append_utf8(out, after_letter && !before_letter ? 0x3C2 : 0x3C3);
        } else {
            append_utf8(out, simple_lower(cp));
        }
    }
    return out;
}

}  // namespace kestrune
