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
//
// Then what the social page costs the window after each kind of change (a
// request, a name, a friend replaced, a presence, an unread count, nothing),
// after batches of the mixed flood, and after the whole friend list again:
// the change handled, then the root view built, laid out and drawn at
// 900x600 in the software renderer, with 3 friends (the baseline), 5,000 and
// 10,000. What a change costs should grow with the change, not with the
// friends; a whole list may cost the page about what it cost to handle.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ui/kit/harness.hpp"
#include "ui/style/theme.hpp"
#include "ui/views/main_road.hpp"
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

void send(LauncherApp& app, nlohmann::json frame) {
    (void)update_app(app, social_fixture::event(app, social_event::Message{std::move(frame)}));
}

std::string friend_uuid(int i) {
    return fmt::format("ffffffff-0000-4000-8000-{:012d}", i);
}

// A kind of change, made before each drawn frame (`i` counts them).
struct PageRow {
    const char* name;
    std::function<void(LauncherApp&, kestrune::testing::PortLog&, int i)> change;
    int frames = 200;
};

std::vector<PageRow> page_rows() {
    // Frames of the mixed flood the window handles between two draws.
    constexpr int BATCH = 50;
    static const Flood mixed_flood = mixed();
    return {
        {"nothing changed", [](LauncherApp&, auto&, int) {}},
        {"a request from a new player",
         [](LauncherApp& app, auto&, int i) {
             send(app, changed("FRIEND_REQUEST_RECEIVED", fmt::format("q{}", i), stranger(500'000 + i), "PENDING"));
         }},
        {"a friend's name arrives",
         [](LauncherApp& app, auto&, int i) {
             (void)update_app(app,
                              msg::PlayerLookedUp{friend_uuid(i + 1), fmt::format("Name_{:05d}", (i * 7'919) % 10'000),
                                                  app.account_epoch});
         }},
        {"a friend goes, a new one is accepted",
         [](LauncherApp& app, auto&, int i) {
             send(app, {{"type", "FRIEND_REQUEST_CANCELLED"}, {"targetUuid", friend_uuid(i + 1)}});
             send(app, changed("FRIEND_ACCEPTED", fmt::format("n{}", i), stranger(600'000 + i), "ACCEPTED"));
         }},
        {"a friend comes online or goes",
         [](LauncherApp& app, auto&, int i) {
             send(app, {{"type", "FRIEND_PRESENCE"}, {"uuid", friend_uuid(i / 2 + 1)}, {"online", i % 2 == 0}});
         }},
        {"a friend's message (an unread count)",
         [](LauncherApp& app, auto&, int i) {
             send(app, {{"type", "NEW_MESSAGE"},
                        {"message",
                         {{"id", fmt::format("m{}", i)}, {"senderUuid", friend_uuid(i % 3 + 1)}, {"content", "hi"}}}});
         }},
        {"50 frames of the mixed flood",
         [](LauncherApp& app, kestrune::testing::PortLog& log, int i) {
             for (int j = 0; j < BATCH; ++j) {
                 const std::size_t at = static_cast<std::size_t>(i * BATCH + j) % mixed_flood.size();
                 if (at % FRAMES_A_SECOND == 0) {
                     log.now += std::chrono::seconds(1);
                     (void)update_app(app, msg::ClockTick{});
                 }
                 send(app, mixed_flood[at]);
             }
         }},
        {"the whole friend list again",
         [](LauncherApp& app, auto&, int) {
             // As long as the one it replaces.
             send(app, friend_list_of(static_cast<int>(app.friendships.size())));
         },
         20},
    };
}

// Microseconds to handle the change, to build the root view alone, and to
// build, lay out and draw it, each a mean over the frames after a change of
// the row's kind.
struct PageCost {
    double change_us;
    double view_us;
    double frame_us;
};

PageCost page_per_change(const PageRow& row, int friends, ui::kit::HarnessCore& core) {
    kestrune::testing::AppFixture fixture;
    LauncherApp app = social_fixture::signed_in(fixture);
    app.social_open = true;
    ui::set_theme_mode(app.settings.themeMode);
    send(app, friend_list_of(friends));
    // Named, as a list is some seconds after it came.
    for (int i = 1; i <= friends; ++i)
        (void)update_app(app, msg::PlayerLookedUp{friend_uuid(i), fmt::format("Friend_{:05d}", i), app.account_epoch});
    for (int i = 0; i < 5; ++i)
        core.frame(*views::view_root(app).node());
    double change_us = 0, view_us = 0, frame_us = 0;
    for (int i = 0; i < row.frames; ++i) {
        const auto before = Clock::now();
        row.change(app, *fixture.log, i);
        change_us += std::chrono::duration<double, std::micro>(Clock::now() - before).count();
        core.canvas().repaint();
        const auto start = Clock::now();
        auto root = views::view_root(app);
        const auto built = Clock::now();
        core.frame(*root.node());
        view_us += std::chrono::duration<double, std::micro>(built - start).count();
        frame_us += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    return {change_us / row.frames, view_us / row.frames, frame_us / row.frames};
}

void page_costs(const std::string& rows) {
    std::printf("\n%-42s %8s %8s %10s %10s %10s\n", "social page, a frame after", "friends", "frames", "change us",
                "view us", "frame us");
    kestrune::testing::ScopedHome home;
    ui::kit::HarnessCore core(900, 600);
    for (const PageRow& row : page_rows()) {
        if (std::string(row.name).find(rows) == std::string::npos)
            continue;
        for (const int friends : {3, 5'000, 10'000}) {
            const PageCost cost = page_per_change(row, friends, core);
            std::printf("%-42s %8d %8d %10.1f %10.1f %10.1f%s\n", row.name, friends, row.frames, cost.change_us,
                        cost.view_us, cost.frame_us, friends == 3 ? "  (baseline)" : "");
        }
    }
}

}  // namespace

// `bench_social_flood frames` measures the frames alone, `bench_social_flood
// page [part of a row's name]` the page alone.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (only == "page") {
        page_costs(argc > 2 ? argv[2] : "");
        return 0;
    }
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
    if (only != "frames")
        page_costs("");
    return 0;
}
