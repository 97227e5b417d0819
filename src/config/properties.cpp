#include "config/properties.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "strings/utf8.hpp"

namespace kestrune {

namespace {

constexpr std::string_view kPrivacyBlock =
    "# acceptedPrivacyVersion indicates the privacy policy version accepted by the user.\n"
    "# DISCLAIMER: If you change or set this value directly in this configuration file, you are\n"
    "# considered to have reviewed and formally accepted the corresponding Kestrune Privacy Policy\n"
    "# without the in-app prompt. Resetting this value (e.g. to 0) will prompt you again upon launch.\n";

constexpr std::string_view kTermsBlock =
    "# acceptedTosVersion indicates the terms of service version accepted by the user.\n"
    "# DISCLAIMER: If you change or set this value directly in this configuration file, you are\n"
    "# considered to have reviewed and formally accepted the corresponding Kestrune Terms of Service\n"
    "# without the in-app prompt. Resetting this value (e.g. to 0) will prompt you again upon launch.\n";

// A value after unescaping, and for each of its bytes whether the file held
// it as it is (true) or an escape produced it (false).
struct Unescaped {
    std::string text;
    std::vector<bool> raw;

    void add(std::string_view bytes, bool from_file) {
        text.append(bytes);
        raw.insert(raw.end(), bytes.size(), from_file);
    }
};

// Text that was UTF-8, was taken byte by byte as Latin-1 and encoded again
// ("FranÃ§ais") is turned back into what it was ("Français"). Only what the
// file holds as it is gets repaired: a character written as an escape is
// exactly the character meant, so the writer can store any value by escaping.
std::string repair_double_encoding(Unescaped value) {
    std::string repaired;
    bool double_encoded = false;
    for (size_t i = 0; i < value.text.size();) {
        if (!value.raw[i]) {
            repaired.push_back(value.text[i++]);
            continue;
        }
        size_t end = i;
        while (end < value.text.size() && value.raw[end])
            ++end;
        const std::string_view run(value.text.data() + i, end - i);
        std::string bytes;
        char32_t cp;
        for (size_t pos = 0; pos < run.size();) {
            if (!decode_utf8(run, pos, cp) || cp > 0xFF)
                return std::move(value.text);
            double_encoded |= cp == 0xC3 || cp == 0xC2;
            bytes.push_back(static_cast<char>(cp));
        }
        if (!is_valid_utf8(bytes))
            return std::move(value.text);
        repaired += bytes;
        i = end;
    }
    return double_encoded ? repaired : std::move(value.text);
}

Unescaped unescape(std::string_view raw) {
    Unescaped out;
    out.text.reserve(raw.size());
    out.raw.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        char c = raw[i];
        if (c != '\\') {
            out.add(raw.substr(i, 1), true);
            ++i;
            continue;
        }
        if (i + 1 == raw.size()) {
            out.add("\\", true);
            ++i;
            continue;
        }
        char next = raw[i + 1];
        if (next == 'n' || next == 'r' || next == 't') {
            out.add(next == 'n' ? "\n" : next == 'r' ? "\r" : "\t", false);
            i += 2;
        } else if (next == 'u') {
            size_t j = i + 2;
            char32_t code = 0;
            while (j < raw.size() && j < i + 6 && hex_value(raw[j]) >= 0)
                code = code * 16 + static_cast<char32_t>(hex_value(raw[j++]));
            if (j == i + 6 && !(code >= 0xD800 && code <= 0xDFFF)) {
                std::string character;
                append_utf8(character, code);
                out.add(character, false);
            } else {
                out.add(raw.substr(i, j - i), true);
            }
            i = j;
        } else {
            // The character stands for itself; take its whole UTF-8 sequence.
            size_t j = i + 1;
            char32_t cp;
            if (!decode_utf8(raw, j, cp))
                j = i + 2;
            out.add(raw.substr(i + 1, j - (i + 1)), false);
            i = j;
        }
    }
    return out;
}

void append_u_escapes(std::string& out, std::string_view white_space) {
    size_t i = 0;
    char32_t cp;
    while (i < white_space.size() && decode_utf8(white_space, i, cp))
        out += fmt::format("\\u{:04X}", static_cast<unsigned>(cp));
}

// A key is written literally, so it must read back as itself: no separator,
// no line break, no edge white space, no comment sign in front, valid UTF-8.
Status check_key(std::string_view key) {
    bool ok = is_valid_utf8(key) && key.find_first_of("=:\r\n") == std::string_view::npos &&
              trim_unicode_white_space(key).size() == key.size() &&
              (key.empty() || (key.front() != '#' && key.front() != '!'));
    if (!ok)
        return make_error(fmt::format("the key \"{}\" cannot be stored in a properties file", key));
    return {};
}

// The reader trims edge white space and unescapes \, \n and \r: the edges
// go as \uXXXX and those three are escaped. With `all_non_ascii`, every
// non-ASCII character up to U+FFFF goes as \uXXXX too.
std::string escape_value(std::string_view value, bool all_non_ascii) {
    std::string_view middle = trim_unicode_white_space(value);
    size_t begin = static_cast<size_t>(middle.data() - value.data());
    size_t end = begin + middle.size();
    std::string out;
    out.reserve(value.size() + 8);
    append_u_escapes(out, value.substr(0, begin));
    for (size_t i = 0; i < middle.size();) {
        char c = middle[i];
        size_t next = i;
        char32_t cp;
        if (all_non_ascii && (c & 0x80) && decode_utf8(middle, next, cp) && cp <= 0xFFFF) {
            out += fmt::format("\\u{:04X}", static_cast<unsigned>(cp));
            i = next;
            continue;
        }
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out.push_back(c);
        ++i;
    }
    append_u_escapes(out, value.substr(end));
    return out;
}

}  // namespace

std::string unescape_property_value(std::string_view raw) {
    return repair_double_encoding(unescape(raw));
}

std::string escape_property_value(std::string_view value) {
    std::string plain = escape_value(value, false);
    if (unescape_property_value(plain) == value)
        return plain;
    // Written as it is, the value would look double-encoded ("Â°") and the
    // reader would repair it ("°"). Escaped characters are never repaired.
    return escape_value(value, true);
}

Result<PropertiesMap> read_properties(const std::filesystem::path& path) {
    // Settings and accounts are read before the first frame: anything but a
    // regular file of a properties file's size is an error, never a wait.
    auto text = read_small_file(path, PROPERTIES_MAX_BYTES);
    if (!text)
        return make_error(text.error());
    if (!is_valid_utf8(*text))
        return make_error(fmt::format("stream did not contain valid UTF-8 ({})", path.string()));
    PropertiesMap map;
    std::string_view rest = *text;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trim_unicode_white_space(line);
        if (line.empty() || line.front() == '#' || line.front() == '!')
            continue;
        size_t sep = line.find_first_of("=:");
        if (sep == std::string_view::npos)
            continue;
        std::string key(trim_unicode_white_space(line.substr(0, sep)));
        map[std::move(key)] = unescape_property_value(trim_unicode_white_space(line.substr(sep + 1)));
    }
    return map;
}

Status write_properties(const std::filesystem::path& path, const PropertiesMap& map, std::string_view header) {
    // Check everything before touching the disk, so a value that cannot be
    // stored leaves the old file as it was instead of one that fails to load.
    if (header.find_first_of("\r\n") != std::string_view::npos || !is_valid_utf8(header))
        return make_error("the properties header must be one line of UTF-8 text");
    std::vector<const PropertiesMap::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) {
        if (auto key_ok = check_key(entry.first); !key_ok)
            return key_ok;
        if (!is_valid_utf8(entry.second))
            return make_error(fmt::format("the value of \"{}\" is not valid UTF-8", entry.first));
        entries.push_back(&entry);
    }
    // std::string compares as unsigned bytes, the shorter prefix first.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });

    std::string out = fmt::format("#{}\n", header);
    for (const auto* entry : entries) {
        if (entry->first == "acceptedPrivacyVersion")
            out += kPrivacyBlock;
        else if (entry->first == "acceptedTosVersion")
            out += kTermsBlock;
        out += entry->first;
        out += '=';
        out += escape_property_value(entry->second);
        out += '\n';
    }

    // Folders made here are as private as the files written into them.
    if (path.has_parent_path()) {
        if (Status created = create_dirs(path.parent_path()); !created)
            return created;
        std::error_code ec;
        if (!std::filesystem::is_directory(path.parent_path(), ec))
            return make_error(fmt::format("cannot create {}: Not a directory", path.parent_path().string()));
    }
    return write_file_atomic(path, out, 0600);
}

}  // namespace kestrune
