// The data export's answer, read as a stream: its nesting is measured and a
// JSON answer is pretty-printed event by event, so an answer of tens of
// megabytes never becomes a document in memory (one costs ten to thirty
// times its text). Only the longest single text or number of the answer is
// held at a time. The printed form is counted the same way before it is
// written anywhere: deep nesting makes it grow with the square of the depth.
// Numbers keep the answer's own text: through a double, an id of thirty
// digits would come out rounded, with an exponent.
//
// Index:
//   reading      the answer file in chunks, as the parser's input
//   nesting      check_export_depth
//   printing     the pretty printer fed by the parser's events, its size
#include <cstdio>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "policy/policy.hpp"

namespace kestrune {

namespace {

constexpr std::size_t CHUNK_BYTES = 1 << 16;

// ---------------------------------------------------------------------------
// reading

// The characters a JSON number is written with.
bool number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether the latest run of number characters began with a minus: the one
// thing a parsed integer does not tell ("-0" reads as 0). The parser reports
// a number only after the character that ends it, so the latest run is
// that number's.
struct NumberSign {
    bool in_run = false;
    bool negative = false;

    void saw(char c) {
        const bool in_number = number_char(c);
        if (in_number && !in_run)
            negative = c == '-';
        in_run = in_number;
    }
};

// A file from its start, a chunk at a time.
class Chunks {
  public:
    explicit Chunks(std::FILE* file) : file_(file), buffer_(CHUNK_BYTES) { std::rewind(file_); }

    // The next chunk; empty at the end (or on a read error: see failed).
    std::string_view next() {
        const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        return {buffer_.data(), n};
    }
    bool failed() const { return std::ferror(file_) != 0; }

  private:
    std::FILE* file_;
    std::vector<char> buffer_;
};

// The characters of a file as the input iterator the parser reads; a
// default-made one is the end. Each character passed on is shown to `sign`.
class CharIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CharIterator() = default;
    CharIterator(Chunks& chunks, NumberSign& sign) : chunks_(&chunks), sign_(&sign) { ++*this; }

    const char& operator*() const { return chunk_[at_]; }
    CharIterator& operator++() {
        if (at_ < chunk_.size())
            sign_->saw(chunk_[at_]);
        if (++at_ < chunk_.size())
            return *this;
        chunk_ = chunks_->next();
        at_ = 0;
        if (chunk_.empty())
            chunks_ = nullptr;
        return *this;
    }
    CharIterator operator++(int) {
        CharIterator before = *this;
        ++*this;
        return before;
    }
    // Only ever compared with the end.
    bool operator==(const CharIterator& other) const { return (chunks_ == nullptr) == (other.chunks_ == nullptr); }

  private:
    Chunks* chunks_ = nullptr;
    NumberSign* sign_ = nullptr;
    std::string_view chunk_;
    std::size_t at_ = static_cast<std::size_t>(-1);
};

// ---------------------------------------------------------------------------
// printing

// Writes what the parser reports as nlohmann's dump(2) would write the
// document: two-space indents, ": " after a key, "{}" and "[]" when empty,
// texts escaped the same way with UTF-8 left as it is. Members keep the
// answer's order (a document would have sorted them), and numbers their
// text (a document would have written 1.50 as 1.5, and a 30-digit integer
// rounded with an exponent).
class PrettyPrinter {
  public:
    using json = nlohmann::json;

    PrettyPrinter(const PrintedSink& out, const NumberSign& sign) : out_(out), sign_(sign) {
        buffer_.reserve(CHUNK_BYTES * 2);
    }

    bool null() { return scalar("null"); }
    bool boolean(bool value) { return scalar(value ? "true" : "false"); }
    // An integer's digits are its text; only a zero may have had a minus.
    bool number_integer(json::number_integer_t value) {
        return scalar(value == 0 && sign_.negative ? "-0" : fmt::format("{}", value));
    }
    bool number_unsigned(json::number_unsigned_t value) { return scalar(fmt::format("{}", value)); }
    // Fractions, exponents and integers too large for 64 bits come with the
    // text read, where the parser put the locale's decimal point for '.'.
    bool number_float(json::number_float_t, const json::string_t& text) {
        before_value();
        for (char c : text)
            buffer_ += number_char(c) ? c : '.';
        return flush_when_full();
    }
    bool string(json::string_t& value) {
        before_value();
        quoted(value);
        return flush_when_full();
    }
    bool binary(json::binary_t&) { return false; }  // never in JSON text

    bool start_object(std::size_t) { return open('{', true); }
    bool key(json::string_t& name) {
        Level& level = levels_.back();
        if (level.members++ > 0)
            buffer_ += ',';
        new_line(levels_.size());
        quoted(name);
        buffer_ += ": ";
        return flush_when_full();
    }
    bool end_object() { return close('}'); }
    bool start_array(std::size_t) { return open('[', false); }
    bool end_array() { return close(']'); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    // Writes out what is buffered; false when the sink refused any of it.
    bool finish() { return flush(); }

  private:
    struct Level {
        bool object = false;
        std::size_t members = 0;
    };

    // A value inside an array starts on a line of its own; one inside an
    // object follows its key.
    void before_value() {
        if (levels_.empty() || levels_.back().object)
            return;
        if (levels_.back().members++ > 0)
            buffer_ += ',';
        new_line(levels_.size());
    }
    bool scalar(std::string_view text) {
        before_value();
        buffer_ += text;
        return flush_when_full();
    }
    bool open(char bracket, bool object) {
        before_value();
        buffer_ += bracket;
        levels_.push_back(Level{object, 0});
        return flush_when_full();
    }
    bool close(char bracket) {
        const bool empty = levels_.back().members == 0;
        levels_.pop_back();
        if (!empty)
            new_line(levels_.size());
        buffer_ += bracket;
        return flush_when_full();
    }
    void new_line(std::size_t depth) {
        buffer_ += '\n';
        buffer_.append(depth * 2, ' ');
    }
    void quoted(std::string_view text) {
        buffer_ += '"';
        for (char c : text) {
            switch (c) {
                case '"':
                    buffer_ += "\\\"";
                    break;
                case '\\':
                    buffer_ += "\\\\";
                    break;
                case '\b':
                    buffer_ += "\\b";
                    break;
                case '\f':
                    buffer_ += "\\f";
                    break;
                case '\n':
                    buffer_ += "\\n";
                    break;
                case '\r':
                    buffer_ += "\\r";
                    break;
                case '\t':
                    buffer_ += "\\t";
                    break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20)
                        buffer_ += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
                    else
                        buffer_ += c;
            }
            // A long text is written as it is escaped, not after.
            if (buffer_.size() >= CHUNK_BYTES * 2)
                flush();
        }
        buffer_ += '"';
    }
    bool flush_when_full() { return buffer_.size() < CHUNK_BYTES || flush(); }
    // A refused write ends the printing: the parser stops at the next event,
    // and the sink is not called again.
    bool flush() {
        if (!failed_ && !out_(buffer_))
            failed_ = true;
        buffer_.clear();
        return !failed_;
    }

    const PrintedSink& out_;
    const NumberSign& sign_;
    std::string buffer_;
    std::vector<Level> levels_;
    bool failed_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// nesting

Status check_export_depth(std::FILE* answer) {
    // Brackets inside texts are no nesting; malformed text is measured all the same.
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    Chunks chunks(answer);
    for (std::string_view chunk = chunks.next(); !chunk.empty(); chunk = chunks.next()) {
        for (char c : chunk) {
            if (in_string) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    in_string = false;
            } else if (c == '"') {
                in_string = true;
            } else if (c == '[' || c == '{') {
                if (++depth > DATA_EXPORT_MAX_DEPTH)
                    return make_error(
                        fmt::format("The exported data is nested more than {} levels deep and was not saved.",
                                    DATA_EXPORT_MAX_DEPTH));
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            }
        }
    }
    return {};
}

bool pretty_print_json(std::FILE* answer, const PrintedSink& out) {
    Chunks chunks(answer);
    NumberSign sign;
    PrettyPrinter printer(out, sign);
    const bool parsed = nlohmann::json::sax_parse(CharIterator(chunks, sign), CharIterator(), &printer);
    return parsed && !chunks.failed() && printer.finish();
}

std::optional<std::uint64_t> pretty_printed_size(std::FILE* answer, std::uint64_t bound) {
    std::uint64_t size = 0;
    // Refusing more once past the bound stops the parser there.
    const PrintedSink count = [&](std::string_view piece) {
        size += piece.size();
        return size <= bound;
    };
    if (pretty_print_json(answer, count))
        return size;
    if (size > bound)
        return size;
    return std::nullopt;
}

}  // namespace kestrune
