/*
 * Brings the game's jar libraries and asset objects into place below the data and game folders.
 * prepare_libraries builds one list of this platform's libraries, fetches the missing ones in
 * parallel, then walks the list in table order to report progress, stop at the first failure,
 * unpack the natives jar and build the class path. prepare_assets waits for the previous install's
 * background flush, gets the index, sorts its objects into present and missing, verifies the
 * present ones when no marker vouches for them, downloads the rest and starts a detached flush
 * that rewrites the marker. The shared PendingFlush state is what lets wait_for_asset_flush and
 * the next prepare_assets wait for that flush.
 */
#include "engine/libraries.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/console.hpp"
#include "common/fs.hpp"
#include "common/thread.hpp"
#include "engine/archive.hpp"
#include "logger/logger.hpp"
#include "records/outside_json.hpp"
#include "strings/translate.hpp"

namespace kestrune {

namespace fs = std::filesystem;

// Index
//   Libraries and natives
//   Assets

namespace {

// The last path segment, or the whole text when there is no slash, so "a/b/c.jar" gives "c.jar";
// the view points into the caller's text.
std::string_view file_name_of(std::string_view maven_path) {
    size_t slash = maven_path.rfind('/');
    return slash == std::string_view::npos ? maven_path : maven_path.substr(slash + 1);
}

// Deletes an invalid library so that a fresh copy can take its place.
Status remove_invalid(const fs::path& local) {
    // A file that is already gone counts as success; only an error reported by the removal itself
    // becomes a failure.
    std::error_code ec;
    if (path_exists(local) && !fs::remove(local, ec) && ec)
        return make_error(ec.message());
    if (ec)
        return make_error(ec.message());
    return {};
}

// Vendor, and any value outside the named ones, falls through to the vendor repository.
const std::string& loader_repo_base(LoaderRepo repo, const net::Endpoints& endpoints) {
    switch (repo) {
        case LoaderRepo::Ornithe:
            return endpoints.ornithe_repo;
        case LoaderRepo::Fabric:
            return endpoints.fabric_repo;
        case LoaderRepo::Vendor:
            break;
    }
    return endpoints.vendor_libraries_repo;
}

// Every jar download keeps only a file that is_valid_jar accepts and is bounded by
// JAR_DOWNLOAD_LIMIT bytes.
DownloadOptions jar_download() {
    DownloadOptions options;
    options.accept = [](const fs::path& file) { return is_valid_jar(file); };
    options.max_bytes = JAR_DOWNLOAD_LIMIT;
    return options;
}

// A vanilla library from the first mirror that has a valid jar of it.
Status fetch_vanilla_library(std::string_view maven_path, const fs::path& local, const net::Endpoints& endpoints) {
    // A valid jar on disk needs no network, so a complete install also launches offline.
    if (is_valid_jar(local))
        return {};
    if (auto removed = remove_invalid(local); !removed)
        return make_error(fmt::format("Corrupt library could not be replaced: {}: {}", maven_path, removed.error()));
    ensure_dir(local.parent_path());
    std::string last_error;
    // Mirrors are tried in order and the first success ends the search. If mirror A fails to
    // connect and mirror B serves a non-jar, A's message is reported; if every mirror serves a
    // non-jar, the text in parentheses stays empty.
    for (const auto& base : endpoints.library_mirrors) {
        auto failed = download_verified(base + std::string(maven_path), local, jar_download());
        if (!failed)
            return {};
        // A mirror that answered with something other than a jar leaves the
        // previous mirror's error as the one to report.
        if (failed->kind != DownloadFailure::Rejected)
            last_error = failed->message;
    }
    return make_error(fmt::format("Offline and missing library: {} ({})", maven_path, last_error));
}

// A loader library has a single repository and no fallback; a served file that is not a jar gets
// its own message, apart from transfer failures.
Status fetch_loader_library(std::string_view maven_path, const fs::path& local, const std::string& base) {
    if (is_valid_jar(local))
        return {};
    if (auto removed = remove_invalid(local); !removed)
        return make_error(
            fmt::format("Corrupt Ornithe library could not be replaced: {}: {}", maven_path, removed.error()));
    ensure_dir(local.parent_path());
    auto failed = download_verified(base + std::string(maven_path), local, jar_download());
    if (!failed)
        return {};
    if (failed->kind == DownloadFailure::Rejected)
        return make_error(fmt::format("Downloaded Ornithe library is invalid JAR: {}", maven_path));
    return make_error(fmt::format("Failed to download Ornithe library {}: {}", maven_path, failed->message));
}

}  // namespace

// For example, "com/google/guava/guava/17.0/guava-17.0.jar" lands at
// <data>/libraries/com/google/guava/guava/17.0/guava-17.0.jar.
fs::path library_path(const fs::path& data_folder, std::string_view maven_path) {
    return data_folder / "libraries" / fs::path(std::string(maven_path));
}

// ---------------------------------------------------------------------------
// Libraries and natives

Result<std::string> prepare_libraries(const fs::path& data_folder,
                                      const LauncherSettings& settings,
                                      const ProgressCallback& progress,
                                      const net::Endpoints& endpoints) {
    // The natives folder must exist before any natives jar is unpacked into it.
    const fs::path natives = data_folder / "natives";
    ensure_dir(natives);

    // The libraries this platform uses, in table order.
    struct Entry {
        std::string_view maven_path;
        const LoaderLibrary* loader = nullptr;
        Status fetched;
    };
    std::vector<Entry> entries;
    // A path naming "natives" is kept only with this platform's classifier, so of the three
    // lwjgl-platform jars only the Linux one stays: 27 vanilla entries plus 17 loader entries give
    // 44, against LIBRARY_TOTAL's 46.
    for (std::string_view maven_path : VANILLA_LIBRARIES) {
        bool is_natives = maven_path.find("natives") != std::string_view::npos;
        if (!is_natives || maven_path.find(NATIVES_CLASSIFIER) != std::string_view::npos)
            entries.push_back({maven_path, nullptr, {}});
    }
    for (const auto& library : LOADER_LIBRARIES)
        entries.push_back({library.maven_path, &library, {}});

    // Missing libraries are fetched side by side, each with its own fallback
    // rules; the results are then taken in table order, so the reports, the
    // log and the first error are those of a one-by-one pass.
    parallel_for(
        entries.size(), LIBRARY_DOWNLOAD_WORKERS,
        [&](size_t i) {
            // Each worker writes only its own entry's result, so the entries need no lock while
            // parallel_for runs.
            Entry& entry = entries[i];
            fs::path local = library_path(data_folder, entry.maven_path);
            entry.fetched = entry.loader ? fetch_loader_library(entry.maven_path, local,
                                                                loader_repo_base(entry.loader->repo, endpoints))
                                         : fetch_vanilla_library(entry.maven_path, local, endpoints);
        },
        "libraries");

    // client.jar leads the class path; each non-natives jar is appended after a separator.
    std::string class_path = (data_folder / "client.jar").string();
    int k = 0;
    // Progress is reported before each result is checked, as k/46 from 0/46 up to 43/46. The first
    // failure in table order ends the launch, even though later libraries may already be
    // downloaded.
    for (const auto& entry : entries) {
        std::string name(file_name_of(entry.maven_path));
        if (progress)
            progress(translate_args("downloading_library", settings.language, {name}),
                     static_cast<double>(k) / LIBRARY_TOTAL);
        ++k;
        log("DEBUG", fmt::format("[Engine] Verifying {}library ({}/{}): {}", entry.loader ? "Ornithe " : "", k,
                                 LIBRARY_TOTAL, name));
        if (!entry.fetched)
            return make_error(entry.fetched.error());
        fs::path local = library_path(data_folder, entry.maven_path);
        // Only a vanilla natives jar is unpacked, and it stays off the class path; a loader entry
        // is never treated as natives.
        if (!entry.loader && entry.maven_path.find("natives") != std::string_view::npos) {
            log("DEBUG", fmt::format("[Engine] Extracting native library: {}", name));
            if (auto extracted = extract_natives(local, natives); !extracted)
                return make_error(fmt::format("Failed to extract natives: {}", extracted.error()));
            continue;
        }
        class_path += CLASS_PATH_SEPARATOR;
        class_path += local.string();
    }
    return class_path;
}

// ---------------------------------------------------------------------------
// Assets

std::vector<std::string> asset_hashes(std::string_view text) {
    // A text scan rather than a JSON parse: it matches "hash", optional whitespace, a colon,
    // whitespace, a quote, exactly 40 lower-case hex digits and a closing quote. Upper-case digits
    // do not match.
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    std::set<std::string> found;
    constexpr std::string_view key = "\"hash\"";
    size_t at = 0;
    while ((at = text.find(key, at)) != std::string_view::npos) {
        size_t i = at + key.size();
        // The next search starts one character past this match, so a rejected candidate never
        // stops the scan.
        at += 1;
        while (i < text.size() && is_space(text[i]))
            ++i;
        if (i >= text.size() || text[i] != ':')
            continue;
        ++i;
        while (i < text.size() && is_space(text[i]))
            ++i;
        if (i >= text.size() || text[i] != '"')
            continue;
        ++i;
        // The 40 digits plus the closing quote need 41 characters, so text[i + 40] is in range
        // once this passes.
        if (i + 41 > text.size())
            continue;
        std::string_view hash = text.substr(i, 40);
        bool all_hex = true;
        for (char c : hash)
            all_hex = all_hex && is_hex(c);
        // The set drops duplicate hashes and keeps them sorted; two objects sharing a hash give
        // one entry.
        if (all_hex && text[i + 40] == '"')
            found.emplace(hash);
    }
    return {found.begin(), found.end()};
}

std::map<std::string, std::uint64_t> asset_sizes(std::string_view text) {
    std::map<std::string, std::uint64_t> sizes;
    nlohmann::json index = records::parse_outside_json(text);
    // Any text without an "objects" object gives an empty map, and every object download then
    // falls back to ASSET_OBJECT_LIMIT.
    if (!index.is_object() || !index.contains("objects") || !index["objects"].is_object())
        return sizes;
    for (const auto& [name, object] : index["objects"].items()) {
        if (!object.is_object())
            continue;
        auto hash = object.find("hash");
        auto size = object.find("size");
        // A missing, negative or fractional size is not an unsigned number, so that object gets no
        // listed bound.
        if (hash == object.end() || !hash->is_string() || size == object.end() || !size->is_number_unsigned())
            continue;
        // A new entry starts at zero, so the max keeps the largest size listed for a shared hash.
        std::uint64_t& known = sizes[hash->get<std::string>()];
        known = std::max(known, size->get<std::uint64_t>());
    }
    return sizes;
}

namespace {

// Leftovers of transfers that were cut short: ".<hash>.tmp-<pid>-<n>".
void remove_stale_parts(const fs::path& objects) {
    std::error_code ec;
    // Any error ends that level of the walk quietly; leftovers that are not removed only cost disk
    // space.
    for (fs::directory_iterator prefix(objects, ec), end; !ec && prefix != end; prefix.increment(ec)) {
        std::error_code inner;
        for (fs::directory_iterator it(prefix->path(), inner); !inner && it != end; it.increment(inner)) {
            std::string name = it->path().filename().string();
            // "." plus 40 hash characters plus ".tmp-" makes 46 characters, with ".tmp-" at offset
            // 41; more than 46 requires at least one character of suffix.
            if (name.size() > 46 && name[0] == '.' && name.compare(41, 5, ".tmp-") == 0)
                remove_quietly(it->path());
        }
    }
}

// Without the marker nothing present is trusted: objects whose content does
// not match their name are removed and join the missing ones.
void check_present_objects(const fs::path& objects,
                           const std::vector<std::string>& hashes,
                           const std::vector<size_t>& present,
                           std::vector<size_t>& missing) {
    // Stale parts go first, so only real objects are left in the prefix folders.
    remove_stale_parts(objects);
    // One char per object rather than vector<bool>, whose packed bits could not be written by
    // parallel workers without a race.
    std::vector<char> broken(present.size(), 0);
    parallel_for(
        present.size(), ASSET_CHECK_WORKERS,
        [&](size_t i) {
            const std::string& hash = hashes[present[i]];
            auto digest = sha1_file_hex(objects / hash.substr(0, 2) / hash);
            // An object that cannot be read counts as broken, just like one whose digest differs
            // from its name.
            broken[i] = !digest || *digest != hash;
        },
        "assets");
    for (size_t i = 0; i < present.size(); ++i) {
        if (!broken[i])
            continue;
        const std::string& hash = hashes[present[i]];
        remove_quietly(objects / hash.substr(0, 2) / hash);
        missing.push_back(present[i]);
    }
    // Broken objects join the earlier missing ones, and the sort restores index order.
    std::sort(missing.begin(), missing.end());
}

// Fetches the missing objects over at most ASSET_DOWNLOAD_WORKERS warm
// connections. Each is verified while it streams in and renamed into place;
// with `batch` it is not flushed on its own. The caller's callback is not
// assumed thread-safe.
void fetch_objects(const fs::path& objects,
                   const std::vector<std::string>& hashes,
                   const std::map<std::string, std::uint64_t>& sizes,
                   const std::vector<size_t>& missing,
                   bool batch,
                   const LauncherSettings& settings,
                   const ProgressCallback& progress,
                   const net::Endpoints& endpoints) {
    // Objects come in parallel: the fraction counts those started, so that
    // it only grows, whichever worker reports.
    const double n = static_cast<double>(missing.size());
    // With 4 missing objects the reports read 0, 0.25, 0.5 and 0.75; the lock keeps both the
    // counter and the callback to one thread at a time.
    std::size_t started = 0;
    std::mutex progress_lock;
    parallel_for(
        missing.size(), ASSET_DOWNLOAD_WORKERS,
        [&](size_t i) {
            const std::string& hash = hashes[missing[i]];
            std::string prefix = hash.substr(0, 2);
            if (progress) {
                std::lock_guard<std::mutex> guard(progress_lock);
                progress(translate_args("downloading_asset", settings.language, {hash.substr(0, 8)}),
                         static_cast<double>(started++) / n);
            }
            DownloadOptions options;
            // The object's name is its SHA-1, so the name alone says what content to expect.
            options.expected = std::make_pair(DigestKind::Sha1, hash);
            options.flush = !batch;
            auto listed = sizes.find(hash);
            options.max_bytes = listed != sizes.end() ? listed->second : ASSET_OBJECT_LIMIT;
            auto failed = download_verified(fmt::format("{}/{}/{}", endpoints.vendor_assets, prefix, hash),
                                            objects / prefix / hash, options);
            // A failed object stays absent; the marker vouches only for present objects, so the
            // next start finds it missing and tries again.
            if (failed)
                console_error_line(fmt::format("Failed to download asset: {}", hash));
        },
        "assets");
}

// The batch flush of the last install, which runs beside the game's start.
struct PendingFlush {
    // Shared by prepare_assets and wait_for_asset_flush; running is true from before the flush
    // thread starts until that flush ends.
    std::mutex lock;
    std::condition_variable finished;
    bool running = false;
};

PendingFlush& pending_flush() {
    static auto* pending = new PendingFlush();  // never destroyed: the flush may outlive main
    return *pending;
}

// Written only after the flush of everything it vouches for.
void write_marker(const fs::path& marker) {
    // An empty file is enough, since its existence is the promise; if it cannot be made, the next
    // start checks every object.
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::close(fd) != 0) {
        console_error_line(fmt::format("Cannot write {}: {}", marker.string(), std::strerror(errno)));
        return;
    }
    // Lost in a power cut, it would only cost the next start a check of every object.
    if (auto flushed = flush_folder(marker.parent_path()); !flushed)
        console_error_line(flushed.error());
}

// The marker is written only after the whole objects folder is flushed; a failed flush leaves
// none.
void flush_and_vouch(const fs::path& objects, const fs::path& marker) {
    if (auto flushed = flush_file_system(objects); !flushed) {
        console_error_line(flushed.error());
        return;
    }
    write_marker(marker);
}

}  // namespace

// Returns at once when no flush was started or the last one is over.
void wait_for_asset_flush() {
    PendingFlush& pending = pending_flush();
    std::unique_lock<std::mutex> guard(pending.lock);
    pending.finished.wait(guard, [&] { return !pending.running; });
}

void prepare_assets(const fs::path& game_folder,
                    const LauncherSettings& settings,
                    const ProgressCallback& progress,
                    const net::Endpoints& endpoints,
                    std::string_view index_sha1) {
    // The last install's marker must be down (or not) before this one looks.
    wait_for_asset_flush();
    if (progress)
        progress(translate("checking_assets", settings.language), 0.0);
    const fs::path assets = game_folder / "assets";
    const fs::path index = assets / "indexes" / "1.8.json";
    // An index already on disk is used without a digest check; a new one must match index_sha1 and
    // stay within ASSET_INDEX_LIMIT.
    if (!path_exists(index)) {
        ensure_dir(index.parent_path());
        DownloadOptions options;
        options.expected = std::make_pair(DigestKind::Sha1, std::string(index_sha1));
        options.max_bytes = ASSET_INDEX_LIMIT;
        auto failed = download_verified(endpoints.vendor_metadata + std::string(ASSET_INDEX_PATH), index, options);
        if (failed && !path_exists(index))
            console_error_line(fmt::format("Offline and missing asset index: {}", failed->message));
    }
    // Without an index, assets are skipped and the launch goes on.
    if (!path_exists(index))
        return;
    auto text = read_small_file(index, ASSET_INDEX_LIMIT);
    if (!text)
        return;

    const std::vector<std::string> hashes = asset_hashes(*text);
    const fs::path objects = assets / "objects";
    const fs::path marker = objects / ASSET_OBJECTS_MARKER;
    auto object_path = [&](size_t c) { return objects / hashes[c].substr(0, 2) / hashes[c]; };
    const bool trusted = path_exists(marker);
    std::vector<size_t> missing, present;
    for (size_t c = 0; c < hashes.size(); ++c) {
        // Anything lstat can see counts as present, whatever its content; any lstat error counts
        // as missing.
        struct stat st {};
        (::lstat(object_path(c).c_str(), &st) != 0 ? missing : present).push_back(c);
    }
    // Nothing to do: no flush is started and running stays false.
    if (trusted && missing.empty())
        return;
    ensure_dir(objects);

    // When the marker's removal cannot be made durable, each object is flushed as it lands, so a
    // marker that survives a power cut still tells the truth.
    bool flush_each = false;
    if (trusted) {
        // New objects land unflushed: the promise goes first, and for good.
        if (::unlink(marker.c_str()) != 0 && errno != ENOENT) {
            console_error_line(fmt::format("Cannot remove {}: {}", marker.string(), std::strerror(errno)));
            flush_each = true;
        } else if (auto flushed = flush_folder(objects); !flushed) {
            console_error_line(flushed.error());
            flush_each = true;
        }
    } else {
        check_present_objects(objects, hashes, present, missing);
    }
    // The sizes are parsed only when something is to be downloaded.
    if (!missing.empty())
        fetch_objects(objects, hashes, asset_sizes(*text), missing, !flush_each, settings, progress, endpoints);

    // The game reads what is in place already; only a power cut needs the
    // flush, so it runs beside the game's start. A process that ends before
    // it is done leaves no marker, and the next start checks the objects.
    PendingFlush& pending = pending_flush();
    {
        // running is set before the thread exists, so a wait issued straight after this call
        // cannot miss the flush.
        std::lock_guard<std::mutex> guard(pending.lock);
        pending.running = true;
    }
    // The paths are copied because the thread outlives this call; pending is held by reference, as
    // it is never destroyed.
    auto flush = [objects, marker, &pending] {
        // Clears running and wakes every waiter when the lambda ends, including after a failed
        // flush.
        struct Over {
            PendingFlush& pending;
            ~Over() {
                std::lock_guard<std::mutex> guard(pending.lock);
                pending.running = false;
                pending.finished.notify_all();
            }
        } over{pending};
        flush_and_vouch(objects, marker);
    };
    // If spawn_detached throws std::system_error, the flush runs inline, and this call then
    // returns only once the marker is written.
    try {
        spawn_detached("asset-flush", flush);
    } catch (const std::system_error&) {
        flush();
    }
}

}  // namespace kestrune
