// The file operations every game-file step shares: jar checks, digests and
// downloads that never leave a half-written or unverified file at the target.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kestrune {

// Progress of a launch step: a text and a fraction from 0 to 1.
using ProgressCallback = std::function<void(const std::string& text, double fraction)>;

// One bar over a sequence of steps that each report their own fraction: a
// step's fraction fills its share [from, to] of the bar, and the bar never
// goes back (a report below what was shown keeps the shown fraction, with
// its own text). Shares may nest: a stage's callback can feed another
// StagedProgress. Without a sink every stage's callback is empty, so that
// steps skip building texts nobody reads. Safe to call from several threads.
class StagedProgress {
  public:
    explicit StagedProgress(ProgressCallback sink);
    ProgressCallback stage(double from, double to) const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// A regular file of at least 32 bytes whose first two bytes are "PK".
bool is_valid_jar(const std::filesystem::path& path);

enum class DigestKind { Sha1, Sha256, Sha512 };

// Lower-case hex digest of a whole file, read 64 KiB at a time.
Result<std::string> file_digest_hex(const std::filesystem::path& path, DigestKind kind);
Result<std::string> sha1_file_hex(const std::filesystem::path& path);
Result<std::string> sha256_file_hex(const std::filesystem::path& path);
Result<std::string> sha512_file_hex(const std::filesystem::path& path);

// ASCII case-insensitive, equal length required.
bool digest_equal(std::string_view a, std::string_view b);

// A plain file name ending in ".jar": no separator, no "..", no leading ".".
// Names from outside answers are used for files only when this holds.
bool is_plain_jar_name(std::string_view name);

// No game file is larger than this: a host that streams without end must not
// fill the disk. A caller that knows a file's size bounds it tighter.
inline constexpr std::uint64_t DEFAULT_DOWNLOAD_LIMIT = 1ull << 30;
// A jar whose size no lookup announces (client, libraries).
inline constexpr std::uint64_t JAR_DOWNLOAD_LIMIT = 64ull << 20;

struct DownloadOptions {
    // No total limit by default: a large transfer runs as long as data flows,
    // and one that stalls below low_speed_bytes/s for low_speed_time ends.
    std::chrono::milliseconds timeout{0};
    std::chrono::milliseconds connect_timeout{8000};
    long low_speed_bytes = 1024;
    std::chrono::seconds low_speed_time{15};
    // A body announced or found larger than this is refused (TooLarge).
    std::uint64_t max_bytes = DEFAULT_DOWNLOAD_LIMIT;
    // What arrived must have this digest (hex, any case) before it replaces the target.
    std::optional<std::pair<DigestKind, std::string>> expected;
    // A further check of the complete temporary file; false rejects it.
    std::function<bool(const std::filesystem::path&)> accept;
    // Bytes so far and the announced length, when known.
    std::function<void(std::uint64_t, std::optional<std::uint64_t>)> progress;
    // True: the content is on the disk before it takes the target's name.
    // False: it is renamed into place unflushed, for a caller that installs
    // many files and flushes them together (flush_file_system) before it
    // trusts them; until then a power cut may leave the target damaged.
    bool flush = true;
};

// Why a download did not replace its target.
enum class DownloadFailure {
    Request,   // no answer: connection refused, time-out before the body, TLS
    Status,    // an answer outside 2xx
    Body,      // the body broke off (cut transfer, stall)
    Create,    // the temporary file could not be made
    Write,     // writing, flushing or renaming it failed
    Digest,    // the digest could not be computed
    Rejected,  // the whole body arrived but failed `accept`
    Mismatch,  // the whole body arrived but its digest differs
    TooLarge,  // the body was announced or found larger than max_bytes
};

struct DownloadError {
    DownloadFailure kind = DownloadFailure::Request;
    std::string message;        // complete text, e.g. "HTTP 404 Not Found for <url>"
    std::string detail;         // the bare cause: the status text, the OS or transfer error
    std::string actual_digest;  // set for Mismatch
};

// GET url into a temporary file beside `path` (creating the parent folders),
// checked as the options say, then renamed over `path`. On any failure the
// temporary file is removed and `path` is exactly as it was.
std::optional<DownloadError> download_verified(const std::string& url,
                                               const std::filesystem::path& path,
                                               const DownloadOptions& options = {});

// The same without checks; the error text is what callers embed in their messages
// ("HTTP 404 Not Found for <url>" for a status outside 2xx).
Status download_to_file(const std::string& url, const std::filesystem::path& path);

// Runs body(0) .. body(count - 1) on up to `workers` threads (the caller's
// among them) and returns when all are done. Each index runs exactly once.
void parallel_for(std::size_t count,
                  std::size_t workers,
                  const std::function<void(std::size_t)>& body,
                  const std::string& thread_name = "download");

// Everything written to the file system that holds `folder`, by any
// process, reaches the disk (syncfs): one flush for a batch of files.
Status flush_file_system(const std::filesystem::path& folder);

// Makes the folder's own entries (files created, renamed or removed in it)
// durable.
Status flush_folder(const std::filesystem::path& folder);

// True when anything (a dangling link included) is at the path.
bool path_exists(const std::filesystem::path& path);

// Removes a file; a missing file or a failure is ignored.
void remove_quietly(const std::filesystem::path& path);

}  // namespace kestrune
