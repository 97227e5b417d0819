// A small reader of the game's NBT format: a cursor over one byte buffer that
// takes, reads and skips tags. Numbers are big-endian. Nesting and counts are
// bounded, so no file can exhaust the stack or make the reader spin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/result.hpp"

namespace kestrune {

inline constexpr std::uint8_t NBT_END = 0;
inline constexpr std::uint8_t NBT_STRING = 8;
inline constexpr std::uint8_t NBT_LIST = 9;
inline constexpr std::uint8_t NBT_COMPOUND = 10;
inline constexpr std::uint8_t NBT_LONG_ARRAY = 12;

// Lists and compounds inside one another, root included. The game's own
// files nest three deep; a deeper file is an error, not a stack overflow.
inline constexpr int NBT_MAX_DEPTH = 512;

inline constexpr const char* NBT_UNEXPECTED_EOF = "NBT Unexpected EOF";

struct NbtCursor {
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;

    std::size_t left() const { return data.size() - pos; }
};

// The next n bytes, or "NBT Unexpected EOF" (the cursor then stays put).
Result<std::span<const std::uint8_t>> nbt_take(NbtCursor& cursor, std::size_t n);
Result<std::uint8_t> nbt_read_u8(NbtCursor& cursor);
Result<std::uint16_t> nbt_read_u16(NbtCursor& cursor);
Result<std::int32_t> nbt_read_i32(NbtCursor& cursor);
// A 16-bit length and that many bytes, as UTF-8 with invalid sequences
// replaced by U+FFFD.
Result<std::string> nbt_read_string(NbtCursor& cursor);

// A list's element type and count.
struct NbtListHead {
    std::uint8_t element = 0;
    std::int32_t count = 0;
};
Result<NbtListHead> nbt_read_list_head(NbtCursor& cursor);

// Reads a compound's named tags up to its End byte: for each, the type and
// the name, then `on_tag`, which must take the payload.
using NbtTagReader = std::function<Status(std::uint8_t type, const std::string& name)>;
Status nbt_read_compound(NbtCursor& cursor, const NbtTagReader& on_tag);

// Skips the payload of a tag of `type`. `depth` is the number of lists and
// compounds around it; a list or compound at NBT_MAX_DEPTH is an error.
Status nbt_skip_tag(NbtCursor& cursor, std::uint8_t type, int depth);

// Skips `count` list elements of `type` (nothing when count <= 0).
Status nbt_skip_list_elements(NbtCursor& cursor, std::uint8_t type, std::int32_t count, int depth);

}  // namespace kestrune
