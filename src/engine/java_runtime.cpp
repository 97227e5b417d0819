/*
 * Finds a Java 25 program to start the game with, and installs one from Adoptium when none is
 * found. A candidate is judged by running it with `-version` and parsing the quoted version in its
 * banner. Installation first reads the checksums Adoptium publishes for Linux x64 JRE packages. It
 * then downloads the archive within a size cap and unpacks it only when its SHA-256 is one of
 * those checksums. The archive is extracted into a staging folder, which then replaces
 * runtime/jre25. Selection tries the configured path, the runtime folder, JAVA_HOME and vendor
 * folders, installs only after all of them fail, and ends with a program found on PATH.
 */
#include "engine/java_runtime.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/console.hpp"
#include "common/fs.hpp"
#include "engine/archive.hpp"
#include "engine/files.hpp"
#include "logger/logger.hpp"
#include "net/http.hpp"
#include "platform/spawn.hpp"
#include "records/outside_json.hpp"

namespace kestrune {

namespace fs = std::filesystem;
using nlohmann::json;

// Index
//   Version probe      banner parsing, running `java -version`
//   Search             find_java_under, candidates
//   Installation       Adoptium download, checksum, extraction
//   Selection          find_or_install_java25

// ---------------------------------------------------------------------------
// Version probe

bool java_banner_is_25(const std::string& banner) {
    // The text between `version "` and the next quote is parsed. For "25.0.1" the major number is
    // 25 and the next character is '.', so it matches. "250" gives 250, which does not match, and
    // a banner without the marker or the closing quote never matches.
    constexpr std::string_view marker = "version \"";
    size_t at = banner.find(marker);
    if (at == std::string::npos)
        return false;
    size_t start = at + marker.size();
    size_t end = banner.find('"', start);
    if (end == std::string::npos)
        return false;
    std::string_view version(banner.data() + start, end - start);
    auto leading_number = [](std::string_view text, size_t& used) {
        used = 0;
        long value = 0;
        // At most nine digits are read, so the value stays below 1,000,000,000 and cannot overflow
        // a long.
        while (used < text.size() && text[used] >= '0' && text[used] <= '9' && used < 9)
            value = value * 10 + (text[used++] - '0');
        // With no leading digit the result is -1, so a version such as "ea" can never equal 25.
        return used == 0 ? -1L : value;
    };
    size_t used = 0;
    long major = leading_number(version, used);
    // The old scheme: "1.8.0_251" is Java 8.
    if (major == 1 && used < version.size() && version[used] == '.') {
        version.remove_prefix(used + 1);
        major = leading_number(version, used);
    }
    if (major != 25)
        return false;
    // The major number must end there: "25", "25.0.2", "25-ea" and "25+36" pass, while "25a"
    // fails.
    return used == version.size() || version[used] == '.' || version[used] == '-' || version[used] == '+';
}

bool is_java_25(const fs::path& java, std::chrono::milliseconds timeout) {
    fs::path program = java;
    std::error_code ec;
    // When a program with the expected name sits in the same folder as the given file, that
    // program is probed instead of the given one.
    fs::path sibling = java.parent_path() / JAVA_PROGRAM;
    if (java.has_parent_path() && fs::exists(sibling, ec))
        program = sibling;
    // The launcher's software-rendering switches are not meant for Java.
    CaptureOptions capture;
    capture.include_stderr = true;
    capture.remove_env = launcher_render_env_names();
    // stderr is captured too, because `java -version` prints its banner there. A failed start, a
    // timeout or an unreadable banner all count as not Java 25.
    auto banner = capture_output({program.string(), "-version"}, timeout, capture);
    return banner && java_banner_is_25(banner->out);
}

// ---------------------------------------------------------------------------
// Search

namespace {

// Matches exactly four letters, case-insensitively: "java" and "JAVA" match, but "javac" and
// "java.exe" do not.
bool is_java_name(const std::string& name) {
    if (name.size() != 4)
        return false;
    for (size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != "java"[i])
            return false;
    return true;
}

}  // namespace

std::optional<fs::path> find_java_under(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return std::nullopt;
    // The search is depth first in the folder's iteration order, which is not sorted. Any file
    // named java at any depth is returned, not only one in bin/, and an iteration error simply
    // ends the scan of that folder.
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // Linked folders are not followed: a link cycle must not trap the search.
        auto status = it->symlink_status(type_ec);
        if (type_ec)
            continue;
        if (status.type() == fs::file_type::directory) {
            if (auto hit = find_java_under(it->path()))
                return hit;
            continue;
        }
        // A symbolic link named java is returned as it stands, because only links to folders are
        // skipped by the check above.
        if (is_java_name(it->path().filename().string()))
            return it->path();
    }
    return std::nullopt;
}

std::optional<fs::path> runtime_java_path(const fs::path& data_folder) {
    return find_java_under(data_folder / "runtime" / "jre25");
}

// ---------------------------------------------------------------------------
// Installation

namespace {

// Builds the download address of the latest GA JRE 25 HotSpot build for Linux x64. This is the
// same os, architecture and image type the checksum listing is filtered on.
std::string adoptium_binary_url(const net::Endpoints& endpoints) {
    return fmt::format("{}/v3/binary/latest/25/ga/{}/{}/jre/hotspot/normal/eclipse", endpoints.adoptium_api, "linux",
                       "x64");
}

// A runtime archive whose listing gives no size.
constexpr std::uint64_t RUNTIME_DOWNLOAD_LIMIT = 512ull << 20;

// What Adoptium publishes for the latest Java 25 JRE packages of this
// platform: their SHA-256 digests, and the largest size it lists for them.
struct PublishedPackages {
    std::vector<std::string> sums;
    std::uint64_t max_size = 0;
};

// The listing's body is capped at 8 MiB. Releases that are not objects, lack a binary object, are
// for another os, architecture or image type, or have a checksum other than 64 characters are all
// skipped. The call fails when no checksum is left.
Result<PublishedPackages> published_packages(const net::Endpoints& endpoints) {
    net::HttpRequest request;
    request.url = fmt::format("{}/v3/assets/latest/25/hotspot?architecture=x64&image_type=jre&os=linux&vendor=eclipse",
                              endpoints.adoptium_api);
    request.timeout = std::chrono::seconds(30);
    request.connect_timeout = std::chrono::seconds(15);
    request.max_body_bytes = 8 * 1024 * 1024;
    auto response = net::send(request);
    if (!response)
        return make_error(response.error());
    if (!response->is_success())
        return make_error(fmt::format("Adoptium returned HTTP {} for {}", response->status_text(), request.url));
    json releases = records::parse_outside_json(response->body);
    if (!releases.is_array())
        return make_error(fmt::format("unreadable answer from {}", request.url));
    PublishedPackages published;
    for (const auto& release : releases) {
        const json* binary = release.is_object() && release.contains("binary") ? &release["binary"] : nullptr;
        if (!binary || !binary->is_object())
            continue;
        auto text = [&](const json& object, const char* key) {
            auto it = object.find(key);
            return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        if (text(*binary, "os") != "linux" || text(*binary, "architecture") != "x64" ||
            text(*binary, "image_type") != "jre")
            continue;
        auto package = binary->find("package");
        if (package == binary->end() || !package->is_object())
            continue;
        std::string sum = text(*package, "checksum");
        // 64 characters is the length of a hex SHA-256. Only the length is checked here.
        if (sum.size() != 64)
            continue;
        published.sums.push_back(sum);
        auto size = package->find("size");
        // The size only counts when it is an unsigned JSON number; if none qualifies, max_size
        // stays 0.
        if (size != package->end() && size->is_number_unsigned())
            published.max_size = std::max(published.max_size, size->get<std::uint64_t>());
    }
    if (published.sums.empty())
        return make_error(fmt::format("no published checksum for the runtime at {}", request.url));
    return published;
}

// Moves a freshly extracted runtime over the old one in as few steps as the
// file system allows; the old copy is removed afterwards.
Status replace_folder(const fs::path& fresh, const fs::path& target) {
    // The target is moved aside first so that the rename of the fresh folder finds a free name. If
    // that rename fails, the old copy is renamed back and the error is still returned. Removing
    // the old copy after success ignores errors.
    std::error_code ec;
    fs::path old;
    // symlink_status makes a dangling link at the target count as present, so it is moved aside as
    // well.
    if (fs::exists(fs::symlink_status(target, ec))) {
        old = temp_path_beside(target);
        fs::rename(target, old, ec);
        if (ec)
            return make_error(fmt::format("cannot move {} aside: {}", target.string(), ec.message()));
    }
    fs::rename(fresh, target, ec);
    if (ec) {
        if (!old.empty())
            fs::rename(old, target, ec);
        return make_error(fmt::format("cannot move the runtime into {}", target.string()));
    }
    if (!old.empty())
        fs::remove_all(old, ec);
    return {};
}

}  // namespace

Status install_java25(const fs::path& data_folder, const net::Endpoints& endpoints) {
    const fs::path runtime = data_folder / "runtime";
    ensure_dir(runtime);
    // Left-overs of an installation that was interrupted (temporary archive,
    // staging folder, a runtime moved aside) are ours to remove.
    std::error_code ec;
    // Every entry whose name starts with ".jre25" is removed. The archive "jre25.tar.gz" and the
    // runtime "jre25" have no leading dot and are kept.
    for (fs::directory_iterator it(runtime, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind(".jre25", 0) == 0) {
            std::error_code remove_ec;
            fs::remove_all(it->path(), remove_ec);
        }
    }
    // The published digests are read first: nothing downloaded is unpacked
    // unless it is exactly a package the service lists for this platform.
    auto published = published_packages(endpoints);
    if (!published)
        return make_error(published.error());

    const std::string url = adoptium_binary_url(endpoints);
    const fs::path archive = runtime / "jre25.tar.gz";
    DownloadOptions options;
    options.connect_timeout = std::chrono::seconds(15);
    // With a listed size of 50 MB, the cap is 50 MB unless DEFAULT_DOWNLOAD_LIMIT is lower. With
    // no listed size, the cap is 512 MiB.
    options.max_bytes =
        published->max_size > 0 ? std::min(published->max_size, DEFAULT_DOWNLOAD_LIMIT) : RUNTIME_DOWNLOAD_LIMIT;
    auto failed = download_verified(url, archive, options);
    if (failed) {
        if (failed->kind == DownloadFailure::Status)
            return make_error(fmt::format("Adoptium returned HTTP {} for {}", failed->detail, url));
        return make_error(failed->message);
    }
    // Its destructor deletes the archive on every return after the download, both on success and
    // on failure.
    struct ArchiveCleanup {
        fs::path path;
        ~ArchiveCleanup() { remove_quietly(path); }
    } cleanup{archive};

    auto digest = sha256_file_hex(archive);
    if (!digest)
        return make_error(fmt::format("cannot hash {}: {}", archive.string(), digest.error()));
    bool listed = false;
    // The download is accepted if its digest equals any published checksum, since the binary
    // address does not say which listed package it served.
    for (const auto& sum : published->sums)
        listed = listed || digest_equal(*digest, sum);
    if (!listed)
        return make_error(fmt::format("SHA-256 {} of the downloaded runtime is not one Adoptium publishes", *digest));

    const fs::path target = runtime / "jre25";
    const fs::path staging = temp_path_beside(target);
    if (Status created = create_dirs(staging); !created)
        return make_error(created.error());
    // Extraction goes into the staging folder, so a failed extraction leaves the current runtime
    // untouched and only removes the staging folder.
    if (auto extracted = extract_archive(archive, staging); !extracted) {
        fs::remove_all(staging, ec);
        return extracted;
    }
    if (auto replaced = replace_folder(staging, target); !replaced) {
        fs::remove_all(staging, ec);
        return replaced;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Selection

namespace {

// A program is started only by an absolute path: a relative one would be
// found in whatever folder the launcher runs in.
bool usable(const fs::path& java, std::chrono::milliseconds timeout) {
    // A candidate must be absolute, exist and pass the version probe, which runs a process with
    // the given timeout.
    std::error_code ec;
    return java.is_absolute() && fs::exists(java, ec) && is_java_25(java, timeout);
}

// Walks PATH entries split on ':' and skips empty and relative entries. For PATH "bin:/usr/bin",
// only /usr/bin is tried. The first executable program found is returned without a version probe.
// With none found, the bare name is returned and left for the process start to resolve.
std::string fallback_program() {
    const char* path_env = std::getenv("PATH");
    std::string_view rest = path_env ? path_env : "";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            fs::path candidate = fs::path(entry) / JAVA_PROGRAM;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
        }
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return JAVA_PROGRAM;
}

}  // namespace

std::string find_or_install_java25(const fs::path& data_folder,
                                   const LauncherSettings& settings,
                                   const net::Endpoints& endpoints,
                                   const JavaSearch& search) {
    const auto timeout = search.probe_timeout;
    std::error_code ec;
    // A configured path that is not a regular file or not Java 25 is ignored without a message,
    // and the search goes on.
    if (!settings.javaPath.empty()) {
        fs::path chosen(settings.javaPath);
        if (fs::is_regular_file(chosen, ec) && usable(chosen, timeout))
            return settings.javaPath;
    }
    // The usual location inside the installed runtime is tried before the recursive search under
    // runtime/jre25.
    fs::path fixed = data_folder / "runtime" / "jre25" / "bin" / JAVA_PROGRAM;
    if (usable(fixed, timeout))
        return fixed.string();
    if (auto found = runtime_java_path(data_folder); found && usable(*found, timeout))
        return found->string();
    if (const char* home = std::getenv("JAVA_HOME"); home && *home) {
        fs::path java = fs::path(home) / "bin" / JAVA_PROGRAM;
        if (usable(java, timeout))
            return java.string();
    }
    for (const auto& vendor : search.vendor_folders) {
        if (!fs::is_directory(vendor, ec))
            continue;
        fs::directory_iterator it(vendor, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            // Only entries whose names contain "25" are probed, such as "jdk-25". A name like
            // "temurin-8u252" also contains "25" and is rejected by the probe.
            if (it->path().filename().string().find("25") == std::string::npos)
                continue;
            fs::path java = it->path() / "bin" / JAVA_PROGRAM;
            if (usable(java, timeout))
                return java.string();
        }
    }
    // A failed installation is reported on the console, but the launch goes on with a program from
    // PATH.
    if (auto installed = install_java25(data_folder, endpoints); !installed) {
        console_error_line(fmt::format("Failed to download or extract JRE 25: {}", installed.error()));
        return fallback_program();
    }
    // After an installation, the runtime folder is searched again, because the java program may
    // lie deeper than bin/ in the extracted archive.
    if (auto found = runtime_java_path(data_folder); found && usable(*found, timeout))
        return found->string();
    return fallback_program();
}

}  // namespace kestrune
