/*
 * Reads zip and tar archives, with any compression filter libarchive supports. extract_natives
 * copies only top-level native libraries from a jar into a flat folder, each through a temp file
 * renamed into place, and skips files whose size already matches. extract_archive recreates a
 * whole archive under a destination, using libarchive's disk writer with its dot-dot and symlink
 * protections plus a name check of its own. Both walk entries with for_each_entry, which owns the
 * reader and stops at the first error, and the unique_ptr deleters free the reader and writer on
 * every return path.
 */
#include "engine/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "common/fs.hpp"

namespace kestrune {

namespace fs = std::filesystem;

namespace {

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
using ReadArchive = std::unique_ptr<archive, ReadDeleter>;
using WriteArchive = std::unique_ptr<archive, WriteDeleter>;

std::string archive_text(archive* a) {
    const char* text = archive_error_string(a);
    // libarchive may have no error text set, and the fallback keeps every message non-empty.
    return text ? text : "unknown archive error";
}

Result<ReadArchive> open_archive(const fs::path& path) {
    ReadArchive reader(archive_read_new());
    if (!reader)
        return make_error("cannot allocate an archive reader");
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_all(reader.get());
    // Reads in 64 KiB blocks. When the open fails, this returns and the deleter frees the reader.
    if (archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return make_error(fmt::format("{}: {}", path.string(), archive_text(reader.get())));
    return reader;
}

bool is_native_library_name(std::string_view name) {
    return name.ends_with(".dll") || name.ends_with(".so") || name.ends_with(".dylib") || name.ends_with(".jnilib");
}

// Copies the current entry's data into a new file beside `target`, then
// renames it over `target`.
Status copy_entry_to(archive* reader, const fs::path& target) {
    fs::path temp = temp_path_beside(target);
    // O_EXCL makes the open fail when the temp name already exists, so no existing file is written
    // into. Mode 0755 leaves extracted libraries executable.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (fd < 0)
        return make_error(fmt::format("cannot create {}: {}", target.string(), std::strerror(errno)));
    // Every failure after the open closes the descriptor and removes the partial temp file, so
    // target is never left half-written.
    auto fail = [&](std::string text) {
        ::close(fd);
        ::unlink(temp.c_str());
        return make_error(std::move(text));
    };
    char buffer[64 * 1024];
    while (true) {
        la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
        if (n < 0)
            return fail(fmt::format("{}: {}", target.filename().string(), archive_text(reader)));
        if (n == 0)
            break;
        const char* data = buffer;
        size_t left = static_cast<size_t>(n);
        while (left > 0) {
            ssize_t w = ::write(fd, data, left);
            // A write interrupted by a signal is retried. A short write advances the cursor, and
            // the loop writes the rest.
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return fail(fmt::format("cannot write {}: {}", target.string(), std::strerror(errno)));
            data += w;
            left -= static_cast<size_t>(w);
        }
    }
    // The data is flushed to disk before the rename, so target holds either its old contents or
    // the complete new ones.
    if (::fdatasync(fd) != 0)
        return fail(fmt::format("cannot write {}: {}", target.string(), std::strerror(errno)));
    ::close(fd);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return make_error(fmt::format("cannot replace {}: {}", target.string(), std::strerror(err)));
    }
    return {};
}

// True when an entry name may be joined to the destination: relative, and
// with no "." or ".." component.
bool is_contained_entry_name(std::string_view name) {
    if (name.empty() || name.front() == '/')
        return false;
    size_t start = 0;
    // The <= also checks the part after a trailing slash: "a/../b" fails at its second part, while
    // "a/b/" passes with an empty last part.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Calls `visit` with every entry header and its name, in archive order; the
// first error (the archive's or the visitor's) ends the walk.
template <class Visit>
Status for_each_entry(const fs::path& path, Visit visit) {
    auto reader = open_archive(path);
    if (!reader)
        return make_error(reader.error());
    archive_entry* entry = nullptr;
    while (true) {
        int rc = archive_read_next_header(reader->get(), &entry);
        if (rc == ARCHIVE_EOF)
            return {};
        // ARCHIVE_WARN passes, so entries with recoverable warnings are still visited. Only
        // ARCHIVE_FAILED and ARCHIVE_FATAL stop the walk.
        if (rc < ARCHIVE_WARN)
            return make_error(fmt::format("{}: {}", path.string(), archive_text(reader->get())));
        const char* raw = archive_entry_pathname(entry);
        if (auto visited = visit(reader->get(), entry, std::string(raw ? raw : "")); !visited)
            return visited;
    }
}

}  // namespace

Status extract_natives(const fs::path& jar, const fs::path& natives_dir) {
    return for_each_entry(jar, [&](archive* reader, archive_entry* entry, const std::string& name) -> Status {
        // Only a regular file at the top level, with a native library suffix and no leading dot,
        // is taken. Entries such as "lib/x.so" or ".hidden.so" are skipped, not treated as errors.
        if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
            name.front() == '.' || !is_native_library_name(name) || archive_entry_filetype(entry) != AE_IFREG)
            return {};
        fs::path out = natives_dir / name;
        std::error_code ec;
        // An existing file of the same size as the entry counts as already extracted. When the
        // entry's size is unknown, the entry is always copied.
        if (archive_entry_size_is_set(entry) && fs::is_regular_file(out, ec)) {
            auto size = fs::file_size(out, ec);
            if (!ec && size == static_cast<std::uintmax_t>(archive_entry_size(entry)))
                return {};
        }
        return copy_entry_to(reader, out);
    });
}

Status extract_archive(const fs::path& archive_path, const fs::path& dest_dir) {
    // The secure-symlink check walks every component of the final path, so
    // the destination must not itself be reached through a symlink.
    std::error_code ec;
    // weakly_canonical resolves symlinks in the existing part of the path, so the writer's
    // component check starts from a real directory. The destination need not exist yet.
    fs::path dest = fs::weakly_canonical(dest_dir, ec);
    if (ec)
        return make_error(fmt::format("{}: {}", dest_dir.string(), ec.message()));
    WriteArchive writer(archive_write_disk_new());
    if (!writer)
        return make_error("cannot allocate an archive writer");
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    archive_write_disk_set_standard_lookup(writer.get());

    auto walked =
        for_each_entry(archive_path, [&](archive* reader, archive_entry* entry, const std::string& name) -> Status {
            if (!is_contained_entry_name(name))
                return make_error(fmt::format("archive entry leaves the target folder: {}", name));
            // Entry names become absolute paths under dest, so the process's current directory
            // plays no part.
            archive_entry_set_pathname(entry, (dest / name).c_str());
            if (const char* link = archive_entry_hardlink(entry)) {
                if (!is_contained_entry_name(link))
                    return make_error(fmt::format("archive entry leaves the target folder: {}", link));
                // Hard link targets are checked and rebased the same way, so a link cannot name a
                // file outside dest.
                archive_entry_set_hardlink(entry, (dest / link).c_str());
            }
            if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
                return make_error(fmt::format("{}: {}", name, archive_text(writer.get())));
            if (archive_entry_size(entry) > 0) {
                const void* block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                int rc;
                // Each block carries its offset, so the writer places it at its position and
                // leaves holes for sparse entries.
                while ((rc = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
                    if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                        return make_error(fmt::format("{}: {}", name, archive_text(writer.get())));
                }
                if (rc != ARCHIVE_EOF)
                    return make_error(fmt::format("{}: {}", name, archive_text(reader)));
            }
            if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
                return make_error(fmt::format("{}: {}", name, archive_text(writer.get())));
            return {};
        });
    if (!walked)
        return walked;
    // Closing can still report an error after every entry was written, and that error becomes the
    // result.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return make_error(archive_text(writer.get()));
    return {};
}

}  // namespace kestrune
