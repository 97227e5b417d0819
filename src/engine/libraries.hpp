// The game's libraries, their native code and the asset objects.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "config/settings.hpp"
#include "engine/files.hpp"
#include "net/endpoints.hpp"

namespace kestrune {

inline constexpr std::array<std::string_view, 29> VANILLA_LIBRARIES = {
    "com/mojang/netty/1.6/netty-1.6.jar",
    "oshi-project/oshi-core/1.1/oshi-core-1.1.jar",
    "net/java/dev/jna/jna/3.4.0/jna-3.4.0.jar",
    "net/java/dev/jna/platform/3.4.0/platform-3.4.0.jar",
    "com/ibm/icu/icu4j-core-mojang/51.2/icu4j-core-mojang-51.2.jar",
    "com/paulscode/codecjorbis/20101023/codecjorbis-20101023.jar",
    "com/paulscode/codecwav/20101023/codecwav-20101023.jar",
    "com/paulscode/libraryjavasound/20101123/libraryjavasound-20101123.jar",
    "com/paulscode/librarylwjglopenal/20100824/librarylwjglopenal-20100824.jar",
    "com/paulscode/soundsystem/20120107/soundsystem-20120107.jar",
    "io/netty/netty-all/4.0.23.Final/netty-all-4.0.23.Final.jar",
    "com/google/guava/guava/17.0/guava-17.0.jar",
    "org/apache/commons/commons-lang3/3.3.2/commons-lang3-3.3.2.jar",
    "commons-io/commons-io/2.4/commons-io-2.4.jar",
    "commons-codec/commons-codec/1.9/commons-codec-1.9.jar",
    "net/java/jinput/jinput/2.0.5/jinput-2.0.5.jar",
    "net/java/jutils/jutils/1.0.0/jutils-1.0.0.jar",
    "com/mojang/authlib/1.5.21/authlib-1.5.21.jar",
    "com/mojang/realms/1.7.59/realms-1.7.59.jar",
    "org/apache/commons/commons-compress/1.8.1/commons-compress-1.8.1.jar",
    "org/apache/httpcomponents/httpclient/4.3.3/httpclient-4.3.3.jar",
    "commons-logging/commons-logging/1.1.3/commons-logging-1.1.3.jar",
    "org/apache/httpcomponents/httpcore/4.3.2/httpcore-4.3.2.jar",
    "org/lwjgl/lwjgl/lwjgl/2.9.4-nightly-20150209/lwjgl-2.9.4-nightly-20150209.jar",
    "org/lwjgl/lwjgl/lwjgl_util/2.9.4-nightly-20150209/lwjgl_util-2.9.4-nightly-20150209.jar",
    "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/lwjgl-platform-2.9.4-nightly-20150209-natives-windows.jar",
    "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/lwjgl-platform-2.9.4-nightly-20150209-natives-linux.jar",
    "org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/lwjgl-platform-2.9.4-nightly-20150209-natives-osx.jar",
    "tv/twitch/twitch/5.16/twitch-5.16.jar",
};

// The natives jar of this platform; the other platforms' jars are skipped.
inline constexpr std::string_view NATIVES_CLASSIFIER = "natives-linux";

// The repository a loader library comes from.
enum class LoaderRepo { Vendor, Ornithe, Fabric };

struct LoaderLibrary {
    std::string_view maven_path;
    LoaderRepo repo;
};

inline constexpr std::array<LoaderLibrary, 17> LOADER_LIBRARIES = {{
    {"org/slf4j/slf4j-api/2.0.17/slf4j-api-2.0.17.jar", LoaderRepo::Vendor},
    {"org/apache/logging/log4j/log4j-slf4j2-impl/2.19.0/log4j-slf4j2-impl-2.19.0.jar", LoaderRepo::Vendor},
    {"org/apache/logging/log4j/log4j-api/2.19.0/log4j-api-2.19.0.jar", LoaderRepo::Vendor},
    {"org/apache/logging/log4j/log4j-core/2.19.0/log4j-core-2.19.0.jar", LoaderRepo::Vendor},
    {"net/ornithemc/log4j-patch/1.0.0/log4j-patch-1.0.0.jar", LoaderRepo::Ornithe},
    {"it/unimi/dsi/fastutil/8.5.9/fastutil-8.5.9.jar", LoaderRepo::Vendor},
    {"com/google/code/gson/gson/2.10/gson-2.10.jar", LoaderRepo::Vendor},
    {"net/sf/jopt-simple/jopt-simple/5.0.4/jopt-simple-5.0.4.jar", LoaderRepo::Vendor},
    {"com/mojang/brigadier/1.3.11/brigadier-1.3.11.jar", LoaderRepo::Vendor},
    {"org/ow2/asm/asm/9.10.1/asm-9.10.1.jar", LoaderRepo::Fabric},
    {"org/ow2/asm/asm-analysis/9.10.1/asm-analysis-9.10.1.jar", LoaderRepo::Fabric},
    {"org/ow2/asm/asm-commons/9.10.1/asm-commons-9.10.1.jar", LoaderRepo::Fabric},
    {"org/ow2/asm/asm-tree/9.10.1/asm-tree-9.10.1.jar", LoaderRepo::Fabric},
    {"org/ow2/asm/asm-util/9.10.1/asm-util-9.10.1.jar", LoaderRepo::Fabric},
    {"net/fabricmc/sponge-mixin/0.17.4+mixin.0.8.7/sponge-mixin-0.17.4+mixin.0.8.7.jar", LoaderRepo::Fabric},
    {"net/ornithemc/calamus-intermediary-gen2/1.8.9/calamus-intermediary-gen2-1.8.9.jar", LoaderRepo::Ornithe},
    {"net/fabricmc/fabric-loader/0.19.5/fabric-loader-0.19.5.jar", LoaderRepo::Fabric},
}};

// The denominator of library progress: every row of both tables, although
// the other platforms' natives jars are skipped.
inline constexpr int LIBRARY_TOTAL = 46;

inline constexpr std::string_view ASSET_INDEX_PATH = "/mc/assets/1.8/e264980ad255aad2174cbe4d674c102474ae5202/1.8.json";
inline constexpr std::string_view ASSET_INDEX_SHA1 = "e264980ad255aad2174cbe4d674c102474ae5202";

// Bounds of what the asset downloads may write: the index, and an object the
// index gives no size (a listed size bounds its own object).
inline constexpr std::uint64_t ASSET_INDEX_LIMIT = 16ull << 20;
inline constexpr std::uint64_t ASSET_OBJECT_LIMIT = 64ull << 20;

// How many asset objects, and how many libraries, are fetched at the same time.
inline constexpr std::size_t ASSET_DOWNLOAD_WORKERS = 16;
inline constexpr std::size_t LIBRARY_DOWNLOAD_WORKERS = 8;
// Threads that check present objects by their SHA-1.
inline constexpr std::size_t ASSET_CHECK_WORKERS = 4;

// While this file is in the objects folder, every object present there was
// verified and is on the disk. An install that adds objects removes it first
// (durably), renames each verified object into place unflushed, flushes the
// whole batch once and writes it again. When it is missing (an install cut
// short, or objects from an older version), every present object is checked
// by its SHA-1 before it is trusted.
inline constexpr std::string_view ASSET_OBJECTS_MARKER = ".kestrune-complete";

// The class path's separator on this platform.
inline constexpr char CLASS_PATH_SEPARATOR = ':';

// libraries/<maven path> below the data folder.
std::filesystem::path library_path(const std::filesystem::path& data_folder, std::string_view maven_path);

// Brings every library into place, unpacks the natives jar and returns the
// class-path text (client.jar first), or the error text that ends the launch.
Result<std::string> prepare_libraries(const std::filesystem::path& data_folder,
                                      const LauncherSettings& settings,
                                      const ProgressCallback& progress,
                                      const net::Endpoints& endpoints = net::endpoints());

// Fetches the asset index and every missing object below <game folder>/assets
// (see ASSET_OBJECTS_MARKER for when present objects are trusted). Returns
// before the batch is flushed: see wait_for_asset_flush.
// Never fails a launch: problems are reported on stderr and the launch goes on.
// `index_sha1` is the index's digest (a fake service serves its own index).
void prepare_assets(const std::filesystem::path& game_folder,
                    const LauncherSettings& settings,
                    const ProgressCallback& progress,
                    const net::Endpoints& endpoints = net::endpoints(),
                    std::string_view index_sha1 = ASSET_INDEX_SHA1);

// Returns once the batch flush of the last prepare_assets (which runs in the
// background) is over and its marker written.
void wait_for_asset_flush();

// Every distinct "hash": "<40 lower-case hex>" value of an index text, sorted.
std::vector<std::string> asset_hashes(std::string_view index_text);

// The "size" the index lists for each object's hash (the largest, should
// one hash be listed with several); empty for a text that is not an index.
std::map<std::string, std::uint64_t> asset_sizes(std::string_view index_text);

}  // namespace kestrune
