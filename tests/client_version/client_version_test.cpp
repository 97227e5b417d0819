/*
 * Tests how the client version is found: a pattern over the bytes of a version class, the read of
 * that class from a jar, the CLIENT_VERSION line of a source file, and the order in which
 * detect_client_version tries installed jars, the exported jar and the source before a fixed
 * fallback. Jars are built here with libarchive as zip archives whose version class holds a
 * constant pool of length-prefixed strings. This lets each test choose exactly which version
 * strings the reader sees. Files live in temporary folders, and the last test uses ScopedHome so
 * the default call looks in home.data_dir().
 */
#include "client_version/client_version.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <utility>
#include <vector>

#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::ScopedHome;
using testing::TempDir;
using testing::write_text;

using Entries = std::vector<std::pair<std::string, std::string>>;

// A jar as the client build makes it: a zip archive, deflated entries.
void write_jar(const fs::path& path, const Entries& entries) {
    // libarchive does not create folders, so nested jar paths such as mods/ or exported_jar/ need
    // their parents made first.
    fs::create_directories(path.parent_path());
    archive* writer = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(writer), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
    for (const auto& [name, data] : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, la_int64_t(data.size()));
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
        // archive_write_data returns the byte count it took, so a short write fails here rather
        // than leaving a truncated entry.
        ASSERT_EQ(archive_write_data(writer, data.data(), data.size()), la_ssize_t(data.size()));
        archive_entry_free(entry);
    }
    ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK);
    archive_write_free(writer);
}

// A version class's constant pool: tagged, length-prefixed strings.
std::string class_with(const std::vector<std::string>& constants) {
    // Eight fixed header bytes come before the pool, so the matcher must skip binary bytes around
    // the version text.
    std::string data("\xCA\xFE\xBA\xBE\x00\x00\x00\x34", 8);
    for (const auto& c : constants) {
        // Each constant is a tag byte of 1, then its length as two big-endian bytes, then the
        // text: "1.2.3" becomes 01 00 05 followed by the five characters.
        data += '\x01';
        data += char(c.size() >> 8);
        data += char(c.size() & 0xFF);
        data += c;
    }
    return data;
}

// The manifest entry comes first, so the reader must look up the version class by its name rather
// than take the first entry.
void write_client_jar(const fs::path& path, const std::vector<std::string>& constants) {
    write_jar(path, {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                     {std::string(CLIENT_VERSION_CLASS_ENTRY), class_with(constants)}});
}

TEST(ClientVersion, PatternOverClassText) {
    struct Case {
        std::string text;
        std::optional<std::string> version;
    };
    // 1.8.9 and 0.0.0 are passed over, and the first other match wins. A version needs a word
    // boundary on both sides: "1.2.34x" fails, so "2.5.0" after it is taken.
    const Case cases[] = {
        {class_with({"1.8.9", "1.2.3"}), "1.2.3"},
        {class_with({"1.3.0-beta2", "1.8.9"}), "1.3.0-beta2"},
        {class_with({"1.8.9", "1.1.0", "0.0.0"}), std::nullopt},
        {"12.0.1-SNAPSHOT", "12.0.1-SNAPSHOT"},
        {"1.2.3.4", "1.2.3"},
        {"2.0.0-", "2.0.0"},
        {"2.0.0-rc_1", "2.0.0"},               // the suffix needs a word boundary after it
        {"v1.2.3 x_1.2.3 1.2", std::nullopt},  // no boundary before, or too few numbers
        {"1.2.34x 2.5.0", "2.5.0"},
        {"\xff"
         "1.4.0\xfe",
         "1.4.0"},  // invalid UTF-8 reads as replacement characters
        {"\xc3\xa9"
         "1.4.0",
         std::nullopt},  // "é1.4.0": a letter before it, no boundary
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(find_client_version(c.text), c.version);
    }
}

TEST(ClientVersion, JarReading) {
    TempDir dir;
    write_client_jar(dir / "good.jar", {"1.8.9", "1.2.3"});
    EXPECT_EQ(read_jar_client_version(dir / "good.jar"), "1.2.3");

    // Text that merely contains a version must not be matched once the zip open fails.
    write_text(dir / "text.jar", "not a zip archive 1.2.3");
    EXPECT_EQ(read_jar_client_version(dir / "text.jar"), std::nullopt);
    write_text(dir / "empty.jar", "");
    EXPECT_EQ(read_jar_client_version(dir / "empty.jar"), std::nullopt);
    EXPECT_EQ(read_jar_client_version(dir / "missing.jar"), std::nullopt);
    // A directory path must also yield nullopt rather than an error.
    EXPECT_EQ(read_jar_client_version(dir.path()), std::nullopt);
    // A FIFO with no writer would block a plain open for reading, so the reader must refuse it
    // without waiting.
    ASSERT_EQ(::mkfifo((dir / "fifo.jar").c_str(), 0600), 0);
    EXPECT_EQ(read_jar_client_version(dir / "fifo.jar"), std::nullopt);  // and does not block

    // Only the exact entry counts.
    write_jar(dir / "other.jar", {{"net/halvorn/kestrune/Other.class", class_with({"1.2.3"})},
                                  {"x/" + std::string(CLIENT_VERSION_CLASS_ENTRY), class_with({"1.2.3"})}});
    // Neither another class nor the right name under a prefix counts.
    EXPECT_EQ(read_jar_client_version(dir / "other.jar"), std::nullopt);

    // An oversized entry is not read, wherever the version sits in it.
    write_jar(dir / "huge.jar",
              {{std::string(CLIENT_VERSION_CLASS_ENTRY), "1.2.3 " + std::string(MAX_VERSION_SOURCE_BYTES, ' ')}});
    // The entry is one byte per space past the limit, so it is refused by size even though "1.2.3"
    // sits in its first bytes.
    EXPECT_EQ(read_jar_client_version(dir / "huge.jar"), std::nullopt);
}

TEST(ClientVersion, AnswerFollowsTheFileNotThePath) {
    TempDir dir;
    const fs::path jar = dir / "KestruneMixin.jar";
    write_client_jar(jar, {"1.2.3"});
    EXPECT_EQ(read_jar_client_version(jar), "1.2.3");
    // A second read of an unchanged file must give the same answer.
    EXPECT_EQ(read_jar_client_version(jar), "1.2.3");

    // Same size, new content: only the modification time tells them apart.
    const auto first_time = fs::last_write_time(jar);
    const auto first_size = fs::file_size(jar);
    write_client_jar(jar, {"1.2.4"});
    // "1.2.3" and "1.2.4" have equal length, and this asserts the jar size matches too, so only
    // the time set next marks the change.
    ASSERT_EQ(fs::file_size(jar), first_size);
    fs::last_write_time(jar, first_time + std::chrono::seconds(2));
    EXPECT_EQ(read_jar_client_version(jar), "1.2.4");

    // Same time, new size.
    write_client_jar(jar, {"1.20.0"});
    // The time is set back to the value from the previous step, so only the size differs: "1.20.0"
    // is one byte longer.
    fs::last_write_time(jar, first_time + std::chrono::seconds(2));
    EXPECT_EQ(read_jar_client_version(jar), "1.20.0");

    fs::remove(jar);
    // A removed file gives nullopt, not the earlier answer.
    EXPECT_EQ(read_jar_client_version(jar), std::nullopt);
}

TEST(ClientVersion, SourceLineRule) {
    struct Case {
        std::string source;
        std::optional<std::string> version;
    };
    // The first line naming CLIENT_VERSION decides, even without a quoted value there, and either
    // quote style is accepted; an empty quoted value is returned as "".
    const Case cases[] = {
        {"class ClientCore {\n    public static final String CLIENT_VERSION = \"2.0.0\";\n}\n", "2.0.0"},
        {"// CLIENT_VERSION is shown on the About tab\nString CLIENT_VERSION = '2.0.1';\n", "2.0.1"},
        {"String CLIENT_VERSION = \"2.1.0\";\r\nString OTHER = \"x\";\r\n", "2.1.0"},
        {"String CLIENT_VERSION = \"\";\n", ""},
        {"if (CLIENT_VERSION == null) {}\nString CLIENT_VERSION = \"3.0.0\";\n", ""},  // first line decides
        {"String VERSION = \"2.0.0\";\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(source_client_version(c.source), c.version);
    }
}

// Both paths sit under the work root, which is where detect_client_version looks for a developer
// copy.
struct DeveloperCopy {
    fs::path root;
    fs::path exported() const { return root / "Minecraft-Mixin/exported_jar/Kestrune.jar"; }
    fs::path source() const { return root / "Minecraft-Mixin/src/main/java/net/halvorn/kestrune/ClientCore.java"; }
};

TEST(ClientVersion, DetectionOrderAndFallbacks) {
    TempDir data;
    TempDir work;
    const ClientVersionRoots roots{data.path(), work.path()};
    const DeveloperCopy dev{work.path()};

    // With no jar and no source, the fallback names the channel, and beta adds "-beta".
    EXPECT_EQ(detect_client_version(false, roots), "v1.0.8 (Not downloaded)");
    EXPECT_EQ(detect_client_version(true, roots), "v1.0.8-beta (Not downloaded)");

    write_text(dev.source(), "public static final String CLIENT_VERSION = \"2.0.0\";\n");
    EXPECT_EQ(detect_client_version(false, roots), "v2.0.0");

    // A jar that is not a zip archive falls through to the source.
    write_text(dev.exported(), "broken");
    EXPECT_EQ(detect_client_version(false, roots), "v2.0.0");
    fs::remove(dev.exported());
    write_client_jar(dev.exported(), {"1.9.0"});
    // A readable exported jar takes precedence over the source file.
    EXPECT_EQ(detect_client_version(false, roots), "v1.9.0");

    // The installed jar of the channel wins; one with only skipped versions does not.
    write_client_jar(data / "mods/KestruneMixin.jar", {"1.8.9", "0.0.0"});
    write_client_jar(data / "mods/KestruneMixinBeta.jar", {"1.8.9", "1.3.0-beta2"});
    // The stable jar holds only skipped versions, so stable falls through to the exported 1.9.0,
    // while beta reads its own jar.
    EXPECT_EQ(detect_client_version(false, roots), "v1.9.0");
    EXPECT_EQ(detect_client_version(true, roots), "v1.3.0-beta2");

    // Source files that cannot be used end the search with the fallback.
    fs::remove(dev.exported());
    write_text(dev.source(), "String CLIENT_VERSION = \"2.0.0\xff\";\n");
    // Invalid UTF-8 in an existing source does not fall through to other places; it ends in the
    // fallback.
    EXPECT_EQ(detect_client_version(false, roots), "v1.0.8 (Not downloaded)");
    write_text(dev.source(), "no version here, 2.0.0\n");
    EXPECT_EQ(detect_client_version(false, roots), "v1.0.8 (Not downloaded)");
}

TEST(ClientVersion, InstalledJarInTheDataFolder) {
    ScopedHome home;
    EXPECT_EQ(detect_client_version(false), "v1.0.8 (Not downloaded)");
    write_client_jar(home.data_dir() / "mods/KestruneMixin.jar", {"1.8.9", "1.2.3"});
    EXPECT_EQ(detect_client_version(false), "v1.2.3");
    // A stable jar is never read for the beta channel.
    EXPECT_EQ(detect_client_version(true), "v1.0.8-beta (Not downloaded)");
}

}  // namespace
}  // namespace kestrune
