// The social connection that keeps ending as soon as it opened: the waits
// between reconnections grow. A file of its own: beside the other backend
// tests the file took over 850 MB of compiler memory.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "ui/app/handlers.hpp"
#include "ui_app/social_fixture.hpp"

namespace kestrune {
namespace {

using namespace social_fixture;

// A connection that opens and ends at once, again and again (a frame over
// the connection's limit, say): each wait doubles up to the longest, a tick
// does not cut one short, and the page says the friend list could not be
// read. A connection that lasted starts over.
TEST(BackendChain, QuickDropsWaitLongerEachTime) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    app.current_account->refresh_token.clear();
    app.backend_status = BackendStatus::Online;
    Console console;

    // One round of the chain: the wait's check reconnects (the first drop
    // starts a check of its own), the connection opens (unless `opened` is
    // false), lasts `lasted` and ends; the check answers with the wait before
    // the next connection.
    std::optional<AppMessage> waited;
    auto round = [&](bool opened = true, std::chrono::milliseconds lasted = {},
                     bool friend_list = false) -> std::chrono::milliseconds {
        if (waited) {
            EXPECT_EQ(update_app(app, *waited).job_names(), Names{"reconnect_social"});
        }
        app.social_client->raise_generation();  // the connection the job would open
        if (opened)
            update_app(app, event(app, social_event::Connected{}));
        if (friend_list)
            frame(app, R"({"type":"FRIEND_LIST","friends":[]})");
        f.log->now += lasted;
        if (opened)
            update_app(app, event(app, social_event::Disconnected{}));
        else
            update_app(app, event(app, social_event::Error{"refused"}));
        Task wait = update_app(app, msg::BackendHealthResult{true, app.backend_chain_round});
        EXPECT_EQ(wait.delayed().size(), 1u);
        if (wait.delayed().empty())
            return std::chrono::milliseconds(0);
        waited = wait.delayed()[0].message;
        return std::chrono::duration_cast<std::chrono::milliseconds>(wait.delayed()[0].delay);
    };
    using std::chrono::milliseconds;
    std::vector<milliseconds> waits;
    for (int i = 0; i < 9; ++i)
        waits.push_back(round());
    const std::vector<milliseconds> doubled{1500ms, 3s, 6s, 12s, 24s, 48s, 90s, 90s, 90s};
    EXPECT_EQ(waits, doubled);
    // At most six connections in the first minute, one in each 90 s after.
    milliseconds at{0};
    int in_first_minute = 1;
    for (auto wait : waits)
        if ((at += wait) < 60s)
            ++in_first_minute;
    EXPECT_LE(in_first_minute, 6);
    EXPECT_TRUE(
        console.has("[Backend] Social connection ended soon after opening 9 times in a row: the next one waits 90 s."));
    EXPECT_TRUE(app.social_link.friend_list_unreadable);

    // The tick finds no connection while the chain waits: the wait stands.
    EXPECT_TRUE(update_app(app, msg::CheckBackend{}).empty());
    EXPECT_EQ(app.backend_chain, BackendChainStep::Waiting);

    // A connection whose friend list arrives and which lasts: the next drop
    // waits the short time again, and the list is no longer said unreadable.
    EXPECT_EQ(round(true, SOCIAL_LASTING_CONNECTION, true), SOCIAL_RECONNECT_DELAY);
    EXPECT_FALSE(app.social_link.friend_list_unreadable);
    // One that never opens counts as quick, and says nothing of the list.
    EXPECT_EQ(round(false), 3s);
    EXPECT_FALSE(app.social_link.friend_list_unreadable);
}

}  // namespace
}  // namespace kestrune
