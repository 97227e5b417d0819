#include "engine/libraries.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <semaphore>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "common/thread.hpp"
#include "engine/archive.hpp"
#include "logger/logger.hpp"
#include "strings/translate.hpp"

namespace kestrune {

namespace fs = std::filesystem;

// Index
//   Libraries and natives
//   Assets

namespace {

std::string_view file_name_of(std::string_view maven_path) {
    size_t slash = maven_path.rfind('/');
    return slash == std::string_view::npos ? maven_path : maven_path.substr(slash + 1);
}

// Deletes an invalid library so that a fresh copy can take its place.
Status remove_invalid(const fs::path& local) {
    std::error_code ec;
    if (path_exists(local) && !fs::remove(local, ec) && ec)
        return make_error(ec.message());
    if (ec)
        return make_error(ec.message());
    return {};
}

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

DownloadOptions jar_download() {
    DownloadOptions options;
    options.accept = [](const fs::path& file) { return is_valid_jar(file); };
    return options;
}

// A vanilla library from the first mirror that has a valid jar of it.
Status fetch_vanilla_library(std::string_view maven_path, const fs::path& local, const net::Endpoints& endpoints) {
    if (is_valid_jar(local))
        return {};
    if (auto removed = remove_invalid(local); !removed)
        return make_error(fmt::format("Corrupt library could not be replaced: {}: {}", maven_path, removed.error()));
    ensure_dir(local.parent_path());
    std::string last_error;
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

fs::path library_path(const fs::path& data_folder, std::string_view maven_path) {
    return data_folder / "libraries" / fs::path(std::string(maven_path));
}

// ---------------------------------------------------------------------------
// Libraries and natives

Result<std::string> prepare_libraries(const fs::path& data_folder,
                                      const LauncherSettings& settings,
                                      const ProgressCallback& progress,
                                      const net::Endpoints& endpoints) {
    const fs::path natives = data_folder / "natives";
    ensure_dir(natives);

    // The libraries this platform uses, in table order.
    struct Entry {
        std::string_view maven_path;
        const LoaderLibrary* loader = nullptr;
        Status fetched;
    };
    std::vector<Entry> entries;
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
            Entry& entry = entries[i];
            fs::path local = library_path(data_folder, entry.maven_path);
            entry.fetched = entry.loader ? fetch_loader_library(entry.maven_path, local,
                                                                loader_repo_base(entry.loader->repo, endpoints))
                                         : fetch_vanilla_library(entry.maven_path, local, endpoints);
        },
        "libraries");

    std::string class_path = (data_folder / "client.jar").string();
    int k = 0;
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
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    std::set<std::string> found;
    constexpr std::string_view key = "\"hash\"";
    size_t at = 0;
    while ((at = text.find(key, at)) != std::string_view::npos) {
        size_t i = at + key.size();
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
        if (i + 41 > text.size())
            continue;
        std::string_view hash = text.substr(i, 40);
        bool all_hex = true;
        for (char c : hash)
            all_hex = all_hex && is_hex(c);
        if (all_hex && text[i + 40] == '"')
            found.emplace(hash);
    }
    return {found.begin(), found.end()};
}

void prepare_assets(const fs::path& game_folder,
                    const LauncherSettings& settings,
                    const ProgressCallback& progress,
                    const net::Endpoints& endpoints,
                    std::string_view index_sha1) {
    if (progress)
        progress(translate("checking_assets", settings.language), 1.0);
    const fs::path assets = game_folder / "assets";
    const fs::path index = assets / "indexes" / "1.8.json";
    if (!path_exists(index)) {
        ensure_dir(index.parent_path());
        DownloadOptions options;
        options.expected = std::make_pair(DigestKind::Sha1, std::string(index_sha1));
        auto failed = download_verified(endpoints.vendor_metadata + std::string(ASSET_INDEX_PATH), index, options);
        if (failed && !path_exists(index))
            std::fprintf(stderr, "Offline and missing asset index: %s\n", failed->message.c_str());
    }
    if (!path_exists(index))
        return;
    auto text = read_file(index);
    if (!text)
        return;

    const std::vector<std::string> hashes = asset_hashes(*text);
    const fs::path objects = assets / "objects";
    struct Missing {
        size_t position;
        const std::string* hash;
    };
    std::vector<Missing> missing;
    for (size_t c = 0; c < hashes.size(); ++c) {
        struct stat st {};
        fs::path file = objects / hashes[c].substr(0, 2) / hashes[c];
        if (::lstat(file.c_str(), &st) != 0)
            missing.push_back({c, &hashes[c]});
    }
    if (missing.empty())
        return;

    // Missing objects are fetched over at most ASSET_DOWNLOAD_WORKERS warm
    // connections at a time; the flush of one object overlaps the transfers
    // of the next. The caller's callback is not assumed thread-safe.
    std::mutex progress_lock;
    std::counting_semaphore<> transfer_slots(ASSET_DOWNLOAD_WORKERS);
    const double n = static_cast<double>(hashes.size());
    parallel_for(
        missing.size(), ASSET_FILE_WORKERS,
        [&](size_t i) {
            const std::string& hash = *missing[i].hash;
            std::string prefix = hash.substr(0, 2);
            if (progress) {
                std::lock_guard<std::mutex> guard(progress_lock);
                progress(translate_args("downloading_asset", settings.language, {hash.substr(0, 8)}),
                         static_cast<double>(missing[i].position) / n);
            }
            DownloadOptions options;
            options.expected = std::make_pair(DigestKind::Sha1, hash);
            options.transfer_slots = &transfer_slots;
            auto failed = download_verified(fmt::format("{}/{}/{}", endpoints.vendor_assets, prefix, hash),
                                            objects / prefix / hash, options);
            if (failed)
                std::fprintf(stderr, "Failed to download asset: %s\n", hash.c_str());
        },
        "assets");
}

}  // namespace kestrune
