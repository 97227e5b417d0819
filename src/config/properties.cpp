#include "config/properties.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "common/fs.hpp"

namespace kestrune {

namespace {

// Decodes one UTF-8 code point at `i`; false on an invalid sequence.
bool decode_utf8(std::string_view s, size_t& i, char32_t& cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    int len;
    if (c < 0x80) {
        cp = c;
        len = 1;
    } else if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F;
        len = 2;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        len = 3;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07;
        len = 4;
    } else {
        return false;
    }
    if (i + len > s.size())
        return false;
    for (int k = 1; k < len; ++k) {
        unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (cc & 0x3F);
    }
    static const char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    i += len;
    return true;
}

bool valid_utf8(std::string_view s) {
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

// Trims Unicode white space from both ends of valid UTF-8 text.
std::string_view trim_ws(std::string_view s) {
    std::vector<std::pair<size_t, char32_t>> points;  // start offset, code point
    size_t i = 0;
    char32_t cp;
    while (i < s.size()) {
        size_t start = i;
        if (!decode_utf8(s, i, cp))
            return s;
        points.emplace_back(start, cp);
    }
    size_t first = 0, last = points.size();
    while (first < last && is_unicode_white_space(points[first].second))
        ++first;
    while (last > first && is_unicode_white_space(points[last - 1].second))
        --last;
    if (first == last)
        return {};
    size_t begin = points[first].first;
    size_t end = last < points.size() ? points[last].first : s.size();
    return s.substr(begin, end - begin);
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string repair_double_encoding(const std::string& value) {
    if (value.find("\xC3\x83") == std::string::npos && value.find("\xC3\x82") == std::string::npos)
        return value;
    std::string bytes;
    size_t i = 0;
    char32_t cp;
    while (i < value.size()) {
        if (!decode_utf8(value, i, cp) || cp > 0xFF)
            return value;
        bytes.push_back(static_cast<char>(cp));
    }
    return valid_utf8(bytes) ? bytes : value;
}

}  // namespace

std::string unescape_property_value(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        char c = raw[i];
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= raw.size()) {
            out.push_back('\\');
            ++i;
            continue;
        }
        char next = raw[i + 1];
        switch (next) {
            case 'n':
                out.push_back('\n');
                i += 2;
                break;
            case 'r':
                out.push_back('\r');
                i += 2;
                break;
            case 't':
                out.push_back('\t');
                i += 2;
                break;
            case 'u': {
                size_t j = i + 2;
                while (j < raw.size() && j < i + 6 && is_hex(raw[j]))
                    ++j;
                std::string_view digits = raw.substr(i + 2, j - (i + 2));
                char32_t code = digits.size() == 4 ? static_cast<char32_t>(std::stoul(std::string(digits), nullptr, 16))
                                                   : 0;
                if (digits.size() == 4 && !(code >= 0xD800 && code <= 0xDFFF))
                    append_utf8(out, code);
                else
                    out.append(raw.substr(i, j - i));
                i = j;
                break;
            }
            default: {
                // Any other character stands for itself; take the whole UTF-8
                // sequence so a multi-byte character is not split.
                size_t j = i + 1;
                char32_t cp;
                if (!decode_utf8(raw, j, cp))
                    j = i + 2;
                out.append(raw.substr(i + 1, j - (i + 1)));
                i = j;
                break;
            }
        }
    }
    return repair_double_encoding(out);
}

std::string escape_property_value(std::string_view value) {
    // Edge white space would be trimmed by the reader: write it as \uXXXX.
    std::vector<std::pair<size_t, char32_t>> points;
    size_t i = 0;
    char32_t cp;
    while (i < value.size()) {
        size_t start = i;
        if (!decode_utf8(value, i, cp)) {
            points.clear();
            break;
        }
        points.emplace_back(start, cp);
    }
    size_t lead = 0, trail = points.size();
    while (lead < trail && is_unicode_white_space(points[lead].second))
        ++lead;
    while (trail > lead && is_unicode_white_space(points[trail - 1].second))
        --trail;

    std::string out;
    out.reserve(value.size() + 8);
    for (size_t k = 0; k < points.size(); ++k) {
        size_t start = points[k].first;
        size_t end = k + 1 < points.size() ? points[k + 1].first : value.size();
        char32_t c = points[k].second;
        if (k < lead || k >= trail) {
            out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out.append(value.substr(start, end - start));
        }
    }
    if (points.empty() && !value.empty())
        out.assign(value);
    return out;
}

Result<PropertiesMap> read_properties(const std::filesystem::path& path) {
    auto text = read_file(path);
    if (!text)
        return make_error(text.error());
    if (!valid_utf8(*text))
        return make_error(fmt::format("stream did not contain valid UTF-8 ({})", path.string()));
    PropertiesMap map;
    std::string_view rest = *text;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trim_ws(line);
        if (line.empty() || line.front() == '#' || line.front() == '!')
            continue;
        size_t sep = line.find_first_of("=:");
        if (sep == std::string_view::npos)
            continue;
        std::string key(trim_ws(line.substr(0, sep)));
        map[key] = unescape_property_value(trim_ws(line.substr(sep + 1)));
    }
    return map;
}

Status write_properties(const std::filesystem::path& path, const PropertiesMap& map, std::string_view header) {
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return make_error(fmt::format("cannot create {}: {}", path.parent_path().string(), ec.message()));
    }
    std::vector<const std::pair<const std::string, std::string>*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map)
        entries.push_back(&entry);
    // std::string compares as unsigned bytes with the shorter prefix first.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });

    std::string out = fmt::format("#{}\n", header);
    for (const auto* entry : entries) {
        if (entry->first == "acceptedPrivacyVersion")
            out +=
                "# acceptedPrivacyVersion indicates the privacy policy version accepted by the user.\n"
                "# DISCLAIMER: If you change or set this value directly in this configuration file, you are\n"
                "# considered to have reviewed and formally accepted the corresponding Kestrune Privacy Policy\n"
                "# without the in-app prompt. Resetting this value (e.g. to 0) will prompt you again upon launch.\n";
        else if (entry->first == "acceptedTosVersion")
            out +=
                "# acceptedTosVersion indicates the terms of service version accepted by the user.\n"
                "# DISCLAIMER: If you change or set this value directly in this configuration file, you are\n"
                "# considered to have reviewed and formally accepted the corresponding Kestrune Terms of Service\n"
                "# without the in-app prompt. Resetting this value (e.g. to 0) will prompt you again upon launch.\n";
        out += entry->first;
        out += '=';
        out += escape_property_value(entry->second);
        out += '\n';
    }
    return write_file_atomic(path, out, 0600);
}

}  // namespace kestrune
