/*
 * Renders a scene through the app's root view at 900 x 600 for one layout, theme, language and
 * accent. SceneRenderer owns a private temporary folder, a LauncherApp and a harness whose view
 * closure reads that app through the Impl pointer, so render can reassign the app in place and the
 * next frames show the new state. all_scenes gathers the four scene lists, and variants gives the
 * four layout and theme pairs for a language and accent.
 */
#include "scene_render.hpp"

#include <unistd.h>

#include <optional>
#include <set>
#include <stdexcept>

#include "fakes/fake_world.hpp"
#include "ui/kit/harness.hpp"
#include "ui/style/theme.hpp"

namespace kestrune::gallery {

namespace fs = std::filesystem;

// Modern, dark, default accent and English give "-modern-dark"; legacy, light, "amber" and French
// give "-legacy-light-amber-fr".
std::string Variant::suffix() const {
    return std::string(legacy ? "-legacy" : "-modern") + (light ? "-light" : "-dark") +
           (accent.empty() ? "" : "-" + accent) + (french ? "-fr" : "");
}

// The order is modern dark, modern light, legacy dark, legacy light.
std::vector<Variant> variants(bool french, const std::string& accent) {
    std::vector<Variant> out;
    for (bool legacy : {false, true})
        for (bool light : {false, true})
            out.push_back(Variant{legacy, light, french, accent});
    return out;
}

const std::vector<std::string>& accent_names() {
    static const std::vector<std::string> names{"cyan", "pink", "purple", "emerald", "amber"};
    return names;
}

std::vector<Scene> all_scenes() {
    std::vector<Scene> scenes = main_road_scenes();
    for (auto& scene : page_scenes())
        scenes.push_back(std::move(scene));
    for (auto& scene : modal_scenes())
        scenes.push_back(std::move(scene));
    for (auto& scene : status_scenes())
        scenes.push_back(std::move(scene));
    // A name drawn twice would overwrite its own picture.
    std::set<std::string> names;
    // insert reports false for a name already seen, and the first repeat throws.
    for (const auto& scene : scenes)
        if (!names.insert(scene.name).second)
            throw std::logic_error("two scenes are named " + scene.name);
    return scenes;
}

struct SceneRenderer::Impl {
    fs::path home;
    LauncherApp app;
    // Held in an optional so it can be built once app exists and destroyed before the folder is
    // removed.
    std::optional<ui::kit::Harness<AppMessage>> harness;
};

namespace {

fs::path private_folder() {
    std::string path = (fs::temp_directory_path() / "kestrune-scenes-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the string's own buffer, so afterwards path names the folder
    // it created.
    if (!::mkdtemp(path.data()))
        throw std::runtime_error("cannot make a folder for the scenes' data");
    return path;
}

// A state as at start, in a folder of its own so no real settings are read.
LauncherApp fresh_state(const fs::path& home) {
    auto services = std::make_shared<Services>(fakes::nowhere_endpoints(), home / ".kestrune");
    return build_app(StartupInputs{{"kestrune"}, 8ULL << 30, services}).first;
}

}  // namespace

SceneRenderer::SceneRenderer() : impl_(std::make_unique<Impl>()) {
    impl_->home = private_folder();
    impl_->app = fresh_state(impl_->home);
    impl_->harness.emplace(900, 600, [impl = impl_.get()] { return view(impl->app); });
}

SceneRenderer::~SceneRenderer() {
    impl_->harness.reset();
    // A failed removal is recorded in ignored instead of throwing.
    std::error_code ignored;
    fs::remove_all(impl_->home, ignored);
}

SceneFrame SceneRenderer::render(const Scene& scene, const Variant& variant) {
    LauncherApp& app = impl_->app;
    // Each render starts from the state at start rather than the previous scene's; the variant is
    // applied before setup, so a scene can still override it.
    app = fresh_state(impl_->home);
    app.settings.legacyUi = variant.legacy;
    app.settings.themeMode = variant.light ? "light" : "dark";
    if (variant.french)
        app.settings.language = app.language_choice = "Français";
    if (!variant.accent.empty())
        app.settings.accentColor = variant.accent;
    scene.setup(app);
    // The styles read the process-wide theme and accent, as at start.
    ui::set_theme_mode(app.settings.themeMode);
    ui::set_accent_color(app.settings.accentColor);
    auto& harness = *impl_->harness;
    // Hover and the faces a new size needs settle within a few frames.
    for (int i = 0; i < 3; ++i)
        harness.render();
    // Messages produced by the three frames are discarded.
    harness.take_messages();
    return SceneFrame{harness.snapshot(), harness.core().drawn()};
}

}  // namespace kestrune::gallery
