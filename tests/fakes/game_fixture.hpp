// A synthetic game installation shaped like the real one: every library path
// as a tiny valid jar, a natives jar with a few .so entries, an asset index
// whose objects follow the real 1.8 size spread, the mods with their digests
// and a Java runtime archive. Contents are generated; digests are computed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/game_files.hpp"

namespace kestrune::fakes {

using ArchiveEntries = std::vector<std::pair<std::string, std::string>>;

// A zip (jar) archive of the entries, in order, built in memory.
std::string make_zip(const ArchiveEntries& entries);
// A tar.gz archive; entries whose name ends in "/" are folders, `executable`
// names get mode 0755.
std::string make_tar_gz(const ArchiveEntries& entries, const std::vector<std::string>& executable = {});

std::string sha1_hex(const std::string& data);
std::string sha256_hex(const std::string& data);
std::string sha512_hex(const std::string& data);

// A shell script that answers "-version" like a Java runtime with `banner`
// (on stderr), and appends its own path to `probe_log` when that is given.
void write_fake_java(const std::filesystem::path& path,
                     const std::string& banner,
                     const std::filesystem::path& probe_log = {});
// A Java 25 banner as a recent runtime prints it.
std::string java_banner(const std::string& version);

// How the fake game behaves once started.
enum class FakeGame {
    // Writes its arguments, one per line, then runs until <tools>/stop appears
    // and ends cleanly.
    Lives,
    // Writes its arguments and an error, then exits with status 1.
    ExitsWithError,
    // As ExitsWithError, and prints its arguments one per line first, as a
    // careless mod might: the session token alone on a line among them.
    PrintsItsArgumentsAndFails,
};

// A `java` that answers "-version" as Java 25 and otherwise plays the game:
// it expands its "@file" arguments as the real Java launcher does and writes
// the result to <tools>/argv.txt (and its environment to <tools>/env.txt).
void write_fake_game_java(const std::filesystem::path& java, const std::filesystem::path& tools, FakeGame kind);

// The real object sizes of the 1.8 asset index (722 values, ascending).
std::vector<std::uint64_t> real_asset_sizes();

struct FixtureMod {
    std::string display_name;
    std::string project_id;
    std::string prefix;
    // The version the Modrinth lookup names.
    std::string latest_file;
    std::string latest_data;
    // The pinned fallback, served on the content host.
    std::string fallback_file;
    std::string fallback_data;
    std::string fallback_path;
};

struct GameFixture {
    std::string client_jar;
    std::string kestrune_mod;
    std::string kestrune_mod_beta;
    std::map<std::string, std::string> libraries;  // maven path -> jar
    std::vector<std::string> native_names;         // the .so entries of the natives jar
    std::vector<FixtureMod> mods;
    std::string replaymod_tag;
    std::string replaymod_file;
    std::string replaymod_jar;
    std::string replaymod_fallback_file;
    std::string replaymod_fallback_jar;
    std::string asset_index;
    std::map<std::string, std::string> asset_objects;  // hash -> content
    std::size_t asset_index_entries = 0;               // entries of the index, duplicates included
    std::string runtime_file;                          // name the download redirects to
    std::string runtime_archive;

    // `asset_count` objects (all 722 when 0), each of its real size divided by `size_divisor`.
    static GameFixture make(std::size_t asset_count = 0, std::uint64_t size_divisor = 1);

    std::uint64_t asset_bytes() const;
    // Digests that match this fixture's content.
    GameFilePins pins() const;
};

inline constexpr const char* FIXTURE_REPLAYMOD_OWNER = "replay-porter";

}  // namespace kestrune::fakes
