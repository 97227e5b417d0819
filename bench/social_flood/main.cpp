// What one friendship frame costs the window's thread (update_app, as the
// social stream hands it over) under each flood a hostile or broken service
// can send: requests from new players with cancels and accepts; friendships
// accepted past the bound on friends, then all sent twice again; a mix with
// frames of unknown types; statuses the page does not show; a friend list
// repeating one id, then frames naming it; one player under many spellings
// of their uuid. With 3 friends (the baseline) and with thousands, the
// frames thousands to a second of the clock, as the window takes them: the
// cost of a frame should grow neither with the friends nor with what came
// before it.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ui_app/social_floods.hpp"

namespace {

using namespace kestrune;
using namespace kestrune::social_floods;
using Clock = std::chrono::steady_clock;

constexpr int FRAMES_A_SECOND = 5'000;

// Microseconds a frame, the slowest frame's, and how many frames took over
// a millisecond, for the flood's frames handled in order (made before the
// clock starts), with the clock's tick between every FRAMES_A_SECOND of
// them. A slow frame now and then is a table growing; slow frames in
// numbers would be a walk of what came before.
struct Cost {
    double mean_us;
    double slowest_us;
    int over_1ms;
};

Cost per_frame(LauncherApp& app, const Flood& jsons, kestrune::testing::PortLog& log) {
    std::vector<AppMessage> flood;
    flood.reserve(jsons.size());
    for (const auto& json : jsons)
        flood.push_back(social_fixture::event(app, social_event::Message{json}));
    double slowest = 0;
    int over_1ms = 0;
    const auto start = Clock::now();
    for (std::size_t i = 0; i < flood.size(); ++i) {
        if (i % FRAMES_A_SECOND == 0) {
            log.now += std::chrono::seconds(1);
            (void)update_app(app, msg::ClockTick{});
        }
        const auto before = Clock::now();
        (void)update_app(app, std::move(flood[i]));
        const double took = std::chrono::duration<double, std::micro>(Clock::now() - before).count();
        slowest = std::max(slowest, took);
        over_1ms += took > 1000;
    }
    const double total = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    return {total / static_cast<double>(flood.size()), slowest, over_1ms};
}

}  // namespace

int main() {
    std::printf("%-42s %8s %8s %10s %12s %10s\n", "flood", "friends", "frames", "us/frame", "slowest us", "over 1 ms");
    for (const NamedFlood& row : every_flood()) {
        for (const int friends : {3, 5'000, 10'000}) {
            kestrune::testing::AppFixture fixture;
            LauncherApp app = social_fixture::signed_in(fixture);
            (void)update_app(app, social_fixture::event(app, social_event::Message{friend_list_of(friends)}));
            const Flood flood = row.frames(friends);
            const Cost cost = per_frame(app, flood, *fixture.log);
            std::printf("%-42s %8d %8zu %10.2f %12.1f %10d%s\n", row.name, friends, flood.size(), cost.mean_us,
                        cost.slowest_us, cost.over_1ms, friends == 3 ? "  (baseline)" : "");
        }
    }
    return 0;
}
