// The launcher as a user meets it: the real program on the test display,
// against a world of local fakes, driven by clicks on what it drew (found by
// test id in the file KESTRUNE_UI_DUMP names, never by position).
//
// Road: device-code sign-in, home, PLAY with a moving bar, the game running,
// Force Close stopping it, PLAY again, its crash, the crash modal and its
// upload; the window hidden by its close button and shown again; five quick
// clicks without a pause; the legacy layout switched on in the settings with
// another accent; then a restart in the legacy layout and the light theme.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_world.hpp"
#include "fakes/microsoft_fakes.hpp"
#include "launcher_fixture.hpp"
#include "microsoft_auth/constants.hpp"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DumpedElement;
using testing::Pixel;
using testing::read_text;
using testing::wait_until;
using testing::write_text;

// What the fake paste service answers for an upload: a link the launcher
// shows but must not hand to the system, since only web links are opened.
constexpr const char* PASTE_LINK = "file:///etc/kestrune-not-a-web-page";

bool near(const Pixel& p, int r, int g, int b, int tolerance = 40) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

// Where a step's text stands in the launch: the steps come in this order.
int launch_step_rank(const std::string& text) {
    const std::pair<const char*, int> ranks[] = {
        {"Downloading Kestrune", 0},  {"Downloading library", 3}, {"Checking assets", 4},
        {"Downloading asset", 5},     {"Launching", 6},           {"Verifying ReplayMod", 2},
        {"Downloading ReplayMod", 2},
    };
    for (const auto& [prefix, rank] : ranks)
        if (text.rfind(prefix, 0) == 0)
            return rank;
    return 1;  // "Downloading <mod>...": the Modrinth mods
}

class Road : public testing::LauncherFixture {
  protected:
    fakes::FakeWorld world;

    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (make test runs it under Xvfb)";
        world.paste.on("POST", "/1/log",
                       fakes::Reply::json(fmt::format(R"({{"success":true,"id":"x","url":"{}"}})", PASTE_LINK)));
        prepare(world.outside_world());
    }

    // The launcher draws a frame after its state changes; a probe waits for
    // the pixels to settle on the element drawn there.
    Pixel pixel_at(const DumpedElement& e, float fx = 0.5f, float fy = 0.5f) {
        std::this_thread::sleep_for(500ms);
        auto shot = testing::capture_window(window, tools / "probe.xwd");
        EXPECT_TRUE(shot);
        return shot ? shot->at(static_cast<int>(e.x + e.w * fx), static_cast<int>(e.y + e.h * fy)) : Pixel{};
    }

    // Clicks as a quick user makes them, one after the other in one go: the
    // pointer goes to each control and presses at once, with no pause.
    void quick_clicks(const std::vector<DumpedElement>& elements) {
        std::string command = "xdotool";
        for (const auto& e : elements)
            command += fmt::format(" mousemove --window {} {} {} click 1", window, std::lround(e.centre_x()),
                                   std::lround(e.centre_y()));
        testing::run_command(command + " 2>/dev/null");
    }

    // The id of the last game the launcher started, from its log.
    std::optional<int> last_game_pid() const {
        const std::string log = launcher_log();
        constexpr std::string_view MARK = "spawned successfully with PID: ";
        const auto at = log.rfind(MARK);
        if (at == std::string::npos)
            return std::nullopt;
        return std::atoi(log.c_str() + at + MARK.size());
    }

    // Close Game, Force Close: the game and its crash agent end, PLAY comes
    // back, and in the 3 s after no crash card opens and no report is left.
    void force_close_is_no_crash(int game, const char* layout) {
        EXPECT_EQ(read_text(fmt::format("/proc/{}/comm", game)), "java\n");
        click("home:close-client");
        need("modal:force-close");
        shoot(fmt::format("force-close-{}", layout));
        const auto pressed = std::chrono::steady_clock::now();
        click("force-close:confirm");
        EXPECT_TRUE(wait_until([&] { return process_gone(game); }, 20s)) << "the game still runs";
        const auto gone = std::chrono::steady_clock::now();
        EXPECT_TRUE(dump.wait_for("home:play", 20s)) << "PLAY did not come back";
        const auto play_back = std::chrono::steady_clock::now();
        // A stop the user asked for is no crash: no card, no report, no upload.
        std::optional<DumpedElement> crash_card = dump.wait_for("modal:crash", 3s);
        EXPECT_FALSE(crash_card) << "a crash card opened for a game the user stopped";
        EXPECT_TRUE(wait_until([&] { return !crash_agent_running(game); }, 20s)) << "the crash agent runs on";
        const bool report_left = fs::exists(home.data_dir() / "pending_crash.json");
        EXPECT_FALSE(report_left) << "a crash report was left";
        if (crash_card)
            click("crash:close");
        need("home:play");
        EXPECT_FALSE(dump.find("home:running"));
        shoot(fmt::format("force-closed-{}", layout));
        auto ms = [&](auto at) {
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(at - pressed).count());
        };
        std::printf(
            "[road] Force Close (%s): game gone after %lld ms, PLAY back after %lld ms, crash card in the 3 s "
            "after: %s, pending_crash.json: %s\n",
            layout, ms(gone), ms(play_back), crash_card ? "yes" : "no", report_left ? "yes" : "no");
    }

    // A crash agent still watching the game `pid`.
    static bool crash_agent_running(int pid) {
        const std::string mark = std::string("--pid") + '\0' + std::to_string(pid) + '\0';
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code ec;
            const fs::path cmdline = entry.path() / "cmdline";
            if (!std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0])) ||
                !fs::exists(cmdline, ec))
                continue;
            std::string text;
            try {
                text = read_text(cmdline);
            } catch (const std::exception&) {
                continue;  // ended while being read
            }
            if (text.find("KestruneCrashAgent") != std::string::npos && text.find(mark) != std::string::npos &&
                !process_gone(std::atoi(entry.path().filename().c_str())))
                return true;
        }
        return false;
    }

    // Gone, or ended and waiting to be reaped.
    static bool process_gone(int pid) {
        std::string stat = fs::exists(fmt::format("/proc/{}/stat", pid)) ? read_text(fmt::format("/proc/{}/stat", pid))
                                                                         : std::string();
        const auto close = stat.rfind(')');
        return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
    }

    // A switch of the settings file; "true" (its default) until it is saved.
    std::string switch_setting(const std::string& key) const {
        std::istringstream saved(read_text(home.data_dir() / "launcher.properties"));
        for (std::string line; std::getline(saved, line);)
            if (line.starts_with(key + "="))
                return line.substr(key.size() + 1);
        return "true";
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
        // The code is approved on the sixth poll, a second apart: time enough
        // to click its link on a busy machine before the panel goes.
        std::vector<fakes::Reply> polls(5, fakes::MicrosoftFakes::token_error("authorization_pending"));
        polls.push_back(fakes::MicrosoftFakes::tokens("ms-access-token", "ms-refresh-token"));
        world.microsoft.token_answers(std::string(microsoft_auth::DEVICE_CODE_GRANT), std::move(polls));
        click("home:login");
        click("login:device-code");
        DumpedElement code = need("device-code:code");
        EXPECT_EQ(code.text, fakes::FAKE_USER_CODE);
        // At once: the panel goes when the code is approved.
        click("device-code:link");
        shoot("device-code");
        EXPECT_TRUE(wait_until([&] { return opened_links().find("http://127.0.0.1:") == 0; }, 20s))
            << "the device page was not opened: " << opened_links();

        // Once approved: the home, signed in.
        need("home:play", 90s);
        EXPECT_TRUE(dump.find_text(fakes::FAKE_PROFILE_NAME)) << "the account's name is not shown";
        shoot("signed-in");

        // PLAY on a fresh install: one bar that only moves forward while the
        // files come, with the step's own text under it, then the game runs.
        click("home:play");
        std::vector<double> values;
        std::vector<std::string> steps;
        bool running = wait_until(
            [&] {
                for (const auto& e : dump.elements()) {
                    if (e.id == "home:progress" && (values.empty() || values.back() != std::atof(e.text.c_str())))
                        values.push_back(std::atof(e.text.c_str()));
                    if (e.id == "home:step" && !e.text.empty() && (steps.empty() || steps.back() != e.text))
                        steps.push_back(e.text);
                }
                return dump.find("home:running").has_value();
            },
            180s);
        ASSERT_TRUE(running) << "the game never showed as running";
        ASSERT_FALSE(values.empty()) << "no progress bar was drawn";
        EXPECT_GT(values.back(), 0.0) << "the progress bar never moved";
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << ::testing::PrintToString(values);
        EXPECT_FALSE(steps.empty()) << "no step was named under the bar";
        EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end(), [](const std::string& a, const std::string& b) {
            return launch_step_rank(a) < launch_step_rank(b);
        })) << ::testing::PrintToString(steps);
        std::printf("[road] fresh install: %zu bar values seen, from %.3f to %.3f; steps seen: %s\n", values.size(),
                    values.front(), values.back(), ::testing::PrintToString(steps).c_str());
        EXPECT_NE(launcher_log().find("spawned successfully with PID"), std::string::npos);
        shoot("running");

        // Force Close stops the game itself, and PLAY is back, without a crash.
        std::optional<int> game = last_game_pid();
        ASSERT_TRUE(game);
        force_close_is_no_crash(*game, "modern");

        // Again, for the crash.
        click("home:play");
        ASSERT_TRUE(wait_until([&] { return dump.find("home:running").has_value(); }, 180s))
            << "the second game never showed as running";
        ASSERT_NE(last_game_pid(), game);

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

        // The close button hides the window to the tray (closeToTray is on by
        // default). Here nothing can hide it: no tray host, no window manager
        // to minimise it. It is drawn again by itself, not left blank.
        click("close");
        EXPECT_TRUE(wait_until([&] {
            for (const auto& e : dump.elements())
                if (e.id == "hidden")
                    return true;
            return false;
        })) << "the close button did not hide the window";
        need("page:home");
        std::this_thread::sleep_for(500ms);
        auto kept = shoot("not-hidden");
        ASSERT_TRUE(kept);
        EXPECT_GT(kept->colour_count(), 50u) << "the window stayed blank";

        // Unmapped, mapped again, then asked to show by a second start: drawn.
        testing::run_command(
            fmt::format("xdotool windowunmap --sync {} windowmap --sync {} 2>/dev/null", window, window));
        need("page:home");
        testing::ChildProgram second((testing::build_dir() / "kestrune").string());
        ASSERT_TRUE(second.started());
        EXPECT_TRUE(wait_until([&] { return second.try_wait().has_value(); }, 30s)) << "the second start did not end";
        need("page:home");
        std::this_thread::sleep_for(500ms);
        auto shown = shoot("shown-again");
        ASSERT_TRUE(shown);
        EXPECT_GT(shown->colour_count(), 50u) << "the window came back blank";

        // Five quick clicks in a row, without a pause: each lands (three
        // switches, then two of them again).
        click("nav:settings");
        click("settings-tab-3");
        const std::string keys[] = {"telemetryHardware", "telemetryUsage", "telemetryMods"};
        std::vector<std::string> before;
        std::vector<DumpedElement> switches;
        for (const char* id : {"settings-telemetry-hardware", "settings-telemetry-usage", "settings-telemetry-mods"})
            switches.push_back(need(id));
        for (const auto& key : keys)
            before.push_back(switch_setting(key));
        quick_clicks({switches[0], switches[1], switches[2], switches[0], switches[1]});
        const auto flipped = [](const std::string& value) { return value == "true" ? "false" : "true"; };
        EXPECT_TRUE(wait_until(
            [&] {
                return switch_setting(keys[0]) == before[0] && switch_setting(keys[1]) == before[1] &&
                       switch_setting(keys[2]) == flipped(before[2]);
            },
            20s))
            << "a quick click was lost: " << switch_setting(keys[0]) << " " << switch_setting(keys[1]) << " "
            << switch_setting(keys[2]) << " (before: " << before[0] << " " << before[1] << " " << before[2] << ")";
        shoot("quick-clicks");

        // Settings, Appearance: another accent and the legacy layout.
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

        // The legacy layout's Force Close is no crash either.
        click("home:play");
        ASSERT_TRUE(wait_until([&] { return dump.find("home:running").has_value(); }, 180s))
            << "the legacy game never showed as running";
        std::optional<int> legacy_game = last_game_pid();
        ASSERT_TRUE(legacy_game);
        force_close_is_no_crash(*legacy_game, "legacy");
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
    } catch (const testing::RoadBlocked&) {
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
        nlohmann::json file = {{"filename", newer},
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
