// The recovery program: what it shows, how it starts the launcher again, and
// its window under the test display.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/fs.hpp"
#include "platform/spawn.hpp"
#include "recovery/recovery.hpp"
#include "support/temp_env.hpp"
#include "support/window_probe.hpp"

namespace kestrune::recovery {
namespace {

namespace fs = std::filesystem;

// Without launcher_crash.txt the text says there is no crash report. With the file present, its
// contents come back byte for byte, % sequences included.
TEST(Recovery, ReadsTheCrashTextAsItIs) {
    testing::TempDir dir;
    EXPECT_NE(read_crash_text(dir.path()).find("No crash report"), std::string::npos);
    const std::string text = "Kestrune Launcher Panic:\nLocation: a.rs:1:2\nError: 100% %s %n\n\nBacktrace:\n  0: x";
    testing::write_text(dir / "launcher_crash.txt", text);
    EXPECT_EQ(read_crash_text(dir.path()), text);
}

TEST(Recovery, RestartStartsTheLauncherBesideItself) {
    testing::TempDir dir;
    auto marker = dir / "started";
    // The script named kestrune writes its argument count to marker. This shows both that it ran
    // and that restart_launcher passed it no arguments.
    testing::write_text(dir / "kestrune", "#!/bin/sh\necho \"args:$#\" > '" + marker.string() + "'\n");
    // owner_all makes the script executable.
    fs::permissions(dir / "kestrune", fs::perms::owner_all);

    ASSERT_TRUE(restart_launcher(dir.path()));
    // The launcher runs on its own, so the test polls. Requiring text as well as the file avoids
    // reading it between its creation and the write.
    ASSERT_TRUE(testing::wait_until([&] { return fs::exists(marker) && !testing::read_text(marker).empty(); }));
    EXPECT_EQ(testing::read_text(marker), "args:0\n");
}

TEST(Recovery, RestartFailuresAreShownAndKeepTheWindow) {
    testing::TempDir dir;
    struct Case {
        fs::path program_dir;
        const char* expected;
    };
    // A folder without the launcher, an empty path and a relative path each fail with their own
    // message.
    for (const Case& c : {Case{dir.path(), "was not found"}, Case{"", "own folder is unknown"},
                          Case{"relative/dir", "own folder is unknown"}}) {
        Status s = restart_launcher(c.program_dir);
        ASSERT_FALSE(s);
        EXPECT_NE(s.error().find(c.expected), std::string::npos) << s.error();
    }

    auto program = recovery_program(RecoveryApp{"text", dir.path(), std::nullopt});
    auto [app, start] = program.init();
    // With the failing folder, Restart returns no action and records the error in app, so the
    // window stays open to show it. Close then returns a single Exit with code 0.
    auto task = program.update(app, msg::Restart{});
    EXPECT_TRUE(task.actions().empty());
    ASSERT_TRUE(app.restart_error);
    EXPECT_NE(app.restart_error->find("Kestrune could not be started"), std::string::npos);

    auto close = program.update(app, msg::Close{});
    ASSERT_EQ(close.actions().size(), 1u);
    EXPECT_EQ(std::get<ui::action::Exit>(close.actions()[0]).code, 0);
}

TEST(Recovery, FormatDirectivesInTheCrashTextAreDrawnPlainly) {
    ui::Runtime<RecoveryApp, RecoveryMessage> runtime(
        recovery_program(RecoveryApp{"%s%s%n%n %999999999d", "/nonexistent", "boom %s"}), 1);
    auto image = ui::render_offscreen(runtime, 720, 480);
    ASSERT_TRUE(image) << image.error();
    int bright = 0;
    // Every fourth byte is a pixel's red channel. More than 50 pixels above 180 show that text was
    // drawn.
    for (std::size_t i = 0; i < image->rgba.size(); i += 4)
        bright += image->rgba[i] > 180;
    EXPECT_GT(bright, 50);
}

TEST(Recovery, ProgramOpensItsWindowFromTheDataFolder) {
    // The test is skipped without an X display. The file in the data folder gives the program a
    // crash text to show.
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    ensure_dir(app_data_dir(APP_DIR_NAME));
    testing::write_text(app_data_dir(APP_DIR_NAME) / "launcher_crash.txt", "Manual recovery requested");

    testing::ChildProgram program((testing::build_dir() / "KestruneRecovery").string());
    ASSERT_TRUE(program.started());
    // The window title must be exactly Kestrune Recovery, and the program must still be running
    // after it appears.
    EXPECT_TRUE(
        testing::wait_until([&] { return !testing::find_window(program.pid(), "^Kestrune Recovery$").empty(); }));
    EXPECT_FALSE(program.try_wait()) << "the recovery program ended on its own";
}

// Never a window nobody can see: without a display the program says so and
// shows the crash text on stderr instead.
TEST(Recovery, WithoutADisplayTheTextGoesToStderrAndTheProgramEnds) {
    testing::ScopedHome home;
    ensure_dir(app_data_dir(APP_DIR_NAME));
    testing::write_text(app_data_dir(APP_DIR_NAME) / "launcher_crash.txt", "Kestrune Launcher Panic:\nError: boom");
    // Both display variables are unset for this run.
    testing::ScopedEnv x11("DISPLAY", nullptr);
    testing::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    // Asking for SDL's invisible drivers changes nothing.
    testing::ScopedEnv driver("SDL_VIDEODRIVER", "offscreen,dummy");

    CaptureOptions capture;
    capture.include_stderr = true;
    auto run =
        capture_output({(testing::build_dir() / "KestruneRecovery").string()}, std::chrono::seconds(60), capture);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->status.code, 1) << run->out;
    EXPECT_NE(run->out.find("a display is needed"), std::string::npos) << run->out;
    EXPECT_NE(run->out.find("Kestrune Launcher Panic:\nError: boom"), std::string::npos) << run->out;
}

}  // namespace
}  // namespace kestrune::recovery
