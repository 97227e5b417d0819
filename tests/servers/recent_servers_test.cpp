/*
 * Tests cover reading servers.dat, raw or gzip, into RecentServer entries, and merging two such
 * files into the recent-server list. Files are built with the Nbt writer and gzip from
 * nbt_writer.hpp. Each is written to a TempDir, or to the launcher's own data folder and the
 * game's folder under a ScopedHome. The checks cover the tags read or skipped, the error texts for
 * malformed files, nesting and size limits, name cleaning, the ten-entry cap with its
 * de-duplication, and planted special files. Those must be refused without waiting or reading past
 * SERVERS_DAT_MAX_BYTES.
 */
#include "servers/recent_servers.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "servers/nbt.hpp"
#include "servers/nbt_writer.hpp"
#include "support/memory_probe.hpp"
#include "support/planted_files.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

using testing::DatServer;
using testing::Nbt;
using testing::servers_dat;
using Icon = std::optional<std::vector<std::uint8_t>>;

// The expected icon bytes for the Base64 icon strings in the tables below.
const std::vector<std::uint8_t> PNG_SIGNATURE = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Every call overwrites the same servers.dat in dir, so cases do not leak into each other.
Result<std::vector<RecentServer>> read_bytes(const testing::TempDir& dir, const std::string& bytes) {
    testing::write_text(dir / "servers.dat", bytes);
    return read_servers_dat(dir / "servers.dat");
}

// Entry i is named "<prefix> i" with ip "<prefix>i.example.net" and no icon.
std::string many_servers(const std::string& prefix, int count) {
    std::vector<DatServer> servers;
    for (int i = 0; i < count; ++i)
        servers.push_back({fmt::format("{} {}", prefix, i), fmt::format("{}{}.example.net", prefix, i), {}});
    return servers_dat(servers);
}

std::vector<std::string> ips(const std::vector<RecentServer>& servers) {
    std::vector<std::string> out;
    for (const auto& s : servers)
        out.push_back(s.ip);
    return out;
}

// In "skipped", the tags inside the server named "ip" (an int) and "name" (a list) have the wrong
// types and are ignored. The read keeps the string ip and defaults the name.
TEST(ServersDat, FilesAndWhatTheyGive) {
    // Every other tag type before the list, and names the reader knows with
    // other types inside a server: all of them are skipped.
    Nbt skipped;
    // clang-format off
    skipped.compound("")
        .tag(1, "b").u8(1)
        .tag(2, "s").u16(2)
        .tag(3, "i").i32(3)
        .tag(4, "l").i32(0).i32(4)
        .tag(5, "f").i32(5)
        .tag(6, "d").i32(0).i32(6)
        .tag(7, "ba").i32(3).raw("abc")
        .string_tag("str", "text")
        .list("ints", 3, 2).i32(1).i32(2)
        .list("nothing", 3, -5)
        .list("ends", 0, 0x7FFFFFFF)  // two billion End elements take no bytes
        .compound("c").string_tag("ip", "not.a.server").end()
        .tag(11, "ia").i32(1).i32(7)
        .tag(12, "la").i32(1).i32(0).i32(8)
        .list("servers", 10, 1)
            .tag(3, "ip").i32(1)
            .list("name", 8, 1).str("listed")
            .string_tag("ip", "kept.example.net")
            .end()
        .end();
    // clang-format on

    Nbt two_lists;
    // The first "servers" list holds one server, and its End closes that server's compound.
    two_lists.compound("root").list("servers", 10, 1).string_tag("ip", "a.net").end();
    // A second "servers" list in the same root, then the server's End and the root's End. The
    // expected result reads both lists in file order.
    two_lists.list("servers", 10, 1).string_tag("ip", "b.net").end().end();

    Nbt strings_not_compounds;
    // A "servers" list of strings yields no servers, and the tag after it is still parsed without
    // error.
    strings_not_compounds.compound("").list("servers", 8, 1).str("x").string_tag("after", "y").end();

    Nbt unknown_type;
    // Type 13 is beyond the known tags, so parsing stops with an error rather than guessing its
    // size.
    unknown_type.compound("").string_tag("ip", "x").tag(13, "odd").end();

    Nbt root_list;
    // A root that is a list, not a compound, is an error even with no elements.
    root_list.list("", 10, 0);

    Nbt huge_int_list;
    // The count claims far more ints than follow, so the read must hit end of data and fail
    // instead of trusting the count.
    huge_int_list.compound("").list("ints", 3, 0x7FFFFFFF).i32(1).end();

    Nbt huge_compound_list;
    // Here the first claimed server is empty and the root's End follows, so the reader then runs
    // out of data.
    huge_compound_list.compound("").list("servers", 10, 0x7FFFFFFF).end().end();

    // This file covers several fields. Colour codes are stripped from names, and ips are trimmed.
    // A "data:image/png;base64," prefix and surrounding spaces are accepted on icons. A missing
    // name becomes "Minecraft Server". A missing or blank ip drops the entry. An icon without its
    // '=' padding gives no icon, but the entry is kept.
    const std::string full = servers_dat({{"§6§lBest &cServer", " play.example.net:25570 ", "iVBORw0KGgo="},
                                          {{}, "two.example.net", "data:image/png;base64, iVBORw0KGgo= "},
                                          {"No ip", {}, {}},
                                          {"Blank ip", " \t ", {}},
                                          {"Bad icon", "three.example.net", "iVBORw0KGgo"}});
    const std::vector<RecentServer> full_list = {
        {"Best Server", "play.example.net:25570", PNG_SIGNATURE},
        {"Minecraft Server", "two.example.net", PNG_SIGNATURE},
        {"Bad icon", "three.example.net", std::nullopt},
    };

    struct Case {
        const char* name;
        std::string bytes;
        std::vector<RecentServer> servers;
        std::string error;  // empty: success
    };
    const Case cases[] = {
        {"raw", full, full_list, ""},
        {"gzip", testing::gzip(full), full_list, ""},
        {"empty file", "", {}, ""},
        {"one byte", "\x0a", {}, ""},
        {"every tag type skipped", skipped.bytes(), {{"Minecraft Server", "kept.example.net", {}}}, ""},
        {"two servers lists",
         two_lists.bytes(),
         {{"Minecraft Server", "a.net", {}}, {"Minecraft Server", "b.net", {}}},
         ""},
        {"servers list of strings", strings_not_compounds.bytes(), {}, ""},
        {"root is a list", root_list.bytes(), {}, "Root tag is not TAG_Compound"},
        {"unknown tag type", unknown_type.bytes(), {}, "Unknown NBT tag type: 13"},
        {"cut in a server", full.substr(0, full.size() / 2), {}, "NBT Unexpected EOF"},
        {"no End for the root", full.substr(0, full.size() - 1), {}, "NBT Unexpected EOF"},
        {"count beyond the data", huge_int_list.bytes(), {}, "NBT Unexpected EOF"},
        {"server count beyond the data", huge_compound_list.bytes(), {}, "NBT Unexpected EOF"},
        {"cut gzip", testing::gzip(full).substr(0, 20), {}, "cannot decompress servers.dat"},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = read_bytes(dir, c.bytes);
        if (c.error.empty()) {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(*result, c.servers);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
        }
    }
    // read_servers_dat reports a missing file as an error; load_recent_servers below treats such
    // an error as adding nothing.
    EXPECT_FALSE(read_servers_dat(dir / "missing.dat").ok());
}

TEST(ServersDat, DeepNestingAndBombsAreErrorsNotCrashes) {
    // Far past the depth limit, so recursion without a bound would overflow the stack.
    constexpr int LEVELS = 100000;
    Nbt compounds;
    compounds.compound("");
    for (int i = 0; i < LEVELS; ++i)
        compounds.compound("c");
    for (int i = 0; i <= LEVELS; ++i)
        compounds.end();

    Nbt lists;  // each list's one element is the next list
    // Each element written below is a list payload: element type 9 and count 1, nesting one level
    // deeper. The final type-0, count-0 list ends the chain.
    lists.compound("").list("l", 9, 1);
    for (int i = 0; i < LEVELS; ++i)
        lists.u8(9).i32(1);
    lists.u8(0).i32(0).end();

    // The game itself never nests this deep; at the limit the file still reads.
    Nbt at_limit;
    // The root plus NBT_MAX_DEPTH − 1 nested compounds reaches exactly NBT_MAX_DEPTH open
    // compounds. The servers list then sits directly in the root after the chain closes.
    at_limit.compound("");
    for (int i = 1; i < NBT_MAX_DEPTH; ++i)
        at_limit.compound("c");
    for (int i = 1; i < NBT_MAX_DEPTH; ++i)
        at_limit.end();
    at_limit.list("servers", 10, 1).string_tag("ip", "deep.example.net").end().end();

    // 20 MiB of zeros in a byte array: a few kilobytes once compressed.
    Nbt bomb;
    // 20 << 20 is 20971520 bytes of zeros.
    bomb.compound("").tag(7, "zeros").i32(20 << 20).raw(std::string(20 << 20, '\0')).end();

    testing::TempDir dir;
    for (const auto& [name, bytes] : {std::pair{"compounds", compounds.bytes()}, std::pair{"lists", lists.bytes()}}) {
        SCOPED_TRACE(name);
        auto result = read_bytes(dir, bytes);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "NBT nesting deeper than 512 levels");
    }
    auto deep = read_bytes(dir, at_limit.bytes());
    ASSERT_TRUE(deep.ok()) << deep.error();
    EXPECT_EQ(ips(*deep), std::vector<std::string>{"deep.example.net"});

    const std::string compressed = testing::gzip(bomb.bytes());
    // The compressed file stays small, so the failure below must come from the inflated size, not
    // the file size.
    ASSERT_LT(compressed.size(), 100u * 1024);
    auto inflated = read_bytes(dir, compressed);
    ASSERT_FALSE(inflated.ok());
    EXPECT_NE(inflated.error().find("more than 16777216 bytes"), std::string::npos) << inflated.error();

    // The same bytes uncompressed are refused on file size alone; the message says "larger than",
    // not "more than".
    auto raw = read_bytes(dir, bomb.bytes());
    ASSERT_FALSE(raw.ok());
    EXPECT_NE(raw.error().find("larger than 16777216 bytes"), std::string::npos) << raw.error();
}

// A '§' or '&' and the whole UTF-8 character after it are removed, and blanks are trimmed,
// including Unicode ones. A name left empty becomes "Minecraft Server".
TEST(ServersDat, CleanServerName) {
    const std::pair<std::string, std::string> cases[] = {
        {"§6§lBest &cServer", "Best Server"},
        {"Trailing&", "Trailing"},
        {"&&kept", "kept"},  // the second marker is the removed character
        {"A§éB", "AB"},      // a two-byte character after the marker
        {"A&\xF0\x9F\x98\x80"
         "B",
         "AB"},  // a four-byte one
        {"  §r  ", "Minecraft Server"},
        {"", "Minecraft Server"},
        {"\u00a0Plain\u3000", "Plain"},  // Unicode blanks are trimmed too
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(clean_server_name(in), out) << in;
}

// The fixture places the launcher's own servers.dat in data_dir and the game's under
// root/appdata/.minecraft.
class RecentServers : public ::testing::Test {
  protected:
    void write_own(const std::string& bytes) { testing::write_text(home.data_dir() / "servers.dat", bytes); }
    void write_game(const std::string& bytes) {
        testing::write_text(home.root() / "appdata" / ".minecraft" / "servers.dat", bytes);
    }
    testing::ScopedHome home;
};

// The own file's three servers come first, then the game file's first seven, up to ten in all. The
// game file being gzip shows both forms are read.
TEST_F(RecentServers, OwnFileThenGameFileUpToTenInAll) {
    write_own(many_servers("own", 3));
    write_game(testing::gzip(many_servers("game", 20)));
    std::vector<std::string> expected = {"own0.example.net", "own1.example.net", "own2.example.net"};
    for (int i = 0; i < 7; ++i)
        expected.push_back(fmt::format("game{}.example.net", i));
    EXPECT_EQ(ips(load_recent_servers()), expected);

    // The launcher's own file keeps the game's limit: its first ten, in order.
    write_own(many_servers("own", 12));
    auto ten = load_recent_servers();
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten.front().ip, "own0.example.net");
    EXPECT_EQ(ten.back().ip, "own9.example.net");
}

// Addresses are compared trimmed and case-insensitively. The first one seen wins and keeps its own
// case, trimmed.
TEST_F(RecentServers, AddressesCountOnceWhateverTheirCaseAndBlanks) {
    write_own(servers_dat({{"First", " Play.Example.NET ", {}}, {"Again", "play.example.net", {}}}));
    write_game(servers_dat({{"Game", "PLAY.example.net", {}}, {"Other", "other.example.net", {}}}));
    auto list = load_recent_servers();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "First");
    EXPECT_EQ(list[0].ip, "Play.Example.NET");
    EXPECT_EQ(list[1].ip, "other.example.net");
}

// A game file cut to 20 bytes adds nothing while the own file still counts. Then an own file whose
// root is a list adds nothing while the game file counts.
TEST_F(RecentServers, ABrokenFileAddsNothing) {
    write_own(many_servers("own", 2));
    write_game(servers_dat({{"Game", "game.example.net", {}}}).substr(0, 20));
    EXPECT_EQ(ips(load_recent_servers()), (std::vector<std::string>{"own0.example.net", "own1.example.net"}));

    write_own("\x09garbage");
    write_game(many_servers("game", 2));
    EXPECT_EQ(ips(load_recent_servers()), (std::vector<std::string>{"game0.example.net", "game1.example.net"}));
}

// servers.dat is read on the window's thread before the first frame, in the
// game's folder and in ours: whatever is planted at either name adds nothing
// and neither waits nor holds more than a file's bound; the other file still
// gives its servers.
TEST_F(RecentServers, APlantedFileAddsNothingAndNeverWaits) {
    const fs::path own = home.data_dir() / "servers.dat";
    const fs::path game = home.root() / "appdata" / ".minecraft" / "servers.dat";
    // Records memory growth from here, so the check at the end covers every planted case.
    const testing::PeakGrowth peak;
    for (const auto& c : testing::PLANTED_FILES) {
        for (bool planted_in_own : {true, false}) {
            SCOPED_TRACE(fmt::format("{} in {} folder", c.what, planted_in_own ? "our" : "the game's"));
            // remove_all clears whatever the previous case planted at either name, whether file,
            // FIFO or directory.
            fs::remove_all(own);
            fs::remove_all(game);
            testing::plant(planted_in_own ? own : game, c.kind);
            if (planted_in_own)
                write_game(many_servers("game", 2));
            else
                write_own(many_servers("own", 2));
            // Guards against a read that would block, labelled with the case.
            testing::HangGuard guard(c.what, 10);
            // What the readers take in, counted where memory can't be: never
            // more than a file's bound (the 1 GiB file is refused unread).
            const auto read_before = testing::thread_bytes_read();
            ASSERT_TRUE(read_before) << "the kernel keeps no count of the bytes a thread reads";
            EXPECT_EQ(ips(load_recent_servers()),
                      planted_in_own ? (std::vector<std::string>{"game0.example.net", "game1.example.net"})
                                     : (std::vector<std::string>{"own0.example.net", "own1.example.net"}));
            // The planted file is read directly as well, so its refusal and reason can be checked.
            // Those bytes count in the total on the next line.
            auto refused = read_servers_dat(planted_in_own ? own : game);
            // Bytes read by this thread across both calls stay below one file's bound.
            EXPECT_LT(*testing::thread_bytes_read() - *read_before, static_cast<std::int64_t>(SERVERS_DAT_MAX_BYTES));
            ASSERT_FALSE(refused);
            if (c.kind == testing::Planted::Fifo) {
                EXPECT_NE(refused.error().find("a FIFO, not a regular file"), std::string::npos) << refused.error();
            }
        }
    }
    // When peak growth cannot be measured, the test is skipped with the reason. The other checks
    // have already run.
    if (const auto grown = peak.bytes()) {
        EXPECT_LT(*grown, std::int64_t{64} << 20);
    } else {
        GTEST_SKIP() << peak.why_unmeasured() << ": the memory the planted files took was not checked (the "
                     << "bytes read, the waits and the servers were)";
    }
}

}  // namespace
}  // namespace kestrune
