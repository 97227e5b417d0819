/*
 * Reads and writes skins.json: the reader names each SavedSkinEntry field once with its need, and
 * the writer builds an ordered array using the same keys in the same order. parse_saved_skins
 * reads the whole list through records::parse_text_as.
 */
#include "records/saved_skin.hpp"

#include "records/reader.hpp"

namespace kestrune {
namespace records {

// The first five fields must be present. The two account fields are defaulted, so when they are
// absent they keep the empty optional that the vector reader's `T value{}` starts with, and a JSON
// null also empties them, so an entry written with null accounts reads back equal.
Fail read(Source& s, SavedSkinEntry& r) {
    return read_record(s, "SavedSkinEntry",
                       {
                           field("id", r.id, Need::required),
                           field("name", r.name, Need::required),
                           field("filename", r.filename, Need::required),
                           field("is_slim", r.is_slim, Need::required),
                           field("created_at", r.created_at, Need::required),
                           field("account_uuid", r.account_uuid, Need::defaulted),
                           field("account_name", r.account_name, Need::defaulted),
                       });
}

}  // namespace records

std::string write_saved_skins_json(const std::vector<SavedSkinEntry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SavedSkinEntry& e : entries) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["id"] = e.id;
        entry["name"] = e.name;
        entry["filename"] = e.filename;
        entry["is_slim"] = e.is_slim;
        entry["created_at"] = e.created_at;
        // An absent account is written as null rather than left out, so every entry carries all
        // seven keys in the reader's order.
        entry["account_uuid"] = e.account_uuid ? nlohmann::ordered_json(*e.account_uuid) : nullptr;
        entry["account_name"] = e.account_name ? nlohmann::ordered_json(*e.account_name) : nullptr;
        list.push_back(std::move(entry));
    }
    return records::dump_json(list, 2);
}

Result<std::vector<SavedSkinEntry>> parse_saved_skins(std::string_view content) {
    return records::parse_text_as<std::vector<SavedSkinEntry>>(content);
}

}  // namespace kestrune
