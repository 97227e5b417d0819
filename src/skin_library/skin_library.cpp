/*
 * Keeps the local skin library: an index, skins.json, inside saved_skins, and one PNG per entry
 * beside it. Each change reads the index afresh, edits the list in memory and writes it back whole
 * with write_file_atomic. A missing index reads as empty, while one that exists but cannot be read
 * or parsed is reported as unusable, and an add moves it aside before writing a new one. An add
 * writes the PNG before the index and removes it again if the index cannot be saved; a delete
 * saves the index before removing the file.
 */
#include "skin_library/skin_library.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "logger/logger.hpp"
#include "strings/utf8.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

// lstat does not follow links, so a dangling symlink or any other entry at the name counts as
// present.
bool path_exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// What the index held, and why a file that was there could not be used:
// such a file is kept aside before anything is written over it.
struct IndexRead {
    std::vector<SavedSkinEntry> entries;
    std::optional<std::string> unusable;
};

// Three outcomes: nothing at the name gives no entries and no reason; a refused read or a parse
// error gives no entries and the reason; otherwise the parsed entries with no reason.
IndexRead read_index() {
    const fs::path path = skin_library_index_path();
    // Read on the window's thread at start: a FIFO or a huge file at the name
    // is an unusable library (kept aside), never a wait.
    FileRefusal why = FileRefusal::None;
    auto text = read_small_file(path, SKIN_INDEX_LIMIT, why);
    // The index is absent only when the reader reports Missing and lstat also finds nothing;
    // anything lstat still finds there is unusable rather than absent, so it is kept aside instead
    // of being written over.
    if (!text && why == FileRefusal::Missing && !path_exists(path))
        return {};
    if (!text) {
        log("DEBUG", fmt::format("[SkinLibrary] Failed to read skins.json: {}", text.error()));
        return {{}, text.error()};
    }
    auto entries = parse_saved_skins(*text);
    if (!entries)
        return {{}, fmt::format("{} is not a skin library: {}", path.string(), entries.error())};
    return {std::move(*entries), std::nullopt};
}

// Whole milliseconds since the epoch; a clock reading before the epoch gives 0 instead of wrapping
// round the unsigned value.
std::uint64_t unix_millis(std::chrono::system_clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Moves the unusable index aside whole, and says where it went.
UnreadableFile keep_index_aside(const std::string& reason) {
    UnreadableFile file = keep_unreadable_file(skin_library_index_path(), reason);
    if (file.kept)
        log("DEBUG", fmt::format("[SkinLibrary] Kept the unreadable skins.json aside as {}", file.kept->string()));
    else
        log("DEBUG", fmt::format("[SkinLibrary] Cannot keep the unreadable skins.json aside: {}", file.not_kept));
    return file;
}

}  // namespace

// The folder is ensured on every call, so any path built from it has a parent to write into.
fs::path saved_skins_dir() {
    fs::path dir = app_data_dir(APP_DIR_NAME) / "saved_skins";
    ensure_dir(dir);
    return dir;
}

fs::path skin_library_index_path() {
    return saved_skins_dir() / "skins.json";
}

std::vector<SavedSkinEntry> load_skin_library() {
    return read_index().entries;
}

// Unlike load_skin_library, an unusable index is moved aside here at once, and the result tells
// where it went.
SkinLibraryLoad load_skin_library_file() {
    IndexRead index = read_index();
    SkinLibraryLoad load{std::move(index.entries), std::nullopt};
    if (index.unusable)
        load.unreadable = keep_index_aside(*index.unusable);
    return load;
}

Status save_skin_library(const std::vector<SavedSkinEntry>& entries) {
    return write_file_atomic(skin_library_index_path(), write_saved_skins_json(entries));
}

// For example "skin.png" passes, while "", "..", "a/b.png" and "../x.png" fail.
bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

Result<SavedSkinEntry> add_saved_skin(const std::string& name,
                                      const Bytes& png,
                                      bool slim,
                                      const std::optional<std::string>& account_uuid,
                                      const std::optional<std::string>& account_name) {
    return add_saved_skin(name, png, slim, account_uuid, account_name, std::chrono::system_clock::now());
}

Result<SavedSkinEntry> add_saved_skin(const std::string& name,
                                      const Bytes& png,
                                      bool slim,
                                      const std::optional<std::string>& account_uuid,
                                      const std::optional<std::string>& account_name,
                                      std::chrono::system_clock::time_point now) {
    // One clock reading serves both the id and created_at, which is in seconds: 5123 ms gives
    // created_at 5.
    const std::uint64_t millis = unix_millis(now);
    const fs::path dir = saved_skins_dir();
    IndexRead index = read_index();

    // The id is also the file's name: two adds in one millisecond, or after
    // the clock stepped back, must not share either.
    std::set<std::string> taken;
    for (const SavedSkinEntry& e : index.entries)
        taken.insert(e.id);
    // Example: at 1000 ms, with an entry whose id is "1000" and a stray 1001.png on disk, the new
    // id is 1002.
    std::uint64_t id = millis;
    while (taken.count(std::to_string(id)) || path_exists(dir / fmt::format("{}.png", id)))
        ++id;

    SavedSkinEntry entry;
    entry.id = std::to_string(id);
    entry.filename = entry.id + ".png";
    // The PNG goes first, so a saved index never lists a file that was not written.
    if (Status written = write_file_atomic(dir / entry.filename,
                                           std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
        !written)
        return make_error(fmt::format("The skin could not be saved: {}", written.error()));
    std::string_view trimmed = trim_unicode_white_space(name);
    entry.name = trimmed.empty() ? std::string(DEFAULT_SKIN_NAME) : std::string(trimmed);
    entry.is_slim = slim;
    entry.created_at = millis / 1000;
    entry.account_uuid = account_uuid;
    entry.account_name = account_name;

    // Inserting at the front keeps the list newest first.
    index.entries.insert(index.entries.begin(), entry);
    Status saved;
    // When the index cannot be kept aside, saved becomes an error and the save below is skipped,
    // so the unreadable index is never written over.
    if (index.unusable) {
        if (UnreadableFile file = keep_index_aside(*index.unusable); !file.kept)
            saved = make_error(fmt::format("the unreadable skins.json could not be kept aside: {}", file.not_kept));
    }
    if (saved)
        saved = save_skin_library(index.entries);
    if (!saved) {
        // No index lists the file: it would only be left behind.
        std::error_code ec;
        // Removal is best effort: its error is ignored and the add still fails.
        fs::remove(dir / entry.filename, ec);
        return make_error(fmt::format("The skin library could not be saved: {}", saved.error()));
    }
    return entry;
}

// The index comes from load_skin_library, so an unusable index reads as empty: every id is then
// unknown and the result is false, with nothing written or removed.
Result<bool> delete_saved_skin(const std::string& id) {
    std::vector<SavedSkinEntry> entries = load_skin_library();
    auto it = std::find_if(entries.begin(), entries.end(), [&](const SavedSkinEntry& e) { return e.id == id; });
    if (it == entries.end())
        return false;
    const std::string filename = it->filename;
    entries.erase(it);
    // The index is saved before the file is touched: if saving fails, both the entry and its file
    // stay.
    if (Status saved = save_skin_library(entries); !saved)
        return make_error(fmt::format("The skin library could not be saved: {}", saved.error()));
    // A file name from the index that is not a plain name would reach
    // outside the folder: such an entry has no file to delete.
    if (is_plain_file_name(filename)) {
        std::error_code ec;
        // Any error is ignored: a file that cannot be removed is left with no entry listing it.
        fs::remove(saved_skins_dir() / filename, ec);
    }
    return true;
}

Result<bool> rename_saved_skin(const std::string& id, const std::string& new_name) {
    std::vector<SavedSkinEntry> entries = load_skin_library();
    auto it = std::find_if(entries.begin(), entries.end(), [&](const SavedSkinEntry& e) { return e.id == id; });
    if (it == entries.end())
        return false;
    std::string_view trimmed = trim_unicode_white_space(new_name);
    if (trimmed.empty())
        return false;
    // The trimmed name is stored, so the surrounding blanks are dropped.
    it->name = std::string(trimmed);
    if (Status saved = save_skin_library(entries); !saved)
        return make_error(fmt::format("The skin library could not be saved: {}", saved.error()));
    return true;
}

std::string_view skin_file_refusal_text(SkinFileRefusal refusal) {
    switch (refusal) {
        case SkinFileRefusal::NotAFile:
            return "not a regular file";
        case SkinFileRefusal::Unreadable:
            return "cannot be read";
        case SkinFileRefusal::TooLarge:
            return "larger than a skin file can be";
        case SkinFileRefusal::NotPng:
            return "not a PNG picture";
        case SkinFileRefusal::WrongSize:
            return "not of a skin sheet's size (64 x 64 or 64 x 32)";
        case SkinFileRefusal::Damaged:
            return "a damaged PNG picture";
    }
    // Reached only for a value outside the enumerators.
    return "not a skin";
}

// The checks run from cheapest to dearest, and the first one that fails is the refusal: status,
// size, the read itself, the format signature, the header's size, then a full decode.
SkinFile read_skin_file(const fs::path& path) {
    SkinFile file;
    // The file is moved out along with its reason, so the width and height set just before a
    // WrongSize refusal go with it.
    const auto refuse = [&file](SkinFileRefusal why) {
        file.refusal = why;
        return std::move(file);
    };
    // The status only tells the reasons apart; the reader itself refuses
    // what is no regular file, or too large, without waiting or reading it.
    std::error_code error;
    // fs::status follows links, so a link to a regular file is read as that file.
    const auto status = fs::status(path, error);
    if (error)
        return refuse(SkinFileRefusal::Unreadable);
    if (!fs::is_regular_file(status))
        return refuse(SkinFileRefusal::NotAFile);
    // A size that cannot be read is not a refusal here; the reader's own limit still applies.
    if (auto size = fs::file_size(path, error); !error && size > SKIN_FILE_LIMIT)
        return refuse(SkinFileRefusal::TooLarge);
    auto content = read_small_file(path, SKIN_FILE_LIMIT);
    if (!content)
        return refuse(SkinFileRefusal::Unreadable);
    Bytes bytes(content->begin(), content->end());
    if (auto format = imaging::sniff_image_format(bytes); !format || *format != imaging::ImageFormat::Png)
        return refuse(SkinFileRefusal::NotPng);
    auto size = imaging::read_image_size(bytes);
    if (!size)
        return refuse(SkinFileRefusal::Damaged);
    // Only 64 x 64 and 64 x 32 pass; a 128 x 128 picture, for example, is refused as WrongSize
    // with width 128 and height 128.
    if (size->width != 64 || (size->height != 64 && size->height != 32)) {
        file.width = size->width;
        file.height = size->height;
        return refuse(SkinFileRefusal::WrongSize);
    }
    // The full decode comes only after the header has shown a skin sheet's size.
    if (!is_skin_image(bytes))
        return refuse(SkinFileRefusal::Damaged);
    file.png = std::move(bytes);
    return file;
}

SkinFile read_saved_skin_file(const std::string& filename) {
    if (!is_plain_file_name(filename))
        return SkinFile{{}, SkinFileRefusal::NotAFile};
    return read_skin_file(saved_skins_dir() / filename);
}

}  // namespace kestrune
