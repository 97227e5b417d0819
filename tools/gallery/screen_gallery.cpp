// Renders every scene of screens.hpp through the real root view to PNG files:
// <out>/<scene>-<legacy|modern>-<dark|light>.png. The state is made by
// build_app over a private, empty data folder, with services that reach no
// network; the start-up batch is dropped.
//
//   screen_gallery <output-dir> [scene-name-prefix]
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fakes/fake_world.hpp"
#include "screens.hpp"
#include "ui/runtime/runtime.hpp"
#include "ui/style/theme.hpp"

namespace fs = std::filesystem;
using namespace kestrune;

namespace {

// A state as at start, in a folder of its own so no real settings are read.
LauncherApp fresh_state(const fs::path& home) {
    auto services = std::make_shared<Services>(fakes::nowhere_endpoints(), home / ".kestrune");
    return build_app(StartupInputs{{"kestrune"}, 8ULL << 30, services}).first;
}

bool render(const gallery::Scene& scene, const fs::path& home, bool legacy, bool light, const fs::path& file) {
    LauncherApp app = fresh_state(home);
    app.settings.legacyUi = legacy;
    app.settings.themeMode = light ? "light" : "dark";
    scene.setup(app);
    // The styles read the process-wide theme and accent, as at start.
    ui::set_theme_mode(app.settings.themeMode);
    ui::set_accent_color(app.settings.accentColor);
    ui::Runtime<LauncherApp, AppMessage> runtime(
        ui::Program<LauncherApp, AppMessage>{[&app] {
                                                 return std::pair<LauncherApp, Task>{app, Task::none()};
                                             },
                                             update_app, [](const LauncherApp&) { return Subscriptions{}; }, view});
    auto image = ui::render_offscreen(runtime, 900, 600, 3);
    if (!image) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), image.error().c_str());
        return false;
    }
    if (auto written = ui::write_png(file.string(), *image); !written) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), written.error().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: screen_gallery <output-dir> [scene-name-prefix]\n");
        return 2;
    }
    const fs::path out = argv[1];
    const std::string prefix = argc == 3 ? argv[2] : "";
    fs::create_directories(out);
    char home_template[] = "/tmp/kestrune-gallery-XXXXXX";
    if (!::mkdtemp(home_template)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path home = home_template;
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("APPDATA");

    auto scenes = gallery::main_road_scenes();
    for (auto& scene : gallery::page_scenes())
        scenes.push_back(std::move(scene));
    for (auto& scene : gallery::modal_scenes())
        scenes.push_back(std::move(scene));
    int failures = 0;
    for (const auto& scene : scenes) {
        if (scene.name.rfind(prefix, 0) != 0)
            continue;
        for (bool legacy : {false, true})
            for (bool light : {false, true}) {
                const std::string file =
                    scene.name + (legacy ? "-legacy" : "-modern") + (light ? "-light" : "-dark") + ".png";
                failures += !render(scene, home, legacy, light, out / file);
            }
    }
    fs::remove_all(home);
    return failures == 0 ? 0 : 1;
}
