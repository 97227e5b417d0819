#include "records/outside_json.hpp"

#include <algorithm>
#include <vector>

#include "common/text.hpp"
#include "strings/utf8.hpp"

namespace kestrune::records {

namespace {

constexpr std::string_view REPLACEMENT_ESCAPE = "\\uFFFD";

// The code unit of a "\uXXXX" escape at `at`, or -1 when there is none.
long escaped_unit(std::string_view text, std::size_t at) {
    if (text.size() < at + 6 || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    long unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        const int d = hex_value(text[k]);
        if (d < 0)
            return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

bool is_high_surrogate(long unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(long unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// How many bytes the sequence led by `lead` announces; 0 for a byte that
// leads none (a continuation byte, or one UTF-8 never uses).
std::size_t announced_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Valid UTF-8 with each bad sequence as one U+FFFD; nothing when valid.
std::optional<std::string> mend_utf8(std::string_view text) {
    if (is_valid_utf8(text))
        return std::nullopt;
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        char32_t code_point = 0;
        if (decode_utf8(text, i, code_point)) {
            out.append(text.substr(start, i - start));
            continue;
        }
        // The lead and the continuation bytes it got before the cut: one
        // character that lost its end, so one mark.
        const std::size_t length = announced_length(static_cast<unsigned char>(text[i]));
        ++i;
        while (i < text.size() && i - start < length && is_continuation(static_cast<unsigned char>(text[i])))
            ++i;
        append_utf8(out, U'\uFFFD');
    }
    return out;
}

// A string value longer than this is read here rather than by nlohmann's
// lexer, which holds each token twice while it reads it (the decoded text and
// its raw characters, each growing by doubling): a chat message of 16 MiB
// took four times its size at once.
constexpr std::size_t LONG_STRING_BYTES = 64 * 1024;

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The inside of a string literal decoded into `out`, with the rules of
// nlohmann's lexer; false where it would refuse the literal.
bool decode_string(std::string_view body, std::string& out) {
    out.clear();
    out.reserve(body.size());
    std::size_t i = 0;
    while (i < body.size()) {
        std::size_t run = i;
        while (run < body.size() && body[run] != '\\' && static_cast<unsigned char>(body[run]) >= 0x20)
            ++run;
        out.append(body.substr(i, run - i));
        i = run;
        if (i == body.size())
            break;
        if (body[i] != '\\' || i + 1 == body.size())
            return false;  // a control character, or a lone backslash
        const char escaped = body[i + 1];
        i += 2;
        switch (escaped) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                const long unit = escaped_unit(body, i - 2);
                if (unit < 0 || is_low_surrogate(unit))
                    return false;
                i += 4;
                char32_t code_point = static_cast<char32_t>(unit);
                if (is_high_surrogate(unit)) {
                    const long low = escaped_unit(body, i);
                    if (!is_low_surrogate(low))
                        return false;
                    i += 6;
                    code_point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                 (static_cast<char32_t>(low) - 0xDC00);
                }
                append_utf8(out, code_point);
                break;
            }
            default:
                return false;
        }
    }
    // Escapes write whole characters, so the result is valid exactly when
    // every raw run between them is.
    return is_valid_utf8(out);
}

// A long string value set aside, and which string value of the document
// (counted from 0, keys left out) it is.
struct LongString {
    std::size_t value_index;
    std::string text;
};

// The document with each long string value written as "", its text kept
// aside decoded; nothing when it has none. A literal the decoder refuses
// stays in place, so the parser refuses the document as it would have.
struct Skeleton {
    std::string text;
    std::vector<LongString> strings;
};

// A decoded text is at least a sixth of its literal: "\u0041" is one byte.
constexpr std::size_t LITERAL_BYTES_PER_DECODED_BYTE = 6;

bool only_json_space(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_json_space);
}

// Also stops, with `over` set, at the first long value written right after a
// key whose bound it surely exceeds.
std::optional<Skeleton> set_long_strings_aside(std::string_view text,
                                               BoundOfKey bound_of = nullptr,
                                               std::optional<OverBound>* over = nullptr) {
    if (text.size() < LONG_STRING_BYTES)
        return std::nullopt;
    std::optional<Skeleton> skeleton;
    std::size_t values = 0;  // string values passed
    std::size_t copied = 0;  // the text before this is in the skeleton
    std::string_view last_key;
    std::size_t after_last_key = std::string_view::npos;  // just past its colon
    for (std::size_t at = text.find('"'); at != std::string_view::npos;) {
        std::size_t end = text.find_first_of("\"\\", at + 1);
        while (end != std::string_view::npos && text[end] == '\\')
            end = text.find_first_of("\"\\", end + 2);
        if (end == std::string_view::npos)
            break;  // not closed: not JSON, the parser says so
        std::size_t after = end + 1;
        while (after < text.size() && is_json_space(text[after]))
            ++after;
        const bool key = after < text.size() && text[after] == ':';
        const std::string_view body = text.substr(at + 1, end - at - 1);
        if (key) {
            last_key = body;
            after_last_key = after + 1;
        }
        if (!key && body.size() >= LONG_STRING_BYTES && bound_of && after_last_key <= at &&
            only_json_space(text.substr(after_last_key, at - after_last_key))) {
            const std::optional<TextBound> bound = bound_of(last_key);
            if (bound && body.size() > bound->max_bytes * LITERAL_BYTES_PER_DECODED_BYTE) {
                *over = OverBound{std::string(last_key), body.size(), *bound};
                return std::nullopt;
            }
        }
        if (!key && body.size() >= LONG_STRING_BYTES) {
            std::string decoded;
            if (decode_string(body, decoded)) {
                if (!skeleton)
                    skeleton.emplace();
                skeleton->text.append(text.substr(copied, at - copied)).append("\"\"");
                copied = end + 1;
                skeleton->strings.push_back({values, std::move(decoded)});
            }
        }
        if (!key)
            ++values;
        at = text.find('"', end + 1);
    }
    if (skeleton)
        skeleton->text.append(text.substr(copied));
    return skeleton;
}

using Json = nlohmann::json;

// nlohmann's own tree builder copies every string out of the lexer's buffer;
// this one moves it there, so a text of megabytes is held once while it is
// read, not twice. The tree is the same: a repeated key keeps its last value.
class MovingTreeBuilder {
  public:
    MovingTreeBuilder(Json& root, std::vector<LongString> long_strings)
        : root_(root), long_strings_(std::move(long_strings)) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const std::string&) { return put(value); }
    bool string(std::string& value) {
        const std::size_t index = values_++;
        if (next_long_ < long_strings_.size() && long_strings_[next_long_].value_index == index)
            return put(std::move(long_strings_[next_long_++].text));
        return put(std::move(value));
    }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) {
        open_.push_back(&place(Json::object()));
        return true;
    }
    bool key(std::string& name) {
        slot_ = &(*open_.back())[std::move(name)];
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open_.push_back(&place(Json::array()));
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  private:
    // A pointer to an array's last element stays valid while it is open:
    // nothing is added to that array until it is closed.
    Json& place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return parent.back();
        }
        *slot_ = std::move(value);
        return *slot_;
    }
    bool put(Json value) {
        place(std::move(value));
        return true;
    }

    Json& root_;
    std::vector<Json*> open_;
    Json* slot_ = nullptr;
    std::vector<LongString> long_strings_;
    std::size_t next_long_ = 0;
    std::size_t values_ = 0;  // string values read
};

Json parse_moving(std::string_view text, BoundOfKey bound_of = nullptr, std::optional<OverBound>* over = nullptr) {
    Json root;
    std::optional<Skeleton> skeleton = set_long_strings_aside(text, bound_of, over);
    if (over && *over)
        return Json(Json::value_t::discarded);
    MovingTreeBuilder builder(root, skeleton ? std::move(skeleton->strings) : std::vector<LongString>{});
    if (!Json::sax_parse(skeleton ? std::string_view(skeleton->text) : text, &builder))
        return Json(Json::value_t::discarded);
    return root;
}

}  // namespace

std::optional<std::string> mend_lone_surrogates(std::string_view text) {
    // Most texts hold no escape of the kind at all.
    if (text.find("\\u") == std::string_view::npos)
        return std::nullopt;
    std::optional<std::string> mended;
    auto replace = [&](std::size_t at) {
        if (!mended)
            mended.emplace(text);
        mended->replace(at, REPLACEMENT_ESCAPE.size(), REPLACEMENT_ESCAPE);
    };
    bool in_string = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            ++i;
            continue;
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        const long unit = escaped_unit(text, i);
        if (unit < 0) {
            i += 2;  // any other escape: the backslash and the letter it escapes
            continue;
        }
        if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
            i += 12;  // a whole pair
            continue;
        }
        if (is_high_surrogate(unit) || is_low_surrogate(unit))
            replace(i);
        i += 6;
    }
    return mended;
}

std::optional<std::string> mend_outside_text(std::string_view text) {
    std::optional<std::string> utf8 = mend_utf8(text);
    if (utf8) {
        if (auto escapes = mend_lone_surrogates(*utf8))
            return escapes;
        return utf8;
    }
    return mend_lone_surrogates(text);
}

nlohmann::json parse_outside_json(std::string_view text) {
    if (auto mended = mend_outside_text(text))
        return parse_moving(*mended);
    return parse_moving(text);
}

nlohmann::json parse_outside_json(std::string_view text, BoundOfKey bound_of, std::optional<OverBound>& over) {
    over.reset();
    if (auto mended = mend_outside_text(text))
        return parse_moving(*mended, bound_of, &over);
    return parse_moving(text, bound_of, &over);
}

nlohmann::json parse_outside_json_or_throw(std::string_view text) {
    if (auto mended = mend_outside_text(text))
        return nlohmann::json::parse(*mended);
    return nlohmann::json::parse(text);
}

}  // namespace kestrune::records
