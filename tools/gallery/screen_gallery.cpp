// Renders every scene of screens.hpp through the real root view to PNG files,
// each with the drawn elements beside it in the KESTRUNE_UI_DUMP format (the
// same fields and rectangles, images included), so every text, icon and
// button can be found in the picture:
//   <out>/<scene>-<legacy|modern>-<dark|light>[-fr].png and .json
// The state is made as at start over a private, empty data folder, with
// services that reach no network. Elements whose ink falls under 3:1 against
// their background are listed on the standard error.
//
//   screen_gallery <output-dir> [scene-name-prefix] [--language en|fr|all]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "common/fs.hpp"
#include "readability.hpp"
#include "scene_render.hpp"
#include "ui/runtime/ui_dump.hpp"

namespace fs = std::filesystem;
using namespace kestrune;

namespace {

int usage() {
    std::fprintf(stderr, "usage: screen_gallery <output-dir> [scene-name-prefix] [--language en|fr|all]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path out;
    std::string prefix;
    std::string language = "en";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--language") == 0 && i + 1 < argc) {
            language = argv[++i];
            if (language != "en" && language != "fr" && language != "all")
                return usage();
        } else if (out.empty()) {
            out = argv[i];
        } else if (prefix.empty()) {
            prefix = argv[i];
        } else {
            return usage();
        }
    }
    if (out.empty())
        return usage();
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

    int failures = 0, unreadable_total = 0;
    try {
        gallery::SceneRenderer renderer;
        std::vector<gallery::Variant> chosen;
        for (bool french : {false, true})
            if (language == "all" || (language == "fr") == french)
                for (const auto& v : gallery::variants(french))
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
                for (const auto& c : gallery::unreadable(gallery::check_frame(frame.image, frame.items))) {
                    std::fprintf(stderr, "%s: %s\n", stem.c_str(), gallery::describe(c).c_str());
                    ++unreadable_total;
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
    return failures == 0 ? 0 : 1;
}
