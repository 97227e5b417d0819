/*
 * Encodes bytes to standard Base64 with "=" padding and decodes it back strictly, through a
 * 256-entry table built at compile time that maps each alphabet character to its six-bit value and
 * every other byte to NOT_BASE64. Encoding packs three bytes into a 24-bit group and writes four
 * characters. Decoding reverses this group by group and refuses a bad length, bad characters,
 * misplaced padding and nonzero leftover bits.
 */
#include "security/base64.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace kestrune {

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t NOT_BASE64 = -1;

// Every byte starts as NOT_BASE64, then each alphabet character gets its index, so "=" and all
// other bytes outside the alphabet stay -1 and the decoder refuses them.
constexpr std::array<int8_t, 256> make_decode_table() {
    std::array<int8_t, 256> table{};
    for (auto& entry : table)
        entry = NOT_BASE64;
    for (size_t i = 0; i < ALPHABET.size(); ++i)
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr std::array<int8_t, 256> DECODE = make_decode_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Four characters per started group of three: four bytes reserve (4+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += ALPHABET[group >> 18 & 63];
        out += ALPHABET[group >> 12 & 63];
        out += ALPHABET[group >> 6 & 63];
        out += ALPHABET[group & 63];
    }
    size_t left = bytes.size() - i;
    if (left > 0) {
        // A tail of one byte gives two characters and "==", and a tail of two gives three and "=";
        // e.g. "M" (0x4D) gives the values 19 and 16, so "TQ==".
        uint32_t group = byte(i) << 16 | (left == 2 ? byte(i + 1) << 8 : 0);
        out += ALPHABET[group >> 18 & 63];
        out += ALPHABET[group >> 12 & 63];
        out += left == 2 ? ALPHABET[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

Result<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return make_error(fmt::format("invalid base64 length {}", text.size()));
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        size_t data_chars = last ? 4 - padding : 4;
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding positions add zero bits but must hold "=".
            int8_t value = k < data_chars ? DECODE[static_cast<unsigned char>(c)] : 0;
            if (value == NOT_BASE64 || (k >= data_chars && c != '='))
                return make_error(fmt::format("invalid base64 character at offset {}", i + k));
            group = group << 6 | static_cast<uint32_t>(value);
        }
        // Bits below the last whole byte must be zero, else two texts would
        // stand for the same bytes.
        if ((padding == 1 && last && (group & 0xFF) != 0) || (padding == 2 && last && (group & 0xFFFF) != 0))
            return make_error(fmt::format("invalid base64 trailing bits at offset {}", i + data_chars - 1));
        // Each padding character drops one output byte: two data characters give one byte, three
        // give two.
        out += static_cast<char>(group >> 16 & 0xFF);
        if (data_chars > 2)
            out += static_cast<char>(group >> 8 & 0xFF);
        if (data_chars > 3)
            out += static_cast<char>(group & 0xFF);
    }
    return out;
}

}  // namespace kestrune
