// The game profile as the vendor's profile service returns it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace kestrune {

struct MojangSkin {
    std::string id;
    std::string state;
    std::string url;
    std::optional<std::string> variant;

    bool operator==(const MojangSkin&) const = default;
};

struct MojangCape {
    std::string id;
    std::string state;
    std::string url;
    std::optional<std::string> alias;

    bool operator==(const MojangCape&) const = default;
};

struct MojangProfile {
    std::string id;
    std::string name;
    std::vector<MojangSkin> skins;
    std::vector<MojangCape> capes;

    bool operator==(const MojangProfile&) const = default;
};

// One JSON value, then only white space; one bad skin or cape fails the whole
// profile. A text cut inside a character reads with U+FFFD in its place.
Result<MojangProfile> parse_game_profile(std::string_view body);

}  // namespace kestrune
