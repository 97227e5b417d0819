/*
 * Tests cover four server-icon helpers, mostly as tables of cases. One is the byte check that says
 * which formats count as an icon. Another maps a server id to a .png path under the icon folder,
 * or to nothing when the id is unsafe. A third reads a cached icon file, keeping it if it decodes
 * and deleting it if not. The last is the sender/receiver channel that carries icon requests to a
 * reader thread and closes once every sender is gone.
 */
#include "server_browser/server_icons.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "image_fixtures/image_fixtures.hpp"
#include "support/temp_env.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// Only the leading bytes decide: a full 8-byte PNG signature, FF D8 FF for JPEG, or "RIFF" with
// "WEBP" at bytes 8 to 11. GIF and truncated headers are rejected.
TEST(ServerIcons, AcceptedBytes) {
    const Bytes png = testing::png_bytes(2, 2);
    const struct {
        const char* name;
        Bytes bytes;
        bool accepted;
    } cases[] = {
        {"png", png, true},
        {"jpeg", testing::jpeg_bytes(2, 2), true},
        {"jpeg start, 8 bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0}, true},
        {"webp", testing::webp_bytes(2, 2), true},
        {"RIFF and WEBP, 12 bytes", testing::as_bytes(std::string("RIFF\x04\0\0\0WEBP", 12)), true},
        {"bare RIFF", testing::as_bytes(std::string("RIFF\x04\0\0\0WAVE", 12)), false},
        {"RIFF and WEB, 11 bytes", testing::as_bytes(std::string("RIFF\x04\0\0\0WEB", 11)), false},
        {"gif", testing::gif_bytes(), false},
        {"png signature cut to 7 bytes", Bytes(png.begin(), png.begin() + 7), false},
        {"empty", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_accepted_icon_bytes(c.bytes), c.accepted) << c.name;
}

// Accepted ids use only ASCII letters, digits, '-', '_' and '.', do not start with '.', and are 1
// to 251 characters long. 251 plus ".png" makes 255.
TEST(ServerIcons, OnlySafeIdsBecomeFileNames) {
    const fs::path folder = "/icons";
    const struct {
        std::string id;
        bool file;
    } cases[] = {
        {"hypixel", true},      {"mc-server_1.2", true}, {"A.b", true},   {std::string(251, 'a'), true},
        {"../evil", false},     {".hidden", false},      {"", false},     {"a/b", false},
        {"caf\xc3\xa9", false}, {"a b", false},          {"a\\b", false}, {std::string(252, 'a'), false},
    };
    for (const auto& c : cases) {
        auto file = server_icon_file(folder, c.id);
        EXPECT_EQ(file.has_value(), c.file) << c.id;
        if (file) {
            EXPECT_EQ(*file, folder / (c.id + ".png"));
        }
    }
}

// The cached file is judged by its content, not its .png name. A WebP or JPEG stays. A GIF, a cut
// PNG or one announcing 100000 × 100000 pixels is deleted.
TEST(ServerIcons, CachedFileIsDecodedOrDeleted) {
    testing::TempDir dir;
    const Bytes png = testing::png_bytes(3, 2);
    const struct {
        const char* name;
        Bytes bytes;
        bool kept;
    } cases[] = {
        {"webp under .png", testing::webp_bytes(3, 2), true},
        {"jpeg", testing::jpeg_bytes(3, 2), true},
        {"gif", testing::gif_bytes(), false},
        {"broken png", Bytes(png.begin(), png.begin() + 30), false},
        {"announces 100000 x 100000", testing::png_announcing(100000, 100000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_text(dir / "s1.png", testing::as_string(c.bytes));
        auto pixels = read_cached_server_icon(dir.path(), "s1");
        EXPECT_EQ(pixels.has_value(), c.kept);
        EXPECT_EQ(fs::exists(dir / "s1.png"), c.kept);
        if (pixels) {
            EXPECT_EQ(pixels->width, 3);
            EXPECT_EQ(pixels->height, 2);
        }
    }
    // A missing file gives nothing rather than an error.
    EXPECT_FALSE(read_cached_server_icon(dir.path(), "missing"));
}

// Two sender copies alternate, and the reader must still see keys 0 to 99 in order. receive()
// returns empty only once every sender is gone.
TEST(ServerIcons, ChannelDeliversInOrderAndEndsWithItsSenders) {
    auto [sender, receiver] = make_server_icon_channel();
    std::vector<std::string> got;
    std::thread reader([&receiver = receiver, &got] {
        while (auto request = receiver.receive())
            got.push_back(request->key);
    });
    {
        ServerIconSender copy = sender;
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE((i % 2 ? copy : sender).send({std::to_string(i), "u"}));
        // Resetting the original sender drops its share. The copy keeps the channel open until the
        // block ends, so the reader cannot stop early.
        sender = ServerIconSender{};  // one copy left: the channel stays open
    }
    reader.join();  // ends once the last copy is gone
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(got[i], std::to_string(i));

    auto [orphan_sender, orphan_receiver] = make_server_icon_channel();
    { auto gone = std::move(orphan_receiver); }
    EXPECT_FALSE(orphan_sender.send({"x", "u"}));
}

}  // namespace
}  // namespace kestrune
