/*
 * UTF-8 helpers built on decode_utf8, which reads one code point and moves the position only on
 * success; the lossy copy, the validity check and the leading trim step forward with it.
 * append_utf8 writes a code point back as one to four bytes. cut_utf8 and the trailing trim
 * instead step back over continuation bytes (10xxxxxx) to find where a character starts.
 */
#include "strings/utf8.hpp"

namespace kestrune {

// On failure pos is left where it was, so each caller chooses how far to skip.
bool decode_utf8(std::string_view s, size_t& pos, char32_t& cp) {
    if (pos >= s.size())
        return false;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(pos);
    size_t len;
    char32_t value;
    if (c < 0x80) {
        cp = c;
        ++pos;
        return true;
    } else if ((c & 0xE0) == 0xC0) {
        value = c & 0x1F;
        len = 2;
    } else if ((c & 0xF0) == 0xE0) {
        value = c & 0x0F;
        len = 3;
    } else if ((c & 0xF8) == 0xF0) {
        value = c & 0x07;
        len = 4;
    } else {
        return false;
    }
    // Written as a subtraction so the check cannot overflow; the first test already ensures pos <
    // s.size().
    if (len > s.size() - pos)
        return false;
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = byte(pos + k);
        if ((cc & 0xC0) != 0x80)
            return false;
        value = (value << 6) | (cc & 0x3F);
    }
    // Indexed by length: C0 80 decodes to 0, below the 0x80 a two-byte form needs, so it fails as
    // overlong; values past U+10FFFF and UTF-16 surrogates fail too.
    static const char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < min_for_len[len] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    cp = value;
    pos += len;
    return true;
}

// Each invalid byte becomes one U+FFFD: E2 28 gives U+FFFD then '(', since 0x28 is not a
// continuation byte.
std::string utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        if (decode_utf8(text, i, cp)) {
            append_utf8(out, cp);
        } else {
            append_utf8(out, U'\uFFFD');
            ++i;
        }
    }
    return out;
}

std::string cut_utf8(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes)
        return std::string(text);
    // Example: 'aé' is 61 C3 A9; with max_bytes 2, text[2] is A9, a continuation byte, so end
    // backs to 1 and the result is 'a' plus the three-byte ellipsis.
    size_t end = max_bytes;
    // Back over continuation bytes; a character is at most four bytes long.
    for (int k = 0; k < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++k)
        --end;
    std::string out(text.substr(0, end));
    out += "\u2026";
    return out;
}

bool is_valid_utf8(std::string_view s) {
    size_t i = 0;
    char32_t cp;
    while (i < s.size())
        if (!decode_utf8(s, i, cp))
            return false;
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_unicode_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view s) {
    // Leading side: step forward over white space.
    size_t begin = 0;
    while (begin < s.size()) {
        size_t next = begin;
        char32_t cp;
        if (!decode_utf8(s, next, cp) || !is_unicode_white_space(cp))
            break;
        begin = next;
    }
    // Trailing side: find the start of the last code point (at most 4 bytes
    // back over continuation bytes) and drop it while it is white space.
    size_t end = s.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        size_t next = start;
        char32_t cp;
        // next != end rejects a start that decodes past or short of end, so only a whole final
        // code point is dropped.
        if (!decode_utf8(s, next, cp) || next != end || !is_unicode_white_space(cp))
            break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

// Only A to Z fold; bytes of multi-byte characters compare exactly, so 'É' and 'é' differ.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace kestrune
