// One entry of the local skin library and the skins.json form of the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace kestrune {

struct SavedSkinEntry {
    std::string id;        // unique in the library
    std::string name;      // shown to the user
    std::string filename;  // the image inside saved_skins
    bool is_slim = false;
    std::uint64_t created_at = 0;  // seconds since 1970-01-01 00:00 UTC
    std::optional<std::string> account_uuid;
    std::optional<std::string> account_name;

    bool operator==(const SavedSkinEntry&) const = default;
};

// The whole of skins.json: a JSON array indented by two blanks, fields in
// their order, absent accounts as null, no line break at the end; "[]" when empty.
std::string write_saved_skins_json(const std::vector<SavedSkinEntry>& entries);

// Exactly one JSON array, then only white space; one bad entry fails the whole list.
Result<std::vector<SavedSkinEntry>> parse_saved_skins(std::string_view content);

}  // namespace kestrune
