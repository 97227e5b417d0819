// Every scene drawn the way a person sees it: each scene of screens.hpp in
// both layouts, both themes and both languages, through the real root view,
// with the elements drawn where they are (the KESTRUNE_UI_DUMP records).
// The screen gallery writes them out; the readability test checks them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "screens.hpp"
#include "ui/runtime/frame.hpp"
#include "ui/runtime/runtime.hpp"

namespace kestrune::gallery {

struct Variant {
    bool legacy = false;
    bool light = false;
    bool french = false;
    // The setting's accent name; empty for the one a new settings file has.
    std::string accent;
    // "-legacy-light", "-modern-dark-amber-fr": what follows the scene's
    // name in a file name (English and the default accent have no part).
    std::string suffix() const;
};

// Modern and legacy, dark and light, in the language and accent asked for.
std::vector<Variant> variants(bool french, const std::string& accent = {});

// Every accent the settings page offers, by its setting's name.
const std::vector<std::string>& accent_names();

// The scenes of the main road, the pages and the modals, each name once.
std::vector<Scene> all_scenes();

struct SceneFrame {
    ui::Image image;
    std::vector<ui::DrawnItem> items;  // every element drawn, in drawing order
};

// Draws scenes at the window's size, 900 x 600, headless. The state of each
// is made as at start over a private, empty data folder (removed with the
// renderer), with services that reach no network. One renderer at a time:
// it holds the toolkit's drawing context.
class SceneRenderer {
  public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    SceneFrame render(const Scene& scene, const Variant& variant);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrune::gallery
