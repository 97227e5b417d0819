// Renders every scene of screens.hpp through the real root view to PNG files,
// each with the drawn elements beside it in the KESTRUNE_UI_DUMP format (the
// same fields and rectangles, images included), so every text, icon and
// button can be found in the picture:
//   <out>/<scene>-<legacy|modern>-<dark|light>[-<accent>][-fr].png and .json
// The state is made as at start over a private, empty data folder, with
// services that reach no network. Elements whose ink falls under 3:1 against
// their background, switches whose outline does, and control labels that
// wrap or are cut are listed on the standard error.
//
//   screen_gallery <output-dir> [scene-name-prefix] [--language en|fr|all]
//                  [--accent cyan|pink|purple|emerald|amber|all]
// Without --accent, the accent a new settings file has, and no accent part
// in the file names.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "common/fs.hpp"
#include "readability.hpp"
#include "scene_render.hpp"
#include "tool_args.hpp"
#include "ui/runtime/ui_dump.hpp"

namespace fs = std::filesystem;
using namespace kestrune;

namespace {

constexpr std::string_view USAGE =
    "usage: screen_gallery <output-dir> [scene-name-prefix] [--language en|fr|all]\n"
    "                      [--accent cyan|pink|purple|emerald|amber|all]\n"
    "Renders every scene (or those whose name starts with the prefix) to\n"
    "<output-dir>/<scene>-<legacy|modern>-<dark|light>[-<accent>][-fr].png and .json.\n";

}  // namespace

int main(int argc, char** argv) {
    const tools::ToolCommandLine line =
        tools::read_tool_command_line(argc, argv, {{"--language", "--accent"}, {}, 1, 2});
    if (line.outcome != tools::ToolCommandLine::Outcome::Run)
        return tools::answer_usage(line, "screen_gallery", USAGE);
    const fs::path out = line.operands[0];
    const std::string prefix = line.operands.size() > 1 ? line.operands[1] : "";
    const std::string language = line.option("--language").value_or("en");
    if (language != "en" && language != "fr" && language != "all")
        return tools::answer_usage({tools::ToolCommandLine::Outcome::Misuse, "--language takes en, fr or all"},
                                   "screen_gallery", USAGE);
    std::vector<std::string> accents{""};
    if (auto accent = line.option("--accent")) {
        const auto& names = gallery::accent_names();
        if (*accent == "all")
            accents = names;
        else if (std::find(names.begin(), names.end(), *accent) != names.end())
            accents = {*accent};
        else
            return tools::answer_usage(
                {tools::ToolCommandLine::Outcome::Misuse, "--accent takes cyan, pink, purple, emerald, amber or all"},
                "screen_gallery", USAGE);
    }
    fs::create_directories(out);

    // Nothing the views read (the client's version files, the game's folder)
    // comes from the real home.
    char home_template[] = "/tmp/kestrune-gallery-XXXXXX";
    if (!::mkdtemp(home_template)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path home = home_template;
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("APPDATA");

    int failures = 0, unreadable_total = 0, broken_total = 0;
    try {
        gallery::SceneRenderer renderer;
        std::vector<gallery::Variant> chosen;
        for (bool french : {false, true})
            if (language == "all" || (language == "fr") == french)
                for (const auto& accent : accents)
                    for (const auto& v : gallery::variants(french, accent))
                        chosen.push_back(v);
        for (const auto& scene : gallery::all_scenes()) {
            if (scene.name.rfind(prefix, 0) != 0)
                continue;
            for (const auto& variant : chosen) {
                const std::string stem = scene.name + variant.suffix();
                gallery::SceneFrame frame = renderer.render(scene, variant);
                if (auto st = ui::write_png((out / (stem + ".png")).string(), frame.image); !st) {
                    std::fprintf(stderr, "%s: %s\n", stem.c_str(), st.error().c_str());
                    ++failures;
                    continue;
                }
                if (auto st = write_file_atomic(out / (stem + ".json"), ui::ui_dump_json(frame.items, true), 0644);
                    !st) {
                    std::fprintf(stderr, "%s: %s\n", stem.c_str(), st.error().c_str());
                    ++failures;
                }
                auto checks = gallery::check_frame(frame.image, frame.items);
                for (auto& c : gallery::check_switches(frame.image, frame.items))
                    checks.push_back(std::move(c));
                for (const auto& c : gallery::unreadable(checks)) {
                    std::fprintf(stderr, "%s: %s\n", stem.c_str(), gallery::describe(c).c_str());
                    ++unreadable_total;
                }
                for (const auto& label : gallery::broken_labels(frame.items)) {
                    std::fprintf(stderr, "%s: %s\n", stem.c_str(), label.c_str());
                    ++broken_total;
                }
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screen_gallery: %s\n", e.what());
        ++failures;
    }
    fs::remove_all(home);
    if (unreadable_total > 0)
        std::fprintf(stderr, "%d elements under %.0f:1\n", unreadable_total, gallery::MIN_CONTRAST);
    if (broken_total > 0)
        std::fprintf(stderr, "%d control labels wrapped or cut\n", broken_total);
    return failures == 0 ? 0 : 1;
}
