// The skin library through update_app: using, renaming and deleting saved
// skins, their previews made off the window's thread and bounded in number,
// and changes that cannot be saved. A file of its own: beside the other skins
// tests the file took over 830 MB of compiler memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "image_fixtures/image_fixtures.hpp"
#include "skin_library/skin_library.hpp"
#include "support/memory_probe.hpp"
#include "support/no_writes.hpp"
#include "ui/app/tasks.hpp"
#include "ui_app/skins_fixture.hpp"

namespace kestrune {
namespace {

using namespace skins_fixture;

// A library entry's file is read as a chosen one is: a file of 1 GiB, a
// FIFO without a writer, a folder or a picture of 4096 x 4096 is refused
// before it is read or decoded, by the preview's job and by "use", which says
// why, naming the entry; neither waits, and memory stays where it was.
TEST(Skins, ALibraryFileIsReadAsAChosenOneIs) {
    namespace fs = std::filesystem;
    const Bytes huge_picture = testing::png_one_bit(4096, 4096);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> replace;
        std::string status;
    };
    const Case cases[] = {
        {"a sparse file of 1 GiB", [](const fs::path& file) { fs::resize_file(file, std::uintmax_t{1} << 30); },
         "\"Saved\" is too large for a skin: a skin file is at most 1 MB."},
        {"a FIFO without a writer",
         [](const fs::path& file) {
             fs::remove(file);
             EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         "\"Saved\" is a folder or a special file, not a skin file."},
        {"a folder",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         },
         "\"Saved\" is a folder or a special file, not a skin file."},
        {"a picture of 4096 x 4096",
         [&](const fs::path& file) { testing::write_text(file, testing::as_string(huge_picture)); },
         "\"Saved\" is 4096 x 4096 pixels: a skin is a PNG of 64 x 64 or 64 x 32 pixels."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SkinsFixture s;
        LauncherApp& app = s.app;
        auto entry = add_saved_skin("Saved", testing::png_bytes(64, 64), false, ALEX, std::string("Alex"));
        ASSERT_TRUE(entry) << entry.error();
        app.saved_skins = load_skin_library();
        c.replace(saved_skins_dir() / entry->filename);

        ASSERT_TRUE(testing::reset_peak_resident());
        const std::int64_t before = testing::resident_bytes();
        EXPECT_TRUE(update_app(app, msg::SkinsTabSelected{1}).empty());
        Task previews = update_app(app, msg::SkinPreviewWanted{entry->id});
        ASSERT_EQ(previews.job_names(), Names{"skin_preview"});
        finish(app, previews);
        EXPECT_FALSE(app.skin_previews.at(entry->id).ready());
        EXPECT_TRUE(app.skin_previews_failed.contains(entry->id));

        EXPECT_TRUE(update_app(app, msg::UseSavedSkin{entry->id}).empty());
        EXPECT_EQ(app.skin_status, c.status);
        EXPECT_TRUE(app.skin_status_error);
        EXPECT_FALSE(app.skin_file_bytes || app.selected_saved_skin_id);
        EXPECT_TRUE(update_app(app, msg::UploadSavedSkin{entry->id}).empty());
        EXPECT_LT(testing::peak_resident_bytes() - before, 16 << 20);
    }
}

TEST(Skins, Library) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    auto first = add_saved_skin("First", testing::png_bytes(64, 64), true, ALEX, std::string("Alex"));
    ASSERT_TRUE(first);
    app.saved_skins = load_skin_library();

    update_app(app, msg::UseSavedSkin{first->id});
    EXPECT_EQ(app.skin_file_name, "First");
    EXPECT_TRUE(app.skin_slim);
    EXPECT_EQ(app.selected_saved_skin_id, first->id);

    update_app(app, msg::StartRenameSavedSkin{first->id, "First"});
    update_app(app, msg::RenameInput{"   "});
    update_app(app, msg::ConfirmRenameSavedSkin{first->id});
    EXPECT_EQ(app.saved_skins[0].name, "First");
    EXPECT_FALSE(app.rename_skin_id);
    update_app(app, msg::StartRenameSavedSkin{first->id, "First"});
    update_app(app, msg::RenameInput{" Renamed "});
    update_app(app, msg::ConfirmRenameSavedSkin{first->id});
    EXPECT_EQ(app.saved_skins[0].name, "Renamed");
    EXPECT_EQ(load_skin_library().at(0).name, "Renamed");

    // Uploading an entry selects it, then sends it with its own model.
    app.skin_slim = false;
    EXPECT_EQ(update_app(app, msg::UploadSavedSkin{first->id}).job_names(), Names{"upload_skin"});
    EXPECT_TRUE(app.skin_slim && app.skin_busy);

    // Deleting the entry being renamed and selected: the picture stays.
    update_app(app, msg::StartRenameSavedSkin{first->id, "Renamed"});
    update_app(app, msg::DeleteSavedSkin{first->id});
    EXPECT_TRUE(app.saved_skins.empty());
    EXPECT_FALSE(app.selected_saved_skin_id || app.rename_skin_id);
    EXPECT_TRUE(app.skin_file_bytes);
    EXPECT_TRUE(load_skin_library().empty());
    EXPECT_TRUE(update_app(app, msg::UseSavedSkin{first->id}).empty());
}

// Start-up reads only the library's index, and showing the library renders
// nothing: a preview is rendered by a Background job when its card asks for
// it, once at a time, and arrives by message into the picture store; a file
// that is gone or is no skin ends in a state of its own and is not asked
// again, and an entry deleted meanwhile gets nothing.
TEST(Skins, LibraryPreviewsAreRenderedOffTheWindowThreadWhenAsked) {
    AppFixture f;
    std::vector<SavedSkinEntry> entries;
    for (int i = 0; i < 12; ++i) {
        const testing::Rgba colour{static_cast<std::uint8_t>(20 * i), 90, 200, 255};
        auto entry = add_saved_skin("Skin " + std::to_string(i), testing::png_bytes(64, 64, colour), i % 2 == 1, ALEX,
                                    std::string("Alex"));
        ASSERT_TRUE(entry) << entry.error();
        entries.push_back(*entry);
    }
    const std::string not_a_skin = entries[3].id, gone = entries[4].id, deleted = entries[5].id;
    testing::write_text(saved_skins_dir() / entries[3].filename, "not a picture");
    std::filesystem::remove(saved_skins_dir() / entries[4].filename);

    auto [app, startup] = f.start();
    EXPECT_EQ(app.saved_skins.size(), 12u);
    EXPECT_TRUE(app.skin_previews.empty());
    for (const auto& name : startup.job_names())
        EXPECT_NE(name, "skin_preview");
    for (const auto& name : update_app(app, msg::OpenSkins{}).job_names())
        EXPECT_NE(name, "skin_preview");
    EXPECT_TRUE(update_app(app, msg::SkinsTabSelected{1}).empty());
    ASSERT_EQ(app.skin_previews.size(), 12u);
    ASSERT_TRUE(app.skin_preview_stream);

    // What the cards in view ask for reaches update_app through the
    // subscription, once per card while its preview is missing.
    for (int i : {0, 1, 3, 4, 5, 11})
        EXPECT_FALSE(app.skin_previews.at(entries[i].id).pixels());
    EXPECT_FALSE(app.skin_previews.at(entries[0].id).pixels());
    std::vector<Task> renders;
    std::vector<std::string> asked;
    for (auto& wanted : app.skin_preview_stream->take(SIZE_MAX)) {
        ASSERT_TRUE(as<msg::SkinPreviewWanted>(wanted));
        asked.push_back(as<msg::SkinPreviewWanted>(wanted)->id);
        renders.push_back(update_app(app, std::move(wanted)));
    }
    EXPECT_EQ(asked, (Names{entries[0].id, entries[1].id, not_a_skin, gone, deleted, entries[11].id}));
    for (const auto& render : renders) {
        ASSERT_EQ(render.job_names(), Names{"skin_preview"});
        EXPECT_EQ(render.jobs()[0].kind, ui::JobKind::Background);
    }
    // Asked again while under way, or for an entry that is not there: none.
    EXPECT_TRUE(update_app(app, msg::SkinPreviewWanted{entries[0].id}).empty());
    EXPECT_TRUE(update_app(app, msg::SkinPreviewWanted{"no-such-entry"}).empty());

    update_app(app, msg::DeleteSavedSkin{deleted});
    for (const auto& render : renders)
        finish(app, render);
    EXPECT_FALSE(app.skin_previews.count(deleted));
    EXPECT_EQ(app.skin_previews_failed, (std::unordered_set<std::string>{not_a_skin, gone}));
    EXPECT_TRUE(app.skin_previews_rendering.empty());
    // Each shows its own skin in its own model; the others were never made.
    for (int i : {0, 1, 11}) {
        SCOPED_TRACE(i);
        SkinFile file = read_saved_skin_file(entries[i].filename);
        ASSERT_FALSE(file.refusal);
        auto expected = render_skin_preview_pixels(file.png, entries[i].is_slim);
        ASSERT_TRUE(expected);
        const auto shown_pixels = app.skin_previews.at(entries[i].id).pixels();
        ASSERT_TRUE(shown_pixels);
        EXPECT_EQ(shown_pixels->width, LIBRARY_PREVIEW_WIDTH);
        EXPECT_EQ(shown_pixels->rgba, library_card_pixels(*expected).rgba);
    }
    EXPECT_FALSE(app.skin_previews.at(entries[2].id).ready());
    // What failed is not asked for again, by its card nor by a late ask.
    EXPECT_FALSE(app.skin_previews.at(not_a_skin).pixels());
    EXPECT_TRUE(app.skin_preview_stream->take(SIZE_MAX).empty());
    EXPECT_TRUE(update_app(app, msg::SkinPreviewWanted{gone}).empty());

    // A preview the store let go is asked for, and made, again.
    ui::kit::picture_store()->erase(app.skin_previews.at(entries[1].id).id());
    EXPECT_FALSE(app.skin_previews.at(entries[1].id).pixels());
    auto again = app.skin_preview_stream->take(SIZE_MAX);
    ASSERT_EQ(again.size(), 1u);
    Task remake = update_app(app, std::move(again[0]));
    EXPECT_EQ(remake.job_names(), Names{"skin_preview"});
    finish(app, remake);
    EXPECT_TRUE(app.skin_previews.at(entries[1].id).pixels());
}

// Scrolling through thousands of saved skins keeps a few screens of previews
// in the picture store, not the store's whole bound: the oldest handed over
// leave first, and one that comes back into view is made again.
TEST(Skins, LibraryPreviewsKeptAreBoundedInNumber) {
    AppFixture f;
    auto [app, startup] = f.start();
    const std::size_t count = LIBRARY_PREVIEWS_KEPT + 40;
    for (std::size_t i = 0; i < count; ++i)
        app.saved_skins.push_back(SavedSkinEntry{std::to_string(i), "Skin", std::to_string(i) + ".png", false, 0,
                                                 std::nullopt, std::nullopt});
    update_app(app, msg::SkinsTabSelected{1});
    const ui::kit::Pixels card{LIBRARY_PREVIEW_WIDTH, LIBRARY_PREVIEW_HEIGHT,
                               std::vector<std::uint8_t>(LIBRARY_PREVIEW_WIDTH * LIBRARY_PREVIEW_HEIGHT * 4, 200)};
    for (std::size_t i = 0; i < count; ++i)
        update_app(app, msg::SkinPreviewRendered{std::to_string(i), card});
    auto ready = [&](std::size_t i) { return app.skin_previews.at(std::to_string(i)).ready(); };
    for (std::size_t i : {std::size_t{0}, std::size_t{39}})
        EXPECT_FALSE(ready(i)) << i;
    for (std::size_t i : {std::size_t{40}, count - 1})
        EXPECT_TRUE(ready(i)) << i;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
        kept += ready(i);
    EXPECT_EQ(kept, LIBRARY_PREVIEWS_KEPT);

    // Made again for its card: the newest now, and the oldest kept goes.
    update_app(app, msg::SkinPreviewRendered{"0", card});
    EXPECT_TRUE(ready(0));
    EXPECT_FALSE(ready(40));
    EXPECT_TRUE(ready(41));
    // Handed over again while kept: it only becomes the newest.
    update_app(app, msg::SkinPreviewRendered{"41", card});
    update_app(app, msg::SkinPreviewRendered{"1", card});
    EXPECT_TRUE(ready(41));
    EXPECT_FALSE(ready(42));
}

// A library change that could not be saved is said on the page, and the
// entry stays as the saved library has it.
TEST(Skins, LibraryChangesThatCannotBeSavedAreShown) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    auto kept = add_saved_skin("Kept", testing::png_bytes(64, 64), false, ALEX, std::string("Alex"));
    ASSERT_TRUE(kept);
    app.saved_skins = load_skin_library();
    testing::NoWrites full_disk;

    update_app(app, msg::StartRenameSavedSkin{kept->id, "Kept"});
    update_app(app, msg::RenameInput{"Renamed"});
    update_app(app, msg::ConfirmRenameSavedSkin{kept->id});
    EXPECT_EQ(app.saved_skins.at(0).name, "Kept");
    ASSERT_TRUE(app.skin_status);
    EXPECT_TRUE(app.skin_status->starts_with("The skin library could not be saved: ")) << *app.skin_status;
    EXPECT_TRUE(app.skin_status_error);

    app.skin_status.reset();
    update_app(app, msg::DeleteSavedSkin{kept->id});
    EXPECT_EQ(app.saved_skins.size(), 1u);
    EXPECT_TRUE(app.skin_status && app.skin_status_error);
}

}  // namespace
}  // namespace kestrune
