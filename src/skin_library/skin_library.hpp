// The local skin library: skins.json and one PNG per entry in saved_skins,
// and the small previews drawn from skin and cape sheets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "records/saved_skin.hpp"

namespace kestrune {

using Bytes = std::vector<std::uint8_t>;

std::filesystem::path saved_skins_dir();
std::filesystem::path skin_library_index_path();
std::vector<SavedSkinEntry> load_skin_library();
Status save_skin_library(const std::vector<SavedSkinEntry>& entries);
std::optional<SavedSkinEntry> add_saved_skin(const std::string& name,
                                             const Bytes& png,
                                             bool slim,
                                             const std::optional<std::string>& account_uuid,
                                             const std::optional<std::string>& account_name);
bool delete_saved_skin(const std::string& id);
bool rename_saved_skin(const std::string& id, const std::string& new_name);
Result<Bytes> read_saved_skin_file(const std::string& filename);

// 128 x 256 and 50 x 80 PNG previews; nothing when the sheet is not usable.
std::optional<Bytes> render_skin_preview(const Bytes& png, bool slim);
std::optional<Bytes> render_cape_preview(const Bytes& png);

}  // namespace kestrune
