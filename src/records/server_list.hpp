// The public server list: a JSON array of server records with their image
// addresses. Every text is kept exactly as received.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace kestrune {

// JSON keys: "logo", "logo-256", "logo-128", "logo-64", "logo-32",
// "background", "background-720", "background-480".
struct VuvadServerImages {
    std::optional<std::string> logo;
    std::optional<std::string> logo_256;
    std::optional<std::string> logo_128;
    std::optional<std::string> logo_64;
    std::optional<std::string> logo_32;
    std::optional<std::string> background;
    std::optional<std::string> background_720;
    std::optional<std::string> background_480;

    bool operator==(const VuvadServerImages&) const = default;
};

// JSON keys are the camelCase forms of the field names ("primaryAddress").
struct VuvadServer {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::vector<std::string> addresses;
    std::string primary_address;
    std::optional<std::string> primary_color;
    std::optional<std::string> secondary_color;
    std::vector<std::string> minecraft_versions;
    std::optional<std::string> primary_minecraft_version;
    std::optional<std::string> primary_region;
    std::vector<std::string> regions;
    std::vector<std::string> game_types;
    std::optional<std::string> primary_game_type;
    std::optional<std::string> primary_language;
    std::vector<std::string> languages;
    std::map<std::string, std::string> localized_descriptions;  // language -> description
    bool inactive = false;
    std::optional<VuvadServerImages> images;

    bool operator==(const VuvadServer&) const = default;
};

// Exactly one JSON array, then only white space. One bad server fails the
// whole list: nothing is skipped. A text cut inside a character is no bad
// server: it reads with U+FFFD in its place (records/outside_json.hpp).
Result<std::vector<VuvadServer>> parse_server_list(std::string_view body);

}  // namespace kestrune
