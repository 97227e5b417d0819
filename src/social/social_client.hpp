// The one social client of the application, shared by the state and the
// small tasks that connect, disconnect or queue a command.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "social/social_types.hpp"

namespace kestrune {

struct SocialClient;
using SocialClientHandle = std::shared_ptr<SocialClient>;

// A client whose generation counter holds 0 and which has no outgoing queue.
SocialClientHandle new_social_client();

// The generation of the client's current connection.
std::uint64_t social_generation(const SocialClient& client);

}  // namespace kestrune
