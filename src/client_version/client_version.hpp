// Which client mod version is installed, for the About tab: read from the
// client jar's version class, else from a developer's working copy.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

inline constexpr std::string_view CLIENT_VERSION_CLASS_ENTRY = "net/halvorn/kestrune/ClientCore.class";
inline constexpr std::string_view CLIENT_JAR_NAME = "KestruneMixin.jar";
inline constexpr std::string_view CLIENT_BETA_JAR_NAME = "KestruneMixinBeta.jar";
// A version class or source file larger than this is not read: the real ones
// are a few kilobytes, and the About tab must not stall on a hostile file.
inline constexpr std::size_t MAX_VERSION_SOURCE_BYTES = 4 * 1024 * 1024;

// "v1.0.8 (Not downloaded)" or "v1.0.8-beta (Not downloaded)".
std::string_view client_version_fallback(bool is_beta);

// The first version in `text` (three dotted numbers, an optional "-" and
// letters or digits, on word boundaries) that is not 1.8.9, 1.1.0 or 0.0.0.
// Invalid UTF-8 counts as replacement characters.
std::optional<std::string> find_client_version(std::string_view text);

// The value assigned on the first line that holds "CLIENT_VERSION" and "=",
// quotes and semicolons stripped; may be empty. None without such a line.
std::optional<std::string> source_client_version(std::string_view source);

// The version in the jar's version class; none for every failure (missing
// file, not a zip archive, no such entry, entry too large, no version).
// Answers are remembered by path, size and modification time.
std::optional<std::string> read_jar_client_version(const std::filesystem::path& jar);

// Where the installed jars and the developer's working copy are looked for.
struct ClientVersionRoots {
    std::filesystem::path data_dir;     // mods/<jar name> below it
    std::filesystem::path working_dir;  // Minecraft-Mixin/... below it
};

// "v" and the version from the installed jar, the exported developer jar or
// the developer source file, in that order; else the fallback text.
std::string detect_client_version(bool is_beta, const ClientVersionRoots& roots);
// With the launcher's data folder and the current working folder.
std::string detect_client_version(bool is_beta);

}  // namespace kestrune
