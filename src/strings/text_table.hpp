// The two text tables: key -> text in English and in French.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrune {

struct TextRow {
    std::string_view key;
    std::string_view english;
    std::string_view french;
};

// Every row of the tables (static data, in a fixed order).
std::span<const TextRow> text_rows();

// Keys point at static text; the texts are owned by the map.
using TextTable = std::unordered_map<std::string_view, std::string>;

TextTable build_english_texts();
TextTable build_french_texts();

}  // namespace kestrune
