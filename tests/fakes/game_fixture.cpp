/*
 * Builds the synthetic installation in memory. libarchive writes zip and gzip tar archives into
 * strings, OpenSSL gives hex digests, and a seeded generator gives repeatable filler bytes.
 * GameFixture::make assembles jars, mods, assets and a runtime archive from these helpers. pins()
 * digests the same contents so tests can check downloads against them. The java writers put
 * executable shell scripts on disk, and the game one leaves its environment and expanded arguments
 * in a tools folder.
 */
#include "fakes/game_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kestrune::fakes {

namespace fs = std::filesystem;

// Index
//   Archives and digests
//   Fake java programs
//   The fixture

// ---------------------------------------------------------------------------
// Archives and digests

namespace {

// The libarchive write callback: `user` is the string given to archive_write_open, so each block
// is appended to it, and returning `size` reports the whole block as written.
la_ssize_t append_to_string(archive*, void* user, const void* data, size_t size) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

std::string write_archive(bool zip, const ArchiveEntries& entries, const std::vector<std::string>& executable) {
    std::string out;
    archive* a = archive_write_new();
    if (zip) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
    }
    // A last block of one byte means no padding follows the archive data, so the string ends where
    // the archive does.
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &out, nullptr, append_to_string, nullptr) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a));
    for (const auto& [name, data] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        // A trailing slash marks a folder, written with mode 0755, size 0 and no data. So
        // "jdk-25.0.1+8-jre/bin/" is a folder, while "jdk-25.0.1+8-jre/bin/java", listed in
        // `executable`, is a regular file with mode 0755.
        bool folder = !name.empty() && name.back() == '/';
        bool exec = std::find(executable.begin(), executable.end(), name) != executable.end();
        archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, folder || exec ? 0755 : 0644);
        archive_entry_set_size(e, folder ? 0 : static_cast<la_int64_t>(data.size()));
        // A fixed modification time keeps the archive bytes, and so every digest over them, the
        // same on each run.
        archive_entry_set_mtime(e, 1700000000, 0);
        archive_write_header(a, e);
        if (!folder && !data.empty())
            archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// Hashes the whole string in one call and prints each byte as two lowercase hex digits: 40
// characters for SHA-1, 64 for SHA-256 and 128 for SHA-512.
std::string digest_hex(const EVP_MD* md, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
    std::string hex;
    for (unsigned i = 0; i < len; ++i)
        hex += fmt::format("{:02x}", out[i]);
    return hex;
}

// Deterministic filler so that every run builds the same fixture.
std::string filler(std::uint64_t seed, std::uint64_t size) {
    std::string data(size, '\0');
    // The seed sets the starting state through a multiply and an add. Each round of shifts and
    // xors then yields 64 bits, laid out lowest byte first over the next eight bytes. The inner
    // bound stops at `size`: size 10 takes all eight bytes of one round and two of the next.
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::uint64_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (std::uint64_t b = 0; b < 8 && i + b < size; ++b)
            data[i + b] = static_cast<char>(x >> (8 * b));
    }
    return data;
}

std::string tiny_jar(const std::string& name) {
    return make_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                     {name + ".class", fmt::format("class file of {}", name)}});
}

}  // namespace

std::string make_zip(const ArchiveEntries& entries) {
    return write_archive(true, entries, {});
}

std::string make_tar_gz(const ArchiveEntries& entries, const std::vector<std::string>& executable) {
    return write_archive(false, entries, executable);
}

std::string sha1_hex(const std::string& data) {
    return digest_hex(EVP_sha1(), data);
}
std::string sha256_hex(const std::string& data) {
    return digest_hex(EVP_sha256(), data);
}
std::string sha512_hex(const std::string& data) {
    return digest_hex(EVP_sha512(), data);
}

// ---------------------------------------------------------------------------
// Fake java programs

std::string java_banner(const std::string& version) {
    return fmt::format("openjdk version \"{}\" 2025-10-21\nOpenJDK Runtime Environment Temurin-{}\n", version, version);
}

namespace {

std::string java_script(const std::string& banner, const std::string& log_line) {
    std::string script = "#!/bin/sh\n";
    script += log_line;
    script += "cat >&2 <<'BANNER'\n" + banner + "\nBANNER\n";
    return script;
}

}  // namespace

// The stream is closed in its own block before chmod, so the script is complete on disk before it
// becomes executable. With a `probe_log`, every run first appends $0, the path it was started by,
// to that log.
void write_fake_java(const fs::path& path, const std::string& banner, const fs::path& probe_log) {
    fs::create_directories(path.parent_path());
    std::string log_line;
    if (!probe_log.empty())
        log_line = fmt::format("echo \"$0\" >> '{}'\n", probe_log.string());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << java_script(banner, log_line);
    }
    ::chmod(path.c_str(), 0755);
}

// With "-version" as the first argument, the script only prints the Java 25 banner to stderr and
// exits 0. Otherwise it prints a log line, saves its environment to env.txt and runs the program
// named by KESTRUNE_EXPAND_JAVA_ARGS on all its arguments into argv.tmp, exiting 1 if that fails.
void write_fake_game_java(const fs::path& java, const fs::path& tools, FakeGame kind) {
    fs::create_directories(java.parent_path());
    // argv.txt appears last, so a test that sees it sees everything before it.
    const std::string dir = tools.string();
    std::string script = fmt::format(
        "#!/bin/sh\n"
        "if [ \"$1\" = \"-version\" ]; then\ncat >&2 <<'BANNER'\n{}\nBANNER\nexit 0\nfi\n"
        "echo \"[Client thread/INFO]: Setting user: Steve\"\n"
        "env > '{}/env.txt'\n"
        "'{}' \"$@\" > '{}/argv.tmp' || exit 1\n"
        "mv '{}/argv.tmp' '{}/argv.txt'\n",
        java_banner("25"), dir, KESTRUNE_EXPAND_JAVA_ARGS, dir, dir, dir);
    // Lives polls every 0.05 seconds for a stop file in the tools folder, then prints a stop line
    // and exits 0. PrintsItsArgumentsAndFails copies argv.txt to stdout before the shared error.
    // The remaining kind, ExitsWithError, only prints the error and exits 1.
    if (kind == FakeGame::Lives)
        script += fmt::format(
            "while [ ! -f '{}/stop' ]; do sleep 0.05; done\n"
            "echo \"[Client thread/INFO]: Stopping!\"\nexit 0\n",
            dir);
    else if (kind == FakeGame::PrintsItsArgumentsAndFails)
        script += fmt::format("cat '{}/argv.txt'\necho 'java.lang.OutOfMemoryError: synthetic failure' >&2\nexit 1\n",
                              dir);
    else
        script += "echo 'java.lang.OutOfMemoryError: synthetic failure' >&2\nexit 1\n";
    std::ofstream(java, std::ios::binary | std::ios::trunc) << script;
    ::chmod(java.c_str(), 0755);
}

// ---------------------------------------------------------------------------
// The fixture

std::vector<std::uint64_t> real_asset_sizes() {
    // The build names the data folder: __FILE__ is no help, a compiler cache
    // with a base folder turns it into a path relative to some other folder.
    // KESTRUNE_SOURCE_DIR serves a build whose sources moved after it was made.
    fs::path file = fs::path(KESTRUNE_FAKES_DATA_DIR) / "asset-sizes-1.8.txt";
    // The source folder from the environment is tried only when the built-in path is missing;
    // without a readable file the function throws.
    const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
    if (!fs::exists(file) && source)
        file = fs::path(source) / "tests" / "fakes" / "data" / "asset-sizes-1.8.txt";
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::vector<std::uint64_t> sizes;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        sizes.push_back(std::stoull(line));
    }
    return sizes;
}

GameFixture GameFixture::make(std::size_t asset_count, std::uint64_t size_divisor) {
    GameFixture f;
    f.client_jar = make_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                             {"net/minecraft/client/main/Main.class", filler(1, 4096)}});
    f.kestrune_mod = tiny_jar("KestruneMixin");
    f.kestrune_mod_beta = tiny_jar("KestruneMixinBeta");

    for (std::string_view path : VANILLA_LIBRARIES) {
        std::string name(path.substr(path.rfind('/') + 1));
        // The natives jar holds three top-level .so files plus a nested .so and a text file that
        // are not top-level libraries. Each .so is filler seeded by its name length and sized 2000
        // plus that length: "liblwjgl64.so" has 13 characters, so it gets seed 13 and 2013 bytes.
        if (path.find("natives-linux") != std::string_view::npos) {
            f.native_names = {"liblwjgl64.so", "libopenal64.so", "libjinput-linux64.so"};
            ArchiveEntries entries = {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                                      {"META-INF/libshadow.so", "not a top-level library"}};
            for (const auto& so : f.native_names)
                entries.emplace_back(so, filler(so.size(), 2000 + so.size()));
            entries.emplace_back("notes.txt", "not a library");
            f.libraries[std::string(path)] = make_zip(entries);
        } else {
            f.libraries[std::string(path)] = tiny_jar(name);
        }
    }
    // Loader libraries get the same tiny jar, named after the last path segment; a path already
    // set from VANILLA_LIBRARIES is overwritten.
    for (const auto& library : LOADER_LIBRARIES) {
        std::string_view path = library.maven_path;
        f.libraries[std::string(path)] = tiny_jar(std::string(path.substr(path.rfind('/') + 1)));
    }

    const struct {
        const char* display;
        const char* id;
        const char* prefix;
        const char* latest;
        const char* fallback;
    } rows[] = {
        {"Ornithe Standard Libraries", "EHGtwpJv", "ornithe-standard-libraries-",
         "ornithe-standard-libraries-0.27.0.jar", "ornithe-standard-libraries-0.26.2.jar"},
        {"Quenlark", "QuenLark", "quenlark-", "quenlark-1.2.0.jar", "quenlark-1.1.0.jar"},
        {"Wexa", "WexaMod1", "wexa-", "wexa-1.2.0.jar", "wexa-1.1.0.jar"},
        {"Skelvan", "SkelVan1", "skelvan-", "skelvan-0.4.0.jar", "skelvan-0.3.0.jar"},
    };
    for (const auto& row : rows) {
        FixtureMod mod;
        mod.display_name = row.display;
        mod.project_id = row.id;
        mod.prefix = row.prefix;
        mod.latest_file = row.latest;
        mod.latest_data = tiny_jar(row.latest);
        mod.fallback_file = row.fallback;
        mod.fallback_data = tiny_jar(row.fallback);
        mod.fallback_path = fmt::format("/data/{}/versions/pinned01/{}", row.id, row.fallback);
        f.mods.push_back(std::move(mod));
    }

    f.replaymod_tag = "v2.6.29-1";
    f.replaymod_file = "ReplayMod-2.6.29-1-1.8.9-ornithe.jar";
    f.replaymod_jar =
        make_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}, {"replaymod.class", filler(7, 200 * 1024)}});
    f.replaymod_fallback_file = "ReplayMod-2.6.28-1-1.8.9-ornithe.jar";
    f.replaymod_fallback_jar =
        make_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}, {"replaymod.class", filler(8, 100 * 1024)}});

    // Assets: the real sizes (or the first asset_count of them, spread over the
    // whole range), generated contents, and an index that names a few objects
    // twice as the real one does.
    std::vector<std::uint64_t> sizes = real_asset_sizes();
    // Sampling picks evenly spaced indexes over the whole list: 722 sizes with asset_count 4 pick
    // indexes 0, 180, 361 and 541. An asset_count of 0, or one not below the list size, keeps
    // every size.
    if (asset_count && asset_count < sizes.size()) {
        std::vector<std::uint64_t> picked;
        for (std::size_t i = 0; i < asset_count; ++i)
            picked.push_back(sizes[i * sizes.size() / asset_count]);
        sizes = std::move(picked);
    }
    nlohmann::ordered_json objects = nlohmann::ordered_json::object();
    std::size_t seed = 100;
    for (std::uint64_t size : sizes) {
        // The size is divided by size_divisor, with 0 treated as 1, and never falls below one
        // byte: size 5 with divisor 10 gives 1 byte.
        std::string data = filler(seed, std::max<std::uint64_t>(1, size / std::max<std::uint64_t>(1, size_divisor)));
        std::string hash = sha1_hex(data);
        objects[fmt::format("minecraft/generated/object{}.ogg", seed)] = {{"hash", hash}, {"size", data.size()}};
        // Every tenth seed (100, 110, ...) adds an alias entry with the same hash and size, so the
        // index names some contents twice. asset_objects is keyed by hash, so it stores one
        // content per hash.
        if (seed % 10 == 0)
            objects[fmt::format("minecraft/generated/alias{}.ogg", seed)] = {{"hash", hash}, {"size", data.size()}};
        f.asset_objects.emplace(hash, std::move(data));
        ++seed;
    }
    // Counted after the aliases: with all 722 sizes, seeds 100 to 821 hold 73 multiples of ten,
    // giving 795 entries.
    f.asset_index_entries = objects.size();
    // ordered_json keeps insertion order, so the index text, and the SHA-1 that pins() takes of
    // it, is the same on each run.
    f.asset_index = nlohmann::ordered_json{{"virtual", false}, {"objects", objects}}.dump(2);

    f.runtime_file = "OpenJDK25U-jre_x64_linux_hotspot_25.0.1_8.tar.gz";
    f.runtime_archive = make_tar_gz({{"jdk-25.0.1+8-jre/", ""},
                                     {"jdk-25.0.1+8-jre/bin/", ""},
                                     {"jdk-25.0.1+8-jre/bin/java", java_script(java_banner("25.0.1"), "")},
                                     {"jdk-25.0.1+8-jre/release", "JAVA_VERSION=\"25.0.1\"\n"}},
                                    {"jdk-25.0.1+8-jre/bin/java"});
    return f;
}

// Sums the stored contents, so an aliased entry adds its bytes only once.
std::uint64_t GameFixture::asset_bytes() const {
    std::uint64_t total = 0;
    for (const auto& [hash, data] : asset_objects)
        total += data.size();
    return total;
}

GameFilePins GameFixture::pins() const {
    GameFilePins pins;
    pins.client_jar_sha1 = sha1_hex(client_jar);
    pins.asset_index_sha1 = sha1_hex(asset_index);
    // Clearing drops whatever default rows GameFilePins holds, leaving one row per fixture mod in
    // fixture order, each pinned to its fallback's SHA-512.
    pins.modrinth_mods.clear();
    for (const auto& mod : mods)
        pins.modrinth_mods.push_back(ModrinthMod{mod.display_name, mod.project_id, mod.prefix, mod.fallback_file,
                                                 mod.fallback_path, sha512_hex(mod.fallback_data)});
    pins.replaymod_owner = FIXTURE_REPLAYMOD_OWNER;
    pins.replaymod_fallback =
        ReplayModRelease{replaymod_fallback_file, "v2.6.28-1", sha256_hex(replaymod_fallback_jar)};
    return pins;
}

}  // namespace kestrune::fakes
