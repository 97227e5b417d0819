// The launcher's own update: asking the download host for the newest
// version, and handing over when the user asks for it. On Windows the hand-
// over starts the updater program shipped beside the launcher; everywhere
// else it opens the web site's download page.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "net/endpoints.hpp"

namespace kestrune {

#if defined(_WIN32)
inline constexpr bool IN_APP_UPDATER_SUPPORTED = true;
#else
inline constexpr bool IN_APP_UPDATER_SUPPORTED = false;
#endif

inline constexpr std::chrono::seconds UPDATE_CHECK_TIMEOUT{5};
inline constexpr std::string_view LAUNCHER_VERSION_PATH = "/launcher_version.txt";
// A version file is a few bytes; the cap still lets an ordinary error page
// through, so that its status, not its size, decides.
inline constexpr std::size_t MAX_VERSION_FILE_BYTES = 64 * 1024;
inline constexpr std::size_t MAX_VERSION_TEXT_LENGTH = 32;

// --- Checking ---------------------------------------------------------------

// At most 32 characters, each a digit, an ASCII letter, ".", "+" or "-".
bool is_plain_version_text(std::string_view text);

// Part by part ("."), each a signed 32-bit number or else 0, missing parts 0.
bool is_newer_version(std::string_view remote, std::string_view current);

// The remote version text when it is newer than `current`; nothing otherwise
// and on every failure (a failed exchange also prints "Update check failed:
// <error>" to stderr). Blocks for at most UPDATE_CHECK_TIMEOUT.
std::optional<std::string> check_for_launcher_update(std::string_view current,
                                                     const net::Endpoints& endpoints = net::endpoints());

// --- Handing over -----------------------------------------------------------

enum class UpdateHandover {
    // The updater did not start (only where it is supported): the caller
    // falls back to the download page.
    UpdaterNotStarted,
    // The download page was handed to the browser instead.
    DownloadPageOpened,
};

// Where the updater starts, it ends the launcher with exit code 0 and never
// returns. On this platform it opens the web site's download page.
[[nodiscard]] UpdateHandover launch_updater(const std::optional<std::string>& version,
                                            const net::Endpoints& endpoints = net::endpoints());

// The download-update action: the updater when the user enabled it (and the
// platform has one), else, or when it does not start, the download page.
void hand_over_update(bool in_app_updater,
                      const std::optional<std::string>& version,
                      const net::Endpoints& endpoints = net::endpoints());

// The web site's root page in the browser (http/https only).
void open_download_page(const net::Endpoints& endpoints = net::endpoints());

// --- The updater program (Windows) -------------------------------------------

inline constexpr std::string_view UPDATER_PROGRAM = "KestruneUpdater.exe";
inline constexpr std::string_view UPDATER_AGENT_PROGRAM = "KestruneUpdaterAgent.exe";
inline constexpr std::string_view UPDATER_STAGING_FOLDER = "KestruneUpdater";
inline constexpr std::string_view UPDATER_STAGING_COPY = "KestruneUpdater_staging.exe";
inline constexpr std::string_view UPDATER_AGENT_STAGING_COPY = "KestruneUpdaterAgent_staging.exe";

using ProgramStarter =
    std::function<Status(const std::filesystem::path& program, const std::vector<std::string>& args)>;

struct UpdaterSetup {
    std::filesystem::path launcher_dir;    // holds the updater programs
    std::filesystem::path local_data_dir;  // the staging folder goes below it
    std::uint32_t launcher_pid = 0;
    ProgramStarter start;  // starts without waiting
};

// "--target-dir" <dir> "--launcher-pid" <pid> ["--version" <version>].
std::vector<std::string> updater_arguments(const std::filesystem::path& launcher_dir,
                                           std::uint32_t pid,
                                           const std::optional<std::string>& version);

// Copies the updater (and the agent, when present) into the staging folder
// and starts the agent's copy when it was made, else the updater's. The
// programs beside the launcher are never started themselves. Gives the path
// of the started program, or the reason (also logged) why none started.
Result<std::filesystem::path> stage_and_start_updater(const UpdaterSetup& setup,
                                                      const std::optional<std::string>& version);

}  // namespace kestrune
