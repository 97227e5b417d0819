// The API host's health routes, on the maker's API fake: "/health" and "/".
#pragma once

#include "fakes/kestrune_fakes.hpp"

namespace kestrune::fakes {

// GET "/health" answers `health`, GET "/" answers `root` (both recorded).
void set_health_answers(KestruneFakes& fakes, Reply health, Reply root);

}  // namespace kestrune::fakes
