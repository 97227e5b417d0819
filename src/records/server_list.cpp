/*
 * Reads the public server list from a response body. Each VuvadServer, and its optional
 * VuvadServerImages, is described field by field for read_record, and parse_server_list hands the
 * body to parse_outside_text_as as a vector of servers. Only id and name must be given, so a
 * sparse server record still reads.
 */
#include "records/server_list.hpp"

#include "records/outside_json.hpp"
#include "records/reader.hpp"

namespace kestrune {
namespace records {

// Every image key is optional: one absent from an object leaves the empty optional, but a record
// given as an array of values that is shorter than its eight places is an error, as Need::optional
// requires.
Fail read(Source& s, VuvadServerImages& r) {
    return read_record(s, "VuvadServerImages",
                       {
                           field("logo", r.logo, Need::optional),
                           field("logo-256", r.logo_256, Need::optional),
                           field("logo-128", r.logo_128, Need::optional),
                           field("logo-64", r.logo_64, Need::optional),
                           field("logo-32", r.logo_32, Need::optional),
                           field("background", r.background, Need::optional),
                           field("background-720", r.background_720, Need::optional),
                           field("background-480", r.background_480, Need::optional),
                       });
}

// The keys here are camelCase while the member names are snake_case. Each element starts as
// VuvadServer{} in the vector reader, so an absent defaulted field stays empty, absent inactive
// stays false and absent images stays nullopt. A key that is not listed is skipped rather than
// refused.
Fail read(Source& s, VuvadServer& r) {
    return read_record(s, "VuvadServer",
                       {
                           field("id", r.id, Need::required),
                           field("name", r.name, Need::required),
                           field("description", r.description, Need::defaulted),
                           field("addresses", r.addresses, Need::defaulted),
                           field("primaryAddress", r.primary_address, Need::defaulted),
                           field("primaryColor", r.primary_color, Need::defaulted),
                           field("secondaryColor", r.secondary_color, Need::defaulted),
                           field("minecraftVersions", r.minecraft_versions, Need::defaulted),
                           field("primaryMinecraftVersion", r.primary_minecraft_version, Need::defaulted),
                           field("primaryRegion", r.primary_region, Need::defaulted),
                           field("regions", r.regions, Need::defaulted),
                           field("gameTypes", r.game_types, Need::defaulted),
                           field("primaryGameType", r.primary_game_type, Need::defaulted),
                           field("primaryLanguage", r.primary_language, Need::defaulted),
                           field("languages", r.languages, Need::defaulted),
                           field("localizedDescriptions", r.localized_descriptions, Need::defaulted),
                           field("inactive", r.inactive, Need::defaulted),
                           field("images", r.images, Need::defaulted),
                       });
}

}  // namespace records

Result<std::vector<VuvadServer>> parse_server_list(std::string_view body) {
    return records::parse_outside_text_as<std::vector<VuvadServer>>(body);
}

}  // namespace kestrune
