// Reading archives (zip jars, tar.gz runtimes) with libarchive. No entry is
// ever written outside the folder it is extracted into.
#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace kestrune {

// Copies the native libraries (.dll, .so, .dylib, .jnilib) at the top level of
// a jar into `natives_dir`. Entries in sub-folders are skipped; a file already
// there with the entry's length is left alone. Each file is written beside
// its place and renamed, so a failed run never leaves a truncated library.
Status extract_natives(const std::filesystem::path& jar, const std::filesystem::path& natives_dir);

// Extracts every entry of a zip or tar.gz archive below `dest_dir`, keeping
// the archive's layout. An entry whose path would lead outside (absolute, "..",
// through a symlink) ends the extraction with an error.
Status extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest_dir);

}  // namespace kestrune
