// Base64 with the standard alphabet and "=" padding (RFC 4648).
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kestrune {

std::string base64_encode(std::string_view bytes);

// Strict: only the standard alphabet, a length that is a multiple of four,
// canonical padding and zero leftover bits. Anything else is an error, so a
// value decodes only from the one text that encodes it.
Result<std::string> base64_decode(std::string_view text);

}  // namespace kestrune
