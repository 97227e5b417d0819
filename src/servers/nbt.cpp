/*
 * Reads and skips NBT data through an NbtCursor, a byte span plus a position. The number and
 * string readers sit on nbt_take, which leaves the cursor in place when too few bytes remain.
 * nbt_read_compound calls back once per named tag. nbt_skip_tag and nbt_skip_list_elements recurse
 * into each other to pass over any payload, carrying a depth that check_depth bounds. Counts are
 * checked against the bytes left before any loop or jump.
 */
#include "servers/nbt.hpp"

#include <string_view>

#include <fmt/format.h>

#include "strings/utf8.hpp"

namespace kestrune {

namespace {

// Payload size of the fixed-size types; 0 for the others.
std::size_t fixed_size(std::uint8_t type) {
    // Types 1 to 6 have fixed payloads; every other type returns 0, which callers read as "not
    // fixed".
    switch (type) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
        case 5:
            return 4;
        case 4:
        case 6:
            return 8;
        default:
            return 0;
    }
}

// The fewest bytes one payload of `type` can take.
std::size_t min_size(std::uint8_t type) {
    // Types above 12 fall through to fixed_size and get 0; callers refuse them before dividing by
    // this value.
    switch (type) {
        case 7:
        case 11:
        case 12:
            return 4;  // the count
        case 8:
            return 2;  // the length
        case 9:
            return 5;  // element type and count
        case 10:
            return 1;  // the End byte
        default:
            return fixed_size(type);
    }
}

Error unknown_type(std::uint8_t type) {
    return make_error(fmt::format("Unknown NBT tag type: {}", type));
}

// An array of `count` elements of `element_size` bytes.
Status skip_array(NbtCursor& cursor, std::size_t element_size) {
    auto count = nbt_read_i32(cursor);
    if (!count)
        return make_error(count.error());
    // A zero or negative count is an empty array, not an error.
    if (*count <= 0)
        return {};
    const auto n = static_cast<std::uint64_t>(*count);
    // Dividing rather than multiplying keeps the check free of overflow: with 10 bytes left and
    // 4-byte elements, a count of 3 fails because 3 > 10 / 4 = 2.
    if (n > cursor.left() / element_size)
        return make_error(NBT_UNEXPECTED_EOF);
    // The product fits, since n is at most left / element_size.
    cursor.pos += static_cast<std::size_t>(n) * element_size;
    return {};
}

Status check_depth(int depth) {
    // A container at depth 512 is refused and one at 511 passes.
    if (depth >= NBT_MAX_DEPTH)
        return make_error(fmt::format("NBT nesting deeper than {} levels", NBT_MAX_DEPTH));
    return {};
}

}  // namespace

Result<std::span<const std::uint8_t>> nbt_take(NbtCursor& cursor, std::size_t n) {
    if (n > cursor.left())
        return make_error(NBT_UNEXPECTED_EOF);
    auto bytes = cursor.data.subspan(cursor.pos, n);
    cursor.pos += n;
    return bytes;
}

Result<std::uint8_t> nbt_read_u8(NbtCursor& cursor) {
    auto bytes = nbt_take(cursor, 1);
    if (!bytes)
        return make_error(bytes.error());
    return (*bytes)[0];
}

Result<std::uint16_t> nbt_read_u16(NbtCursor& cursor) {
    auto bytes = nbt_take(cursor, 2);
    if (!bytes)
        return make_error(bytes.error());
    // Big-endian: the bytes 0x01 0x02 give 258.
    return static_cast<std::uint16_t>(((*bytes)[0] << 8) | (*bytes)[1]);
}

Result<std::int32_t> nbt_read_i32(NbtCursor& cursor) {
    auto bytes = nbt_take(cursor, 4);
    if (!bytes)
        return make_error(bytes.error());
    const auto& b = *bytes;
    // Built unsigned so that shifting into the top bit is well defined; FF FF FF FF then casts to
    // -1.
    const std::uint32_t value =
        (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    return static_cast<std::int32_t>(value);
}

Result<std::string> nbt_read_string(NbtCursor& cursor) {
    auto length = nbt_read_u16(cursor);
    if (!length)
        return make_error(length.error());
    // If the bytes run out here, the two length bytes stay consumed; only this take leaves the
    // cursor in place.
    auto bytes = nbt_take(cursor, *length);
    if (!bytes)
        return make_error(bytes.error());
    return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Result<NbtListHead> nbt_read_list_head(NbtCursor& cursor) {
    auto element = nbt_read_u8(cursor);
    if (!element)
        return make_error(element.error());
    auto count = nbt_read_i32(cursor);
    if (!count)
        return make_error(count.error());
    return NbtListHead{*element, *count};
}

Status nbt_read_compound(NbtCursor& cursor, const NbtTagReader& on_tag) {
    for (;;) {
        auto type = nbt_read_u8(cursor);
        if (!type)
            return make_error(type.error());
        // An End byte closes the compound and has no name.
        if (*type == NBT_END)
            return {};
        auto name = nbt_read_string(cursor);
        if (!name)
            return make_error(name.error());
        // on_tag must consume the whole payload; anything it leaves is read next as a tag type.
        if (Status read = on_tag(*type, *name); !read)
            return read;
    }
}

Status nbt_skip_list_elements(NbtCursor& cursor, std::uint8_t type, std::int32_t count, int depth) {
    // End elements have no payload: a list of 2^31 of them skips nothing,
    // and looping over them would only burn time.
    if (count <= 0 || type == NBT_END)
        return {};
    if (type > NBT_LONG_ARRAY)
        return unknown_type(type);
    // Every element takes at least min_size bytes: a count that cannot fit
    // in what is left fails now rather than after two billion steps.
    const auto n = static_cast<std::uint64_t>(count);
    // min_size is never 0 here, because End and types above 12 returned earlier. With 100 bytes
    // left, 60 strings of at least 2 bytes each fail, since 60 > 50.
    if (n > cursor.left() / min_size(type))
        return make_error(NBT_UNEXPECTED_EOF);
    // For fixed types min_size equals fixed_size, so the check above already proves that n * size
    // fits.
    if (std::size_t size = fixed_size(type)) {
        cursor.pos += static_cast<std::size_t>(n) * size;
        return {};
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        // depth is passed on unchanged: the caller already counted the list.
        if (Status skipped = nbt_skip_tag(cursor, type, depth); !skipped)
            return skipped;
    }
    return {};
}

Status nbt_skip_tag(NbtCursor& cursor, std::uint8_t type, int depth) {
    if (type == NBT_END)
        return {};
    if (type > NBT_LONG_ARRAY)
        return unknown_type(type);
    // A short buffer reports EOF through nbt_take and leaves pos unchanged.
    if (std::size_t size = fixed_size(type)) {
        auto bytes = nbt_take(cursor, size);
        return bytes ? Status{} : make_error(bytes.error());
    }
    switch (type) {
        case 7:
            return skip_array(cursor, 1);
        case 11:
            return skip_array(cursor, 4);
        case 12:
            return skip_array(cursor, 8);
        case NBT_STRING: {
            auto length = nbt_read_u16(cursor);
            if (!length)
                return make_error(length.error());
            auto bytes = nbt_take(cursor, *length);
            return bytes ? Status{} : make_error(bytes.error());
        }
        case NBT_LIST: {
            if (Status deep = check_depth(depth); !deep)
                return deep;
            auto head = nbt_read_list_head(cursor);
            if (!head)
                return make_error(head.error());
            return nbt_skip_list_elements(cursor, head->element, head->count, depth + 1);
        }
        // Only type 10 reaches here: 0, 1 to 9, 11, 12 and anything above 12 are handled earlier.
        default: {  // compound
            if (Status deep = check_depth(depth); !deep)
                return deep;
            return nbt_read_compound(
                cursor, [&](std::uint8_t child, const std::string&) { return nbt_skip_tag(cursor, child, depth + 1); });
        }
    }
}

}  // namespace kestrune
