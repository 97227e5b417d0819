// What the window says about the launcher's own files: a file it could not
// read at start (and where it went), a save that could not be written, and a
// skin library that could not be read.
#include "strings/translate.hpp"
#include "ui_views_pages/pages_fixture.hpp"

namespace kestrune::testing {
namespace {

using namespace pages;

const std::string KEPT = "/home/steve/.kestrune/launcher.properties.unreadable-4242-0";
const std::string FULL_DISK =
    "cannot write /home/steve/.kestrune/.accounts.properties.tmp-4242-3: No space left on device";

// Over the home and over a page, in both layouts and both languages, each
// notice is drawn whole with what it names, until its cross is pressed.
TEST(FileNotices, ShownWholeOverEveryPageUntilDismissed) {
    const std::vector<FileNotice> notices{{FileNoticeKind::SettingsUnreadable, KEPT, true},
                                          {FileNoticeKind::SignOutNotSaved, FULL_DISK, true}};
    const std::pair<FileNoticeKind, const char*> keys[] = {
        {FileNoticeKind::SettingsUnreadable, "file_settings_unreadable"},
        {FileNoticeKind::SignOutNotSaved, "file_sign_out_not_saved"}};
    for (bool legacy : {false, true})
        for (const char* language : {"English",
                                     "Fran\xC3\xA7"
                                     "ais"})
            for (bool page : {false, true}) {
                SCOPED_TRACE(in_layout(language, legacy) + (page ? " settings" : " home"));
                ViewFixture f;
                fresh(f, legacy);
                f.app.settings.language = language;
                f.app.settings_open = page;
                f.app.file_notices = notices;
                f.draw();
                EXPECT_EQ(f.shown("page:settings"), page);
                for (std::size_t i = 0; i < notices.size(); ++i) {
                    const std::string id = std::to_string(static_cast<int>(notices[i].kind));
                    const auto* text = f.h.find("file-notice-text:" + id);
                    ASSERT_TRUE(text && text->visible);
                    EXPECT_FALSE(text->cut);
                    EXPECT_EQ(text->text, translate_args(keys[i].second, language, {notices[i].detail}));
                    EXPECT_EQ(only<msg::DismissFileNotice>(f.click("file-notice-dismiss:" + id)).kind, notices[i].kind);
                }
            }
    ViewFixture f;
    f.draw();
    EXPECT_FALSE(f.h.find("file-notices"));
}

// Over the crash card, where PLAY keeps its room, a notice about a moved
// file leads to where it went and shows it whole (on a second line when
// long), in both layouts and languages. Once a save went through, the full
// notice says the old file is kept and the new settings saved.
TEST(FileNotices, WhereAMovedFileWentShowsOverTheCrashCardAndAfterASave) {
    const std::string long_kept =
        "/home/a-rather-long-user-name/.local/share/launchers/.kestrune/"
        "launcher.properties.unreadable-4194304-17";
    for (bool legacy : {false, true})
        for (const char* language : {"English",
                                     "Fran\xC3\xA7"
                                     "ais"})
            for (const std::string& kept : {KEPT, long_kept}) {
                SCOPED_TRACE(in_layout(language, legacy) + " " + kept);
                ViewFixture f;
                fresh(f, legacy);
                signed_in(f.app);
                f.app.settings.language = language;
                f.app.crash_modal_open = true;
                f.app.file_notices = {{FileNoticeKind::SettingsUnreadable, kept, true},
                                      {FileNoticeKind::SettingsNotSaved, FULL_DISK, true}};
                f.draw();
                const std::string id = std::to_string(static_cast<int>(FileNoticeKind::SettingsUnreadable));
                const auto* text = f.h.find("file-notice-text:" + id);
                ASSERT_TRUE(text && text->visible);
                EXPECT_FALSE(text->cut);
                EXPECT_EQ(text->text, translate_args("file_settings_unreadable_short", language, {kept}));
                const auto* play = f.h.find("home:play");
                ASSERT_TRUE(play && play->visible);
                EXPECT_EQ(play->rect.h, play->full.h);

                f.app.crash_modal_open = false;
                f.app.file_notices[0].saved_since = true;
                f.draw();
                text = f.h.find("file-notice-text:" + id);
                ASSERT_TRUE(text && text->visible);
                EXPECT_FALSE(text->cut);
                EXPECT_EQ(text->text, translate_args("file_settings_unreadable_saved", language, {kept}));
            }
}

// The library tab says the library could not be read and where it went,
// never that there are no saved skins; skins added since keep the line.
TEST(FileNotices, AnUnreadableSkinLibraryIsNotAnEmptyOne) {
    const std::string kept = "/home/steve/.kestrune/saved_skins/skins.json.unreadable-4242-0";
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(in_layout("library", legacy));
        ViewFixture f;
        fresh(f, legacy);
        signed_in(f.app);
        f.app.skins_open = true;
        f.app.skins_tab = 1;
        f.app.skin_library_unreadable = UnreadableFile{kept, "a FIFO", kept, {}};
        f.draw();
        const auto* line = f.h.find("library-unreadable");
        ASSERT_TRUE(line && line->visible);
        EXPECT_FALSE(line->cut);
        EXPECT_EQ(line->text, tr_args(f.app, "skin_library_unreadable", {kept}));
        EXPECT_FALSE(f.h.find_text(tr(f.app, "no_saved_skins")));

        f.app.saved_skins.push_back(SavedSkinEntry{"1", "Fresh", "1.png", false, 0, std::nullopt, std::nullopt});
        f.draw();
        EXPECT_TRUE(f.shown("library-unreadable"));
        EXPECT_TRUE(f.shown("saved-skin:1"));

        f.app.saved_skins.clear();
        f.app.skin_library_unreadable = UnreadableFile{kept, "a FIFO", std::nullopt, "Permission denied"};
        f.draw();
        EXPECT_EQ(f.h.find("library-unreadable")->text,
                  tr_args(f.app, "skin_library_unreadable_stuck", {"Permission denied"}));
    }
}

}  // namespace
}  // namespace kestrune::testing
