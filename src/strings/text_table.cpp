/*
 * Builds one lookup map from the shared rows, picking the column through a member pointer.
 */
#include "strings/text_table.hpp"

namespace kestrune {

namespace {

TextTable build_texts(std::string_view TextRow::*column) {
    TextTable table;
    table.reserve(text_rows().size());
    for (const TextRow& row : text_rows())
        table.emplace(row.key, std::string(row.*column));
    return table;
}

}  // namespace

TextTable build_english_texts() {
    return build_texts(&TextRow::english);
}

TextTable build_french_texts() {
    return build_texts(&TextRow::french);
}

}  // namespace kestrune
