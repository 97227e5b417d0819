/*
 * Registers the given answers for GET /health and GET / on the API fake.
 */
#include "fakes/health_fakes.hpp"

namespace kestrune::fakes {

void set_health_answers(KestruneFakes& fakes, Reply health, Reply root) {
    fakes.api.on("GET", "/health", std::move(health));
    fakes.api.on("GET", "/", std::move(root));
}

}  // namespace kestrune::fakes
