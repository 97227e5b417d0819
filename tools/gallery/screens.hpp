// Scenes of the screen gallery: a name and what to change in a state made as
// at start. Each scene is drawn through the real root view in the legacy and
// the modern layout, dark and light.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/app/app.hpp"

namespace kestrune::gallery {

struct Scene {
    std::string name;  // file name stem, e.g. "home-ready"
    std::function<void(LauncherApp&)> setup;
    // Shows the accent's fills, texts and switches: the readability test
    // draws it in every accent, the other scenes in the default one.
    bool accents = false;
};

// The main road: home, alerts, sidebar and account, sign-in, policy, beta,
// ReplayMod and crash modals.
std::vector<Scene> main_road_scenes();
// The sign-in, policy, beta-warning, ReplayMod and crash cards.
std::vector<Scene> modal_scenes();
// The pages: restricted, servers, skins, social, report, settings, about.
std::vector<Scene> page_scenes();
// The status line of each action, as it succeeded and as it failed: skin,
// cape, friend request, report, data export.
std::vector<Scene> status_scenes();

}  // namespace kestrune::gallery
