// The typed-record reader: a compact pull reader over JSON text that keeps
// the byte position for its error texts, and the same interface over a value
// nlohmann-json parsed before.
//
// Index
//   [SECTION] Error texts
//   [SECTION] Describing an unexpected value
//   [SECTION] Text reader
//   [SECTION] Value reader
//   [SECTION] Records and maps
//   [SECTION] Entry points and writing

#include "records/reader.hpp"

#include "strings/utf8.hpp"

#include <fmt/format.h>
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kestrune::records {

//-----------------------------------------------------------------------------
// [SECTION] Error texts
//-----------------------------------------------------------------------------

namespace {

// Objects and arrays may nest this deep; one level more is refused before
// anything recurses, so hostile input cannot exhaust the stack.
constexpr std::size_t kMaxDepth = 128;

constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

Fail invalid_type(std::string_view found, std::string_view expected) {
    return ReadError{fmt::format("invalid type: {}, expected {}", found, expected)};
}

// Used when the kind fits but the value does not, as a negative integer asked for as u64.
Fail invalid_value(std::string_view found, std::string_view expected) {
    return ReadError{fmt::format("invalid value: {}, expected {}", found, expected)};
}

}  // namespace

std::string ReadError::text() const {
    if (line == 0)
        return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

// Record-level errors have no position of their own. container places them after reading the
// closing bracket, so a missing field is reported just after its object's closing brace.
Fail missing_field(std::string_view key) {
    return ReadError{fmt::format("missing field `{}`", key)};
}

Fail duplicate_field(std::string_view key) {
    return ReadError{fmt::format("duplicate field `{}`", key)};
}

// length is the count found, e.g. "invalid length 1, expected struct MojangProfile with 4
// elements" for a one-element profile array.
Fail invalid_length(std::size_t length, std::string_view expected) {
    return ReadError{fmt::format("invalid length {}, expected {}", length, expected)};
}

//-----------------------------------------------------------------------------
// [SECTION] Describing an unexpected value
//-----------------------------------------------------------------------------

namespace {

// The shortest text that reads back as the same double, laid out with a
// decimal point up to 16 integer digits and as "1.5e-7" beyond that range.
std::string format_float(double value) {
    // NaN and infinities have no scientific digits to rearrange, so they are named outright.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buf[64];  // the longest double is 24 characters in this form
    // to_chars without a precision writes the shortest digits that read back the same, e.g. 12.5
    // as "1.25e+01". The sign is taken off first, so only digits, point and exponent remain in
    // sci.
    const auto written = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(written.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    // The point is dropped from the digits: "1.25e+01" gives "125" and exponent 1.
    const auto e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at))
        if (c != '.')
            digits.push_back(c);
    int exponent = 0;
    // A '+' after 'e' is skipped, since from_chars does not accept it, while a '-' is read as part
    // of the exponent.
    std::from_chars(sci.data() + e_at + (sci[e_at + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    const int length = static_cast<int>(digits.size());
    const int kk = exponent + 1;  // where the decimal point falls
    // k is how many zeros must follow all the digits before the point is reached; it is negative
    // when some digits fall after the point.
    const int k = kk - length;
    // Worked cases: 100 gives digits "1", kk 3, k 2, so "100.0". 12.5 gives kk 2, k -1, so "12.5".
    // 0.001 gives kk -2, so "0.001". 1.5e-7 gives kk -6 and falls to "1.5e-7". 1e16 gives kk 17
    // and becomes "1e16".
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        // The printed exponent is kk - 1 because the scientific form keeps one digit before the
        // point.
        out += fmt::format("e{}", kk - 1);
    }
    return out;
}

// Characters shown as an escape when a found text is quoted in an error:
// controls, separators other than the blank, formatting and private-use ones.
bool shown_escaped(char32_t c) {
    // The argument is a decoded code point, so these ranges compare code points, not UTF-8 bytes.
    return c < 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad || c == 0x1680 || (c >= 0x2000 && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202f) || (c >= 0x205f && c <= 0x206f) || c == 0x3000 || c == 0xfeff ||
           (c >= 0xfff9 && c <= 0xfffb) || (c >= 0xe000 && c <= 0xf8ff) || c >= 0xf0000;
}

// A found text as the error shows it: quoted, with the escapes above.
std::string quoted_text(std::string_view s) {
    // Each valid UTF-8 sequence is decoded to choose how it is shown. A byte that does not decode
    // is written as \x with two hex digits, and the walk moves on by that byte, so even an invalid
    // text can be quoted.
    std::string out = "string \"";
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t start = i;
        char32_t c = 0;
        if (!decode_utf8(s, i, c)) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i++]));
            continue;
        }
        // Built with an explicit length because the leading NUL would otherwise make the view
        // empty. kShown gives, at the same index, the letter written after the backslash.
        constexpr std::string_view kSpecial = std::string_view("\0\t\r\n\"\\", 6);
        constexpr std::string_view kShown = "0trn\"\\";
        // The c < 0x80 test stops a wide code point from matching after the cast to char; U+010A,
        // for instance, would truncate to '\n'.
        if (const auto at = kSpecial.find(static_cast<char>(c)); c < 0x80 && at != std::string_view::npos)
            out += {'\\', kShown[at]};
        else if (shown_escaped(c))
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
            out.append(s.substr(start, i - start));
    }
    out += '"';
    return out;
}

// A JSON number as read: what it is decides which errors it gives.
struct Number {
    // kind says which of u, i and f holds the value, and the others stay zero. Integers that fit
    // keep their exact value, so an error prints, for example, "integer `-1`".
    enum class Kind { unsigned_int, signed_int, floating } kind = Kind::unsigned_int;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;

    std::string describe() const {
        switch (kind) {
            case Kind::unsigned_int:
                return fmt::format("integer `{}`", u);
            case Kind::signed_int:
                return fmt::format("integer `{}`", i);
            case Kind::floating:
                break;
        }
        return fmt::format("floating point `{}`", format_float(f));
    }
};

// Only integers become a u64. A non-negative signed value is accepted, a negative one is the wrong
// value, and any float, even 3.0, is the wrong type; -1 gives "invalid value: integer `-1`,
// expected u64".
Fail number_as_u64(const Number& n, std::uint64_t& out) {
    switch (n.kind) {
        case Number::Kind::unsigned_int:
            out = n.u;
            return {};
        case Number::Kind::signed_int:
            if (n.i >= 0) {
                out = static_cast<std::uint64_t>(n.i);
                return {};
            }
            return invalid_value(n.describe(), "u64");
        case Number::Kind::floating:
            break;
    }
    return invalid_type(n.describe(), "u64");
}

// Number text is always "1.5e3" style; the C locale keeps '.' the decimal point.
double parse_double(const std::string& text) {
    // The locale is made on the first call and kept for the run. strtod_l then reads '.' as the
    // point whatever the process locale is, where plain strtod under a decimal-comma locale would
    // stop at the '.'.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, c_locale);
}

// The one-letter escapes of a JSON string and what they stand for.
constexpr std::string_view kEscapeLetters = "\"\\/bfnrt";
// This runs parallel to kEscapeLetters: the letter at index k stands for the character at index k,
// so 'n' at index 5 gives a line feed.
constexpr std::string_view kEscapedChars = "\"\\/\b\f\n\r\t";

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

//-----------------------------------------------------------------------------
// [SECTION] Text reader
//-----------------------------------------------------------------------------

// Positions are counted in bytes: line 1 column 0 is before the first byte,
// and an error names the column of the last byte read (or of the byte just
// looked at, for errors about that byte).
class TextReader final : public Source {
  public:
    // in_ is only viewed, so the text must outlive the reader. i_ is the index of the next unread
    // byte, and depth_ is the number of containers the record reader has open.
    explicit TextReader(std::string_view in) : in_(in) {}

    // Leading white space is skipped before each value. A value of another kind is read whole by
    // peek_invalid_type, so the error can name it.
    Fail string(std::string& out) override {
        const auto c = skip_blanks();
        if (!c)
            return peek_error(kEofValue);
        if (*c != '"')
            return place(peek_invalid_type("a string"));
        ++i_;
        return place(parse_str(out));
    }

    // Only the first letter is checked here and parse_ident checks the rest. "tru" fails with an
    // EOF error and "trux" with expected ident.
    Fail boolean(bool& out) override {
        const auto c = skip_blanks();
        if (!c)
            return peek_error(kEofValue);
        if (*c == 't' || *c == 'f') {
            ++i_;
            out = *c == 't';
            return place(parse_ident(out ? "rue" : "alse"));
        }
        return place(peek_invalid_type("a boolean"));
    }

    Fail u64(std::uint64_t& out) override {
        const auto c = skip_blanks();
        if (!c)
            return peek_error(kEofValue);
        // A '-' is let through to parse_number, so a negative integer fails as a wrong value
        // rather than a wrong type.
        if (*c != '-' && !is_digit(*c))
            return place(peek_invalid_type("u64"));
        Number n;
        KESTRUNE_RECORDS_TRY(parse_number(n));
        return place(number_as_u64(n, out));
    }

    // Nothing is consumed unless the next byte is 'n'. This lets a caller ask first and then read
    // the value as something else. A text starting with 'n' must spell "null" or it is an error.
    Fail null(bool& was_null) override {
        was_null = skip_blanks() == 'n';
        if (!was_null)
            return {};
        ++i_;
        return parse_ident("ull");
    }

    // seq, map and record all go through container. A null visitor pointer means that form is
    // refused, and record accepts both an array and an object.
    Fail seq(std::string_view expected, const SeqVisit& visit) override { return container(expected, &visit, nullptr); }

    Fail map(std::string_view expected, const MapVisit& visit) override { return container(expected, nullptr, &visit); }

    Fail record(std::string_view expected, const SeqVisit& as_seq, const MapVisit& as_map) override {
        return container(expected, &as_seq, &as_map);
    }

    Fail skip() override;

    // Only white space may follow the value.
    Fail end() {
        if (skip_blanks())
            return peek_error(kTrailingCharacters);
        return {};
    }

    // A data error raised outside any reader call gets the current position.
    Fail place(Fail f) const {
        // An error that already has a position keeps it, so the innermost, most exact position
        // survives as the error travels out through nested containers.
        if (f && f->line == 0) {
            const auto [line, column] = position_of(i_);
            f->line = line;
            f->column = column;
        }
        return f;
    }

  private:
    class Items;
    class Entries;

    std::optional<unsigned char> peek() const {
        if (i_ < in_.size())
            return static_cast<unsigned char>(in_[i_]);
        return std::nullopt;
    }
    // Returns 0 at the end of input. 0 is no digit, sign or letter the callers test for, so the
    // end falls to their error branch.
    unsigned char peek_or_null() const { return peek().value_or(0); }

    // Only the four JSON white-space bytes are skipped. Returns the next byte without consuming
    // it, or nothing at the end.
    std::optional<unsigned char> skip_blanks() {
        while (i_ < in_.size()) {
            const auto c = static_cast<unsigned char>(in_[i_]);
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
                return c;
            ++i_;
        }
        return std::nullopt;
    }

    std::pair<std::size_t, std::size_t> position_of(std::size_t index) const {
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t k = 0; k < index; ++k) {
            if (in_[k] == '\n') {
                ++line;
                line_start = k + 1;
            }
        }
        return {line, index - line_start};
    }

    // error passes i_, so the column counts the bytes read on the line. peek_error passes one
    // more, capped at the text's length, so at the end of input the column still names the last
    // byte.
    Fail error_at(std::size_t index, std::string_view message) const {
        const auto [line, column] = position_of(index);
        return ReadError{std::string(message), line, column};
    }
    // After the bytes read so far.
    Fail error(std::string_view message) const { return error_at(i_, message); }
    // At the byte looked at but not yet read.
    Fail peek_error(std::string_view message) const { return error_at(std::min(in_.size(), i_ + 1), message); }

    // depth_ is checked before the bracket is consumed, so the 129th level is refused and the
    // error's column names that bracket.
    Fail enter() {
        if (depth_ >= kMaxDepth)
            return peek_error(kRecursionLimit);
        ++depth_;
        return {};
    }

    Fail container(std::string_view expected, const SeqVisit* as_seq, const MapVisit* as_map);
    Fail end_seq();
    Fail end_map();
    Fail peek_invalid_type(std::string_view expected);
    Fail parse_ident(std::string_view rest);
    Fail parse_number(Number& out);
    Fail parse_str(std::string& out);
    Fail parse_escape(std::string& out);
    Fail decode_hex_escape(std::uint16_t& out);
    Fail ignore_str();
    Fail ignore_escape();
    Fail ignore_number();
    Fail colon();

    std::string_view in_;
    std::size_t i_ = 0;
    // depth_ rises in enter and falls in container right after the visit, even when the visit
    // failed, so the count stays matched.
    std::size_t depth_ = 0;
};

// first_ tells whether a comma must come before the next element. The closing bracket is not
// consumed here; end_seq reads it after the visit.
class TextReader::Items final : public SeqAccess {
  public:
    explicit Items(TextReader& r) : r_(r) {}

    Fail next_element(const ReadFn& read, bool& got) override {
        // got stays false when the list ends, which is how the visitor learns there are no more
        // elements. In "[1,]" the second call takes the comma and then reports a trailing comma;
        // in "[1 2]" it reports expected `,` or `]`.
        got = false;
        auto c = r_.skip_blanks();
        if (c == ']')
            return {};
        // A comma is taken only between elements. A leading one counts as the start of the first
        // element and fails when read meets it.
        if (c == ',' && !first_) {
            ++r_.i_;
            c = r_.skip_blanks();
        } else if (c) {
            if (!first_)
                return r_.peek_error(kListCommaOrEnd);
            first_ = false;
        } else {
            return r_.peek_error(kEofList);
        }
        if (c == ']')
            return r_.peek_error(kTrailingComma);
        if (!c)
            return r_.peek_error(kEofValue);
        got = true;
        return read(r_);
    }

  private:
    TextReader& r_;
    bool first_ = true;
};

class TextReader::Entries final : public MapAccess {
  public:
    explicit Entries(TextReader& r) : r_(r) {}

    // The same comma rules as Items, with '}' as the end. The closing brace is left for end_map.
    Fail next_key(std::optional<std::string>& key) override {
        key.reset();
        auto c = r_.skip_blanks();
        if (c == '}')
            return {};
        if (c == ',' && !first_) {
            ++r_.i_;
            c = r_.skip_blanks();
        } else if (c) {
            if (!first_)
                return r_.peek_error(kObjectCommaOrEnd);
            first_ = false;
        } else {
            return r_.peek_error(kEofObject);
        }
        if (c == '"') {
            ++r_.i_;
            std::string text;
            KESTRUNE_RECORDS_TRY(r_.parse_str(text));
            key = std::move(text);
            return {};
        }
        if (c == '}')
            return r_.peek_error(kTrailingComma);
        if (c)
            return r_.peek_error(kKeyMustBeString);
        return r_.peek_error(kEofValue);
    }

    // Must follow a next_key call that gave a key. The colon is read here rather than with the
    // key, so a missing colon is reported when the value is asked for.
    Fail next_value(const ReadFn& read) override {
        KESTRUNE_RECORDS_TRY(r_.colon());
        return read(r_);
    }

  private:
    TextReader& r_;
    bool first_ = true;
};

// The bracket decides the form: '[' is taken only with a seq visitor and '{' only with a map
// visitor. Anything else is read whole by peek_invalid_type, so it can be named.
Fail TextReader::container(std::string_view expected, const SeqVisit* as_seq, const MapVisit* as_map) {
    const auto c = skip_blanks();
    if (!c)
        return peek_error(kEofValue);
    Fail result;
    if (*c == '[' && as_seq) {
        KESTRUNE_RECORDS_TRY(enter());
        ++i_;
        Items items(*this);
        result = (*as_seq)(items);
        --depth_;
        Fail closing = end_seq();  // read even after an error: it moves the error's position
        // The visit's own error wins. The closing error is reported only when the visit succeeded.
        if (!result)
            result = std::move(closing);
    } else if (*c == '{' && as_map) {
        KESTRUNE_RECORDS_TRY(enter());
        ++i_;
        Entries entries(*this);
        result = (*as_map)(entries);
        --depth_;
        Fail closing = end_map();
        if (!result)
            result = std::move(closing);
    } else {
        result = peek_invalid_type(expected);
    }
    return place(std::move(result));
}

Fail TextReader::end_seq() {
    const auto c = skip_blanks();
    if (c == ']') {
        ++i_;
        return {};
    }
    // A comma here means the visitor stopped before the array's end: ", ]" is a trailing comma,
    // and any further value is trailing characters, as for a record array longer than its fields.
    if (c == ',') {
        ++i_;
        if (skip_blanks() == ']')
            return peek_error(kTrailingComma);
        return peek_error(kTrailingCharacters);
    }
    return peek_error(c ? kTrailingCharacters : kEofList);
}

Fail TextReader::end_map() {
    const auto c = skip_blanks();
    if (c == '}') {
        ++i_;
        return {};
    }
    // The brace is still pending here. A comma means a visitor stopped after a value and is
    // reported as a trailing comma.
    if (c == ',')
        return peek_error(kTrailingComma);
    return peek_error(c ? kTrailingCharacters : kEofObject);
}

// When the input ends where the colon belongs, the error is EOF inside an object.
Fail TextReader::colon() {
    const auto c = skip_blanks();
    if (c == ':') {
        ++i_;
        return {};
    }
    return peek_error(c ? kExpectedColon : kEofObject);
}

// Reads the value that is not of the expected kind, to name it in the error.
Fail TextReader::peek_invalid_type(std::string_view expected) {
    // Strings, numbers and literals are consumed, so the error's column lands after the value:
    // "1.5" read as a string gives "invalid type: floating point `1.5`, expected a string" at
    // column 3. A malformed value reports its own syntax error instead. Brackets are named without
    // being read.
    std::string found;
    const unsigned char c = peek_or_null();
    switch (c) {
        case 'n':
            ++i_;
            KESTRUNE_RECORDS_TRY(parse_ident("ull"));
            found = "null";
            break;
        case 't':
        case 'f':
            ++i_;
            KESTRUNE_RECORDS_TRY(parse_ident(c == 't' ? "rue" : "alse"));
            found = c == 't' ? "boolean `true`" : "boolean `false`";
            break;
        case '"': {
            ++i_;
            std::string text;
            KESTRUNE_RECORDS_TRY(parse_str(text));
            found = quoted_text(text);
            break;
        }
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        default: {
            if (c != '-' && !is_digit(c))
                return peek_error(kExpectedValue);
            Number n;
            KESTRUNE_RECORDS_TRY(parse_number(n));
            found = n.describe();
        }
    }
    return place(invalid_type(found, expected));
}

// Each byte is consumed before it is compared, so error() names the column of the byte that
// failed.
Fail TextReader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (i_ >= in_.size())
            return error(kEofValue);
        if (in_[i_++] != expected)
            return error(kExpectedIdent);
    }
    return {};
}

// A number at the reader's position, '-' included. Integers stay exact as
// unsigned or signed 64-bit; a fraction, an exponent or an integer past the
// 64-bit range makes a double, and a double past its range is an error.
Fail TextReader::parse_number(Number& out) {
    // start keeps the sign, so the text handed to strtod_l includes it.
    const std::size_t start = i_;
    const bool negative = peek() == '-';
    if (negative)
        ++i_;
    if (i_ >= in_.size())
        return error(kEofValue);
    // Reading the first digit consumes it, so a bad first byte is reported at its own column.
    const auto first = static_cast<unsigned char>(in_[i_++]);
    std::uint64_t significand = 0;
    bool is_float = false;
    if (first == '0') {
        if (is_digit(peek_or_null()))
            return peek_error(kInvalidNumber);  // one leading zero only
    } else if (first >= '1' && first <= '9') {
        significand = first - '0';
        while (is_digit(peek_or_null())) {
            const unsigned digit = peek_or_null() - '0';
            // The overflow test comes before the multiply. Once significand * 10 + digit would
            // pass 2^64 - 1, the number turns floating and later digits are only skipped, since
            // the double is parsed from the text; 18446744073709551615 stays exact, and
            // 18446744073709551616 becomes a double.
            if (!is_float && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                is_float = true;
            else if (!is_float)
                significand = significand * 10 + digit;
            ++i_;
        }
    } else {
        return error(kInvalidNumber);
    }
    if (peek() == '.') {
        ++i_;
        bool any_digit = false;
        while (is_digit(peek_or_null())) {
            ++i_;
            any_digit = true;
        }
        // A point needs at least one digit after it: "1." is an invalid number, or EOF when the
        // text ends right there.
        if (!any_digit)
            return peek_error(peek() ? kInvalidNumber : kEofValue);
        is_float = true;
    }
    // The exponent's first character is consumed whatever it is, so an error about it names its
    // column.
    if (peek() == 'e' || peek() == 'E') {
        ++i_;
        if (peek() == '+' || peek() == '-')
            ++i_;
        if (i_ >= in_.size())
            return error(kEofValue);
        if (!is_digit(static_cast<unsigned char>(in_[i_++])))
            return error(kInvalidNumber);
        while (is_digit(peek_or_null()))
            ++i_;
        is_float = true;
    }
    if (is_float) {
        // Only an infinite result is refused, so "1e400" is out of range, while an exponent too
        // small for a double is not refused.
        out.kind = Number::Kind::floating;
        out.f = parse_double(std::string(in_.substr(start, i_ - start)));
        if (std::isinf(out.f))
            return error(kOutOfRange);
    } else if (!negative) {
        out.kind = Number::Kind::unsigned_int;
        out.u = significand;
    } else {
        // -0 and values below the signed range are doubles, as in most readers.
        const auto negated = static_cast<std::int64_t>(0 - significand);
        // The negation is done in unsigned arithmetic and then cast. A significand up to 2^63
        // gives a negative int64; 9223372036854775808 gives the minimum. A significand of 0 gives
        // 0, and anything above 2^63 wraps to a positive value, so both are taken as doubles.
        if (negated >= 0) {
            out.kind = Number::Kind::floating;
            out.f = -static_cast<double>(significand);
        } else {
            out.kind = Number::Kind::signed_int;
            out.i = negated;
        }
    }
    return {};
}

// The rest of a string after its opening quotation mark.
Fail TextReader::parse_str(std::string& out) {
    // Runs of plain bytes are copied whole; only a quote, a backslash or a control byte ends a
    // run. Raw bytes are copied unchecked, and the whole result is validated as UTF-8 once the
    // closing quote is read, so that error points just past the quote.
    out.clear();
    for (;;) {
        const std::size_t run = i_;
        while (i_ < in_.size()) {
            const auto c = static_cast<unsigned char>(in_[i_]);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            ++i_;
        }
        out.append(in_.substr(run, i_ - run));
        if (i_ >= in_.size())
            return error(kEofString);
        const auto c = static_cast<unsigned char>(in_[i_++]);
        if (c == '"')
            break;
        if (c != '\\')
            return error(kControlCharacter);
        KESTRUNE_RECORDS_TRY(parse_escape(out));
    }
    if (!is_valid_utf8(out))
        return error(kInvalidCodePoint);
    return {};
}

Fail TextReader::parse_escape(std::string& out) {
    if (i_ >= in_.size())
        return error(kEofString);
    const char letter = in_[i_++];
    if (letter != 'u') {
        const auto at = kEscapeLetters.find(letter);
        if (at == std::string_view::npos)
            return error(kInvalidEscape);
        out.push_back(kEscapedChars[at]);
        return {};
    }
    std::uint16_t lead = 0;
    KESTRUNE_RECORDS_TRY(decode_hex_escape(lead));
    // A trailing half with no leading half before it is refused.
    if (lead >= 0xdc00 && lead <= 0xdfff)
        return error(kLoneSurrogate);
    if (lead < 0xd800 || lead > 0xdbff) {
        append_utf8(out, lead);
        return {};
    }
    // A leading surrogate must be followed at once by "\u" and its trailing half.
    for (char expected : {'\\', 'u'}) {
        if (i_ >= in_.size())
            return error(kEofString);
        if (in_[i_++] != expected)
            return error(kEndOfHexEscape);
    }
    std::uint16_t trail = 0;
    KESTRUNE_RECORDS_TRY(decode_hex_escape(trail));
    if (trail < 0xdc00 || trail > 0xdfff)
        return error(kLoneSurrogate);
    append_utf8(out, 0x10000 + ((static_cast<char32_t>(lead) - 0xd800) << 10) + (trail - 0xdc00));
    return {};
}

// With fewer than four bytes left, the reader jumps to the end, so the EOF error names the last
// byte. from_chars refuses a sign or a prefix, and ptr must pass all four bytes, so "12G4" or
// "+123" is an invalid escape. i_ moves past the four bytes either way.
Fail TextReader::decode_hex_escape(std::uint16_t& out) {
    if (in_.size() - i_ < 4) {
        i_ = in_.size();
        return error(kEofString);
    }
    const char* digits = in_.data() + i_;
    const auto parsed = std::from_chars(digits, digits + 4, out, 16);
    i_ += 4;
    return parsed.ec == std::errc{} && parsed.ptr == digits + 4 ? Fail{} : error(kInvalidEscape);
}

// Skipped strings are checked for their form only, not for UTF-8.
Fail TextReader::ignore_str() {
    // Escapes are checked only for their form, so a lone surrogate in a skipped value passes.
    for (;;) {
        if (i_ >= in_.size())
            return error(kEofString);
        const auto c = static_cast<unsigned char>(in_[i_]);
        if (c == '"') {
            ++i_;
            return {};
        }
        if (c == '\\') {
            ++i_;
            KESTRUNE_RECORDS_TRY(ignore_escape());
        } else if (c < 0x20) {
            return error(kControlCharacter);
        } else {
            ++i_;
        }
    }
}

Fail TextReader::ignore_escape() {
    if (i_ >= in_.size())
        return error(kEofString);
    const char letter = in_[i_++];
    if (letter == 'u') {
        std::uint16_t unused = 0;
        return decode_hex_escape(unused);
    }
    return kEscapeLetters.find(letter) == std::string_view::npos ? error(kInvalidEscape) : Fail{};
}

// A skipped number is checked for its form only: its size does not matter.
Fail TextReader::ignore_number() {
    // Digits of any count are accepted, since nothing is converted.
    if (peek() == '-')
        ++i_;
    const unsigned char first = peek_or_null();
    if (first == '0') {
        ++i_;
        if (is_digit(peek_or_null()))
            return peek_error(kInvalidNumber);
    } else if (first >= '1' && first <= '9') {
        ++i_;
        while (is_digit(peek_or_null()))
            ++i_;
    } else {
        // The offending byte is consumed when there is one, so error() names its column; at the
        // end of input the column names the last byte.
        if (peek())
            ++i_;
        return error(kInvalidNumber);
    }
    if (peek() == '.') {
        ++i_;
        bool any_digit = false;
        while (is_digit(peek_or_null())) {
            ++i_;
            any_digit = true;
        }
        if (!any_digit)
            return peek_error(kInvalidNumber);
    }
    if (peek() == 'e' || peek() == 'E') {
        ++i_;
        if (peek() == '+' || peek() == '-')
            ++i_;
        const bool digit = is_digit(peek_or_null());
        if (peek())
            ++i_;
        if (!digit)
            return error(kInvalidNumber);
        while (is_digit(peek_or_null()))
            ++i_;
    }
    return {};
}

// Walks any value with an explicit stack of open containers instead of
// recursion; the nesting limit counts the levels the record reader opened.
Fail TextReader::skip() {
    std::vector<unsigned char> open;  // '[' or '{' for every level we are in
    // Each round reads one value or opening bracket, then closes whatever ends after it, then
    // moves past the next comma and, inside an object, past the next key and colon.
    for (;;) {
        const auto c = skip_blanks();
        if (!c)
            return peek_error(kEofValue);
        // opened records whether this round opened a container. A new container may close at once
        // or take a value, but a comma is valid only after a value.
        bool opened = false;
        switch (*c) {
            case 'n':
            case 't':
            case 'f':
                ++i_;
                KESTRUNE_RECORDS_TRY(parse_ident(*c == 'n' ? "ull" : *c == 't' ? "rue" : "alse"));
                break;
            case '"':
                ++i_;
                KESTRUNE_RECORDS_TRY(ignore_str());
                break;
            case '[':
            case '{':
                // Both the record reader's open levels and skip's own count toward kMaxDepth, so a
                // deep value under a few records still stops at the same limit.
                if (depth_ + open.size() >= kMaxDepth)
                    return peek_error(kRecursionLimit);
                ++i_;
                open.push_back(*c);
                opened = true;
                break;
            default:
                if (*c != '-' && !is_digit(*c))
                    return peek_error(kExpectedValue);
                KESTRUNE_RECORDS_TRY(ignore_number());
        }
        // After a value or an opening bracket: close what ends here, then
        // step to the next element or key of the innermost open container.
        if (open.empty())
            return {};
        // For "[1,[2]]": after 1 the comma is taken. After 2 the inner ']' pops, accept_comma
        // stays true, and the outer ']' pops and ends the walk.
        bool accept_comma = !opened;
        for (;;) {
            const unsigned char frame = open.back();
            const auto next = skip_blanks();
            if (next == ',' && accept_comma) {
                ++i_;
                break;
            }
            if ((next == ']' && frame == '[') || (next == '}' && frame == '{')) {
                ++i_;
                open.pop_back();
                if (open.empty())
                    return {};
                accept_comma = true;
                continue;
            }
            if (!next)
                return peek_error(frame == '[' ? kEofList : kEofObject);
            if (accept_comma)
                return peek_error(frame == '[' ? kListCommaOrEnd : kObjectCommaOrEnd);
            // Reached only just after an opening bracket, when neither a close nor a comma
            // follows; the next round reads the first key or element.
            break;
        }
        // Inside an object each element starts with a key and a colon. They are read here, so the
        // top of the loop always meets a value.
        if (open.back() == '{') {
            const auto quote = skip_blanks();
            if (quote != '"')
                return peek_error(quote ? kKeyMustBeString : kEofObject);
            ++i_;
            KESTRUNE_RECORDS_TRY(ignore_str());
            KESTRUNE_RECORDS_TRY(colon());
        }
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Value reader
//-----------------------------------------------------------------------------

std::string describe(const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    // Uses the text reader's wording, so a record fails with the same message whether it is read
    // from text or from a parsed value. Null and discarded both read as "null".
    switch (v.type()) {
        case T::boolean:
            return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case T::number_unsigned:
            return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case T::number_integer:
            return fmt::format("integer `{}`", v.get<std::int64_t>());
        case T::number_float:
            return fmt::format("floating point `{}`", format_float(v.get<double>()));
        case T::string:
            return quoted_text(v.get_ref<const std::string&>());
        case T::array:
            return "sequence";
        case T::object:
            return "map";
        case T::binary:
            return "byte array";
        case T::null:
        case T::discarded:
            break;
    }
    return "null";
}

// Reads a parsed tree by reference, so the tree must outlive the reader. Its errors carry no
// position, and a nested reader is built on the stack for each element or entry.
class ValueReader final : public Source {
  public:
    explicit ValueReader(const nlohmann::json& v) : v_(v) {}

    Fail string(std::string& out) override {
        if (!v_.is_string())
            return invalid_type(describe(v_), "a string");
        out = v_.get_ref<const std::string&>();
        return {};
    }

    Fail boolean(bool& out) override {
        if (!v_.is_boolean())
            return invalid_type(describe(v_), "a boolean");
        out = v_.get<bool>();
        return {};
    }

    Fail u64(std::uint64_t& out) override {
        Number n;
        if (v_.is_number_unsigned()) {
            n.u = v_.get<std::uint64_t>();
        } else if (v_.is_number_integer()) {
            n.kind = Number::Kind::signed_int;
            n.i = v_.get<std::int64_t>();
        } else if (v_.is_number_float()) {
            n.kind = Number::Kind::floating;
            n.f = v_.get<double>();
        } else {
            return invalid_type(describe(v_), "u64");
        }
        return number_as_u64(n, out);
    }

    // Nothing needs consuming here: the value is only looked at.
    Fail null(bool& was_null) override {
        was_null = v_.is_null();
        return {};
    }

    Fail seq(std::string_view expected, const SeqVisit& visit) override { return container(expected, &visit, nullptr); }

    Fail map(std::string_view expected, const MapVisit& visit) override { return container(expected, nullptr, &visit); }

    Fail record(std::string_view expected, const SeqVisit& as_seq, const MapVisit& as_map) override {
        return container(expected, &as_seq, &as_map);
    }

    // An unknown entry is already parsed, so there is nothing to pass over.
    Fail skip() override { return {}; }

  private:
    class Items final : public SeqAccess {
      public:
        explicit Items(const nlohmann::json& array) : array_(array) {}
        Fail next_element(const ReadFn& read, bool& got) override {
            // got is false once every element has been handed out.
            got = next_ < array_.size();
            if (!got)
                return {};
            ValueReader element(array_[next_++]);
            return read(element);
        }
        // The count of elements the visitor has not taken; container refuses the array when any
        // remain.
        std::size_t remaining() const { return array_.size() - next_; }

      private:
        const nlohmann::json& array_;
        std::size_t next_ = 0;
    };

    class Entries final : public MapAccess {
      public:
        // Walks the object in the library's iteration order. An object there holds each key once,
        // so duplicate_field does not arise from this reader.
        explicit Entries(const nlohmann::json& object) : it_(object.begin()), end_(object.end()) {}
        Fail next_key(std::optional<std::string>& key) override {
            key.reset();
            if (it_ != end_)
                key = it_.key();
            return {};
        }
        // Must follow a next_key call that gave a key. It reads that entry's value and steps on.
        Fail next_value(const ReadFn& read) override {
            ValueReader value(*it_);
            ++it_;
            return read(value);
        }

      private:
        nlohmann::json::const_iterator it_;
        nlohmann::json::const_iterator end_;
    };

    Fail container(std::string_view expected, const SeqVisit* as_seq, const MapVisit* as_map) {
        if (v_.is_array() && as_seq) {
            Items items(v_);
            KESTRUNE_RECORDS_TRY((*as_seq)(items));
            // Elements left unread make the array too long: a three-field record given four
            // elements fails with "invalid length 4, expected fewer elements in array".
            if (items.remaining() > 0)
                return invalid_length(v_.size(), "fewer elements in array");
            return {};
        }
        if (v_.is_object() && as_map) {
            Entries entries(v_);
            return (*as_map)(entries);
        }
        return invalid_type(describe(v_), expected);
    }

    const nlohmann::json& v_;
};

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Records and maps
//-----------------------------------------------------------------------------

Fail read(Source& s, std::map<std::string, std::string>& out) {
    // Every value must be a string. A repeated key keeps its last value through insert_or_assign.
    // out is cleared first, so a failed read leaves only the entries read before the failure.
    return s.map("a map", [&out](MapAccess& entries) -> Fail {
        out.clear();
        for (;;) {
            std::optional<std::string> key;
            KESTRUNE_RECORDS_TRY(entries.next_key(key));
            if (!key)
                return {};
            std::string value;
            KESTRUNE_RECORDS_TRY(entries.next_value([&value](Source& v) { return v.string(value); }));
            out.insert_or_assign(std::move(*key), std::move(value));
        }
    });
}

// Accepts a record written either as an object of named fields or as an array in field order.
Fail read_record(Source& s, std::string_view name, const std::vector<FieldRef>& fields) {
    const auto as_seq = [&](SeqAccess& items) -> Fail {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            bool got = false;
            KESTRUNE_RECORDS_TRY(items.next_element(fields[i].read, got));
            if (got)
                continue;
            // In the array form, the first missing element decides: every field from there on must
            // be defaulted, so an optional field still needs its slot. A record of id, state, url
            // and an optional last field given three elements fails with invalid length 3.
            for (std::size_t j = i; j < fields.size(); ++j) {
                if (fields[j].need != Need::defaulted)
                    return invalid_length(j, fmt::format("struct {} with {} elements", name, fields.size()));
            }
            return {};
        }
        return {};
    };
    // In the object form, each key is compared in field order with the field's key and with its
    // alias, when it has one. The value of an unknown key is skipped.
    const auto as_map = [&](MapAccess& entries) -> Fail {
        std::vector<bool> seen(fields.size(), false);
        for (;;) {
            std::optional<std::string> key;
            KESTRUNE_RECORDS_TRY(entries.next_key(key));
            if (!key)
                break;
            std::size_t i = 0;
            while (i < fields.size() && fields[i].key != *key && (fields[i].alias.empty() || fields[i].alias != *key))
                ++i;
            if (i == fields.size()) {
                KESTRUNE_RECORDS_TRY(entries.next_value([](Source& v) { return v.skip(); }));
                continue;
            }
            if (seen[i])
                return duplicate_field(fields[i].key);  // an alias is reported by the main key
            seen[i] = true;
            KESTRUNE_RECORDS_TRY(entries.next_value(fields[i].read));
        }
        // Only required fields must have been seen; optional and defaulted ones may be absent.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!seen[i] && fields[i].need == Need::required)
                return missing_field(fields[i].key);
        }
        return {};
    };
    // The expected text names the record, such as "struct MojangProfile" in an invalid type error.
    return s.record(fmt::format("struct {}", name), as_seq, as_map);
}

//-----------------------------------------------------------------------------
// [SECTION] Entry points and writing
//-----------------------------------------------------------------------------

std::optional<std::string> read_text(std::string_view text, const ReadFn& read) {
    // Returns nothing on success and the error text otherwise. end() runs only after a successful
    // read, and place gives a position to a data error that reached the top without one.
    TextReader reader(text);
    Fail f = read(reader);
    if (!f)
        f = reader.end();
    if (!f)
        return std::nullopt;
    return reader.place(std::move(f))->text();
}

// There is no trailing check and no positions, since the value was parsed whole before.
std::optional<std::string> read_value(const nlohmann::json& value, const ReadFn& read) {
    ValueReader reader(value);
    if (Fail f = read(reader))
        return f->text();
    return std::nullopt;
}

std::string dump_json(const nlohmann::ordered_json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kestrune::records
