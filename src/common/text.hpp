// Small character helpers shared by the parsers.
#pragma once

namespace kestrune {

// 0-15 for an ASCII hexadecimal digit of either case, -1 otherwise.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace kestrune
