// The launcher as a user meets it: the real program on the test display,
// against a world of local fakes, driven by clicks on what it drew (found by
// test id in the file KESTRUNE_UI_DUMP names, never by position).
//
// Road: device-code sign-in, home, PLAY with a moving bar, the game running,
// its crash, the crash modal and its upload; the window hidden by its close
// button and shown again; the legacy layout switched on in the settings with
// another accent; then a restart in the legacy layout and the light theme.
// A PNG of each step lands in the test's folder, or in KESTRUNE_E2E_SHOTS
// when that names a folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_world.hpp"
#include "screenshot.hpp"
#include "support/temp_env.hpp"
#include "support/ui_dump.hpp"
#include "support/window_probe.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DumpedElement;
using testing::Pixel;
using testing::read_text;
using testing::ScopedEnv;
using testing::ScopedHome;
using testing::Screenshot;
using testing::TempDir;
using testing::UiDump;
using testing::wait_until;
using testing::write_text;

// What the fake paste service answers for an upload: a link the launcher
// shows but must not hand to the system, since only web links are opened.
constexpr const char* PASTE_LINK = "file:///etc/kestrune-not-a-web-page";

bool near(const Pixel& p, int r, int g, int b, int tolerance = 40) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

class Road : public ::testing::Test {
  protected:
    ScopedHome home;
    TempDir tools;
    fakes::FakeWorld world;
    fs::path endpoints = tools / "endpoints.properties";
    fs::path opened = tools / "opened.txt";
    fs::path shots = tools / "shots";
    UiDump dump{tools / "drawn.json"};
    std::optional<ScopedEnv> path_env, endpoints_env, dump_env, java_env;
    std::unique_ptr<testing::ChildProgram> launcher;
    std::string window;
    int shot_number = 0;

    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (make test runs it under Xvfb)";
        ASSERT_TRUE(fs::exists(testing::build_dir() / "kestrune"));

        world.paste.on("POST", "/1/log",
                       fakes::Reply::json(fmt::format(R"({{"success":true,"id":"x","url":"{}"}})", PASTE_LINK)));
        ASSERT_TRUE(fakes::write_endpoints_file(endpoints, world.outside_world()));
        // The system's opener, first on PATH: it only notes what it was given.
        fs::create_directories(tools / "bin");
        write_text(tools / "bin" / "xdg-open",
                   fmt::format("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{}'\n", opened.string()));
        fs::permissions(tools / "bin" / "xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        path_env.emplace("PATH", ((tools / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str());
        endpoints_env.emplace("KESTRUNE_ENDPOINTS", endpoints.c_str());
        // A Java 25 installed on the machine would be found before the
        // download; the fake one here is found first, wherever this runs.
        fs::create_directories(tools / "jdk" / "bin");
        write_text(tools / "jdk" / "bin" / "java", fakes::staying_java_script());
        fs::permissions(tools / "jdk" / "bin" / "java", fs::perms::owner_all);
        java_env.emplace("JAVA_HOME", (tools / "jdk").c_str());
        dump_env.emplace("KESTRUNE_UI_DUMP", dump.path().c_str());
        const char* keep = std::getenv("KESTRUNE_E2E_SHOTS");
        if (keep && *keep)
            shots = keep;
        fs::create_directories(shots);
    }

    void TearDown() override { stop(); }

    void start(const std::string& settings = "") {
        fs::remove(dump.path());
        if (!settings.empty()) {
            fs::create_directories(home.data_dir());
            write_text(home.data_dir() / "launcher.properties", settings);
        }
        launcher = std::make_unique<testing::ChildProgram>((testing::build_dir() / "kestrune").string());
        ASSERT_TRUE(launcher->started());
        ASSERT_TRUE(wait_until([&] { return !(window = testing::find_window(launcher->pid(), "^Kestrune$")).empty(); }))
            << "no launcher window";
    }

    // Ends the launcher as the session ending would (its close button only
    // hides it to the tray).
    void stop() {
        if (!launcher || !launcher->started())
            return;
        if (!launcher->try_wait()) {
            ::kill(launcher->pid(), SIGTERM);
            if (!wait_until([&] { return launcher->try_wait().has_value(); }, 20s))
                ::kill(launcher->pid(), SIGKILL);
            wait_until([&] { return launcher->try_wait().has_value(); }, 20s);
        }
        launcher.reset();
    }

    DumpedElement need(std::string_view id, std::chrono::seconds limit = 60s) {
        auto element = dump.wait_for(id, limit);
        if (!element) {
            shoot(fmt::format("missing-{}", id));
            ADD_FAILURE() << "never drawn: " << id;
            throw std::runtime_error("road blocked");
        }
        return *element;
    }

    void click(std::string_view id) {
        DumpedElement element = need(id);
        EXPECT_TRUE(element.enabled) << id << " has no press action";
        testing::click_element(window, element);
    }

    std::optional<Screenshot> shoot(const std::string& step) {
        auto shot = testing::capture_window(window, tools / "shot.xwd");
        if (shot)
            shot->write_png(shots / fmt::format("{:02}-{}.png", ++shot_number, step));
        return shot;
    }

    // The launcher draws a frame after its state changes; a probe waits for
    // the pixels to settle on the element drawn there.
    Pixel pixel_at(const DumpedElement& e, float fx = 0.5f, float fy = 0.5f) {
        std::this_thread::sleep_for(500ms);
        auto shot = testing::capture_window(window, tools / "probe.xwd");
        EXPECT_TRUE(shot);
        return shot ? shot->at(static_cast<int>(e.x + e.w * fx), static_cast<int>(e.y + e.h * fy)) : Pixel{};
    }

    std::string opened_links() const { return fs::exists(opened) ? read_text(opened) : std::string(); }
    std::string launcher_log() const {
        auto log = home.data_dir() / "logs" / "launcher-latest.log";
        return fs::exists(log) ? read_text(log) : std::string();
    }
};

TEST_F(Road, SignInPlayCrashUploadHideAndBothLayouts) {
    try {
        // Signed out: the home offers the sign-in.
        start();
        need("page:home");
        need("layout:modern");
        shoot("signed-out");

        // Device code: the code as the service gave it, its web page opened.
        click("home:login");
        click("login:device-code");
        DumpedElement code = need("device-code:code");
        EXPECT_EQ(code.text, fakes::FAKE_USER_CODE);
        shoot("device-code");
        click("device-code:link");
        EXPECT_TRUE(wait_until([&] { return opened_links().find("http://127.0.0.1:") == 0; }, 20s))
            << "the device page was not opened: " << opened_links();

        // The fake approves on its second poll: the home, signed in.
        need("home:play", 90s);
        EXPECT_TRUE(dump.find_text(fakes::FAKE_PROFILE_NAME)) << "the account's name is not shown";
        shoot("signed-in");

        // PLAY: the bar moves while the files come, then the game runs.
        click("home:play");
        double most = 0;
        bool running = wait_until(
            [&] {
                if (auto bar = dump.find("home:progress"))
                    most = std::max(most, std::atof(bar->text.c_str()));
                return dump.find("home:running").has_value();
            },
            180s);
        ASSERT_TRUE(running) << "the game never showed as running";
        EXPECT_GT(most, 0.0) << "the progress bar never moved";
        EXPECT_NE(launcher_log().find("spawned successfully with PID"), std::string::npos);
        shoot("running");

        // The game crashes: the crash modal with its log, then the upload.
        write_text(home.data_dir() / "fake-game-crash", "");
        need("modal:crash", 60s);
        DumpedElement log = need("crash:log");
        EXPECT_NE(log.text.find("synthetic crash"), std::string::npos) << log.text;
        shoot("crash");
        click("crash:upload");
        DumpedElement link = need("crash:link", 60s);
        EXPECT_EQ(link.text, PASTE_LINK);
        shoot("uploaded");
        click("crash:open-link");
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(opened_links().find("file:"), std::string::npos) << "a file: link was handed to the system";
        click("crash:close");
        EXPECT_TRUE(dump.wait_until_gone("modal:crash"));

        // The close button hides the window (closeToTray is on by default);
        // shown again, it is drawn, not blank.
        click("close");
        // The hidden window draws one empty element: listed, out of view.
        EXPECT_TRUE(wait_until([&] {
            for (const auto& e : dump.elements())
                if (e.id == "hidden")
                    return true;
            return false;
        })) << "the close button did not hide the window";
        testing::run_command(
            fmt::format("xdotool windowunmap --sync {} windowmap --sync {} 2>/dev/null", window, window));
        need("page:home");
        std::this_thread::sleep_for(500ms);
        auto shown = shoot("shown-again");
        ASSERT_TRUE(shown);
        EXPECT_GT(shown->colour_count(), 50u) << "the window came back blank";

        // Settings, Appearance: another accent and the legacy layout.
        click("nav:settings");
        click("settings-tab-2");
        click("accent:purple");
        click("settings-legacy-ui");
        shoot("appearance");
        click("settings-save");
        need("layout:legacy");
        if (auto home_entry = dump.find("nav:home"); home_entry && home_entry->enabled)
            testing::click_element(window, *home_entry);
        need("home:play");
        DumpedElement active = need("nav:home");
        shoot("legacy-purple");
        // The bar's active entry wears the accent: purple (0.6, 0.25, 0.95).
        Pixel accent = pixel_at(active, 0.5f, 0.12f);
        EXPECT_TRUE(near(accent, 153, 64, 242, 50)) << accent.r << "," << accent.g << "," << accent.b;
        stop();

        // Restart in the legacy layout and the light theme: the theme is read
        // at start only.
        std::string settings;
        std::istringstream saved(read_text(home.data_dir() / "launcher.properties"));
        for (std::string line; std::getline(saved, line);)
            if (!line.starts_with("themeMode=") && !line.starts_with("legacyUi="))
                settings += line + "\n";
        start(settings + "themeMode=light\nlegacyUi=true\n");
        need("layout:legacy");
        need("page:home", 90s);
        need("home:play", 90s);
        auto light = shoot("legacy-light");
        ASSERT_TRUE(light);
        // The window's background, below the title bar at the left edge.
        Pixel background = light->at(4, light->height / 2);
        EXPECT_GT(background.luma(), 180) << background.r << "," << background.g << "," << background.b;
        // The bar's icons are dark on the light theme.
        DumpedElement settings_entry = need("nav:settings");
        double darkest = 255;
        for (int y = static_cast<int>(settings_entry.y); y < settings_entry.y + settings_entry.h; ++y)
            for (int x = static_cast<int>(settings_entry.x); x < settings_entry.x + settings_entry.w; ++x)
                darkest = std::min(darkest, light->at(x, y).luma());
        EXPECT_LT(darkest, 90) << "the settings icon is not dark on the light theme";
    } catch (const std::runtime_error&) {
        // need() has said what was missing.
    }
}

// A later lookup names a newer Quenlark whose host is down: PLAY still starts
// the game, with the jar verified by the first launch, byte for byte.
TEST_F(Road, PlayAfterAnUnreachableNewerModStartsTheRecordedJar) {
    try {
        start();
        click("home:login");
        click("login:device-code");
        need("device-code:code");
        need("home:play", 90s);
        click("home:play");
        ASSERT_TRUE(wait_until([&] { return dump.find("home:running").has_value(); }, 180s)) << launcher_log();
        write_text(home.data_dir() / "fake-game-crash", "");
        need("modal:crash", 60s);
        click("crash:close");
        EXPECT_TRUE(dump.wait_until_gone("modal:crash"));

        const fs::path mods = home.data_dir() / "mods";
        std::map<std::string, std::string> quenlark;
        for (const auto& entry : fs::directory_iterator(mods))
            if (entry.path().filename().string().starts_with("quenlark-"))
                quenlark[entry.path().filename().string()] = read_text(entry.path());
        ASSERT_EQ(quenlark.size(), 1u);
        const std::string newer = "quenlark-9.9.9.jar";
        nlohmann::json file = {
            {"filename", newer},
            {"url", fmt::format("http://127.0.0.1:{}/data/new/{}", fakes::refused_port(), newer)},
            {"primary", true},
            {"hashes", {{"sha512", std::string(128, 'a')}}}};
        world.game->modrinth.on(
            "GET", fmt::format("/v2/project/{}/version", world.pins().modrinth_mods[1].project_id),
            fakes::Reply::json(nlohmann::json::array({{{"files", nlohmann::json::array({file})}}}).dump()));

        click("home:play");
        ASSERT_TRUE(wait_until([&] { return dump.find("home:running").has_value(); }, 180s)) << launcher_log();
        shoot("running-with-the-recorded-mod");
        for (const auto& [name, data] : quenlark)
            EXPECT_EQ(read_text(mods / name), data) << name;
        EXPECT_FALSE(fs::exists(mods / newer));
        EXPECT_NE(launcher_log().find("could not be updated to " + newer), std::string::npos) << launcher_log();
        // The game lives in a session of its own: it ends here, not with the test.
        write_text(home.data_dir() / "fake-game-crash", "");
        need("modal:crash", 60s);
    } catch (const std::runtime_error&) {
        // need() has said what was missing.
    }
}

}  // namespace
}  // namespace kestrune
