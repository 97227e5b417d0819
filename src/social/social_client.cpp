#include "social/social_client.hpp"

#include <mutex>

namespace kestrune {

struct SocialClient {
    std::mutex mutex;
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
};

SocialClientHandle new_social_client() {
    return std::make_shared<SocialClient>();
}

std::uint64_t social_generation(const SocialClient& client) {
    return client.generation->load();
}

}  // namespace kestrune
