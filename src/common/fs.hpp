// Data folders and whole-file reads and writes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace kestrune {

inline constexpr std::string_view APP_DIR_NAME = "kestrune";

// "$APPDATA/.<name>" when APPDATA is set, else "$HOME/.<name>" (the passwd
// entry when HOME is unset), else the relative ".<name>". Touches nothing.
std::filesystem::path app_data_dir(std::string_view name);

// Creates the folder and its missing parents (each 0700) unless something
// already exists at the path. Never fails: a failure prints one line to stderr.
void ensure_dir(const std::filesystem::path& path);

// As ensure_dir, but the failure is the result ("Failed to create directory
// <path>: <reason>") and nothing is printed.
Status create_dirs(const std::filesystem::path& path);

// Creates the folder when missing and checks that it is a folder this
// process can create files in: an error text otherwise.
Status writable_dir(const std::filesystem::path& path);

// A regular file (a link to one counts), whole: for the system's own files
// (/proc) and ours. A file anyone else can put in place is read with
// read_small_file and a bound fit for what it holds. Never waits: a FIFO or a
// device is an error.
Result<std::string> read_file(const std::filesystem::path& path);
// A regular file of at most `max_bytes`, read on the caller's thread: anything
// larger, or anything else (a folder, a FIFO, a device), is an error without
// reading further, so a wrongly chosen file cannot hold the caller up.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

// Why read_small_file gave no contents.
enum class FileRefusal {
    None,
    Missing,     // nothing at the path (or a link leading nowhere)
    NotRegular,  // a folder, a FIFO, a device, a socket
    TooLarge,    // over the bound
    Failed,      // it could not be opened or read (permissions, I/O)
};
// The same, saying why it failed in `why`: a cache takes a file that is no
// regular file for a miss, a reader of reports moves it aside.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes, FileRefusal& why);

// Renames whatever stands at `path` (a folder, a FIFO, a huge file, a link)
// to a name of its own beside it, "<name>.unreadable-<pid>-<n>", never over
// anything: the name is free for the next writer and nothing is lost. The new
// path, or an error text naming the cause.
Result<std::filesystem::path> move_aside(const std::filesystem::path& path);

// An owned file (settings, accounts, the skin library) that could not be
// read, and what became of it.
struct UnreadableFile {
    std::filesystem::path path;                 // where it stood
    std::string reason;                         // why it could not be read
    std::optional<std::filesystem::path> kept;  // where it is now, whole
    std::string not_kept;                       // why it stayed at `path` (when `kept` is empty)
};

// An owned file that could not be read is moved aside whole by move_aside,
// whatever it is (too large, a FIFO, a folder, no permission, not text):
// never read again and copied, since what refused it would refuse the copy
// too. The next save then writes a new file at the free name, and the
// user's own stays beside it for the window to point at.
UnreadableFile keep_unreadable_file(const std::filesystem::path& path, std::string reason);

// write_file_atomic, also where a folder stands at the name: rename()
// replaces a file, a FIFO or a link there, never a folder, which would refuse
// every write for good. The folder is removed when empty, else moved aside
// with what it holds, and the write is tried once more.
Status write_file_atomic_over_folder(const std::filesystem::path& path, std::string_view contents);

// True the first time it is asked about `key` in this process (up to a
// bound): a refusal met again on every look is logged once.
bool first_notice(std::string_view key);

// Writes into a temporary file beside the target, flushes it and renames it
// into place, so a reader never sees a half-written file. The file gets `mode`.
// Each is an OwnedWrite (common/owned_write.hpp): the end of the process
// waits for it, and once the end has begun it fails without writing.
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0600);
// The same with the contents read from `source`, from where it stands to its
// end, through a small buffer: a large file never sits in memory whole.
Status write_file_atomic_from(const std::filesystem::path& path, std::FILE* source, unsigned mode = 0600);
// Takes the contents a piece at a time; false when a piece could not be written.
using PieceWriter = std::function<bool(std::string_view)>;
// The same with the contents made while they are written: `fill` hands each
// piece to the writer and stops when it answers false; `fill` answers false
// when it could not make the contents.
Status write_file_atomic_by(const std::filesystem::path& path,
                            const std::function<bool(const PieceWriter&)>& fill,
                            unsigned mode = 0600);

// A unique temporary path beside `target` (same folder, so rename is atomic):
// ".<name>.tmp-<pid>-<n>".
std::filesystem::path temp_path_beside(const std::filesystem::path& target);

// The process id in a name made by temp_path_beside; nothing for any other name.
std::optional<long> temporary_file_owner(std::string_view filename);

// Removes the regular files of `folder` (not below it) whose names
// temp_path_beside made for a process that no longer runs: what a writer
// killed between creating and renaming its temporary leaves behind. Returns
// how many were removed.
int remove_stale_temporaries(const std::filesystem::path& folder);

// remove_stale_temporaries in `folder` and every folder below it. A link to
// a folder is not followed: it goes into `linked` (when given). For the
// download trees (libraries, assets), which hold thousands of files: call it
// off the window's thread.
int remove_stale_temporaries_below(const std::filesystem::path& folder,
                                   std::vector<std::filesystem::path>* linked = nullptr);

// Takes group and other permissions off a folder of ours that has them (a
// folder made by an older version, or by hand). Folders of another user
// are left alone.
Status make_private_dir(const std::filesystem::path& path);

// The folders of the data folder whose files are written through a
// temporary beside them (write_file_atomic and downloads).
std::vector<std::filesystem::path> atomic_write_folders(const std::filesystem::path& data_folder);

// remove_stale_temporaries over atomic_write_folders; how many went. A
// folder that is a link, or lies below one, may lead anywhere: it is left
// alone and the link is added to `linked` (when given) for the caller to log.
int remove_stale_temporaries_in_data_folder(const std::filesystem::path& data_folder,
                                            std::vector<std::filesystem::path>* linked = nullptr);

// The folders of `folder` (not below it) whose names temp_path_beside made
// for a process that no longer runs, with all they hold: what an extraction
// killed half-way leaves (the Java runtime is unpacked into one). Links are
// left alone. Returns how many were removed.
int remove_stale_temporary_folders(const std::filesystem::path& folder);

// The trees whose downloads leave a temporary beside each file: the game's
// libraries (in the data folder) and its assets (in the game's folder).
std::vector<std::filesystem::path> download_trees(const std::filesystem::path& data_folder,
                                                  const std::filesystem::path& game_folder);

// remove_stale_temporaries_below over download_trees, and
// remove_stale_temporary_folders over the runtime folder; how many went.
// A tree or folder that is a link, or lies below one, is left alone as
// above, and so is the game's folder when it is itself a link (the data
// folder, which the instance lock covers, may be one); links met inside the
// trees join `linked` too.
int remove_stale_download_temporaries(const std::filesystem::path& data_folder,
                                      const std::filesystem::path& game_folder,
                                      std::vector<std::filesystem::path>* linked = nullptr);

// The user's home folder: HOME, else the passwd entry, else empty.
std::filesystem::path home_dir();

}  // namespace kestrune
