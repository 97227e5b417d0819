// Finding a Java 25 runtime on the machine, or installing a private one.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "config/settings.hpp"
#include "net/endpoints.hpp"

namespace kestrune {

// The name handed back when nothing usable was found.
inline constexpr const char* JAVA_PROGRAM = "java";

// How long a version probe may run before it is killed.
inline constexpr std::chrono::seconds JAVA_PROBE_TIMEOUT{15};

// Where installed runtimes are looked for, in order.
inline const std::vector<std::filesystem::path> JAVA_VENDOR_FOLDERS = {"/usr/lib/jvm", "/usr/java", "/opt"};

// True when the banner of `java -version` names major version 25 in its
// quoted version ("25", "25.0.1", "25-ea").
bool java_banner_is_25(const std::string& banner);

// Runs the program (or the "java" beside it) with "-version" and reads its banner.
// A probe still running after `timeout` is killed and counts as false.
bool is_java_25(const std::filesystem::path& java, std::chrono::milliseconds timeout = JAVA_PROBE_TIMEOUT);

// Depth-first search for a file named "java" (ASCII case ignored).
std::optional<std::filesystem::path> find_java_under(const std::filesystem::path& folder);

// find_java_under(<data folder>/runtime/jre25).
std::optional<std::filesystem::path> runtime_java_path(const std::filesystem::path& data_folder);

// Where to look besides the settings, and how long a probe may take.
struct JavaSearch {
    std::vector<std::filesystem::path> vendor_folders = JAVA_VENDOR_FOLDERS;
    std::chrono::milliseconds probe_timeout = JAVA_PROBE_TIMEOUT;
};

// Downloads the latest Java 25 JRE for this platform, checks it against the
// service's published SHA-256 and unpacks it into <data folder>/runtime/jre25.
Status install_java25(const std::filesystem::path& data_folder, const net::Endpoints& endpoints);

// The java program to start the game with. Never fails: without any usable
// runtime the answer is the bare program name, resolved by PATH when possible.
std::string find_or_install_java25(const std::filesystem::path& data_folder,
                                   const LauncherSettings& settings,
                                   const net::Endpoints& endpoints = net::endpoints(),
                                   const JavaSearch& search = JavaSearch{});

}  // namespace kestrune
