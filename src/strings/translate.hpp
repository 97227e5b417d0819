// Text lookup by key under the UI language named in the settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

enum class Language { English, French };

// "français", "french", "francais", "fr", "fr_fr" (ASCII case folded, edge
// white space ignored) or any text holding the double-encoded "FranÃ§ais"
// mean French; everything else, the empty text included, means English.
Language resolve_language(std::string_view language);

// The key's text in the named language, else its English text, else the key
// itself. Never fails; callable from any thread.
std::string translate(std::string_view key, std::string_view language);

// translate, then each argument in turn replaces the first "%s" left in the
// text (an argument's own "%s" counts); surplus arguments are dropped.
std::string translate_args(std::string_view key, std::string_view language, const std::vector<std::string>& args);

// The language pick list: "English", "Français".
const std::vector<std::string>& language_choices();

}  // namespace kestrune
