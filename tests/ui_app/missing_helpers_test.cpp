// A press that needs a desktop helper (the file chooser behind Browse..., the
// link opener behind the crash card's Open) says on its page what is missing
// or what failed, in the user's language, and changes nothing else.
#include <gtest/gtest.h>

#include <functional>

#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

using testing::AppFixture;

constexpr const char* LINK = "https://paste.test/a1";

// Runs the task's one job and handles its answer.
void finish(LauncherApp& app, const Task& task) {
    ASSERT_EQ(task.jobs().size(), 1u);
    update_app(app, task.jobs().at(0).run());
}

TEST(MissingHelpers, ThePageSaysWhatIsMissing) {
    struct Case {
        const char* what;
        const char* language;
        std::function<void(testing::PortLog&)> desktop;
        std::function<Task(LauncherApp&)> press;
        std::function<std::optional<std::string>(const LauncherApp&)> shown;
        std::string text;
    };
    const auto browse = [](LauncherApp& app) { return update_app(app, msg::SelectSkinFile{}); };
    const auto skin_line = [](const LauncherApp& app) {
        return app.skin_status_error ? app.skin_status : std::nullopt;
    };
    const auto open = [](LauncherApp& app) { return update_app(app, msg::OpenUrl{LINK}); };
    const auto open_again = [](LauncherApp& app) { return update_app(app, msg::UploadCrashLog{}); };
    const auto crash_line = [](const LauncherApp& app) { return app.crash_open_error; };
    const auto no_chooser = [](testing::PortLog& log) {
        log.dialog_answers.push_back(make_error(std::string(NO_FILE_DIALOG) + ": no session bus (test)"));
    };
    const auto broken_chooser = [](testing::PortLog& log) {
        log.dialog_answers.push_back(make_error("The file dialog (zenity) failed with status 5"));
    };
    const auto no_opener = [](testing::PortLog& log) { log.open_outcome = UrlOpened::NoOpener; };
    const auto refusing_opener = [](testing::PortLog& log) { log.open_outcome = UrlOpened::Failed; };
    const Case cases[] = {
        {"no file chooser", "English", no_chooser, browse, skin_line,
         "No file chooser is available: install xdg-desktop-portal, zenity or kdialog."},
        {"no file chooser, in French", "Français", no_chooser, browse, skin_line,
         "Aucun sélecteur de fichiers n'est disponible : installez xdg-desktop-portal, zenity ou kdialog."},
        {"a chooser that fails", "English", broken_chooser, browse, skin_line,
         "The file chooser could not be shown: The file dialog (zenity) failed with status 5"},
        {"no link opener", "English", no_opener, open, crash_line,
         "No program can open links here (xdg-open is not installed). Copy the link instead."},
        {"no link opener, in French", "Français", no_opener, open, crash_line,
         "Aucun programme ne peut ouvrir les liens ici (xdg-open n'est pas installé). Copiez plutôt le lien."},
        {"no link opener, through the upload button", "English", no_opener, open_again, crash_line,
         "No program can open links here (xdg-open is not installed). Copy the link instead."},
        {"an opener that refuses", "English", refusing_opener, open, crash_line,
         "The link could not be opened in a browser. Copy the link instead."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppFixture f;
        LauncherApp app = f.app();
        app.settings.language = c.language;
        app.skins_open = true;
        app.skin_file_name = "/home/u/first.png";
        app.skin_file_bytes = Bytes{1, 2, 3};
        app.crash_modal_open = true;
        app.crash_link = LINK;
        c.desktop(*f.log);

        finish(app, c.press(app));
        EXPECT_EQ(c.shown(app), c.text);
        // Nothing else moved: the selection, the link to copy.
        EXPECT_EQ(app.skin_file_name, "/home/u/first.png");
        EXPECT_EQ(app.skin_file_bytes, (Bytes{1, 2, 3}));
        EXPECT_EQ(app.crash_link, LINK);

        // A later press that works takes the line away; closing the card does too.
        f.log->open_outcome = UrlOpened::Yes;
        finish(app, c.press(app));
        EXPECT_FALSE(c.shown(app));
        app.crash_open_error = "x";
        update_app(app, msg::CloseCrashModal{});
        EXPECT_FALSE(app.crash_open_error);
    }
}

// The report of a link that could not be opened belongs to the crash card's
// link only: another page's link, or the link of a card since closed, shows
// nothing there.
TEST(MissingHelpers, OnlyTheCrashCardsOwnLinkIsReported) {
    AppFixture f;
    LauncherApp app = f.app();
    app.crash_modal_open = true;
    app.crash_link = LINK;
    EXPECT_TRUE(update_app(app, msg::OpenUrl{"https://kestrune.example/", HelperFailure::Missing}).empty());
    EXPECT_FALSE(app.crash_open_error);
    update_app(app, msg::OpenUrl{LINK, HelperFailure::Failed});
    EXPECT_TRUE(app.crash_open_error);
    // A new upload's link starts without the old line.
    update_app(app, msg::CrashUploadResult{std::string("https://paste.test/b2"), app.crash_id});
    EXPECT_FALSE(app.crash_open_error);
    update_app(app, msg::CloseCrashModal{});
    update_app(app, msg::OpenUrl{"https://paste.test/b2", HelperFailure::Missing});
    EXPECT_FALSE(app.crash_open_error);
}

}  // namespace
}  // namespace kestrune
