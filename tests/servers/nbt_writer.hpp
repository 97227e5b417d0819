// Builds servers.dat files for tests: a little NBT writer and gzip.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::testing {

// Appends big-endian bytes to one string, and every call returns *this so writes chain. Nothing
// checks that ends balance compounds or that list counts match the elements that follow, which
// lets tests write broken files on purpose.
class Nbt {
  public:
    Nbt& u8(std::uint8_t v) {
        bytes_.push_back(static_cast<char>(v));
        return *this;
    }
    Nbt& u16(std::uint16_t v) { return u8(v >> 8).u8(v & 0xFF); }
    // The cast to unsigned makes the shifts well defined for negative values: -5 is written as FF
    // FF FF FB.
    Nbt& i32(std::int32_t v) {
        auto u = static_cast<std::uint32_t>(v);
        return u8(u >> 24).u8((u >> 16) & 0xFF).u8((u >> 8) & 0xFF).u8(u & 0xFF);
    }
    Nbt& raw(std::string_view text) {
        bytes_.append(text);
        return *this;
    }
    // The length prefix is two bytes, written before the raw text.
    Nbt& str(std::string_view text) { return u16(static_cast<std::uint16_t>(text.size())).raw(text); }
    // A named tag's head: type and name; the payload follows.
    Nbt& tag(std::uint8_t type, std::string_view name) { return u8(type).str(name); }
    Nbt& string_tag(std::string_view name, std::string_view value) { return tag(8, name).str(value); }
    Nbt& compound(std::string_view name) { return tag(10, name); }
    // A list head is type 9, the name, the element type and a count. The elements that follow are
    // unnamed payloads the caller writes.
    Nbt& list(std::string_view name, std::uint8_t element, std::int32_t count) {
        return tag(9, name).u8(element).i32(count);
    }
    // Tag 0 (End) closes the innermost open compound.
    Nbt& end() { return u8(0); }

    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

struct DatServer {
    std::optional<std::string> name;
    std::optional<std::string> ip;
    std::optional<std::string> icon;
};

// Root compound "" holding the list "servers" of these compounds.
inline std::string servers_dat(const std::vector<DatServer>& servers) {
    Nbt nbt;
    // Opens the root compound named "" and the "servers" list of compounds (type 10) with one
    // element per entry.
    nbt.compound("").list("servers", 10, static_cast<std::int32_t>(servers.size()));
    for (const auto& s : servers) {
        if (s.name)
            nbt.string_tag("name", *s.name);
        if (s.ip)
            nbt.string_tag("ip", *s.ip);
        if (s.icon)
            nbt.string_tag("icon", *s.icon);
        // Closes this server's compound. Absent fields are simply not written, so the reader sees
        // them as missing.
        nbt.end();
    }
    // The final End closes the root compound.
    return nbt.end().bytes();
}

inline std::string gzip(std::string_view data) {
    z_stream zs{};
    // A window-bits value of 16 + MAX_WBITS makes zlib write a gzip header and trailer instead of
    // a zlib wrapper.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound sizes the buffer for the worst case, so one Z_FINISH call is enough to reach
    // Z_STREAM_END.
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    // Trims the buffer to the bytes actually produced.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace kestrune::testing
