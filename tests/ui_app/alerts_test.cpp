// Staff alerts in number and size: what the state keeps of them, and the
// alert opened to be read. A file of its own: with the social tests beside
// them the file took over 850 MB of compiler memory.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "strings/utf8.hpp"
#include "support/repeat_text.hpp"
#include "ui/app/handlers.hpp"
#include "ui_app/social_fixture.hpp"

namespace kestrune {
namespace {

using namespace social_fixture;

// Ids and contents here need no escaping: the frames are written as text
// (nlohmann's builders cost this file tens of megabytes of compiler memory).
std::string alert_json(const std::string& id, const std::string& content) {
    return R"({"id":")" + id + R"(","content":")" + content + R"(","isActive":true})";
}

std::string alert_frame(const std::string& id, const std::string& content) {
    return R"({"type":"NEW_GLOBAL_ALERT","alert":)" + alert_json(id, content) + "}";
}

// A full list of `count` alerts, the i-th made by `make(i)`.
std::string alert_list_frame(int count, const std::function<std::string(int)>& make) {
    std::string items;
    for (int i = 0; i < count; ++i)
        items += (i ? "," : "") + make(i);
    return R"({"type":"GLOBAL_ALERTS","alerts":[)" + items + "]}";
}

// Thousands of alerts and megabytes of content: the state keeps the newest
// MAX_ALERTS, each cut to ALERT_KEPT_BYTES with the rest counted, counts
// the alerts it turned away (until the list is cleared), and an id it knows
// replaces that alert where it stands.
TEST(Alerts, KeptInABoundedNumberAndSize) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    for (int i = 0; i < 5000; ++i)
        frame(app, alert_frame("a" + std::to_string(i), "alert " + std::to_string(i)));
    ASSERT_EQ(app.alerts.size(), MAX_ALERTS);
    EXPECT_EQ(app.alerts.front().id, "a4999");
    EXPECT_EQ(app.alerts.back().id, "a" + std::to_string(5000 - MAX_ALERTS));
    EXPECT_EQ(app.alerts_dropped, 5000 - MAX_ALERTS);

    // A known id: same place, new content, nothing dropped.
    frame(app, alert_frame("a4990", "changed"));
    ASSERT_EQ(app.alerts.size(), MAX_ALERTS);
    EXPECT_EQ(app.alerts_dropped, 5000 - MAX_ALERTS);
    EXPECT_EQ(app.alerts[9].id, "a4990");
    EXPECT_EQ(app.alerts[9].content, "changed");

    // 16 MiB of two-byte characters, an odd byte first so that the cut falls
    // inside one: the start is kept, whole characters, and the rest counted.
    const std::string huge = "x" + testing::repeat_text("\u00e9", 16u << 20);
    frame(app, alert_frame("a4990", huge));
    const GlobalAlert* cut = find_alert(app, "a4990");
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->content.size(), ALERT_KEPT_BYTES);
    EXPECT_GE(cut->content.size(), ALERT_KEPT_BYTES - 1);
    EXPECT_TRUE(is_valid_utf8(cut->content));
    EXPECT_EQ(cut->content.size() + app.alert_bytes_left_out.at("a4990"), huge.size());
    std::size_t kept = 0;
    for (const auto& alert : app.alerts)
        kept += alert.content.capacity();
    EXPECT_LE(kept, MAX_ALERTS * (ALERT_KEPT_BYTES + 64));
    // Short again: nothing left out any more.
    frame(app, alert_frame("a4990", "short"));
    EXPECT_FALSE(app.alert_bytes_left_out.count("a4990"));

    // The full list keeps its first MAX_ALERTS distinct ids, in its order; a
    // repeated id takes its later content.
    frame(app,
          alert_list_frame(5000, [](int i) { return alert_json("g" + std::to_string(i % 3000), std::to_string(i)); }));
    ASSERT_EQ(app.alerts.size(), MAX_ALERTS);
    EXPECT_EQ(app.alerts.front().id, "g0");
    EXPECT_EQ(app.alerts.front().content, "3000");
    EXPECT_EQ(app.alerts.back().id, "g" + std::to_string(MAX_ALERTS - 1));
    EXPECT_TRUE(app.alert_bytes_left_out.empty());
    // A full list replaces what came before: what it turned away is counted
    // anew.
    frame(app, alert_list_frame(40, [](int i) { return alert_json("f" + std::to_string(i), "x"); }));
    ASSERT_EQ(app.alerts.size(), MAX_ALERTS);
    EXPECT_EQ(app.alerts_dropped, 40 - MAX_ALERTS);
    frame(app, R"({"type":"ALERT_DELETED","alertId":"ALL"})");
    EXPECT_TRUE(app.alerts.empty());
    EXPECT_EQ(app.alerts_dropped, 0u);
}

// An alert opened to be read closes with it, however it goes: dismissed,
// deleted, pushed out by newer ones, or left out of a full list.
TEST(Alerts, OpenedAlertClosesWithTheAlert) {
    struct Case {
        const char* name;
        std::function<void(LauncherApp&)> remove;
        bool alert_goes;  // closing only closes; the others take the alert away
    };
    const Case cases[] = {
        {"closed", [](LauncherApp& a) { update_app(a, msg::CloseAlert{}); }, false},
        {"dismissed", [](LauncherApp& a) { update_app(a, msg::DismissAlertPressed{"open"}); }, true},
        {"deleted", [](LauncherApp& a) { frame(a, R"({"type":"ALERT_DELETED","alertId":"open"})"); }, true},
        {"all deleted", [](LauncherApp& a) { frame(a, R"({"type":"ALERT_DELETED","alertId":"ALL"})"); }, true},
        {"pushed out",
         [](LauncherApp& a) {
             for (std::size_t i = 0; i < MAX_ALERTS; ++i)
                 frame(a, alert_frame("new" + std::to_string(i), "x"));
         },
         true},
        {"not in the full list",
         [](LauncherApp& a) {
             frame(a, R"({"type":"GLOBAL_ALERTS","alerts":[{"id":"other","content":"x","isActive":true}]})");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        LauncherApp app = signed_in(f);
        frame(app, alert_frame("open", "x" + testing::repeat_text("y", 2 * ALERT_KEPT_BYTES)));
        // An id no alert has opens nothing.
        EXPECT_TRUE(update_app(app, msg::OpenAlert{"unknown"}).empty());
        EXPECT_FALSE(app.open_alert);
        EXPECT_TRUE(update_app(app, msg::OpenAlert{"open"}).empty());
        EXPECT_EQ(app.open_alert, "open");
        c.remove(app);
        EXPECT_FALSE(app.open_alert);
        EXPECT_EQ(find_alert(app, "open") == nullptr, c.alert_goes);
        // What was left out of it is forgotten with it, and only then.
        EXPECT_EQ(app.alert_bytes_left_out.count("open"), c.alert_goes ? 0u : 1u);
    }
}

}  // namespace
}  // namespace kestrune
