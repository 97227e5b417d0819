// The server browser through update_app: when the list loads (once, and
// again only after an empty or failed load), filters and pages, copying an
// address; the list job against the fake world.
#include <gtest/gtest.h>

#include "support/console_capture.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

using testing::AppFixture;
using testing::as;
using Names = std::vector<std::string>;

// The server's name repeats its id; every other field keeps its default.
VuvadServer server(std::string id) {
    VuvadServer s;
    s.id = id;
    s.name = id;
    return s;
}

TEST(ServerBrowser, TheListLoadsOnceAndAgainOnlyWhenEmpty) {
    // The steps run in order against one app. Each step gives the job names its Task must carry
    // and servers_loading afterwards.
    struct Step {
        const char* name;
        AppMessage message;
        Names jobs;
        bool loading_after;
    };
    // Only an open Discover tab with no list and no load running starts "server_list". An empty or
    // failed result ends loading and leaves nothing, so the next opening loads again. A non-empty
    // list stops later loads.
    const Step steps[] = {
        {"opened on the Recent tab: no load", msg::ToggleServers{}, {}, false},
        {"Discover loads", msg::ServerTabSelected{false}, {"server_list"}, true},
        {"back to Recent", msg::ServerTabSelected{true}, {}, true},
        {"Discover while it loads: no second load", msg::ServerTabSelected{false}, {}, true},
        {"an empty list", msg::ServersLoaded{std::vector<VuvadServer>{}}, {}, false},
        {"closed", msg::ToggleServers{}, {}, false},
        {"opened again: loads again", msg::ToggleServers{}, {"server_list"}, true},
        {"a failed load keeps nothing",
         msg::ServersLoaded{make_error("Network error loading servers: refused")},
         {},
         false},
        {"the Discover tab tries again", msg::ServerTabSelected{false}, {"server_list"}, true},
        {"a list", msg::ServersLoaded{std::vector<VuvadServer>{server("a"), server("b")}}, {}, false},
        {"closed and opened: the list stays", msg::ToggleServers{}, {}, false},
        {"", msg::ToggleServers{}, {}, false},
    };
    AppFixture f;
    LauncherApp app = f.app();
    // The app starts on the Recent tab with every other panel open; the checks after the loop show
    // that opening the servers panel closed them.
    app.recent_tab = true;
    app.settings_open = app.social_open = app.skins_open = app.account_modal_open = true;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(update_app(app, step.message).job_names(), step.jobs);
        EXPECT_EQ(app.servers_loading, step.loading_after);
    }
    // ToggleServers was sent five times, an odd count, so the panel ends open.
    EXPECT_TRUE(app.servers_open);
    EXPECT_FALSE(app.settings_open || app.social_open || app.skins_open || app.account_modal_open);
    EXPECT_EQ(app.servers.size(), 2u);
    // A failure keeps the list and says so on standard error.
    kestrune::testing::ErrorLines error_lines;
    // This failure arrives after a good list: the two servers stay, and only a log line is
    // written.
    update_app(app, msg::ServersLoaded{make_error("Failed to parse servers.json: x")});
    EXPECT_EQ(error_lines.take(),
              "[ServerBrowser] Failed to load servers: Failed to parse servers.json: x\n");
    EXPECT_EQ(app.servers.size(), 2u);
}

TEST(ServerBrowser, FiltersGoBackToTheFirstPage) {
    const AppMessage filters[] = {msg::ServerSearchInput{"sky"}, msg::RegionFilterChosen{"EU"},
                                  msg::VersionFilterChosen{"1.8"}, msg::GameModeFilterChosen{"PvP"}};
    AppFixture f;
    LauncherApp app = f.app();
    // Going back from page 0 stays at 0 rather than wrapping.
    update_app(app, msg::PrevServerPage{});
    EXPECT_EQ(app.server_page, 0u);
    for (const auto& filter : filters) {
        update_app(app, msg::NextServerPage{});
        update_app(app, msg::NextServerPage{});
        EXPECT_EQ(app.server_page, 2u);
        update_app(app, filter);
        // The variant index names which filter message failed.
        EXPECT_EQ(app.server_page, 0u) << filter.index();
    }
    EXPECT_EQ(app.server_search, "sky");
    EXPECT_EQ(app.region_filter, "EU");
    EXPECT_EQ(app.version_filter, "1.8");
    EXPECT_EQ(app.game_mode_filter, "PvP");
    // A new list keeps the page.
    update_app(app, msg::NextServerPage{});
    // A newly loaded list does not reset the page, unlike the filters.
    update_app(app, msg::ServersLoaded{std::vector<VuvadServer>{server("a")}});
    EXPECT_EQ(app.server_page, 1u);
    update_app(app, msg::PrevServerPage{});
    // Two steps back from page 1 stop at 0.
    update_app(app, msg::PrevServerPage{});
    EXPECT_EQ(app.server_page, 0u);

    update_app(app, msg::ToggleMoreServers{});
    EXPECT_TRUE(app.show_more_servers);
}

TEST(ServerBrowser, CopyingAnAddressMarksItAndFillsTheClipboard) {
    AppFixture f;
    LauncherApp app = f.app();
    for (const char* address : {"play.one.net", "mc.two.org:25570"}) {
        // Copying records the address for the page and returns exactly one WriteClipboard action
        // with the same text; no job is queued.
        Task copy = update_app(app, msg::CopyServerAddress{address});
        EXPECT_EQ(app.copied_server_address, address);
        ASSERT_EQ(copy.actions().size(), 1u);
        EXPECT_EQ(std::get<ui::action::WriteClipboard>(copy.actions()[0]).text, address);
    }
}

TEST(ServerBrowser, TheListJobReadsTheFakeWorld) {
    fakes::FakeWorld world(fakes::FakeWorldOptions{false});
    AppFixture f;
    // f.start returns a pair whose first member is the app, wired to the fake world's endpoints.
    LauncherApp app = f.start({"kestrune"}, 8ULL << 30, world.endpoints()).first;
    Task load = update_app(app, msg::ToggleServers{});
    ASSERT_EQ(load.jobs().size(), 1u);
    // Running the one job returns its result message, which is passed back through update_app to
    // fill the list.
    update_app(app, load.jobs()[0].run());
    ASSERT_EQ(app.servers.size(), 2u);
    EXPECT_EQ(app.servers[0].name, "Fake Survival");
    EXPECT_FALSE(app.servers_loading);
}

}  // namespace
}  // namespace kestrune
