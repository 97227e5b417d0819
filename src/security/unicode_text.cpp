#include "security/unicode_text.hpp"

#include <clocale>
#include <cwchar>
#include <cwctype>
#include <vector>

#include <locale.h>

namespace kestrune {

namespace {

// glibc's C.UTF-8 carries the Unicode tables and a strict decoder (no
// overlong forms, no surrogates), independent of the user's locale.
locale_t utf8_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

struct Decoded {
    std::vector<char32_t> points;
    bool valid = true;
};

Decoded decode(std::string_view text, bool replace_invalid) {
    Decoded out;
    locale_t locale = utf8_locale();
    locale_t previous = uselocale(locale ? locale : LC_GLOBAL_LOCALE);
    std::mbstate_t state{};
    for (size_t i = 0; i < text.size();) {
        wchar_t wc = 0;
        size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        if (n == 0)
            n = 1;  // an embedded NUL
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            out.valid = false;
            if (!replace_invalid)
                break;
            out.points.push_back(U'\uFFFD');
            state = {};
            n = 1;
        } else {
            out.points.push_back(static_cast<char32_t>(wc));
        }
        i += n;
    }
    uselocale(previous);
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return;
    }
    char buffer[4];
    int len = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (int k = len - 1; k > 0; --k) {
        buffer[k] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    buffer[0] = static_cast<char>(lead[len] | cp);
    out.append(buffer, static_cast<size_t>(len));
}

std::string encode(const std::vector<char32_t>& points, size_t first, size_t last) {
    std::string out;
    for (size_t i = first; i < last; ++i)
        append_utf8(out, points[i]);
    return out;
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

char32_t lower(char32_t cp) {
    locale_t locale = utf8_locale();
    if (!locale)
        return cp < 0x80 && cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
}

bool is_cased(char32_t cp) {
    return lower(cp) != cp || (utf8_locale() && towupper_l(static_cast<wint_t>(cp), utf8_locale()) != cp);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    return decode(text, false).valid;
}

std::string utf8_lossy(std::string_view text) {
    std::vector<char32_t> points = decode(text, true).points;
    return encode(points, 0, points.size());
}

std::string unicode_lowercase(std::string_view text) {
    std::vector<char32_t> points = decode(text, true).points;
    std::string out;
    for (size_t i = 0; i < points.size(); ++i) {
        char32_t cp = points[i];
        if (cp == 0x130) {
            // Capital I with dot above keeps its dot as a combining mark.
            append_utf8(out, U'i');
            append_utf8(out, 0x307);
        } else if (cp == 0x3A3) {
            // Capital sigma ends a word as the final form.
            bool after_letter = i > 0 && is_cased(points[i - 1]);
            bool before_letter = i + 1 < points.size() && is_cased(points[i + 1]);
            append_utf8(out, after_letter && !before_letter ? 0x3C2 : 0x3C3);
        } else {
            append_utf8(out, lower(cp));
        }
    }
    return out;
}

std::string unicode_trim(std::string_view text) {
    std::vector<char32_t> points = decode(text, true).points;
    size_t first = 0, last = points.size();
    while (first < last && is_white_space(points[first]))
        ++first;
    while (last > first && is_white_space(points[last - 1]))
        --last;
    return encode(points, first, last);
}

}  // namespace kestrune
