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


// Text that was UTF-8, was taken byte by byte as Latin-1 and encoded again
// ("FranÃ§ais") is turned back into what it was ("Français").
std::string repair_double_encoding(std::string value) {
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
    return is_valid_utf8(bytes) ? bytes : value;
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
        if (i + 1 == raw.size()) {
            out.push_back('\\');
            ++i;
            continue;
        }
        char next = raw[i + 1];
        if (next == 'n' || next == 'r' || next == 't') {
            out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : '\t');
            i += 2;
        } else if (next == 'u') {
            size_t j = i + 2;
            char32_t code = 0;
            while (j < raw.size() && j < i + 6 && hex_value(raw[j]) >= 0)
                code = code * 16 + static_cast<char32_t>(hex_value(raw[j++]));
            if (j == i + 6 && !(code >= 0xD800 && code <= 0xDFFF))
                append_utf8(out, code);
            else
                out.append(raw.substr(i, j - i));
            i = j;
        } else {
            // The character stands for itself; take its whole UTF-8 sequence.
            size_t j = i + 1;
            char32_t cp;
            if (!decode_utf8(raw, j, cp))
                j = i + 2;
            out.append(raw.substr(i + 1, j - (i + 1)));
            i = j;
        }
    }
    return repair_double_encoding(std::move(out));
}

std::string escape_property_value(std::string_view value) {
    // The reader trims edge white space and unescapes \, \n and \r: write the
    // edges as \uXXXX and escape those three so every value reads back exactly.
    std::string_view middle = trim_unicode_white_space(value);
    size_t begin = static_cast<size_t>(middle.data() - value.data());
    size_t end = begin + middle.size();
    std::string out;
    out.reserve(value.size() + 8);
    append_u_escapes(out, value.substr(0, begin));
    for (char c : middle) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out.push_back(c);
    }
    append_u_escapes(out, value.substr(end));
    return out;
}

Result<PropertiesMap> read_properties(const std::filesystem::path& path) {
    // A folder opens as an empty stream; it is a failed read, not an empty map.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return make_error(fmt::format("cannot read {}: Is a directory", path.string()));
    auto text = read_file(path);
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

    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return make_error(fmt::format("cannot create {}: {}", path.parent_path().string(), ec.message()));
    }
    return write_file_atomic(path, out, 0600);
}

}  // namespace kestrune
