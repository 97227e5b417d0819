// The local skin library: skins.json and one PNG per entry in saved_skins,
// and the small previews drawn from skin and cape sheets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.hpp"
#include "common/result.hpp"
#include "imaging/imaging.hpp"
#include "records/saved_skin.hpp"

namespace kestrune {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view DEFAULT_SKIN_NAME = "Custom Skin";
inline constexpr int SKIN_PREVIEW_WIDTH = 128;
inline constexpr int SKIN_PREVIEW_HEIGHT = 256;
inline constexpr int CAPE_PREVIEW_WIDTH = 50;
inline constexpr int CAPE_PREVIEW_HEIGHT = 80;

// <data folder>/saved_skins, created when missing.
std::filesystem::path saved_skins_dir();
std::filesystem::path skin_library_index_path();

// Newest first. A missing, unreadable or invalid index reads as empty.
std::vector<SavedSkinEntry> load_skin_library();
// The same at start, where an index that exists but cannot be read (too
// large, no regular file, not the library's JSON) is moved aside whole at
// once: the page says where it went instead of showing an empty library.
struct SkinLibraryLoad {
    std::vector<SavedSkinEntry> entries;
    std::optional<UnreadableFile> unreadable;
};
SkinLibraryLoad load_skin_library_file();
Status save_skin_library(const std::vector<SavedSkinEntry>& entries);

// Stores the PNG as it is and puts the entry first. The id is the time in
// milliseconds, moved on to the next one that no entry or file uses yet.
// An index that exists but cannot be read is first moved aside whole
// (keep_unreadable_file), so the add never writes over a library it could
// not read. An error, and nothing added, when the skin file or the
// index cannot be written (the new file is removed again then).
Result<SavedSkinEntry> add_saved_skin(const std::string& name,
                                      const Bytes& png,
                                      bool slim,
                                      const std::optional<std::string>& account_uuid,
                                      const std::optional<std::string>& account_name);
// As above with the clock reading given.
Result<SavedSkinEntry> add_saved_skin(const std::string& name,
                                      const Bytes& png,
                                      bool slim,
                                      const std::optional<std::string>& account_uuid,
                                      const std::optional<std::string>& account_name,
                                      std::chrono::system_clock::time_point now);
// Removes the entry, then its file: the file goes only once the saved index
// no longer lists it. False for an unknown id; an error when the index
// cannot be written (entry and file stay).
Result<bool> delete_saved_skin(const std::string& id);
// False for an unknown id or a name that is blank once trimmed; an error
// when the index cannot be written (the old name stays).
Result<bool> rename_saved_skin(const std::string& id, const std::string& new_name);
// skins.json: a few hundred bytes an entry.
inline constexpr std::size_t SKIN_INDEX_LIMIT = 16 << 20;
// A skin file is a small PNG: anything larger is refused before it is read.
inline constexpr std::size_t SKIN_FILE_LIMIT = 1 << 20;

// Why a file is no skin: it is not a regular file (a folder, a FIFO, a
// device), it cannot be read, it is larger than a skin file can be, it is no
// PNG, its picture has another size than a skin sheet's, or its PNG data is
// broken.
enum class SkinFileRefusal : std::uint8_t { NotAFile, Unreadable, TooLarge, NotPng, WrongSize, Damaged };

// The reason in a few words, for the log.
std::string_view skin_file_refusal_text(SkinFileRefusal refusal);

// A file read as a skin: its bytes, or the first check it failed (with the
// picture's size when that was the reason).
struct SkinFile {
    Bytes png;
    std::optional<SkinFileRefusal> refusal;
    int width = 0;
    int height = 0;
};

// Reads and checks a file named as a skin (chosen by the user, or named by
// the library). The open does not block and only a regular file of at most
// SKIN_FILE_LIMIT is read, so a FIFO without a writer cannot hold the caller
// and a huge file is never read; the picture's size comes from its header,
// and only a skin sheet's is decoded.
SkinFile read_skin_file(const std::filesystem::path& path);
// The same for a file inside saved_skins; a name that is no plain file name
// is NotAFile.
SkinFile read_saved_skin_file(const std::string& filename);

// A file name that stays inside its folder: not empty, not "." or "..",
// without "/" or NUL. An index entry naming anything else has no file.
bool is_plain_file_name(std::string_view name);

// Decodes as a picture of a skin sheet's size: 64 x 64, or the older
// 64 x 32. Only such a picture is selected, kept in the library or uploaded.
bool is_skin_image(const Bytes& encoded);

// 128 x 256 and 50 x 80 PNG previews; nothing when the sheet is not usable.
std::optional<Bytes> render_skin_preview(const Bytes& png, bool slim);
// The same skin preview as pixels, for a window that shows it at once.
std::optional<imaging::Pixels> render_skin_preview_pixels(const Bytes& png, bool slim);
std::optional<Bytes> render_cape_preview(const Bytes& png);

// Blends the sheet's region (x, y, width x height) onto the canvas at
// (target_x, target_y), optionally mirrored left to right. A region that is
// not wholly inside the sheet is skipped; pixels beyond the canvas are clipped.
void copy_skin_region(imaging::Pixels& canvas,
                      const imaging::Pixels& sheet,
                      int x,
                      int y,
                      int width,
                      int height,
                      int target_x,
                      int target_y,
                      bool mirrored = false);

}  // namespace kestrune
