#include "records/outside_json.hpp"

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

using Json = nlohmann::json;

// nlohmann's own tree builder copies every string out of the lexer's buffer;
// this one moves it there, so a text of megabytes is held once while it is
// read, not twice. The tree is the same: a repeated key keeps its last value.
class MovingTreeBuilder {
  public:
    explicit MovingTreeBuilder(Json& root) : root_(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const std::string&) { return put(value); }
    bool string(std::string& value) { return put(std::move(value)); }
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
};

Json parse_moving(std::string_view text) {
    Json root;
    MovingTreeBuilder builder(root);
    if (!Json::sax_parse(text, &builder))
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

nlohmann::json parse_outside_json_or_throw(std::string_view text) {
    if (auto mended = mend_outside_text(text))
        return nlohmann::json::parse(*mended);
    return nlohmann::json::parse(text);
}

}  // namespace kestrune::records
