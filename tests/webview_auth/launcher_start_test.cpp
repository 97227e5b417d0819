// The launcher's own start carries none of the sign-in child: the real
// program, up to its first frame, maps no web-view library; and its
// "--webview-auth" mode without the sign-in program beside it ends with one
// line saying so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "microsoft_auth/web_login.hpp"
#include "support/temp_env.hpp"
#include "support/window_probe.hpp"

namespace kestrune::testing {
namespace {

namespace fs = std::filesystem;

TEST(LauncherStart, MapsNoWebViewLibrary) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    fs::path launcher = build_dir() / "kestrune";
    ASSERT_TRUE(fs::exists(launcher)) << launcher;

    OfflineHome home;
    const fs::path frame = home.root() / "first-frame";
    ScopedEnv frame_file("KESTRUNE_FIRST_FRAME_FILE", frame.c_str());

    ChildProgram program(launcher.string());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until([&] {
        std::string text = read_text(frame);
        return (!text.empty() && text.back() == '\n') || program.try_wait();
    }));
    ASSERT_FALSE(program.try_wait()) << "the launcher ended before its first frame";

    const std::string maps = read_text(fmt::format("/proc/{}/maps", program.pid()));
    // These are the running window's maps: its window library is there.
    EXPECT_NE(maps.find("/libSDL2"), std::string::npos) << maps;
    for (const char* library : {"/libwebkit2gtk", "/libjavascriptcoregtk", "/libgtk-3", "/libgstreamer", "/libsoup"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped";
}

TEST(LauncherStart, SignInModeWithoutItsProgramSaysSoInOneLine) {
    fs::path launcher = build_dir() / "kestrune";
    ASSERT_TRUE(fs::exists(launcher)) << launcher;
    ScopedHome home;
    // A launcher alone in its folder: the sign-in program is looked for
    // beside it, nowhere else.
    const fs::path lone = home.root() / "bin" / "kestrune";
    fs::create_directories(lone.parent_path());
    fs::copy_file(launcher, lone);

    auto result = microsoft_auth::run_login_child({lone.string(), "--webview-auth"});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "Failed to start the sign-in window: " + (lone.parent_path() / "KestruneWebviewAuth").string() +
                  ": No such file or directory");
}

}  // namespace
}  // namespace kestrune::testing
