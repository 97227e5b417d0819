#include "screens.hpp"

namespace kestrune::gallery {

std::vector<Scene> page_scenes() {
    return {};
}

}  // namespace kestrune::gallery
