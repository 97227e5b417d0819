// What a chat message's notification carries to the desktop: its sender's
// uuid, by which a burst is gathered into one notification (two friends may
// show the same name), and the language its count is worded in.
#include "ui_app/social_fixture.hpp"

namespace kestrune {
namespace {

using namespace social_fixture;

TEST(ChatNotifications, CarryTheSenderAndTheLanguage) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    app.settings.language = "Français";
    app.player_names[CY] = "Bea";
    for (const std::string& sender : {BEA, CY, BEA})
        frame(app, R"({"type":"NEW_MESSAGE","message":{"id":"m","senderUuid":")" + sender + R"(","content":"hi"}})");
    using Sent = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(f.log->notification_senders, (Sent{{BEA, "Français"}, {CY, "Français"}, {BEA, "Français"}}));
    EXPECT_EQ(f.log->notifications,
              (Sent{{"Message from Bea", "hi"}, {"Message from Bea", "hi"}, {"Message from Bea", "hi"}}));
}

}  // namespace
}  // namespace kestrune
