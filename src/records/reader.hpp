// The typed-record reader shared by every JSON record of the launcher.
//
// A record is read the same way from two kinds of input: from JSON text
// (a response body, the sign-in child's line, skins.json), where errors carry
// " at line {} column {}", and from a value that nlohmann-json has already
// parsed (a social frame), where they carry no position. The record code
// names its fields once and never sees which input it reads from.
//
// Index
//   [SECTION] Errors
//   [SECTION] Sources: what a record reads from
//   [SECTION] Field readers for strings, booleans, numbers, options, lists, maps
//   [SECTION] Records described by their fields
//   [SECTION] Entry points
//   [SECTION] Writing
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace kestrune::records {

//-----------------------------------------------------------------------------
// [SECTION] Errors
//-----------------------------------------------------------------------------

// line 0 means "not placed yet": data errors raised by a record get the
// position of the text reader at the moment it sees them.
struct ReadError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    std::string text() const;
};

// Empty when the step succeeded. Reading stops at the first error.
using Fail = std::optional<ReadError>;

#define KESTRUNE_RECORDS_TRY(expr)                 \
    do {                                           \
        if (::kestrune::records::Fail f_ = (expr)) \
            return f_;                             \
    } while (0)

Fail missing_field(std::string_view key);
Fail duplicate_field(std::string_view key);
Fail invalid_length(std::size_t length, std::string_view expected);

//-----------------------------------------------------------------------------
// [SECTION] Sources: what a record reads from
//-----------------------------------------------------------------------------

class Source;
using ReadFn = std::function<Fail(Source&)>;

class SeqAccess {
  public:
    // Reads the next element with `read`; `got` is false at the end of the array.
    virtual Fail next_element(const ReadFn& read, bool& got) = 0;

  protected:
    ~SeqAccess() = default;
};

class MapAccess {
  public:
    // The next key, or no key at the end of the object.
    virtual Fail next_key(std::optional<std::string>& key) = 0;
    // The value of the key just read; called exactly once per key.
    virtual Fail next_value(const ReadFn& read) = 0;

  protected:
    ~MapAccess() = default;
};

using SeqVisit = std::function<Fail(SeqAccess&)>;
using MapVisit = std::function<Fail(MapAccess&)>;

// One JSON value to be read. `expected` names what the caller wanted, for
// the type error ("a sequence", "struct AuthResult").
class Source {
  public:
    virtual Fail string(std::string& out) = 0;
    virtual Fail boolean(bool& out) = 0;
    virtual Fail u64(std::uint64_t& out) = 0;
    // Consumes a null and sets `was_null`; leaves any other value in place.
    virtual Fail null(bool& was_null) = 0;
    virtual Fail seq(std::string_view expected, const SeqVisit& visit) = 0;
    virtual Fail map(std::string_view expected, const MapVisit& visit) = 0;
    // An object, or an array of the field values in order.
    virtual Fail record(std::string_view expected, const SeqVisit& as_seq, const MapVisit& as_map) = 0;
    // Passes over a value of any shape (a key the record does not name).
    virtual Fail skip() = 0;

  protected:
    ~Source() = default;
};

//-----------------------------------------------------------------------------
// [SECTION] Field readers
//-----------------------------------------------------------------------------

inline Fail read(Source& s, std::string& out) {
    return s.string(out);
}
inline Fail read(Source& s, bool& out) {
    return s.boolean(out);
}
inline Fail read(Source& s, std::uint64_t& out) {
    return s.u64(out);
}

// A text-to-text map; a key given twice keeps its later value.
Fail read(Source& s, std::map<std::string, std::string>& out);

// Absent and null are the same for an optional field.
template <class T>
Fail read(Source& s, std::optional<T>& out) {
    bool was_null = false;
    KESTRUNE_RECORDS_TRY(s.null(was_null));
    if (was_null) {
        out.reset();
        return {};
    }
    T value{};
    KESTRUNE_RECORDS_TRY(read(s, value));
    out = std::move(value);
    return {};
}

template <class T>
Fail read(Source& s, std::vector<T>& out) {
    return s.seq("a sequence", [&out](SeqAccess& items) -> Fail {
        out.clear();
        for (;;) {
            T value{};
            bool got = false;
            KESTRUNE_RECORDS_TRY(items.next_element([&value](Source& e) { return read(e, value); }, got));
            if (!got)
                return {};
            out.push_back(std::move(value));
        }
    });
}

//-----------------------------------------------------------------------------
// [SECTION] Records described by their fields
//-----------------------------------------------------------------------------

// What happens when a field is not given.
enum class Need {
    required,  // error in both forms
    optional,  // absent in an object; an error when an array is too short for it
    defaulted  // keeps the record's default in both forms
};

struct FieldRef {
    std::string_view key;
    std::string_view alias;  // a second accepted spelling, empty when none
    Need need;
    ReadFn read;
};

template <class T>
FieldRef field(std::string_view key, T& target, Need need, std::string_view alias = {}) {
    return FieldRef{key, alias, need, [&target](Source& s) { return read(s, target); }};
}

// Reads a record named `name` ("struct {name}" in errors) whose fields, in
// order, are `fields`. Fields not given keep what the target already holds,
// so the caller starts from a record holding its defaults.
Fail read_record(Source& s, std::string_view name, const std::vector<FieldRef>& fields);

//-----------------------------------------------------------------------------
// [SECTION] Entry points
//-----------------------------------------------------------------------------

// Reads one JSON value from `text`; only white space may follow it. The
// error text ends with the position in the text.
std::optional<std::string> read_text(std::string_view text, const ReadFn& read);

// Reads from a value parsed before. Errors have no position.
std::optional<std::string> read_value(const nlohmann::json& value, const ReadFn& read);

template <class T>
Result<T> parse_text_as(std::string_view text) {
    T out{};
    if (auto error = read_text(text, [&out](Source& s) { return read(s, out); }))
        return make_error(std::move(*error));
    return out;
}

template <class T>
Result<T> parse_value_as(const nlohmann::json& value) {
    T out{};
    if (auto error = read_value(value, [&out](Source& s) { return read(s, out); }))
        return make_error(std::move(*error));
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Writing
//-----------------------------------------------------------------------------

// nlohmann-json's form with `indent` (-1: compact). Texts that are not valid
// UTF-8 get U+FFFD in place of the bad bytes rather than making the writer
// throw: the readers accept only valid UTF-8, so this is what reads back.
std::string dump_json(const nlohmann::ordered_json& value, int indent);

}  // namespace kestrune::records
