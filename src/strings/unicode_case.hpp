// Full Unicode case mapping of UTF-8 text, the same whatever the user's
// locale: views upper-case translated titles, sorts compare lower-cased
// names, and the machine fingerprint lower-cases the user name.
#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Full lower-case mapping: "É" becomes "é", U+0130 becomes "i" with a
// combining dot above, and a capital sigma that ends a word takes the final
// form. The Turkish and Lithuanian rules are not applied ("I" becomes "i").
// Bytes that are not valid UTF-8 are copied unchanged.
std::string unicode_lower(std::string_view text);

// Full upper-case mapping: "é" becomes "É", "ß" becomes "SS", ligatures and
// a Greek letter with iota subscript expand to several letters. Bytes that
// are not valid UTF-8 are copied unchanged.
std::string unicode_upper(std::string_view text);

}  // namespace kestrune
