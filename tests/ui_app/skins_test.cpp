// The skins page through update_app, its jobs run against the fake profile
// service: the loads on opening, the session guard, fetching by name into
// the library, capes, the chosen file, the library and an account switch.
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
#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

using testing::AppFixture;
using testing::as;
using Names = std::vector<std::string>;

const std::string ALEX = "aaaaaaaa-0000-4000-8000-000000000001";

std::vector<AppMessage> run_jobs(const Task& task) {
    std::vector<AppMessage> out;
    for (const auto& job : task.jobs())
        out.push_back(job.run());
    return out;
}

// Every answer of the task's jobs, handled.
void finish(LauncherApp& app, const Task& task) {
    for (auto& answer : run_jobs(task))
        update_app(app, std::move(answer));
}

struct SkinsFixture {
    fakes::ProfileFakes players;
    AppFixture f;
    LauncherApp app;

    SkinsFixture() {
        players.add_player(ALEX, "Alex");
        players.add_player("bbbbbbbb-0000-4000-8000-000000000002", "Steve");
        app = f.start({"kestrune"}, 8ULL << 30, players.endpoints(fakes::nowhere_endpoints())).first;
        app.current_account = Account{ALEX, "Alex", "r", std::nullopt};
        app.session = AuthResult{ALEX, "Alex", fakes::PROFILE_TOKEN, "r"};
    }

    // Browse..., the user picks `path`, and the dialog's job (which reads the
    // file) answers.
    void choose(const std::filesystem::path& path) {
        f.log->dialog_answers.push_back(std::optional<std::filesystem::path>(path));
        finish(app, update_app(app, msg::SelectSkinFile{}));
    }
};

TEST(Skins, OpeningLoadsTheCurrentSkinAndTheCapesOnce) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    app.settings_open = app.servers_open = true;
    app.skin_status = "old";
    Task loads = update_app(app, msg::OpenSkins{});
    EXPECT_EQ(loads.job_names(), (Names{"current_skin", "capes"}));
    EXPECT_TRUE(app.skins_open && app.skin_loading && app.capes_loading);
    EXPECT_FALSE(app.settings_open || app.servers_open || app.skin_status);
    finish(app, loads);
    EXPECT_FALSE(app.skin_loading || app.capes_loading);
    EXPECT_EQ(testing::as_string(*app.skin_file_bytes), fakes::fake_png("skin:Alex"));
    EXPECT_FALSE(app.skin_file_name);  // the current skin is no library entry
    ASSERT_EQ(app.capes.size(), 2u);
    EXPECT_EQ(s.players.game.count("/minecraft/profile"), 1u);

    // Closing and opening again: a skin is selected and the capes are there.
    EXPECT_TRUE(update_app(app, msg::OpenSkins{}).empty());
    EXPECT_FALSE(app.skins_open);
    EXPECT_TRUE(update_app(app, msg::OpenSkins{}).empty());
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
    app.session.reset();
    for (AppMessage m : {AppMessage(msg::UploadSkin{}), AppMessage(msg::ResetSkin{})}) {
        app.skin_status.reset();
        EXPECT_TRUE(update_app(app, m).empty());
        EXPECT_EQ(app.skin_status, "Session expired for Alex. Please login again.");
        EXPECT_TRUE(app.skin_status_error);
    }
    for (AppMessage m : {AppMessage(msg::EquipCape{"cape-1"}), AppMessage(msg::UnequipCape{})}) {
        EXPECT_TRUE(update_app(app, m).empty());
        EXPECT_EQ(app.cape_status, "Session expired for Alex. Please login again.");
        EXPECT_TRUE(app.cape_status_error);
    }
    app.current_account.reset();
    update_app(app, msg::UploadSkin{});
    EXPECT_EQ(app.skin_status, "Session expired for User. Please login again.");

    app.session = AuthResult{ALEX, "Alex", fakes::PROFILE_TOKEN, "r"};
    update_app(app, msg::UploadSkin{});
    EXPECT_EQ(app.skin_status, "No PNG file selected");
    EXPECT_TRUE(s.players.game.requests().empty());
}

TEST(Skins, FetchedByNameNamesTheLibraryEntry) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    update_app(app, msg::SkinUsernameInput{"   "});
    EXPECT_TRUE(update_app(app, msg::FetchSkinByUsername{}).empty());
    EXPECT_FALSE(app.skin_status);

    update_app(app, msg::SkinUsernameInput{" Steve "});
    Task fetch = update_app(app, msg::FetchSkinByUsername{});
    EXPECT_EQ(fetch.job_names(), Names{"fetch_skin"});
    EXPECT_EQ(app.skin_status, "Fetching...");
    finish(app, fetch);
    EXPECT_FALSE(app.skin_loading || app.skin_status);
    EXPECT_EQ(app.skin_file_name, "Steve.png");
    ASSERT_FALSE(app.saved_skins.empty());
    EXPECT_EQ(app.saved_skins[0].name, "Steve");
    EXPECT_EQ(app.saved_skins[0].account_uuid, ALEX);
    EXPECT_EQ(app.selected_saved_skin_id, app.saved_skins[0].id);
    EXPECT_EQ(load_skin_library().at(0).name, "Steve");

    // An unknown name: the service's error as it is.
    update_app(app, msg::SkinUsernameInput{"Nobody"});
    finish(app, update_app(app, msg::FetchSkinByUsername{}));
    EXPECT_TRUE(app.skin_status_error);
    EXPECT_EQ(app.skin_file_name, "Steve.png");
}

TEST(Skins, CapesEquipAndHide) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    finish(app, update_app(app, msg::SkinsTabSelected{2}));
    ASSERT_EQ(app.capes.size(), 2u);

    Task equip = update_app(app, msg::EquipCape{"cape-2"});
    EXPECT_TRUE(app.cape_busy);
    EXPECT_EQ(app.cape_status, "Equipping...");
    finish(app, equip);
    EXPECT_FALSE(app.cape_busy);
    EXPECT_EQ(app.cape_status, "Cape updated successfully!");
    EXPECT_EQ(app.capes[0].state, "INACTIVE");
    EXPECT_EQ(app.capes[1].state, "ACTIVE");

    finish(app, update_app(app, msg::UnequipCape{}));
    EXPECT_EQ(app.capes[0].state, "INACTIVE");
    EXPECT_EQ(app.capes[1].state, "INACTIVE");

    s.players.game.on("PUT", "/minecraft/profile/capes/active", fakes::Reply::json("nope", 400));
    finish(app, update_app(app, msg::EquipCape{"cape-1"}));
    EXPECT_TRUE(app.cape_status_error);
    EXPECT_EQ(app.cape_status->rfind("Failed to update cape: ", 0), 0u) << *app.cape_status;
    EXPECT_EQ(app.capes[0].state, "INACTIVE");
}

TEST(Skins, AfterASwitchTheOldAccountsSkinsPageIsGone) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    auto answers = run_jobs(update_app(app, msg::OpenSkins{}));  // Alex's current skin, then his capes
    ASSERT_EQ(answers.size(), 2u);
    update_app(app, answers[0]);
    ASSERT_TRUE(app.skin_file_bytes);
    app.capes = {MojangCape{"old", "ACTIVE", "http://127.0.0.1:1/old.png"}};
    app.skin_status = "Skin updated successfully!";
    ASSERT_TRUE(app.capes_loading);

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
    const auto skin = s.f.home.root() / "my.skin.png";
    const auto big = s.f.home.root() / "huge.png";
    std::string png = testing::as_string(testing::png_bytes(64, 64, {10, 20, 30, 255}));
    testing::write_text(skin, png);
    testing::write_text(big, png + std::string((1 << 20) - png.size() + 1, '\0'));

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
    EXPECT_EQ(app.skin_status, "\"huge.png\" is too large for a skin: a skin file is at most 1 MB.");
    EXPECT_EQ(app.skin_file_name, skin.string());
    EXPECT_EQ(testing::as_string(*app.skin_file_bytes), png);
    EXPECT_EQ(app.saved_skins.size(), 1u);

    // The model changes the preview, not the entry.
    update_app(app, msg::SkinModelChanged{true});
    EXPECT_TRUE(app.skin_slim);
    EXPECT_FALSE(app.saved_skins[0].is_slim);
}

// Only a picture of a skin's size becomes the selection or a library entry:
// anything else would be what "Upload Skin" sends (while the page says no
// file is selected) or a blank card in the library.
TEST(Skins, WhatIsNoSkinSelectsNothing) {
    const std::string unreadable = "This skin could not be read: a PNG of 64 x 64 or 64 x 32 pixels is needed.";
    const Bytes eighteen_bytes(18, 'x');
    const Bytes too_large = testing::png_bytes(128, 128);
    struct Case {
        const char* what;
        std::function<AppMessage(SkinsFixture&)> message;
        std::string status;
    };
    const Case cases[] = {
        {"the current skin, 18 bytes",
         [&](SkinsFixture& s) {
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
        update_app(app, msg::SkinUsernameInput{"Steve"});
        update_app(app, c.message(s));
        EXPECT_FALSE(app.skin_file_bytes);
        EXPECT_FALSE(app.skin_preview);
        EXPECT_TRUE(app.saved_skins.empty());
        EXPECT_TRUE(load_skin_library().empty());
        EXPECT_EQ(app.skin_status, c.status);
        EXPECT_TRUE(app.skin_status_error);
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
    const Bytes png = testing::png_bytes(64, 32, {90, 20, 30, 255});
    testing::write_text(path, testing::as_string(png));

    s.f.log->dialog_answers.push_back(std::optional<std::filesystem::path>(path));
    Task dialog = update_app(app, msg::SelectSkinFile{});
    ASSERT_EQ(dialog.jobs().size(), 1u);
    EXPECT_EQ(dialog.jobs()[0].kind, ui::JobKind::Blocking);
    AppMessage answer = dialog.jobs()[0].run();
    const auto* chosen = as<msg::SkinFileSelected>(answer);
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(chosen->refusal);
    EXPECT_EQ(chosen->png, png);

    std::filesystem::remove(path);  // gone before the answer is handled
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
    const auto file = [](const char* name, Bytes bytes) {
        return [name, bytes](const fs::path& dir) {
            testing::write_text(dir / name, testing::as_string(bytes));
            return dir / name;
        };
    };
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
             fs::resize_file(dir / "huge.png", 20u << 20);
             return dir / "huge.png";
         },
         "\"huge.png\" is too large for a skin: a skin file is at most 1 MB."},
        {"a file of 20 MB, in French", "Français",
         [](const fs::path& dir) {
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
        app.settings.language = c.language;
        const auto first = s.f.home.root() / "My Blue Skin.png";
        testing::write_text(first, testing::as_string(blue));
        s.choose(first);
        ASSERT_EQ(app.skin_file_name, first.string());
        const auto preview = app.skin_preview;

        s.choose(c.make(s.f.home.root()));
        EXPECT_EQ(app.skin_status, c.status);
        EXPECT_TRUE(app.skin_status_error);
        EXPECT_EQ(app.skin_file_name, first.string());
        EXPECT_EQ(app.skin_file_bytes, blue);
        EXPECT_EQ(app.skin_preview, preview);
        EXPECT_EQ(app.saved_skins.size(), 1u);
        EXPECT_EQ(load_skin_library().size(), 1u);
    }
}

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
    const auto choose_text = [](SkinsFixture& s) {
        const auto path = s.f.home.root() / "notaskin.png";
        testing::write_text(path, "just some text, renamed");
        s.choose(path);
        EXPECT_TRUE(s.app.skin_status_error);
    };
    const auto library_entry = [&](SkinsFixture& s) {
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
             update_app(s.app, msg::SkinFileSelected{std::nullopt});
         },
         "first.png", first_png},
        {"a file, then no chooser at all",
         [&](SkinsFixture& s) {
             choose_first(s);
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
             finish(s.app, update_app(s.app, msg::UploadSavedSkin{library_entry(s)}));
         },
         "Saved", entry_png},
        {"a library entry in use, then a text file",
         [&](SkinsFixture& s) {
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
        const auto before = s.players.game.requests_to("/minecraft/profile/skins").size();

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
        auto expected_preview = render_skin_preview(Bytes(c.sent->begin(), c.sent->end()), app.skin_slim);
        ASSERT_TRUE(expected_preview);
        EXPECT_EQ(*preview, ui::kit::ImageHandle::from_bytes(*expected_preview));
        finish(app, upload);
        EXPECT_EQ(app.skin_status, "Skin updated successfully!");
        auto sent = s.players.game.requests_to("/minecraft/profile/skins");
        ASSERT_EQ(sent.size(), before + 1);
        const auto& parts = sent.back().parts;
        auto file = std::find_if(parts.begin(), parts.end(), [](const auto& p) { return p.name == "file"; });
        ASSERT_NE(file, parts.end());
        EXPECT_TRUE(file->data == *c.sent) << "a different skin was sent";
    }
}

TEST(Skins, UploadAndResetRefreshTheAvatar) {
    SkinsFixture s;
    LauncherApp& app = s.app;
    const auto cached = s.f.home.data_dir() / "avatars" / (ALEX + ".png");
    std::filesystem::create_directories(cached.parent_path());
    testing::write_text(cached, fakes::fake_png("old"));
    app.skin_file_bytes = testing::png_bytes(64, 64);
    app.skin_file_name = "x.png";

    Task upload = update_app(app, msg::UploadSkin{});
    EXPECT_TRUE(app.skin_busy);
    auto answers = run_jobs(upload);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(update_app(app, answers[0]).job_names(), Names{"avatar"});
    EXPECT_EQ(app.skin_status, "Skin updated successfully!");
    EXPECT_FALSE(std::filesystem::exists(cached));
    EXPECT_TRUE(app.skin_file_bytes);  // an upload keeps the selection
    ASSERT_EQ(s.players.game.requests_to("/minecraft/profile/skins").size(), 1u);

    answers = run_jobs(update_app(app, msg::ResetSkin{}));
    EXPECT_EQ(update_app(app, answers.at(0)).job_names(), Names{"avatar"});
    EXPECT_EQ(app.skin_status, "Skin reset to default!");
    EXPECT_FALSE(app.skin_file_bytes || app.skin_file_name || app.skin_preview);

    // A stored uuid that is no player uuid never names a file to delete.
    const auto outside = s.f.home.data_dir() / "victim.png";
    testing::write_text(outside, "keep");
    app.current_account->uuid = "../victim";
    update_app(app, msg::SkinResetResult{Status{}});
    EXPECT_TRUE(std::filesystem::exists(outside));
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
    for (auto& wanted : app.skin_preview_stream->take()) {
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
    EXPECT_TRUE(app.skin_preview_stream->take().empty());
    EXPECT_TRUE(update_app(app, msg::SkinPreviewWanted{gone}).empty());

    // A preview the store let go is asked for, and made, again.
    ui::kit::picture_store()->erase(app.skin_previews.at(entries[1].id).id());
    EXPECT_FALSE(app.skin_previews.at(entries[1].id).pixels());
    auto again = app.skin_preview_stream->take();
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
