// Index:
//   1. Version texts and their comparison
//   2. check_for_launcher_update
//   3. The updater program: staging and start
//   4. launch_updater and the download page
#include "updater/updater.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "common/console.hpp"
#include "common/fs.hpp"
#include "logger/logger.hpp"
#include "net/http.hpp"
#include "platform/desktop.hpp"
#include "platform/spawn.hpp"
#include "strings/utf8.hpp"

namespace kestrune {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// 1. Version texts and their comparison
// ---------------------------------------------------------------------------

namespace {

// A signed 32-bit decimal with an optional sign; anything else reads as 0.
std::int32_t version_part(std::string_view part) {
    // A leading '+' is stripped here because std::from_chars accepts '-' but not '+'; the next
    // character must then be a digit, so "+7" reads as 7 while "+" alone and "+-3" read as 0.
    if (!part.empty() && part.front() == '+') {
        part.remove_prefix(1);
        if (part.empty() || part.front() < '0' || part.front() > '9')
            return 0;
    }
    std::int32_t value = 0;
    // The whole part must be consumed: "3rc1" stops at 'r' and reads as 0. An empty part gives
    // invalid_argument, and "99999999999" gives result_out_of_range, so both also read as 0.
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size())
        return 0;
    return value;
}

// Splits on every '.', so the result is never empty: "" gives {0}, "1..2" gives {1,0,2} and "1."
// gives {1,0}; substr(0, npos) takes the rest on the last part.
std::vector<std::int32_t> version_parts(std::string_view text) {
    std::vector<std::int32_t> parts;
    for (;;) {
        size_t dot = text.find('.');
        parts.push_back(version_part(text.substr(0, dot)));
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

}  // namespace

// Only the length and the character set are checked, so an empty text passes here;
// check_for_launcher_update rejects it before calling.
bool is_plain_version_text(std::string_view text) {
    if (text.size() > MAX_VERSION_TEXT_LENGTH)
        return false;
    for (char c : text) {
        bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                       c == '+' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

// Missing parts count as 0, so "1.2" against "1.2.0" is not newer. "1.10" against "1.9" is newer,
// because 10 > 9. "1.3-beta" parses as {1,0}, since "3-beta" is not a whole number, so it is not
// newer than "1.2".
bool is_newer_version(std::string_view remote, std::string_view current) {
    if (remote.empty() || remote == current)
        return false;
    const auto theirs = version_parts(remote);
    const auto ours = version_parts(current);
    // Runs to the longer list and stops at the first part that differs; equal lists fall through
    // to false.
    for (size_t i = 0; i < std::max(theirs.size(), ours.size()); ++i) {
        std::int32_t a = i < theirs.size() ? theirs[i] : 0;
        std::int32_t b = i < ours.size() ? ours[i] : 0;
        if (a != b)
            return a > b;
    }
    return false;
}

// ---------------------------------------------------------------------------
// 2. check_for_launcher_update
// ---------------------------------------------------------------------------

std::optional<std::string> check_for_launcher_update(std::string_view current, const net::Endpoints& endpoints) {
    // The body cap and the timeout bound how much and how long one check may read.
    net::HttpRequest request;
    request.url = endpoints.kestrune_cdn + std::string(LAUNCHER_VERSION_PATH);
    request.timeout = UPDATE_CHECK_TIMEOUT;
    request.max_body_bytes = MAX_VERSION_FILE_BYTES;
    auto response = net::send(request);
    // Only a failed exchange is printed; a response with an error status returns nothing silently
    // at the next check.
    if (!response) {
        console_error_line(fmt::format("Update check failed: {}", response.error()));
        return std::nullopt;
    }
    if (!response->is_success())
        return std::nullopt;
    // Trims white space, such as the trailing newline of a version file, so "1.4.0\n" compares as
    // "1.4.0".
    std::string_view remote = trim_unicode_white_space(response->body);
    if (remote.empty())
        return std::nullopt;
    // The text ends up in the banner and in the updater's arguments: only a
    // short plain version may get that far.
    if (!is_plain_version_text(remote)) {
        console_error_line(
            fmt::format("Update check failed: {} does not hold a version ({} bytes)", request.url, remote.size()));
        return std::nullopt;
    }
    if (!is_newer_version(remote, current))
        return std::nullopt;
    // Copied out because the view points into the response body, which ends with this function.
    return std::string(remote);
}

// ---------------------------------------------------------------------------
// 3. The updater program: staging and start
// ---------------------------------------------------------------------------

std::vector<std::string> updater_arguments(const fs::path& launcher_dir,
                                           std::uint32_t pid,
                                           const std::optional<std::string>& version) {
    // For example, a launcher in C:\K with pid 42 and version "1.5" gives --target-dir C:\K
    // --launcher-pid 42 --version 1.5.
    std::vector<std::string> args = {"--target-dir", launcher_dir.string(), "--launcher-pid", std::to_string(pid)};
    if (version) {
        args.push_back("--version");
        args.push_back(*version);
    }
    return args;
}

Result<fs::path> stage_and_start_updater(const UpdaterSetup& setup, const std::optional<std::string>& version) {
    std::error_code ec;
    const fs::path updater = setup.launcher_dir / UPDATER_PROGRAM;
    // With the error_code form, a failed check also counts as not found.
    if (!fs::exists(updater, ec)) {
        std::string message = fmt::format("[Updater] {} not found at {}", UPDATER_PROGRAM, updater.string());
        log("DEBUG", message);
        return make_error(message);
    }

    const fs::path staging = setup.local_data_dir / UPDATER_STAGING_FOLDER;
    // A failure here shows up as the failed copy below.
    fs::create_directories(staging, ec);

    fs::path program = staging / UPDATER_STAGING_COPY;
    // A copy left by an earlier run is overwritten. The program started is this copy, not a file
    // in launcher_dir, which the updater receives as --target-dir.
    if (!fs::copy_file(updater, program, fs::copy_options::overwrite_existing, ec)) {
        std::string message = fmt::format("[Updater] Failed to copy updater to staging: {}", ec.message());
        log("DEBUG", message);
        return make_error(message);
    }

    // The agent is optional: without a good copy of it the updater runs alone.
    const fs::path agent = setup.launcher_dir / UPDATER_AGENT_PROGRAM;
    const fs::path agent_copy = staging / UPDATER_AGENT_STAGING_COPY;
    // When the agent is missing or its copy fails, program stays the updater's copy; the copy
    // error in ec is not reported.
    if (fs::exists(agent, ec) && fs::copy_file(agent, agent_copy, fs::copy_options::overwrite_existing, ec))
        program = agent_copy;

    Status started = setup.start(program, updater_arguments(setup.launcher_dir, setup.launcher_pid, version));
    if (!started) {
        std::string message = fmt::format("[Updater] Failed to spawn updater: {}", started.error());
        log("DEBUG", message);
        return make_error(message);
    }
    // The path of whichever copy was started: the agent's or the updater's.
    return program;
}

// ---------------------------------------------------------------------------
// 4. launch_updater and the download page
// ---------------------------------------------------------------------------

namespace {

// Tries LOCALAPPDATA, then USERPROFILE\AppData\Local, then the system temp folder; an empty
// variable counts as unset.
fs::path local_data_dir() {
    if (const char* local = std::getenv("LOCALAPPDATA"); local && *local)
        return local;
    if (const char* profile = std::getenv("USERPROFILE"); profile && *profile)
        return fs::path(profile) / "AppData" / "Local";
    std::error_code ec;
    return fs::temp_directory_path(ec);
}

// argv[0] is the program path, followed by the updater arguments; the child handle is not kept, so
// nothing waits for it.
Status start_detached(const fs::path& program, const std::vector<std::string>& args) {
    SpawnOptions options;
    options.argv.push_back(program.string());
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    auto child = start_process(options);
    if (!child)
        return make_error(child.error());
    return {};
}

// Starts the updater and ends the launcher; returns only when it did not start.
void start_updater_and_exit(const std::optional<std::string>& version) {
    // Without a known executable folder, nothing is staged and the caller falls back.
    auto executable = current_executable_path();
    if (!executable || !executable->has_parent_path())
        return;
    UpdaterSetup setup{executable->parent_path(), local_data_dir(), static_cast<std::uint32_t>(::getpid()),
                       start_detached};
    auto started = stage_and_start_updater(setup, version);
    // The reason was already logged by stage_and_start_updater.
    if (!started)
        return;
    log("DEBUG",
        fmt::format("[Updater] Successfully spawned update process via {}. Exiting launcher.", started->string()));
    // The updater replaces our files: leave, saving nothing, once a write of
    // a file of ours under way on another thread has landed.
    end_process(0);
}

}  // namespace

void open_download_page(const net::Endpoints& endpoints) {
    // open_url refuses anything but http/https.
    open_url(endpoints.kestrune_site + "/");
}

// Where the updater is supported, start_updater_and_exit only returns when nothing started, so
// UpdaterNotStarted is the only result that comes back there.
UpdateHandover launch_updater(const std::optional<std::string>& version, const net::Endpoints& endpoints) {
    if constexpr (IN_APP_UPDATER_SUPPORTED) {
        start_updater_and_exit(version);
        return UpdateHandover::UpdaterNotStarted;
    } else {
        log("DEBUG", "[Updater] No in-app updater on this platform; opening the download page");
        open_download_page(endpoints);
        return UpdateHandover::DownloadPageOpened;
    }
}

// Trace: with in_app_updater false, the page opens once below. With true on a platform without the
// updater, launch_updater already opened it and the function returns. With true where the updater
// did not start, it falls through and opens the page.
void hand_over_update(bool in_app_updater, const std::optional<std::string>& version, const net::Endpoints& endpoints) {
    if (in_app_updater && launch_updater(version, endpoints) == UpdateHandover::DownloadPageOpened)
        return;
    open_download_page(endpoints);
}

}  // namespace kestrune
