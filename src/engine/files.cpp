/*
 * Implements the shared file helpers: a progress bar split into stages that never moves back, jar
 * and file-name checks, a small thread pool, folder and file-system flushes, streamed file digests
 * and downloads. A download streams into a PartFile beside its target while a Hasher digests the
 * same bytes in the same order. The digest check, the optional accept check and the rename then
 * run in that order, so the target changes only in the last step. The PartFile destructor deletes
 * the temporary file on every path that did not commit.
 */
#include "engine/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "common/thread.hpp"
#include "net/http.hpp"

namespace kestrune {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Progress

struct StagedProgress::Shared {
    // Serialises the update of `shown` and the sink call, because stage callbacks may run on
    // several threads at once.
    std::mutex lock;
    ProgressCallback sink;
    // The highest overall fraction reported so far, shared by every stage of one bar.
    double shown = 0;
};

StagedProgress::StagedProgress(ProgressCallback sink) : shared_(std::make_shared<Shared>()) {
    shared_->sink = std::move(sink);
}

// An empty sink yields an empty callback, so callers that test it skip building their reports.
// Each returned callback holds its own reference to the shared state, so it stays valid after the
// StagedProgress that made it is gone.
ProgressCallback StagedProgress::stage(double from, double to) const {
    if (!shared_->sink)
        return {};
    return [shared = shared_, from, to](const std::string& text, double fraction) {
        // A NaN or infinite fraction counts as 0, and the rest is clamped to [0, 1]. For
        // stage(0.2, 0.6), a report of 0.5 maps to 0.2 + 0.5 × 0.4 = 0.4 on the whole bar.
        const double within = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
        std::lock_guard<std::mutex> guard(shared->lock);
        // Taking the maximum keeps the bar from moving back: after 0.4, a report that maps to 0.3
        // still shows 0.4, but with the new text.
        shared->shown = std::max(shared->shown, from + within * (to - from));
        shared->sink(text, shared->shown);
    };
}

// Index
//   Jar check and names
//   Digests
//   Downloads

// ---------------------------------------------------------------------------
// Jar check and names

bool is_valid_jar(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    auto size = fs::file_size(path, ec);
    // When the size cannot be read, this check is skipped and the header read below decides.
    if (!ec && size < 32)
        return false;
    // O_NONBLOCK and O_NOCTTY keep the open from waiting, or from taking a terminal, if a special
    // file has replaced the name since the check above.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    char head[4];
    ssize_t n;
    // The read is repeated when a signal interrupts it before any byte arrives.
    do {
        n = ::read(fd, head, sizeof head);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    // Four bytes must be read although only the first two are compared; a shorter read counts as
    // invalid.
    return n == 4 && head[0] == 'P' && head[1] == 'K';
}

bool is_plain_jar_name(std::string_view name) {
    if (name.size() <= 4 || name.front() == '.')
        return false;
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos || name.find("..") != std::string_view::npos)
        return false;
    return name.substr(name.size() - 4) == ".jar";
}

void parallel_for(std::size_t count,
                  std::size_t workers,
                  const std::function<void(std::size_t)>& body,
                  const std::string& thread_name) {
    // A shared counter hands out the indices. Each post-increment returns a distinct value, so
    // every index below count runs once, and each worker stops at the first value at or past
    // count.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            body(i);
    };
    std::vector<std::thread> pool;
    // The caller's thread works too, so only min(workers, count) - 1 threads are started: 4
    // workers over 2 items start 1 thread, and 0 or 1 workers start none.
    for (std::size_t w = 1; w < std::min(workers, count); ++w)
        pool.push_back(start_thread(thread_name, work));
    work();
    // Joining before the return keeps `next` and `body`, which `work` captures by reference, alive
    // for every thread.
    for (auto& t : pool)
        t.join();
}

namespace {

Status flush_with(const fs::path& folder, int (*flush)(int), const char* what) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return make_error(fmt::format("cannot open {}: {}", folder.string(), std::strerror(errno)));
    // errno is saved before close, because close may overwrite it.
    int failed = flush(fd) != 0 ? errno : 0;
    ::close(fd);
    if (failed)
        return make_error(fmt::format("cannot flush {} of {}: {}", what, folder.string(), std::strerror(failed)));
    return {};
}

}  // namespace

Status flush_file_system(const fs::path& folder) {
    // syncfs flushes the whole file system that holds the folder; flush_folder below uses fsync on
    // the folder alone. Both act on a descriptor opened on the folder.
    return flush_with(folder, ::syncfs, "the file system");
}

Status flush_folder(const fs::path& folder) {
    return flush_with(folder, ::fsync, "the entries");
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present; an error reads
    // as absent.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    // The error-code overload keeps fs::remove from throwing; a missing path is not an error for
    // it.
    fs::remove(path, ec);
}

// ---------------------------------------------------------------------------
// Digests

namespace {

// Lets unique_ptr free the OpenSSL context with EVP_MD_CTX_free.
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

const EVP_MD* digest_md(DigestKind kind) {
    switch (kind) {
        case DigestKind::Sha1:
            return EVP_sha1();
        case DigestKind::Sha256:
            return EVP_sha256();
        case DigestKind::Sha512:
            return EVP_sha512();
    }
    // Reached only for a value outside the three enumerators.
    return EVP_sha256();
}

// An incremental digest fed chunk by chunk.
class Hasher {
  public:
    explicit Hasher(DigestKind kind) : ctx_(EVP_MD_CTX_new()) {
        // ok_ stays false if the context could not be made or initialised. Later updates then do
        // nothing, and finish reports the failure.
        ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), digest_md(kind), nullptr) == 1;
    }
    void update(const void* data, size_t size) {
        // Once an update fails, later chunks are ignored, so a failure at any point surfaces only
        // in finish.
        if (ok_)
            ok_ = EVP_DigestUpdate(ctx_.get(), data, size) == 1;
    }
    Result<std::string> finish() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), out, &len) != 1)
            return make_error("digest computation failed");
        static const char* hex = "0123456789abcdef";
        std::string text;
        text.reserve(len * 2);
        // Each byte becomes two lower-case hex digits, high nibble first: 0xa3 gives "a3", so a
        // SHA-256 yields 64 characters and a SHA-512 yields 128.
        for (unsigned i = 0; i < len; ++i) {
            text.push_back(hex[out[i] >> 4]);
            text.push_back(hex[out[i] & 15]);
        }
        return text;
    }

  private:
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx_;
    bool ok_ = false;
};

}  // namespace

Result<std::string> file_digest_hex(const fs::path& path, DigestKind kind) {
    // A FIFO or a device at a file's name would hold the check for good, or
    // never end: only a regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return make_error(fmt::format("{} (os error {})", std::strerror(errno), errno));
    struct stat st {};
    // The type is checked on the opened descriptor, so the file that is read is the one that was
    // examined.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return make_error("not a regular file");
    }
    Hasher hasher(kind);
    std::unique_ptr<char[]> buffer(new char[64 * 1024]);
    while (true) {
        // Reads 64 KiB at a time. EINTR retries; any other error closes the descriptor and returns
        // the OS message with its number; a read of 0 marks the end of the file.
        ssize_t n = ::read(fd, buffer.get(), 64 * 1024);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return make_error(fmt::format("{} (os error {})", std::strerror(err), err));
        }
        if (n == 0)
            break;
        hasher.update(buffer.get(), static_cast<size_t>(n));
    }
    ::close(fd);
    return hasher.finish();
}

Result<std::string> sha1_file_hex(const fs::path& path) {
    return file_digest_hex(path, DigestKind::Sha1);
}
Result<std::string> sha256_file_hex(const fs::path& path) {
    return file_digest_hex(path, DigestKind::Sha256);
}
Result<std::string> sha512_file_hex(const fs::path& path) {
    return file_digest_hex(path, DigestKind::Sha512);
}

bool digest_equal(std::string_view a, std::string_view b) {
    // Digests of different lengths never match, so one digest's prefix cannot pass for the other.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII A to Z fold, so "AB12" equals "ab12", while every other byte must match
        // exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Downloads

namespace {

// The temporary file a download streams into; removed unless committed.
class PartFile {
  public:
    explicit PartFile(const fs::path& target) : target_(target), path_(temp_path_beside(target)) {}
    // Every exit that did not commit, errors included, deletes the temporary file. A committed
    // file now carries the target's name and is left alone.
    ~PartFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_)
            ::unlink(path_.c_str());
    }
    Status open() {
        // O_EXCL makes the open fail when something already holds the temporary name, rather than
        // writing into it.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0)
            return make_error(fmt::format("cannot create {}: {}", path_.string(), std::strerror(errno)));
        return {};
    }
    bool write(const char* data, size_t size) {
        // write may accept fewer bytes than it was given, so the loop advances until all are out;
        // EINTR retries.
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write of 0 bytes can leave errno at 0, and EIO is recorded instead so that
                // write_error() still reports a failure.
                write_error_ = errno ? errno : EIO;
                return false;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    int write_error() const { return write_error_; }
    const fs::path& path() const { return path_; }

    // Makes the content durable, unless the caller flushes a whole batch
    // later, then moves it over the target in one step.
    Status commit(bool flush) {
        // A file left for the batch flush starts its write-back now: the disk
        // works while the next transfers run and the batch flush finds less.
        if (!flush)
            ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
        // The descriptor is marked closed on error too, so the destructor does not close it a
        // second time. committed_ stays false, so the temporary file is deleted.
        if ((flush && ::fdatasync(fd_) != 0) || ::close(fd_) != 0) {
            fd_ = -1;
            return make_error(fmt::format("cannot flush {}: {}", path_.string(), std::strerror(errno)));
        }
        fd_ = -1;
        // rename replaces the target in one step, so readers see either the old or the new
        // content. If it fails, the destructor still deletes the temporary file.
        if (::rename(path_.c_str(), target_.c_str()) != 0)
            return make_error(fmt::format("cannot replace {}: {}", target_.string(), std::strerror(errno)));
        committed_ = true;
        return {};
    }

  private:
    fs::path target_;
    fs::path path_;
    int fd_ = -1;
    int write_error_ = 0;
    bool committed_ = false;
};

// actual_digest stays empty; only the Mismatch path fills it.
DownloadError failure(DownloadFailure kind, std::string message, std::string detail = {}) {
    return DownloadError{kind, std::move(message), std::move(detail), {}};
}

}  // namespace

std::optional<DownloadError> download_verified(const std::string& url,
                                               const fs::path& path,
                                               const DownloadOptions& options) {
    // The parent folders are made first, because the temporary file lives beside the target.
    if (path.has_parent_path()) {
        if (Status created = create_dirs(path.parent_path()); !created)
            return failure(DownloadFailure::Create, created.error(), created.error());
    }
    // Declared before the transfer, so every return below deletes the temporary file unless commit
    // succeeded.
    PartFile part(path);
    if (auto opened = part.open(); !opened)
        return failure(DownloadFailure::Create, opened.error(), opened.error());

    // Built only when a digest is expected. It is fed the same chunks that are written, in the
    // same order.
    std::optional<Hasher> hasher;
    if (options.expected)
        hasher.emplace(options.expected->first);

    net::HttpRequest request;
    request.url = url;
    request.timeout = options.timeout;
    request.connect_timeout = options.connect_timeout;
    request.low_speed_bytes = options.low_speed_bytes;
    request.low_speed_time = options.low_speed_time;

    const std::uint64_t max_bytes = net::scaled_cap(options.max_bytes);
    bool got_body = false;
    std::uint64_t received = 0;
    bool too_large = false;
    // Returning false stops the transfer. received includes the current chunk before that chunk is
    // written: with a bound of 100 bytes, chunks of 60 and 50 bytes make 110, and the second chunk
    // is refused unwritten.
    auto sink = [&](const char* data, size_t size) {
        got_body = true;
        received += size;
        too_large = too_large || received > max_bytes;
        if (too_large || !part.write(data, size))
            return false;
        if (hasher)
            hasher->update(data, size);
        return true;
    };
    // An announced length over the bound ends the transfer at its first bytes.
    auto progress = [&](std::uint64_t so_far, std::optional<std::uint64_t> total) {
        // too_large never resets. Once an announced total exceeds the bound, the next chunk the
        // sink receives is refused.
        too_large = too_large || (total && *total > max_bytes);
        if (options.progress)
            options.progress(so_far, total);
    };
    auto response = net::send_streaming(request, sink, progress);
    // Checked before the response result, so the size is given as the cause rather than whatever
    // the transfer reports after being stopped.
    if (too_large) {
        std::string cause = fmt::format("answer too large (body larger than {} bytes)", max_bytes);
        return failure(DownloadFailure::TooLarge, fmt::format("{} for {}", cause, url), cause);
    }
    if (!response) {
        // A local write failure also stops the transfer, so it is reported first, ahead of the
        // transfer's own error.
        if (int err = part.write_error()) {
            std::string cause = fmt::format("{} (os error {})", std::strerror(err), err);
            return failure(DownloadFailure::Write, fmt::format("cannot write {}: {}", path.string(), cause), cause);
        }
        // If any bytes had arrived, the body broke off; if none had, the request itself failed.
        return failure(got_body ? DownloadFailure::Body : DownloadFailure::Request, response.error(), response.error());
    }
    if (!response->is_success())
        return failure(DownloadFailure::Status, fmt::format("HTTP {} for {}", response->status_text(), url),
                       response->status_text());

    // Checked before accept and commit, so a body with the wrong digest never reaches the target.
    if (hasher) {
        auto digest = hasher->finish();
        if (!digest)
            return failure(DownloadFailure::Digest, digest.error(), digest.error());
        if (!digest_equal(*digest, options.expected->second)) {
            auto error = failure(DownloadFailure::Mismatch, fmt::format("digest mismatch for {}: got {}, expected {}",
                                                                        url, *digest, options.expected->second));
            // The computed digest is kept for callers that show both values.
            error.actual_digest = *digest;
            return error;
        }
    }
    if (options.accept && !options.accept(part.path()))
        return failure(DownloadFailure::Rejected, fmt::format("{} did not deliver a valid file", url));
    // The rename comes last; any failure before it leaves the target exactly as it was.
    if (auto committed = part.commit(options.flush); !committed)
        return failure(DownloadFailure::Write, committed.error(), committed.error());
    return std::nullopt;
}

// Uses the default options: a flushed commit, the 1 GiB bound, no digest and no accept check.
Status download_to_file(const std::string& url, const fs::path& path) {
    if (auto failed = download_verified(url, path))
        return make_error(failed->message);
    return {};
}

}  // namespace kestrune
