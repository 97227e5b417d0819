// key=value files with comment lines: launcher.properties, accounts.properties.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.hpp"

namespace kestrune {

using PropertiesMap = std::unordered_map<std::string, std::string>;

// The whole file as a map (later entries win), or the error that stopped the
// read: a missing file, an unreadable one, one that is no regular file or is
// larger than PROPERTIES_MAX_BYTES, and invalid UTF-8 are all errors.
inline constexpr std::size_t PROPERTIES_MAX_BYTES = 4 * 1024 * 1024;
Result<PropertiesMap> read_properties(const std::filesystem::path& path);

// Replaces the file with "#<header>" and the entries sorted by key bytes.
// Values are escaped so that read_properties gives them back exactly. The file
// is written beside and renamed into place, mode 0600. A key that could not
// read back as itself (separator, line break, edge blank, leading comment
// sign) or text that is not UTF-8 is an error, and the old file stays.
Status write_properties(const std::filesystem::path& path, const PropertiesMap& map, std::string_view header);

// The reader's value decoding: escapes, then the repair of double-encoded
// text, which looks only at what the file holds unescaped.
std::string unescape_property_value(std::string_view raw);
// The writer's value encoding: what unescape_property_value gives back
// exactly (non-ASCII text that would pass for double-encoded is escaped).
std::string escape_property_value(std::string_view value);

}  // namespace kestrune
