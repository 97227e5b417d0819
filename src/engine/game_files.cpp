/*
 * Prepares a data folder for launch. It checks or downloads client.jar against a pinned SHA-1,
 * fetches the client mod jar, and brings each pinned mod, and optionally ReplayMod, to its latest
 * version; it then removes other jars from mods/, prepares libraries and assets, and returns the
 * class path. Each mod's file comes from a lookup, from a pinned fallback with its digest, or,
 * when neither is available, from a copy named in the record of verified files. VerifiedFiles
 * holds that record for one launch: the mod steps add an entry after a digest passes and consult
 * the record when a lookup or download fails, so a copy verified earlier is launched instead of
 * failing. The names the steps return form the managed set, which must be complete before the
 * purge; afterwards the record drops entries for files that are gone.
 */
#include "engine/game_files.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "logger/logger.hpp"
#include "net/http.hpp"
#include "records/outside_json.hpp"
#include "strings/translate.hpp"

namespace kestrune {

namespace fs = std::filesystem;
using nlohmann::json;

// Index
//   Pins
//   Helpers            names, folder scans, lookups
//   Verified files     the record of what passed its check
//   Step 1             client.jar
//   Step 2             the client mod jar
//   Step 3             Modrinth mods
//   Step 4             ReplayMod
//   Step 5             purge of mods/
//   prepare_game_files

// ---------------------------------------------------------------------------
// Pins

// The production asset index digest is also part of the vendor's index address.
static_assert(net::PRODUCTION_ASSET_INDEX_SHA1 == ASSET_INDEX_SHA1);

// An empty owner means no ReplayMod source is set, and prepare_game_files then skips that step.
bool replaymod_source_configured(const GameFilePins& pins) {
    return !pins.replaymod_owner.empty();
}

std::string client_jar_path(const GameFilePins& pins) {
    // The path embeds the pinned SHA-1, as "/v1/objects/<sha1>/client.jar", and is appended to the
    // vendor objects endpoint.
    return fmt::format("/v1/objects/{}/client.jar", pins.client_jar_sha1);
}

std::string replaymod_download_path(const GameFilePins& pins, const std::string& tag, const std::string& file) {
    // The path of a release asset: owner, fixed repository, tag, then file name, appended to the
    // downloads endpoint.
    return fmt::format("/{}/{}/releases/download/{}/{}", pins.replaymod_owner, REPLAYMOD_REPOSITORY, tag, file);
}

// ---------------------------------------------------------------------------
// Helpers

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The regular files directly in a folder; empty when it cannot be listed.
std::vector<fs::path> regular_files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // An error while opening or advancing ends the scan and returns what was found. Entries whose
    // type cannot be read are skipped, and links to regular files count, because is_regular_file
    // follows links.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_regular_file(type_ec))
            files.push_back(it->path());
    }
    return files;
}

// Lookups of the mod services: a short total time-out and the launcher's
// user agent. The answer is bounded; these are small JSON documents.
Result<net::HttpResponse> lookup(const std::string& url, const net::Endpoints& endpoints) {
    net::HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(6);
    request.headers.emplace_back("User-Agent",
                                 fmt::format("KestruneLauncher/{} ({})", LAUNCHER_VERSION, endpoints.kestrune_site));
    // The 8 MiB cap and the 6 s total time keep a slow or endless reply from holding up the launch
    // or filling memory.
    request.max_body_bytes = 8 * 1024 * 1024;
    return net::send(request);
}

// Returns a pointer into `object`, valid while `object` lives. It is nullptr when `object` is not
// an object, the key is missing or the value is not a string.
const json* string_field(const json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? &*it : nullptr;
}

bool is_hex_digest(std::string_view text, size_t length) {
    // Needs the exact length and a non-negative hex_value for every character; a length of 128
    // fits a SHA-512 written in hex.
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) { return hex_value(c) >= 0; });
}

}  // namespace

// ---------------------------------------------------------------------------
// Verified files

namespace {

// The names stored in the record; kind_named is the inverse.
std::string_view kind_name(DigestKind kind) {
    switch (kind) {
        case DigestKind::Sha1:
            return "sha1";
        case DigestKind::Sha256:
            return "sha256";
        case DigestKind::Sha512:
            break;
    }
    return "sha512";
}

std::optional<DigestKind> kind_named(std::string_view name) {
    // Finds the kind by comparing each name: "sha256" gives Sha256, while "SHA256" or "md5" give
    // nothing.
    for (DigestKind kind : {DigestKind::Sha1, DigestKind::Sha256, DigestKind::Sha512})
        if (kind_name(kind) == name)
            return kind;
    return std::nullopt;
}

}  // namespace

// mods/kestrune-verified.json: {"<file name>": "<kind>:<lower-case hex>", ...}.
std::map<std::string, std::string> read_verified_files(const fs::path& mods) {
    std::map<std::string, std::string> entries;
    const fs::path file = mods / VERIFIED_FILES_RECORD;
    // Having no record yet is normal and gives an empty map without a log line.
    if (!path_exists(file))
        return entries;
    // A line per mod: a few KiB; what is larger is no record of ours.
    constexpr std::size_t MAX_RECORD_BYTES = 4 * 1024 * 1024;
    auto text = read_small_file(file, MAX_RECORD_BYTES);
    // With exceptions off, bad JSON parses to a discarded value, which is not an object; it falls
    // into the branch below, as does a failed read.
    json record = text ? json::parse(*text, nullptr, false) : json();
    if (!record.is_object()) {
        log("DEBUG", fmt::format("[Engine] Ignoring the unreadable record of verified files {}", file.string()));
        return entries;
    }
    for (const auto& [name, value] : record.items()) {
        // A name becomes a path in mods/: anything but a plain jar name is dropped.
        if (value.is_string() && is_plain_jar_name(name))
            entries[name] = value.get<std::string>();
    }
    return entries;
}

bool verified_file_matches(const fs::path& mods, const std::string& name, const std::string& recorded) {
    // Splits at the first colon: for "sha512:ab…", the kind is sha512 and the rest is compared,
    // ignoring case, with the file's digest. No colon, an unknown kind or an unreadable file gives
    // false.
    size_t colon = recorded.find(':');
    auto kind = colon == std::string::npos ? std::nullopt : kind_named(recorded.substr(0, colon));
    if (!kind)
        return false;
    auto digest = file_digest_hex(mods / name, *kind);
    return digest && digest_equal(*digest, std::string_view(recorded).substr(colon + 1));
}

namespace {

// Read once per launch, rewritten (atomically) whenever an entry changes.
class VerifiedFiles {
  public:
    // The record is read once here; mods_ is declared first, so it is set before the read uses it.
    explicit VerifiedFiles(fs::path mods) : mods_(std::move(mods)), entries_(read_verified_files(mods_)) {}

    // True when the file is present and its digest is the one recorded for it.
    bool confirms(const std::string& name) const {
        auto it = entries_.find(name);
        // Every call reads and hashes the file again, so a copy changed since it was recorded no
        // longer confirms.
        return it != entries_.end() && verified_file_matches(mods_, name, it->second);
    }

    // A present copy that the record confirms: `preferred` first, then any
    // recorded name that `belongs` accepts.
    template <class Belongs>
    std::optional<std::string> confirmed_copy(const std::string& preferred, Belongs belongs) const {
        if (confirms(preferred))
            return preferred;
        // The map iterates in name order, so among several confirmed copies the first name in byte
        // order wins. belongs is given the lower-cased name.
        for (const auto& [name, value] : entries_)
            if (name != preferred && belongs(lower(name)) && confirms(name))
                return name;
        return std::nullopt;
    }

    void remember(const std::string& name, DigestKind kind, std::string_view digest) {
        // The digest is stored lower-case, so the same digest in another case compares as
        // unchanged: "sha256:ABC" is stored as "sha256:abc".
        std::string value = fmt::format("{}:{}", kind_name(kind), lower(digest));
        auto [it, added] = entries_.try_emplace(name, value);
        // An unchanged entry skips the rewrite, so a launch that re-verifies the same files writes
        // nothing.
        if (!added && it->second == value)
            return;
        it->second = std::move(value);
        save();
    }

    // Entries of files that are gone (purged, replaced by a newer version).
    void forget_missing() {
        size_t before = entries_.size();
        // Checked by path, so entries for files removed by the purge or replaced by a newer name
        // are dropped; the record is rewritten only if one went.
        std::erase_if(entries_, [&](const auto& entry) { return !path_exists(mods_ / entry.first); });
        if (entries_.size() != before)
            save();
    }

  private:
    // A failed write is only logged: losing the record removes later fallbacks, not this launch.
    void save() const {
        json record = json::object();
        for (const auto& [name, value] : entries_)
            record[name] = value;
        // A record that could not be read is rewritten whole; a folder at
        // its name is moved aside, or no record would ever be kept again.
        if (auto written = write_file_atomic_over_folder(mods_ / VERIFIED_FILES_RECORD, record.dump(2) + "\n");
            !written)
            log("DEBUG", fmt::format("[Engine] Could not write the record of verified files: {}", written.error()));
    }

    fs::path mods_;
    std::map<std::string, std::string> entries_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Step 1: client.jar

namespace {

Status prepare_client_jar(const fs::path& data_folder, const net::Endpoints& endpoints, const GameFilePins& pins) {
    const fs::path client = data_folder / "client.jar";
    if (path_exists(client)) {
        auto digest = sha1_file_hex(client);
        // A digest that cannot be computed counts as a mismatch and leads to a new download.
        if (digest && digest_equal(*digest, pins.client_jar_sha1))
            return {};
        log("DEBUG", "[Engine] client.jar does not match its published SHA-1, downloading it again");
    }
    DownloadOptions options;
    options.expected = std::make_pair(DigestKind::Sha1, pins.client_jar_sha1);
    options.max_bytes = JAR_DOWNLOAD_LIMIT;
    // The pinned SHA-1 is checked before the rename, so a bad download leaves the existing file in
    // place and aborts the launch.
    if (auto failed = download_verified(endpoints.vendor_objects + client_jar_path(pins), client, options))
        return make_error(fmt::format("Failed to download client.jar: {}", failed->message));
    return {};
}

// ---------------------------------------------------------------------------
// Step 2: the client mod jar

Result<std::string> prepare_client_mod(const fs::path& mods,
                                       bool is_beta,
                                       const LauncherSettings& settings,
                                       const ProgressCallback& progress,
                                       const net::Endpoints& endpoints) {
    if (progress)
        progress(translate("downloading_client", settings.language), 0.0);
    const std::string name = is_beta ? "KestruneMixinBeta.jar" : "KestruneMixin.jar";
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // The millisecond clock, clamped at 0 for a clock set before the epoch, makes each request's
    // URL differ, so a cache keyed on the URL cannot answer with an older copy.
    long long millis = std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    DownloadOptions options;
    // No digest is pinned for this jar; only the "PK" header and minimum size of is_valid_jar are
    // checked before it replaces the old one.
    options.accept = [](const fs::path& file) { return is_valid_jar(file); };
    options.max_bytes = JAR_DOWNLOAD_LIMIT;
    auto failed =
        download_verified(fmt::format("{}/{}?t={}", endpoints.kestrune_cdn, name, millis), mods / name, options);
    if (failed) {
        // After a failed download, any file present at the name is kept, whatever its content, and
        // the failure is only logged.
        if (!path_exists(mods / name))
            return make_error(
                fmt::format("Failed to download Kestrune mod jar and no existing file found: {}", failed->message));
        log("DEBUG", fmt::format("[Engine] Using the existing {}: {}", name, failed->message));
    }
    // Lower-cased because the purge compares lower-cased file names against the managed set.
    return lower(name);
}

// ---------------------------------------------------------------------------
// Step 3: Modrinth mods

// A mod or ReplayMod jar whose lookup announces no size.
constexpr std::uint64_t MOD_DOWNLOAD_LIMIT = 256ull << 20;

struct ChosenFile {
    std::string name;
    std::string url;
    std::string digest;
    // The size the lookup announced bounds what is downloaded.
    std::uint64_t max_bytes = MOD_DOWNLOAD_LIMIT;
};

// A positive "size" of a lookup's file entry; otherwise the fallback.
std::uint64_t announced_size(const json& entry, std::uint64_t fallback) {
    if (!entry.is_object())
        return fallback;
    auto size = entry.find("size");
    // Only a positive unsigned integer counts; a missing, zero, negative or fractional size gives
    // the fallback. A size is capped at DEFAULT_DOWNLOAD_LIMIT: 5000000 stays 5000000, and 2 GiB
    // becomes 1 GiB.
    if (size == entry.end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0)
        return fallback;
    return std::min(size->get<std::uint64_t>(), DEFAULT_DOWNLOAD_LIMIT);
}

std::optional<ChosenFile> modrinth_latest(const ModrinthMod& mod, const net::Endpoints& endpoints) {
    // Brackets stay as they are; the double quotes are sent percent-encoded.
    std::string url = fmt::format("{}/v2/project/{}/version?loaders=[%22ornithe%22]&game_versions=[%221.8.9%22]",
                                  endpoints.modrinth_api, net::url_encode(mod.project_id));
    auto response = lookup(url, endpoints);
    // A failed lookup or an answer outside 2xx returns nothing, and the caller turns to the pinned
    // fallback.
    if (!response || !response->is_success())
        return std::nullopt;
    json versions = records::parse_outside_json(response->body);
    // The first element of the versions array is taken as the latest version.
    if (!versions.is_array() || versions.empty() || !versions[0].is_object())
        return std::nullopt;
    auto files = versions[0].find("files");
    if (files == versions[0].end() || !files->is_array() || files->empty())
        return std::nullopt;
    // Starts with the first file and switches to the first one whose "primary" is true; a
    // non-boolean "primary" is ignored.
    const json* file = &(*files)[0];
    for (const auto& candidate : *files) {
        if (candidate.is_object() && candidate.value("primary", json()).is_boolean() &&
            candidate["primary"].get<bool>()) {
            file = &candidate;
            break;
        }
    }
    const json* name = string_field(*file, "filename");
    const json* link = string_field(*file, "url");
    const json* hashes = file->is_object() && file->contains("hashes") ? &(*file)["hashes"] : nullptr;
    const json* sha512 = hashes ? string_field(*hashes, "sha512") : nullptr;
    // A digest that could never match would delete a good copy and fail the launch.
    if (!name || !link || !sha512 || !is_hex_digest(sha512->get_ref<const std::string&>(), 128))
        return std::nullopt;
    // The name becomes a file in mods/: anything but a plain jar name falls back.
    if (!is_plain_jar_name(name->get<std::string>()))
        return std::nullopt;
    return ChosenFile{name->get<std::string>(), link->get<std::string>(), sha512->get<std::string>(),
                      announced_size(*file, MOD_DOWNLOAD_LIMIT)};
}

// Does a lower-cased file name belong to a row (any version of its mod)?
bool is_row_file(const ModrinthMod& mod, const std::string& lower_name) {
    // A match is a lower-cased name that starts with the mod's prefix and ends in ".jar"; names
    // beginning "quenlark-extras-" are excluded even when they share the prefix.
    return lower_name.starts_with(mod.prefix) && lower_name.ends_with(".jar") &&
           !lower_name.starts_with("quenlark-extras-");
}

Result<std::string> prepare_modrinth_mod(const ModrinthMod& mod,
                                         size_t index,
                                         const fs::path& mods,
                                         const ProgressCallback& progress,
                                         const net::Endpoints& endpoints,
                                         VerifiedFiles& verified) {
    ChosenFile chosen;
    bool kept_by_record = false;
    if (auto latest = modrinth_latest(mod, endpoints)) {
        chosen = std::move(*latest);
        log("DEBUG", fmt::format("[Engine] Modrinth latest for {}: {}", mod.display_name, chosen.name));
    } else {
        log("DEBUG", fmt::format("[Engine] Modrinth API unavailable for {}, using fallback {}", mod.display_name,
                                 mod.fallback_file));
        // A pinned fallback needs both its digest and its path. The ChosenFile built here keeps
        // the default MOD_DOWNLOAD_LIMIT bound.
        if (!mod.fallback_sha512.empty() && !mod.fallback_path.empty()) {
            chosen = ChosenFile{mod.fallback_file, endpoints.modrinth_cdn + mod.fallback_path, mod.fallback_sha512};
        } else {
            // Nothing to check a download against: only a copy verified
            // before may be used, and nothing is deleted or fetched.
            auto copy = verified.confirmed_copy(mod.fallback_file,
                                                [&](const std::string& name) { return is_row_file(mod, name); });
            if (!copy)
                return make_error(fmt::format(
                    "Failed to download {} from Modrinth: no SHA-512 is pinned for {} and no verified copy is present",
                    mod.display_name, mod.fallback_file));
            chosen.name = *copy;
            kept_by_record = true;
        }
    }
    const fs::path target = mods / chosen.name;
    // Older versions go only once the one to launch is in place and verified.
    auto remove_old_versions = [&](const fs::path& kept) {
        // Full paths are compared: regular_files_in yields mods / name, which matches `kept` when
        // it is built the same way.
        for (const auto& file : regular_files_in(mods)) {
            if (file == kept || !is_row_file(mod, lower(file.filename().string())))
                continue;
            log("DEBUG", fmt::format("[Engine] Removing old version of {}: {}", mod.display_name, file.string()));
            remove_quietly(file);
        }
    };
    if (kept_by_record) {
        // The record already vouches for this copy, so there is no digest check or download; only
        // other versions of the mod go.
        remove_old_versions(target);
        log("DEBUG", fmt::format("[Security] {} ({}) verified (matches the digest recorded when it was installed)",
                                 mod.display_name, chosen.name));
        return chosen.name;
    }

    // An existing file is hashed against the chosen digest; a match skips the download.
    if (path_exists(target)) {
        auto digest = sha512_file_hex(target);
        if (digest && digest_equal(*digest, chosen.digest)) {
            log("DEBUG", fmt::format("[Security] {} ({}) verified (SHA-512 ok)", mod.display_name, chosen.name));
            // Recording on a match lets this copy serve as a fallback in a later launch whose
            // lookup or download fails.
            verified.remember(chosen.name, DigestKind::Sha512, *digest);
            remove_old_versions(target);
            return chosen.name;
        }
        if (digest)
            log("DEBUG", fmt::format("[Security] {} hash mismatch! Redownloading from Modrinth...", mod.display_name));
        // A copy the record still vouches for stays until a verified
        // download replaces it; anything else is not launched.
        if (!verified.confirms(chosen.name))
            remove_quietly(target);
    }

    // Reports index × 0.25 of the mods share: index 2 reports 0.5, and index 4 or more is clamped
    // to 1 by StagedProgress.
    if (progress)
        progress(fmt::format("Downloading {}...", mod.display_name), static_cast<double>(index) * 0.25);
    log("DEBUG", fmt::format("[Engine] Downloading {} from {}", mod.display_name, chosen.url));
    DownloadOptions options;
    options.expected = std::make_pair(DigestKind::Sha512, chosen.digest);
    options.max_bytes = chosen.max_bytes;
    if (auto failed = download_verified(chosen.url, target, options)) {
        // The download replaces nothing until it has passed: a copy verified
        // before is still there, and the game starts with it.
        auto copy =
            verified.confirmed_copy(chosen.name, [&](const std::string& name) { return is_row_file(mod, name); });
        // A copy returned here leaves the other versions in mods/; those not in the managed set
        // are removed later by purge_unmanaged.
        if (copy) {
            log("DEBUG", fmt::format("[Engine] {} could not be updated to {} ({}); launching the verified {}",
                                     mod.display_name, chosen.name, failed->message, *copy));
            return *copy;
        }
        // With no copy to fall back on, the failure kind picks the message; the Digest case uses
        // the bare cause from `detail`.
        switch (failed->kind) {
            case DownloadFailure::Mismatch:
                return make_error(fmt::format("Security verification failed for {}: SHA-512 mismatch after download.",
                                              mod.display_name));
            case DownloadFailure::Digest:
                return make_error(fmt::format("Failed to hash {}: {}", mod.display_name, failed->detail));
            default:
                return make_error(
                    fmt::format("Failed to download {} from Modrinth: {}", mod.display_name, failed->message));
        }
    }
    log("DEBUG", fmt::format("[Security] {} downloaded and verified.", mod.display_name));
    // Recorded with the pinned digest, which download_verified has just matched.
    verified.remember(chosen.name, DigestKind::Sha512, chosen.digest);
    remove_old_versions(target);
    return chosen.name;
}

// ---------------------------------------------------------------------------
// Step 4: ReplayMod

std::optional<ChosenFile> replaymod_latest(const net::Endpoints& endpoints, const GameFilePins& pins) {
    // Asks the GitHub API for the latest release of the pinned owner's repository; the reply is
    // bounded by lookup.
    auto response = lookup(
        fmt::format("{}/repos/{}/{}/releases/latest", endpoints.github_api, pins.replaymod_owner, REPLAYMOD_REPOSITORY),
        endpoints);
    if (!response || !response->is_success())
        return std::nullopt;
    json release = records::parse_outside_json(response->body);
    if (!release.is_object() || !release.contains("assets") || !release["assets"].is_array())
        return std::nullopt;
    const json* jar = nullptr;
    const json* checksum = nullptr;
    // The first asset of each kind wins; later assets with a matching suffix are ignored.
    for (const auto& asset : release["assets"]) {
        const json* name = string_field(asset, "name");
        if (!name)
            continue;
        const std::string& text = name->get_ref<const std::string&>();
        if (!jar && text.ends_with("-1.8.9-ornithe.jar"))
            jar = &asset;
        if (!checksum && text.ends_with("-1.8.9-ornithe.jar.sha256"))
            checksum = &asset;
    }
    if (!jar || !checksum)
        return std::nullopt;
    const json* jar_name = string_field(*jar, "name");
    const json* jar_url = string_field(*jar, "browser_download_url");
    const json* sum_url = string_field(*checksum, "browser_download_url");
    // jar_name is not null, because the jar asset was chosen by its name.
    if (!jar_url || !sum_url || !is_plain_jar_name(jar_name->get<std::string>()))
        return std::nullopt;

    auto sum = lookup(sum_url->get<std::string>(), endpoints);
    if (!sum)
        return std::nullopt;
    const std::string& body = sum->body;
    // The digest is the checksum file's first token separated by whitespace, lower-cased: for
    // "ABCD…  file.jar\n" it is "abcd…". It must then be 64 hex digits, the length of a SHA-256.
    size_t start = body.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string::npos)
        return std::nullopt;
    size_t end = body.find_first_of(" \t\r\n\f\v", start);
    std::string token = lower(body.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (token.size() != 64 || token.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    return ChosenFile{jar_name->get<std::string>(), jar_url->get<std::string>(), token,
                      announced_size(*jar, MOD_DOWNLOAD_LIMIT)};
}

Status download_replaymod(const ChosenFile& chosen,
                          const fs::path& target,
                          const LauncherSettings& settings,
                          const ProgressCallback& progress) {
    const std::string text = translate("replaymod_downloading", settings.language);
    if (progress)
        progress(text, 0.0);
    log("DEBUG", fmt::format("[Engine] Downloading {} from GitHub Releases...", chosen.name));
    DownloadOptions options;
    options.connect_timeout = std::chrono::seconds(10);
    options.expected = std::make_pair(DigestKind::Sha256, chosen.digest);
    options.max_bytes = chosen.max_bytes;
    // Progress after every 64 KiB, and once more for the last partial chunk.
    std::uint64_t reported = 0, seen = 0;
    std::optional<std::uint64_t> announced;
    // Remembers the amount last reported, so the next 64 KiB threshold counts from there.
    auto report = [&](std::uint64_t received) {
        reported = received;
        // Without a positive announced length, REPLAYMOD_ASSUMED_LENGTH sets the scale. The
        // fraction is capped at 1: 131072 bytes of an announced 1000000 shows about 0.131.
        double length = announced && *announced > 0 ? static_cast<double>(*announced) : REPLAYMOD_ASSUMED_LENGTH;
        progress(text, std::min(static_cast<double>(received) / length, 1.0));
    };
    options.progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        seen = received;
        announced = total;
        // A report goes out only after at least 64 KiB more than the last report.
        if (progress && received - reported >= 64 * 1024)
            report(received);
    };
    auto failed = download_verified(chosen.url, target, options);
    // After the transfer, bytes received since the last report get one final report.
    if (progress && seen != reported)
        report(seen);
    if (!failed)
        return {};
    // Mismatch and Rejected fall through to the message after the switch.
    switch (failed->kind) {
        case DownloadFailure::Request:
            return make_error(fmt::format("Failed to download ReplayMod-Ornithe: {}", failed->detail));
        case DownloadFailure::Status:
            return make_error(
                fmt::format("GitHub returned HTTP status {} while downloading ReplayMod-Ornithe", failed->detail));
        case DownloadFailure::Create:
            return make_error(fmt::format("Failed to create ReplayMod JAR file: {}", failed->detail));
        case DownloadFailure::Body:
        case DownloadFailure::TooLarge:
            return make_error(fmt::format("Read error during ReplayMod download: {}", failed->detail));
        case DownloadFailure::Write:
            return make_error(fmt::format("Write error during ReplayMod download: {}", failed->detail));
        case DownloadFailure::Digest:
            return make_error(fmt::format("Failed to compute hash for downloaded ReplayMod: {}", failed->detail));
        case DownloadFailure::Mismatch:
        case DownloadFailure::Rejected:
            break;
    }
    return make_error(
        fmt::format("ReplayMod security verification failed! Hash mismatch after download (got {}, expected {}).",
                    failed->actual_digest, lower(chosen.digest)));
}

bool is_replaymod_file(const std::string& lower_name) {
    // Matches any jar whose lower-cased name contains "replaymod", so "replaymod-x.jar" and
    // "my-replaymod.jar" both count.
    return lower_name.ends_with(".jar") && lower_name.find("replaymod") != std::string::npos;
}

Result<std::string> prepare_replaymod(const fs::path& mods,
                                      const LauncherSettings& settings,
                                      const ProgressCallback& progress,
                                      const net::Endpoints& endpoints,
                                      const GameFilePins& pins,
                                      VerifiedFiles& verified) {
    ensure_dir(mods);
    ChosenFile chosen;
    bool kept_by_record = false;
    if (auto latest = replaymod_latest(endpoints, pins)) {
        chosen = std::move(*latest);
        log("DEBUG", fmt::format("[Engine] GitHub latest ReplayMod-Ornithe: {}", chosen.name));
    } else {
        const auto& fallback = pins.replaymod_fallback;
        log("DEBUG", fmt::format("[Engine] GitHub API unavailable for ReplayMod-Ornithe, using fallback {}",
                                 fallback.file_name));
        // As for the mods, a pinned fallback needs a digest; its URL is built from the pinned tag
        // and file name.
        if (!fallback.sha256.empty()) {
            chosen =
                ChosenFile{fallback.file_name,
                           endpoints.github_downloads + replaymod_download_path(pins, fallback.tag, fallback.file_name),
                           fallback.sha256};
        } else {
            // As for the Modrinth rows: a copy verified before, or nothing.
            auto copy = verified.confirmed_copy(fallback.file_name, is_replaymod_file);
            if (!copy)
                return make_error(fmt::format(
                    "Failed to download ReplayMod-Ornithe: no SHA-256 is pinned for {} and no verified copy is present",
                    fallback.file_name));
            chosen.name = *copy;
            kept_by_record = true;
        }
    }
    const fs::path target = mods / chosen.name;
    if (progress)
        progress(translate("verifying_replaymod", settings.language), 0.0);

    // Other copies go only once the one to launch is in place and verified.
    auto remove_other_copies = [&](const fs::path& kept) {
        for (const auto& file : regular_files_in(mods)) {
            if (file == kept || !is_replaymod_file(lower(file.filename().string())))
                continue;
            log("DEBUG", fmt::format("[Security] Removing old/unauthorized ReplayMod file: {}", file.string()));
            remove_quietly(file);
        }
    };
    // A download is needed unless the record already vouches for the chosen name; a matching
    // digest below also clears it.
    bool needed = !kept_by_record;
    if (kept_by_record) {
        log("DEBUG", fmt::format("[Security] ReplayMod-Ornithe ({}) verified (matches the digest recorded when it was "
                                 "installed)",
                                 chosen.name));
    } else if (path_exists(target)) {
        auto digest = sha256_file_hex(target);
        if (digest && digest_equal(*digest, chosen.digest)) {
            log("DEBUG", fmt::format("[Security] ReplayMod-Ornithe integrity verified (SHA-256: {})", *digest));
            verified.remember(chosen.name, DigestKind::Sha256, *digest);
            needed = false;
        } else {
            if (digest)
                log("DEBUG", fmt::format("[Security] ReplayMod SHA-256 MISMATCH! Local: {}, Expected: {}. "
                                         "Redownloading official binary...",
                                         *digest, chosen.digest));
            // An existing file that fails its digest is kept only while the record still confirms
            // it, and then serves as the fallback if the download fails.
            if (!verified.confirms(chosen.name))
                remove_quietly(target);
        }
    }
    if (needed) {
        if (auto downloaded = download_replaymod(chosen, target, settings, progress); !downloaded) {
            // After a failed download, the verified copy under the chosen name comes first, then
            // any other verified ReplayMod jar.
            auto copy = verified.confirmed_copy(chosen.name, is_replaymod_file);
            if (!copy)
                return make_error(downloaded.error());
            log("DEBUG", fmt::format("[Engine] ReplayMod-Ornithe could not be updated to {} ({}); launching the "
                                     "verified {}",
                                     chosen.name, downloaded.error(), *copy));
            // Every other ReplayMod jar is removed now, because only the returned copy is to be
            // launched.
            remove_other_copies(mods / *copy);
            return lower(*copy);
        }
        log("DEBUG", fmt::format("[Security] ReplayMod-Ornithe successfully downloaded and verified (SHA-256: {})",
                                 lower(chosen.digest)));
        verified.remember(chosen.name, DigestKind::Sha256, chosen.digest);
    }
    // Reached after a matching existing copy, a copy confirmed by the record or a successful
    // download; every other ReplayMod jar goes.
    remove_other_copies(target);
    return lower(chosen.name);
}

// ---------------------------------------------------------------------------
// Step 5: purge of mods/

void purge_unmanaged(const fs::path& mods, const std::set<std::string>& managed) {
    for (const auto& file : regular_files_in(mods)) {
        std::string name = lower(file.filename().string());
        // Only ".jar" files missing from the managed set are removed, compared in lower case; the
        // record file and other files stay.
        if (!name.ends_with(".jar") || managed.count(name))
            continue;
        log("DEBUG", fmt::format("[Engine] Purging unmanaged/legacy mod jar: {}", file.string()));
        remove_quietly(file);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// prepare_game_files

Result<std::string> prepare_game_files(const fs::path& data_folder,
                                       bool is_beta,
                                       const LauncherSettings& settings,
                                       const ProgressCallback& progress,
                                       const net::Endpoints& endpoints,
                                       const GameFilePins& pins) {
    // With an empty progress, every stage callback is empty and the steps skip their reports.
    const StagedProgress bar(progress);
    auto share = [&](ProgressShare s) { return bar.stage(s.from, s.to); };
    const ProgressCallback client_mod_progress = share(CLIENT_MOD_SHARE);
    const ProgressCallback mods_progress = share(MODS_SHARE);
    const ProgressCallback replaymod_progress = share(REPLAYMOD_SHARE);
    const ProgressCallback libraries_progress = share(LIBRARIES_SHARE);
    const ProgressCallback assets_progress = share(ASSETS_SHARE);
    const fs::path mods = data_folder / "mods";
    ensure_dir(mods);
    // Copies of the client mod at the top of the data folder are removed; the step below places
    // the jar in mods/.
    remove_quietly(data_folder / "KestruneMixin.jar");
    remove_quietly(data_folder / "KestruneMixinBeta.jar");
    // client.jar comes first and reports no progress; its failure aborts the launch before any mod
    // is touched.
    if (auto client = prepare_client_jar(data_folder, endpoints, pins); !client)
        return make_error(client.error());

    std::set<std::string> managed;
    auto client_mod = prepare_client_mod(mods, is_beta, settings, client_mod_progress, endpoints);
    if (!client_mod)
        return make_error(client_mod.error());
    managed.insert(*client_mod);

    // The record is read after the client mod step, which neither reads nor writes it.
    VerifiedFiles verified(mods);
    std::vector<std::string> modrinth_files;
    for (size_t i = 0; i < pins.modrinth_mods.size(); ++i) {
        // The first mod that fails ends the launch; files placed by earlier steps stay in mods/.
        auto name = prepare_modrinth_mod(pins.modrinth_mods[i], i, mods, mods_progress, endpoints, verified);
        if (!name)
            return make_error(name.error());
        modrinth_files.push_back(*name);
    }
    for (const auto& name : modrinth_files)
        managed.insert(lower(name));

    if (settings.enableReplayMod && !replaymod_source_configured(pins)) {
        log("DEBUG", "[Engine] ReplayMod-Ornithe source not configured; launching without it");
    } else if (settings.enableReplayMod) {
        auto replaymod = prepare_replaymod(mods, settings, replaymod_progress, endpoints, pins, verified);
        if (!replaymod)
            return make_error(replaymod.error());
        managed.insert(*replaymod);
    }
    // The purge runs only once every managed name is known; an earlier purge would remove jars
    // still to be claimed.
    purge_unmanaged(mods, managed);
    // Runs after the purge, so entries for files it removed are dropped too.
    verified.forget_missing();

    auto class_path = prepare_libraries(data_folder, settings, libraries_progress, endpoints);
    if (!class_path)
        return make_error(class_path.error());
    // Assets go to the shared app data folder rather than data_folder.
    prepare_assets(app_data_dir("minecraft"), settings, assets_progress, endpoints, pins.asset_index_sha1);
    return class_path;
}

bool same_managed_mod(const GameFilePins& pins, const std::string& first, const std::string& second) {
    // Both names are lower-cased, so under the prefix "foo-", "Foo-1.jar" and "foo-2.jar" count as
    // the same mod; any two ReplayMod jars match as well.
    const std::string a = lower(first);
    const std::string b = lower(second);
    for (const auto& mod : pins.modrinth_mods)
        if (is_row_file(mod, a) && is_row_file(mod, b))
            return true;
    return is_replaymod_file(a) && is_replaymod_file(b);
}

}  // namespace kestrune
