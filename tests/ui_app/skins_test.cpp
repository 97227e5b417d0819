// The skins page through update_app, its jobs run against the fake profile
// service: the loads on opening, the session guard, fetching by name into
// the library, capes, the chosen file and an account switch (the library
// itself is in skins_library_test.cpp).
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

TEST(Skins, OpeningLoadsTheCurrentSkinAndTheCapesOnce) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    // Both flags are set so that the test can see OpenSkins close the settings and servers pages.
    app.settings_open = app.servers_open = true;
    // This is a leftover status line. Opening the page has to clear it.
    app.skin_status = "old";
    Task loads = update_app(app, msg::OpenSkins{});
    // The Names list is wrapped in parentheses because its commas would otherwise split the
    // EXPECT_EQ macro's arguments. The skin load comes first and the capes load second.
    EXPECT_EQ(loads.job_names(), (Names{"current_skin", "capes"}));
    EXPECT_TRUE(app.skins_open && app.skin_loading && app.capes_loading);
    EXPECT_FALSE(app.settings_open || app.servers_open || app.skin_status);
    finish(app, loads);
    EXPECT_FALSE(app.skin_loading || app.capes_loading);
    // The fake profile service answers Alex's skin with fake_png("skin:Alex"), so these bytes
    // prove that the answer was applied.
    EXPECT_EQ(testing::as_string(*app.skin_file_bytes), fakes::fake_png("skin:Alex"));
    EXPECT_FALSE(app.skin_file_name);  // the current skin is no library entry
    ASSERT_EQ(app.capes.size(), 2u);
    // This is the "once" of the test's name: the profile path is requested a single time over both
    // loads.
    EXPECT_EQ(s.players.game.count("/minecraft/profile"), 1u);

    // Closing and opening again: a skin is selected and the capes are there.
    EXPECT_TRUE(update_app(app, msg::OpenSkins{}).empty());
    // A second OpenSkins closes the page and starts no job.
    EXPECT_FALSE(app.skins_open);
    EXPECT_TRUE(update_app(app, msg::OpenSkins{}).empty());
    // Reopening and selecting tab 2 start nothing, because a skin and the capes are already held.
    // In a fresh fixture, tab 2 loads the capes (see CapesEquipAndHide).
    EXPECT_TRUE(update_app(app, msg::SkinsTabSelected{2}).empty());

    // Without account and session nothing is loaded.
    SkinsFixture bare;
    bare.app.current_account.reset();
    bare.app.session.reset();
    EXPECT_TRUE(update_app(bare.app, msg::OpenSkins{}).empty());
}

TEST(Skins, TheSessionGuardComesFirst) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    // Only the session is dropped and the account stays, so the refusal names Alex.
    app.session.reset();
    // Each alternative is wrapped in AppMessage so that the braced list has a single element type.
    for (AppMessage m : {AppMessage(msg::UploadSkin{}), AppMessage(msg::ResetSkin{})}) {
        // Cleared on each pass, so the status is proven to be written by this message and not kept
        // from the previous one.
        app.skin_status.reset();
        EXPECT_TRUE(update_app(app, m).empty());
        EXPECT_EQ(app.skin_status, "Session expired for Alex. Please login again.");
        EXPECT_TRUE(app.skin_status_error);
    }
    // The cape actions pass the same guard but report on cape_status, not skin_status.
    for (AppMessage m : {AppMessage(msg::EquipCape{"cape-1"}), AppMessage(msg::UnequipCape{})}) {
        EXPECT_TRUE(update_app(app, m).empty());
        EXPECT_EQ(app.cape_status, "Session expired for Alex. Please login again.");
        EXPECT_TRUE(app.cape_status_error);
    }
    app.current_account.reset();
    update_app(app, msg::UploadSkin{});
    // With no current account, the name in the refusal falls back to "User".
    EXPECT_EQ(app.skin_status, "Session expired for User. Please login again.");

    // A session is restored but no file is selected. The guard now passes, and the file check
    // refuses next.
    app.session = AuthResult{ALEX, "Alex", fakes::PROFILE_TOKEN, "r"};
    update_app(app, msg::UploadSkin{});
    EXPECT_EQ(app.skin_status, "No PNG file selected");
    // None of the refused actions above reached the fake profile service.
    EXPECT_TRUE(s.players.game.requests().empty());
}

TEST(Skins, FetchedByNameNamesTheLibraryEntry) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    // A name of spaces only trims to nothing, so the fetch starts no job and writes no status.
    update_app(app, msg::SkinUsernameInput{"   "});
    EXPECT_TRUE(update_app(app, msg::FetchSkinByUsername{}).empty());
    EXPECT_FALSE(app.skin_status);

    // The padding is trimmed: the job fetches "Steve", and the selection is named "Steve.png".
    update_app(app, msg::SkinUsernameInput{" Steve "});
    Task fetch = update_app(app, msg::FetchSkinByUsername{});
    EXPECT_EQ(fetch.job_names(), Names{"fetch_skin"});
    EXPECT_EQ(app.skin_status, "Fetching...");
    finish(app, fetch);
    EXPECT_FALSE(app.skin_loading || app.skin_status);
    EXPECT_EQ(app.skin_file_name, "Steve.png");
    ASSERT_FALSE(app.saved_skins.empty());
    EXPECT_EQ(app.saved_skins[0].name, "Steve");
    // The fetched entry belongs to the signed-in account, ALEX.
    EXPECT_EQ(app.saved_skins[0].account_uuid, ALEX);
    EXPECT_EQ(app.selected_saved_skin_id, app.saved_skins[0].id);
    // load_skin_library reads the stored library, so the entry was saved and not only put into
    // app.saved_skins.
    EXPECT_EQ(load_skin_library().at(0).name, "Steve");

    // An unknown name: the service's error as it is.
    update_app(app, msg::SkinUsernameInput{"Nobody"});
    // A failed fetch leaves the earlier selection, Steve.png, in place.
    finish(app, update_app(app, msg::FetchSkinByUsername{}));
    EXPECT_TRUE(app.skin_status_error);
    EXPECT_EQ(app.skin_file_name, "Steve.png");
}

TEST(Skins, CapesEquipAndHide) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    // In a fresh fixture, selecting tab 2 starts the capes load, and finish applies its answer.
    finish(app, update_app(app, msg::SkinsTabSelected{2}));
    ASSERT_EQ(app.capes.size(), 2u);

    // The Task is kept unfinished so that the busy flag and the "Equipping..." line can be checked
    // before the answer arrives.
    Task equip = update_app(app, msg::EquipCape{"cape-2"});
    EXPECT_TRUE(app.cape_busy);
    EXPECT_EQ(app.cape_status, "Equipping...");
    finish(app, equip);
    EXPECT_FALSE(app.cape_busy);
    EXPECT_EQ(app.cape_status, "Cape updated successfully!");
    // Equipping cape-2 (index 1) leaves cape-1 (index 0) inactive, so one cape is active at a
    // time.
    EXPECT_EQ(app.capes[0].state, "INACTIVE");
    EXPECT_EQ(app.capes[1].state, "ACTIVE");

    // Unequipping leaves no cape active.
    finish(app, update_app(app, msg::UnequipCape{}));
    EXPECT_EQ(app.capes[0].state, "INACTIVE");
    EXPECT_EQ(app.capes[1].state, "INACTIVE");

    // From here on, the fake service answers the equip request with 400.
    s.players.game.on("PUT", "/minecraft/profile/capes/active", fakes::Reply::json("nope", 400));
    finish(app, update_app(app, msg::EquipCape{"cape-1"}));
    EXPECT_TRUE(app.cape_status_error);
    // rfind(prefix, 0) == 0 is a prefix test. The streamed status is printed when the check fails.
    EXPECT_EQ(app.cape_status->rfind("Failed to update cape: ", 0), 0u) << *app.cape_status;
    // The failed equip changes no cape's state.
    EXPECT_EQ(app.capes[0].state, "INACTIVE");
}

TEST(Skins, AfterASwitchTheOldAccountsSkinsPageIsGone) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    auto answers = run_jobs(update_app(app, msg::OpenSkins{}));  // Alex's current skin, then his capes
    ASSERT_EQ(answers.size(), 2u);
    // Only the skin answer is applied. The capes answer is held back, so capes_loading is still
    // set at the switch.
    update_app(app, answers[0]);
    ASSERT_TRUE(app.skin_file_bytes);
    // The old account's cape list and success line are put in place so the switch can be seen
    // clearing them.
    app.capes = {MojangCape{"old", "ACTIVE", "http://127.0.0.1:1/old.png"}};
    app.skin_status = "Skin updated successfully!";
    ASSERT_TRUE(app.capes_loading);

    // A different uuid with the current signin_generation completes a sign-in as another account.
    update_app(app, msg::AuthCompleted{AuthResult{"cccccccc-0000-4000-8000-000000000003", "Cy", "t", "r"},
                                       app.signin_generation});
    EXPECT_FALSE(app.capes_loading || app.skin_loading);
    EXPECT_TRUE(app.capes.empty());
    EXPECT_FALSE(app.skin_status);
    EXPECT_FALSE(app.skin_file_bytes);  // Alex's current skin is not Cy's
    // The late profile is Alex's: dropped.
    EXPECT_TRUE(is_stale(app, answers[1]));
    update_app(app, answers[1]);
    EXPECT_TRUE(app.capes.empty());
}

TEST(Skins, AChosenFileIsReadWhenSmall) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    // The name has two dots. Only the last extension is dropped, so the library entry is named
    // "my.skin".
    const auto skin = s.f.home.root() / "my.skin.png";
    const auto big = s.f.home.root() / "huge.png";
    std::string png = testing::as_string(testing::png_bytes(64, 64, {10, 20, 30, 255}));
    testing::write_text(skin, png);
    // Zeros are padded so that the file is (1 << 20) + 1 = 1,048,577 bytes, one byte over the 1 MB
    // limit, while it still starts with a valid PNG.
    testing::write_text(big, png + std::string((1 << 20) - png.size() + 1, '\0'));

    // This queues the path that the next file dialog returns.
    s.f.log->dialog_answers.push_back(std::optional<std::filesystem::path>(skin));
    finish(app, update_app(app, msg::SelectSkinFile{}));
    EXPECT_EQ(s.f.log->dialogs.at(0).title, "Select Minecraft Skin");
    EXPECT_EQ(app.skin_file_name, skin.string());
    EXPECT_EQ(testing::as_string(*app.skin_file_bytes), png);
    EXPECT_TRUE(app.skin_preview);
    ASSERT_FALSE(app.saved_skins.empty());
    EXPECT_EQ(app.saved_skins[0].name, "my.skin");
    // Its library card has the preview at once: nothing reads the file again.
    ASSERT_TRUE(app.skin_previews.count(app.saved_skins[0].id));
    EXPECT_TRUE(app.skin_previews.at(app.saved_skins[0].id).ready());

    // Too large: refused, nothing else changes.
    s.choose(big);
    // The refusal names the file by its last path component, not the whole path.
    EXPECT_EQ(app.skin_status, "\"huge.png\" is too large for a skin: a skin file is at most 1 MB.");
    EXPECT_EQ(app.skin_file_name, skin.string());
    EXPECT_EQ(testing::as_string(*app.skin_file_bytes), png);
    // The refused file adds no library entry.
    EXPECT_EQ(app.saved_skins.size(), 1u);

    // The model changes the preview, not the entry.
    update_app(app, msg::SkinModelChanged{true});
    EXPECT_TRUE(app.skin_slim);
    // The stored entry keeps is_slim false. Only the page's skin_slim follows the model.
    EXPECT_FALSE(app.saved_skins[0].is_slim);
}

// Only a picture of a skin's size becomes the selection or a library entry:
// anything else would be what "Upload Skin" sends (while the page says no
// file is selected) or a blank card in the library.
TEST(Skins, WhatIsNoSkinSelectsNothing) {
    // The first three cases share this refusal line.
    const std::string unreadable = "This skin could not be read: a PNG of 64 x 64 or 64 x 32 pixels is needed.";
    // Eighteen bytes of 'x' are not a PNG at all.
    const Bytes eighteen_bytes(18, 'x');
    // This is a valid PNG, but 128 x 128 is not one of the two skin sizes.
    const Bytes too_large = testing::png_bytes(128, 128);
    struct Case {
        const char* what;
        // Each case builds its message from its own fresh fixture, because some cases write files
        // and queue dialog answers.
        std::function<AppMessage(SkinsFixture&)> message;
        std::string status;
    };
    const Case cases[] = {
        {"the current skin, 18 bytes",
         [&](SkinsFixture& s) {
             // The current account_epoch keeps the answer from being dropped as stale, so it
             // reaches the picture check.
             return AppMessage(msg::CurrentSkinLoaded{eighteen_bytes, s.app.account_epoch});
         },
         unreadable},
        {"a fetched skin, 18 bytes", [&](SkinsFixture&) { return AppMessage(msg::SkinFetched{eighteen_bytes}); },
         unreadable},
        {"a fetched picture of another size", [&](SkinsFixture&) { return AppMessage(msg::SkinFetched{too_large}); },
         unreadable},
        {"a chosen file that is no picture",
         [&](SkinsFixture& s) {
             const auto path = s.f.home.root() / "notes.png";
             testing::write_text(path, "not a picture at all");
             s.f.log->dialog_answers.push_back(std::optional<std::filesystem::path>(path));
             // Only the dialog's job is run, and its single answer is taken unapplied. The loop
             // then applies it like the other cases.
             return run_jobs(update_app(s.app, msg::SelectSkinFile{})).at(0);
         },
         "\"notes.png\" is not a PNG picture: a skin is a PNG of 64 x 64 or 64 x 32 pixels."},
        // A message that names a file but carries nothing: nothing to select.
        {"a chosen file without its bytes",
         [&](SkinsFixture&) { return AppMessage(msg::SkinFileSelected{"/home/u/empty.png"}); },
         "\"empty.png\" is not a PNG picture: a skin is a PNG of 64 x 64 or 64 x 32 pixels."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SkinsFixture s;
        LauncherApp& app = s.app;
        // A username is typed, so a fetched skin would have a name to be saved under. The check
        // must refuse before that happens.
        update_app(app, msg::SkinUsernameInput{"Steve"});
        update_app(app, c.message(s));
        EXPECT_FALSE(app.skin_file_bytes);
        EXPECT_FALSE(app.skin_preview);
        EXPECT_TRUE(app.saved_skins.empty());
        // The stored library stays empty too.
        EXPECT_TRUE(load_skin_library().empty());
        EXPECT_EQ(app.skin_status, c.status);
        EXPECT_TRUE(app.skin_status_error);
        // Upload is then refused as having no selection, which proves that nothing was accepted.
        EXPECT_TRUE(update_app(app, msg::UploadSkin{}).empty());
        EXPECT_EQ(app.skin_status, "No PNG file selected");
    }
}

// The dialog's job reads and checks the chosen file: the handler applies
// what its message carries and reads nothing on the window's thread.
TEST(Skins, AChosenFileIsReadByTheDialogsJob) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    const auto path = s.f.home.root() / "mine.png";
    // 64 x 32 is the other accepted skin size.
    const Bytes png = testing::png_bytes(64, 32, {90, 20, 30, 255});
    testing::write_text(path, testing::as_string(png));

    s.f.log->dialog_answers.push_back(std::optional<std::filesystem::path>(path));
    Task dialog = update_app(app, msg::SelectSkinFile{});
    ASSERT_EQ(dialog.jobs().size(), 1u);
    // The read runs in a Blocking job, not in the handler.
    EXPECT_EQ(dialog.jobs()[0].kind, ui::JobKind::Blocking);
    // Running the job directly reads and checks the file now, before the handler sees the answer.
    AppMessage answer = dialog.jobs()[0].run();
    const auto* chosen = as<msg::SkinFileSelected>(answer);
    ASSERT_TRUE(chosen);
    // An empty refusal means that the job accepted the file.
    EXPECT_FALSE(chosen->refusal);
    EXPECT_EQ(chosen->png, png);

    std::filesystem::remove(path);  // gone before the answer is handled
    // The file is already gone, so a successful apply shows that the handler uses the bytes in the
    // message.
    update_app(app, std::move(answer));
    EXPECT_FALSE(app.skin_status);
    EXPECT_EQ(app.skin_file_name, path.string());
    EXPECT_EQ(app.skin_file_bytes, png);
    EXPECT_TRUE(app.skin_preview);
}

// A chosen file that is no skin is named on the line under the selection,
// with the check it failed, in the user's language: the label above still
// names the skin chosen before, and that one stays the selection, the
// library's only entry and what Upload sends. A FIFO without a writer, a
// folder or a file of 20 MB never holds the dialog's job up.
TEST(Skins, ARefusedFileIsNamedWithWhatItFailed) {
    namespace fs = std::filesystem;
    const Bytes blue = testing::png_bytes(64, 64, {30, 60, 200, 255});
    // This returns a maker that writes the bytes under the given folder. The name and bytes are
    // captured by value so each case keeps its own copy.
    const auto file = [](const char* name, Bytes bytes) {
        return [name, bytes](const fs::path& dir) {
            testing::write_text(dir / name, testing::as_string(bytes));
            return dir / name;
        };
    };
    // This French ending is shared by the French "not a PNG" case.
    const std::string not_png_fr = " n'est pas une image PNG : un skin est un PNG de 64 x 64 ou 64 x 32 pixels.";
    struct Case {
        const char* what;
        const char* language;
        std::function<fs::path(const fs::path&)> make;
        std::string status;
    };
    const Case cases[] = {
        {"a FIFO without a writer", "English",
         [](const fs::path& dir) {
             // Nothing ever writes to this FIFO, so the case only completes if the dialog's job
             // returns rather than waiting on a read.
             EXPECT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
             return dir / "pipe.png";
         },
         "\"pipe.png\" is a folder or a special file, not a skin file."},
        {"a folder", "English",
         [](const fs::path& dir) {
             fs::create_directory(dir / "folder.png");
             return dir / "folder.png";
         },
         "\"folder.png\" is a folder or a special file, not a skin file."},
        {"a file of 20 MB", "English",
         [](const fs::path& dir) {
             testing::write_text(dir / "huge.png", testing::as_string(testing::png_bytes(64, 64)));
             // 20u << 20 is 20,971,520 bytes. resize_file pads the valid PNG with zeros, so only
             // its size is wrong.
             fs::resize_file(dir / "huge.png", 20u << 20);
             return dir / "huge.png";
         },
         "\"huge.png\" is too large for a skin: a skin file is at most 1 MB."},
        {"a file of 20 MB, in French", "Français",
         [](const fs::path& dir) {
             // The contents do not matter: at 20 MB, the size check refuses the file.
             testing::write_text(dir / "huge.png", "x");
             fs::resize_file(dir / "huge.png", 20u << 20);
             return dir / "huge.png";
         },
         "\"huge.png\" est trop volumineux pour un skin : un fichier de skin fait au plus 1 Mo."},
        {"a text file", "English", file("notaskin.png", testing::as_bytes("just some text, renamed")),
         "\"notaskin.png\" is not a PNG picture: a skin is a PNG of 64 x 64 or 64 x 32 pixels."},
        {"a text file, in French", "Français", file("notaskin.png", testing::as_bytes("du texte")),
         "\"notaskin.png\"" + not_png_fr},
        {"an empty file", "English", file("empty.png", {}),
         "\"empty.png\" is not a PNG picture: a skin is a PNG of 64 x 64 or 64 x 32 pixels."},
        {"a JPEG of a skin's size", "English", file("photo.png", testing::jpeg_bytes(64, 64)),
         "\"photo.png\" is not a PNG picture: a skin is a PNG of 64 x 64 or 64 x 32 pixels."},
        {"a PNG of 64 x 48", "English", file("wide.png", testing::png_bytes(64, 48)),
         "\"wide.png\" is 64 x 48 pixels: a skin is a PNG of 64 x 64 or 64 x 32 pixels."},
        {"a PNG of 64 x 48, in French", "Français", file("wide.png", testing::png_bytes(64, 48)),
         "\"wide.png\" fait 64 x 48 pixels : un skin est un PNG de 64 x 64 ou 64 x 32 pixels."},
        {"a PNG of 128 x 128 named with a marker", "English", file("100%s.png", testing::png_bytes(128, 128)),
         "\"100%s.png\" is 128 x 128 pixels: a skin is a PNG of 64 x 64 or 64 x 32 pixels."},
        // A long name keeps its start and its end: the line never breaks it mid-word.
        {"a PNG of 64 x 48 with a long name", "English",
         file("IMG_20240612_183055_HDR_panorama_stitched_full_resolution_export.png", testing::png_bytes(64, 48)),
         "\"IMG_20240612_183055_HDR_\u2026ution_export.png\" is 64 x 48 pixels: a skin is a PNG of 64 x 64 or "
         "64 x 32 pixels."},
        {"a PNG header of 64 x 64 without its pixels", "English", file("cut.png", testing::png_announcing(64, 64)),
         "\"cut.png\" is a damaged PNG picture: it could not be decoded."},
        {"a file gone once chosen", "English", [](const fs::path& dir) { return dir / "gone.png"; },
         "\"gone.png\" could not be read: it was moved or deleted, or you are not allowed to read it."},
        {"a file gone once chosen, in French", "Français", [](const fs::path& dir) { return dir / "gone.png"; },
         "\"gone.png\" n'a pas pu être lu : il a été déplacé ou supprimé, ou vous n'avez pas le droit de le lire."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SkinsFixture s;
        LauncherApp& app = s.app;
        // The language is set before the refused choice, so the status line is checked in that
        // language.
        app.settings.language = c.language;
        // A valid first skin is chosen. Its name has spaces, and it is expected to survive each
        // refusal.
        const auto first = s.f.home.root() / "My Blue Skin.png";
        testing::write_text(first, testing::as_string(blue));
        s.choose(first);
        ASSERT_EQ(app.skin_file_name, first.string());
        // The preview is kept so it can be compared after the refusal.
        const auto preview = app.skin_preview;

        // The "gone" cases return a path that was never created.
        s.choose(c.make(s.f.home.root()));
        // For the long name, the 68-character file name is shown as its first 24 characters, an
        // ellipsis and its last 16 characters.
        EXPECT_EQ(app.skin_status, c.status);
        EXPECT_TRUE(app.skin_status_error);
        EXPECT_EQ(app.skin_file_name, first.string());
        EXPECT_EQ(app.skin_file_bytes, blue);
        EXPECT_EQ(app.skin_preview, preview);
        EXPECT_EQ(app.saved_skins.size(), 1u);
        // The stored library, too, holds only the first skin.
        EXPECT_EQ(load_skin_library().size(), 1u);
    }
}

// Whatever happens to the selection, the label, the preview and what Upload
// sends stay one skin: a refused file, a cancelled or missing chooser change
// none of them, a library upload renames the selection, and the account's
// current skin shown under "No PNG file selected" is never sent.
TEST(Skins, TheSkinNamedIsTheSkinSent) {
    const std::string first_png = testing::as_string(testing::png_bytes(64, 64, {10, 20, 30, 255}));
    const std::string entry_png = testing::as_string(testing::png_bytes(64, 32, {200, 0, 0, 255}));
    struct Case {
        const char* what;
        std::function<void(SkinsFixture&)> steps;
        std::string label;                // the last path component the page shows
        std::optional<std::string> sent;  // nothing: Upload refused, nothing sent
    };
    // A valid 64 x 64 PNG chosen first.
    const auto choose_first = [&](SkinsFixture& s) {
        const auto path = s.f.home.root() / "first.png";
        testing::write_text(path, first_png);
        s.choose(path);
    };
    // The text file must be refused. Its error line is checked here, so each case knows the
    // refusal happened.
    const auto choose_text = [](SkinsFixture& s) {
        const auto path = s.f.home.root() / "notaskin.png";
        testing::write_text(path, "just some text, renamed");
        s.choose(path);
        EXPECT_TRUE(s.app.skin_status_error);
    };
    const auto library_entry = [&](SkinsFixture& s) {
        // The entry is stored for ALEX. The page's list is then reloaded from the stored library
        // so the page holds it, and the entry's id is returned for the message.
        auto entry =
            add_saved_skin("Saved", Bytes(entry_png.begin(), entry_png.end()), false, ALEX, std::string("Alex"));
        s.app.saved_skins = load_skin_library();
        return entry->id;
    };
    const Case cases[] = {
        {"a file, then a text file named .png",
         [&](SkinsFixture& s) {
             choose_first(s);
             choose_text(s);
         },
         "first.png", first_png},
        {"a file, then a cancelled dialog",
         [&](SkinsFixture& s) {
             choose_first(s);
             // A nullopt path is a cancelled dialog. The selection is left as it was.
             update_app(s.app, msg::SkinFileSelected{std::nullopt});
         },
         "first.png", first_png},
        {"a file, then no chooser at all",
         [&](SkinsFixture& s) {
             choose_first(s);
             // HelperFailure::Missing stands for no chooser being available. This also leaves the
             // selection unchanged.
             update_app(s.app, msg::SkinFileSelected{std::nullopt, HelperFailure::Missing, "none"});
         },
         "first.png", first_png},
        {"a fetched skin, then a text file",
         [&](SkinsFixture& s) {
             update_app(s.app, msg::SkinUsernameInput{"Steve"});
             finish(s.app, update_app(s.app, msg::FetchSkinByUsername{}));
             choose_text(s);
         },
         "Steve.png", fakes::fake_png("skin:Steve")},
        {"a file, then a library entry uploaded from its card",
         [&](SkinsFixture& s) {
             choose_first(s);
             // Uploading from the entry's card makes that entry the selection, so the label
             // becomes "Saved".
             finish(s.app, update_app(s.app, msg::UploadSavedSkin{library_entry(s)}));
         },
         "Saved", entry_png},
        {"a library entry in use, then a text file",
         [&](SkinsFixture& s) {
             // UseSavedSkin selects the entry without uploading it.
             update_app(s.app, msg::UseSavedSkin{library_entry(s)});
             choose_text(s);
         },
         "Saved", entry_png},
        {"only the account's current skin, shown under \"No PNG file selected\"",
         [&](SkinsFixture& s) { finish(s.app, update_app(s.app, msg::OpenSkins{})); }, "No PNG file selected",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SkinsFixture s;
        LauncherApp& app = s.app;
        c.steps(s);
        const auto preview = app.skin_preview;
        // The upload requests are counted before Upload, so only this upload's request is compared
        // afterwards.
        const auto before = s.players.game.requests_to("/minecraft/profile/skins").size();

        // The label is built as the page builds it: the last path component of skin_file_name, or
        // the placeholder when there is none.
        const std::string label = app.skin_file_name ? std::filesystem::path(*app.skin_file_name).filename().string()
                                                     : std::string("No PNG file selected");
        EXPECT_EQ(label, c.label);
        Task upload = update_app(app, msg::UploadSkin{});
        if (!c.sent) {
            EXPECT_TRUE(upload.empty());
            EXPECT_EQ(app.skin_status, "No PNG file selected");
            EXPECT_EQ(s.players.game.requests_to("/minecraft/profile/skins").size(), before);
            continue;
        }
        // The preview is the named skin's: the one it had before Upload, made
        // from the bytes that are sent.
        ASSERT_TRUE(preview);
        // The expected preview is rendered with the current skin_slim, the same model the page's
        // preview used.
        auto expected_preview = render_skin_preview(Bytes(c.sent->begin(), c.sent->end()), app.skin_slim);
        ASSERT_TRUE(expected_preview);
        EXPECT_EQ(*preview, ui::kit::ImageHandle::from_bytes(*expected_preview));
        finish(app, upload);
        EXPECT_EQ(app.skin_status, "Skin updated successfully!");
        auto sent = s.players.game.requests_to("/minecraft/profile/skins");
        ASSERT_EQ(sent.size(), before + 1);
        const auto& parts = sent.back().parts;
        // The multipart part named "file" carries the skin bytes.
        auto file = std::find_if(parts.begin(), parts.end(), [](const auto& p) { return p.name == "file"; });
        ASSERT_NE(file, parts.end());
        EXPECT_TRUE(file->data == *c.sent) << "a different skin was sent";
    }
}

TEST(Skins, UploadAndResetRefreshTheAvatar) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    // The cached avatar lives at data_dir/avatars/<uuid>.png. Both the upload and the reset must
    // remove it.
    const auto cached = s.f.home.data_dir() / "avatars" / (ALEX + ".png");
    std::filesystem::create_directories(cached.parent_path());
    testing::write_text(cached, fakes::fake_png("old"));
    // The selection is set directly, with no dialog.
    app.skin_file_bytes = testing::png_bytes(64, 64);
    app.skin_file_name = "x.png";

    Task upload = update_app(app, msg::UploadSkin{});
    EXPECT_TRUE(app.skin_busy);
    auto answers = run_jobs(upload);
    ASSERT_EQ(answers.size(), 1u);
    // Applying the upload's answer starts an avatar job to fetch the avatar again.
    EXPECT_EQ(update_app(app, answers[0]).job_names(), Names{"avatar"});
    EXPECT_EQ(app.skin_status, "Skin updated successfully!");
    EXPECT_FALSE(std::filesystem::exists(cached));
    EXPECT_TRUE(app.skin_file_bytes);  // an upload keeps the selection
    ASSERT_EQ(s.players.game.requests_to("/minecraft/profile/skins").size(), 1u);

    answers = run_jobs(update_app(app, msg::ResetSkin{}));
    EXPECT_EQ(update_app(app, answers.at(0)).job_names(), Names{"avatar"});
    EXPECT_EQ(app.skin_status, "Skin reset to default!");
    // A reset drops the selection, its name and its preview.
    EXPECT_FALSE(app.skin_file_bytes || app.skin_file_name || app.skin_preview);

    // A stored uuid that is no player uuid never names a file to delete.
    const auto outside = s.f.home.data_dir() / "victim.png";
    testing::write_text(outside, "keep");
    // Joined as avatars/"../victim" + ".png", this uuid would point at data_dir/victim.png.
    app.current_account->uuid = "../victim";
    // The reset result is applied directly, without running a job.
    update_app(app, msg::SkinResetResult{Status{}});
    EXPECT_TRUE(std::filesystem::exists(outside));
}
}  // namespace
}  // namespace kestrune
