/*
 * Reads the vendor's game profile from outside text through the typed-record reader.
 * parse_game_profile first mends cut characters, then reads a MojangProfile with one read overload
 * per record type. Skins and capes share read_texture, since they differ only in their last key.
 */
#include "records/profile.hpp"

#include "records/outside_json.hpp"
#include "records/reader.hpp"

namespace kestrune {
namespace records {

// Skins and capes differ only in the name of their last, optional text.
Fail read_texture(Source& s,
                  std::string_view name,
                  std::string& id,
                  std::string& state,
                  std::string& url,
                  std::string_view last_key,
                  std::optional<std::string>& last) {
    // id, state and url must each be present. The last key may be absent from an object, but in
    // the array form it still needs its slot.
    return read_record(s, name,
                       {
                           field("id", id, Need::required),
                           field("state", state, Need::required),
                           field("url", url, Need::required),
                           field(last_key, last, Need::optional),
                       });
}

Fail read(Source& s, MojangSkin& r) {
    return read_texture(s, "MojangSkin", r.id, r.state, r.url, "variant", r.variant);
}

Fail read(Source& s, MojangCape& r) {
    return read_texture(s, "MojangCape", r.id, r.state, r.url, "alias", r.alias);
}

// skins and capes are defaulted, so a profile may leave them out in either form. id and name must
// be present.
Fail read(Source& s, MojangProfile& r) {
    return read_record(s, "MojangProfile",
                       {
                           field("id", r.id, Need::required),
                           field("name", r.name, Need::required),
                           field("skins", r.skins, Need::defaulted),
                           field("capes", r.capes, Need::defaulted),
                       });
}

}  // namespace records

// Typed errors come back in the Result, with line and column taken from the mended text.
Result<MojangProfile> parse_game_profile(std::string_view body) {
    return records::parse_outside_text_as<MojangProfile>(body);
}

}  // namespace kestrune
