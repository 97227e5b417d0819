// What one friendship frame costs the window's thread (update_app, as the
// social stream hands it over) under a flood: requests from new players, a
// fifth of them accepted and a fifth cancelled, then friendships accepted
// with new players past the bound on friends. With 3 friends (the baseline)
// and with thousands: the cost of a frame should not grow with the friends.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ui_app/social_fixture.hpp"

namespace {

using namespace kestrune;
using Clock = std::chrono::steady_clock;
using social_fixture::ME;

nlohmann::json friendship(const std::string& id, const std::string& from, const std::string& to, const char* status) {
    return {{"id", id}, {"status", status}, {"user1Uuid", from}, {"user2Uuid", to}};
}

std::string stranger(int i) {
    return fmt::format("eeeeeeee-0000-4000-8000-{:012d}", i);
}

// The frames of the flood, made before the clock starts.
std::vector<AppMessage> frames(const LauncherApp& app, const std::vector<nlohmann::json>& jsons) {
    std::vector<AppMessage> out;
    out.reserve(jsons.size());
    for (const auto& json : jsons)
        out.push_back(social_fixture::event(app, social_event::Message{json}));
    return out;
}

// Microseconds a frame, for the flood's frames handled in order.
double per_frame(LauncherApp& app, std::vector<AppMessage> flood, kestrune::testing::PortLog& log) {
    const auto start = Clock::now();
    for (auto& message : flood) {
        log.now += std::chrono::milliseconds(1);
        (void)update_app(app, std::move(message));
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / static_cast<double>(flood.size());
}

}  // namespace

int main() {
    constexpr int REQUESTS = 50'000;
    constexpr int ACCEPTED = 30'000;
    std::printf("%-10s %24s %24s\n", "friends", "request flood us/frame", "accepted flood us/frame");
    for (const int friends : {3, 5'000, 10'000}) {
        kestrune::testing::AppFixture fixture;
        LauncherApp app = social_fixture::signed_in(fixture);
        auto list = nlohmann::json::array();
        for (int i = 1; i <= friends; ++i)
            list.push_back(
                friendship(fmt::format("f{}", i), ME, fmt::format("ffffffff-0000-4000-8000-{:012d}", i), "ACCEPTED"));
        (void)update_app(app, social_fixture::event(
                                  app, social_event::Message{{{"type", "FRIEND_LIST"}, {"friends", std::move(list)}}}));

        std::vector<nlohmann::json> requests;
        for (int i = 0; i < REQUESTS; ++i) {
            const std::string id = fmt::format("r{}", i);
            requests.push_back(
                {{"type", "FRIEND_REQUEST_RECEIVED"}, {"friendship", friendship(id, stranger(i), ME, "PENDING")}});
            if (i % 5 == 2)
                requests.push_back({{"type", "FRIEND_REQUEST_CANCELLED"}, {"targetUuid", stranger(i - 1)}});
            if (i % 5 == 4)
                requests.push_back(
                    {{"type", "FRIEND_ACCEPTED"}, {"friendship", friendship(id, stranger(i), ME, "ACCEPTED")}});
        }
        const double request_cost = per_frame(app, frames(app, requests), *fixture.log);

        std::vector<nlohmann::json> accepted;
        for (int i = 0; i < ACCEPTED; ++i)
            accepted.push_back(
                {{"type", "FRIEND_ACCEPTED"},
                 {"friendship", friendship(fmt::format("a{}", i), ME, stranger(REQUESTS + i), "ACCEPTED")}});
        const double accepted_cost = per_frame(app, frames(app, accepted), *fixture.log);
        std::printf("%-10d %24.2f %24.2f%s\n", friends, request_cost, accepted_cost,
                    friends == 3 ? "  (baseline)" : "");
    }
    return 0;
}
