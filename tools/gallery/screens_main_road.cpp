#include "screens.hpp"

namespace kestrune::gallery {

std::vector<Scene> main_road_scenes() {
    return {{"start", [](LauncherApp&) {}}};
}

}  // namespace kestrune::gallery
