// The social handling, continued: chat, friends and dismissed alerts. A file
// of its own: beside the frame tests the file took over 840 MB of compiler
// memory. Jobs are run here against the fake world where their result matters.
#include "ui_app/social_fixture.hpp"

namespace kestrune {
namespace {

using namespace social_fixture;

// ---------------------------------------------------------------------------
// chat and friends

TEST(Chat, SendKeepsBlanksAndOlderPagesUseTheCursor) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    connect_social(app);
    update_app(app, msg::SelectFriend{BEA});
    update_app(app, msg::ChatInputChanged{"   "});
    EXPECT_TRUE(update_app(app, msg::SendChatMessage{}).empty());
    EXPECT_EQ(app.chat_input, "   ");

    update_app(app, msg::ChatInputChanged{"  hi \"there\"  "});
    Task sent = update_app(app, msg::SendChatMessage{});
    EXPECT_EQ(app.chat_input, "");
    ASSERT_EQ(app.chat_messages.size(), 1u);
    EXPECT_EQ(app.chat_messages[0].sender, "You");
    EXPECT_EQ(app.chat_messages[0].content, "  hi \"there\"  ");
    EXPECT_EQ(queued_commands(sent),
              Names{R"({"type":"SEND_MESSAGE","receiverUuid":")" + BEA + R"(","content":"  hi \"there\"  "})"});

    // A full page of 25 allows an older one, fetched before its first message.
    std::string page = R"({"type":"CHAT_HISTORY","messages":[)";
    for (int i = 0; i < 25; ++i)
        page += std::string(i ? "," : "") + R"({"id":"m)" + std::to_string(i) + R"(","senderUuid":")" + BEA + R"("})";
    frame(app, page + "]}");
    EXPECT_TRUE(app.has_older_messages);
    EXPECT_EQ(queued_commands(update_app(app, msg::LoadOlderMessages{})),
              Names{R"({"type":"FETCH_CHAT_HISTORY","friendUuid":")" + BEA + R"(","cursor":"m0"})"});

    // Staff blocked the chat: said, not sent.
    app.ban_info = PlayerBanInfo{};
    app.ban_info->banned = true;
    app.ban_info->block_chat = true;
    update_app(app, msg::ChatInputChanged{"x"});
    EXPECT_TRUE(update_app(app, msg::SendChatMessage{}).empty());
    EXPECT_EQ(app.status_text, "Sending messages has been disabled by staff.");
}

// A peer that sends without end, with the social page closed: the open
// conversation keeps its newest messages within the count, whole texts
// within the byte budget, and the older ones stay reachable page by page.
TEST(Chat, TheOpenConversationIsBoundedInCountAndBytes) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    update_app(app, msg::SelectFriend{BEA});
    auto new_message = [&](const std::string& id, std::string content) {
        nlohmann::json m = {{"type", "NEW_MESSAGE"},
                            {"message", {{"id", id}, {"senderUuid", BEA}, {"content", std::move(content)}}}};
        return update_app(app, event(app, social_event::Message{std::move(m)}));
    };
    auto kept_bytes = [&] {
        std::size_t bytes = 0;
        for (const auto& m : app.chat_messages) {
            bytes += m.content.size();
            EXPECT_TRUE(m.left_out == 0 || m.content.capacity() < 2 * CHAT_KEPT_START_BYTES);
        }
        return bytes;
    };

    // Megabytes each: the newest keep their whole text, the older their start
    // and the count of what went.
    constexpr std::size_t MIB = 1u << 20;
    constexpr std::size_t BIG = CHAT_WHOLE_TEXT_BYTES / MIB + 8;
    for (std::size_t i = 0; i < BIG; ++i)
        new_message("big" + std::to_string(i), std::string(MIB, static_cast<char>('a' + i % 26)));
    ASSERT_EQ(app.chat_messages.size(), BIG);
    for (std::size_t i = 0; i < BIG; ++i) {
        const ChatMessage& m = app.chat_messages[i];
        SCOPED_TRACE(m.id);
        EXPECT_EQ(m.content.size() + m.left_out, MIB);
        EXPECT_EQ(m.left_out == 0, i >= 8);
        EXPECT_EQ(m.content.front(), static_cast<char>('a' + i % 26));
    }
    EXPECT_LE(kept_bytes(), CHAT_WHOLE_TEXT_BYTES + 8 * CHAT_KEPT_START_BYTES);

    // Many more: only the newest stay, and the history pages reach the rest.
    for (std::size_t i = 0; i < CHAT_KEPT_MESSAGES + 100; ++i)
        new_message("m" + std::to_string(i), "hello " + std::to_string(i));
    ASSERT_EQ(app.chat_messages.size(), CHAT_KEPT_MESSAGES);
    EXPECT_EQ(app.chat_messages.front().id, "m100");
    EXPECT_EQ(app.chat_messages.back().id, "m" + std::to_string(CHAT_KEPT_MESSAGES + 99));
    EXPECT_TRUE(app.has_older_messages);
    EXPECT_EQ(queued_commands(update_app(app, msg::LoadOlderMessages{})),
              Names{R"({"type":"FETCH_CHAT_HISTORY","friendUuid":")" + BEA + R"(","cursor":"m100"})"});

    // A page of older ones over the count: they are what the user asked for,
    // so the newest make room, and the next message brings the newest page
    // back rather than leaving a gap.
    std::string page = R"({"type":"CHAT_HISTORY","isAppend":true,"messages":[)";
    for (int i = 0; i < 25; ++i)
        page += std::string(i ? "," : "") + R"({"id":"old)" + std::to_string(i) + R"(","senderUuid":")" + BEA + R"("})";
    frame(app, page + "]}");
    ASSERT_EQ(app.chat_messages.size(), CHAT_KEPT_MESSAGES);
    EXPECT_EQ(app.chat_messages.front().id, "old0");
    EXPECT_EQ(app.chat_messages.back().id, "m" + std::to_string(CHAT_KEPT_MESSAGES + 74));
    EXPECT_EQ(app.older_messages_cursor, "old0");
    app.social_open = true;
    EXPECT_EQ(new_message("later", "hi").job_names(), Names{"open_chat"});
    EXPECT_EQ(app.chat_messages.back().id, "m" + std::to_string(CHAT_KEPT_MESSAGES + 74));
    frame(app, R"({"type":"CHAT_HISTORY","messages":[{"id":"later","senderUuid":")" + BEA + R"(","content":"hi"}]})");
    ASSERT_EQ(app.chat_messages.size(), 1u);
    EXPECT_EQ(new_message("next", "again").job_names(), Names{"mark_read"});
    EXPECT_EQ(app.chat_messages.back().id, "next");

    // A newest page larger than the count keeps its newest.
    page = R"({"type":"CHAT_HISTORY","messages":[)";
    for (std::size_t i = 0; i < CHAT_KEPT_MESSAGES + 3; ++i)
        page += std::string(i ? "," : "") + R"({"id":"p)" + std::to_string(i) + R"(","senderUuid":")" + BEA + R"("})";
    frame(app, page + "]}");
    ASSERT_EQ(app.chat_messages.size(), CHAT_KEPT_MESSAGES);
    EXPECT_EQ(app.older_messages_cursor, "p3");
    EXPECT_TRUE(app.has_older_messages);
}

TEST(Friends, RequestsSelectionAndRestrictions) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    connect_social(app);
    Console console;
    update_app(app, msg::FriendNameInput{" Notch "});
    EXPECT_EQ(update_app(app, msg::SendFriendRequest{}).job_names(), Names{"friend_request"});
    EXPECT_TRUE(console.has("[UI] Dispatching FRIEND_REQUEST for username:  Notch "));
    EXPECT_EQ(app.friend_name_input, "");

    app.unread_counts[BEA] = 4;
    app.chat_messages = {chat("1", CY, "x")};
    EXPECT_EQ(queued_commands(update_app(app, msg::SelectFriend{BEA})),
              (Names{R"({"type":"MARK_READ","friendUuid":")" + BEA + R"("})",
                     R"({"type":"FETCH_CHAT_HISTORY","friendUuid":")" + BEA + R"("})"}));
    EXPECT_EQ(app.selected_friend, BEA);
    EXPECT_TRUE(app.chat_messages.empty() && app.unread_counts.empty());

    // Friends blocked: requests and accepting are refused, declining is not.
    app.ban_info = PlayerBanInfo{};
    app.ban_info->banned = true;
    app.ban_info->block_friends = true;
    update_app(app, msg::FriendNameInput{"Notch"});
    EXPECT_TRUE(update_app(app, msg::SendFriendRequest{}).empty());
    EXPECT_TRUE(update_app(app, msg::AcceptFriendPressed{"f1"}).empty());
    EXPECT_EQ(app.status_text, "Friend list and requests have been disabled by staff.");
    EXPECT_EQ(update_app(app, msg::DeclineFriend{BEA}).job_names(), Names{"decline_friend"});
}

// Signed out or without a connection, a command would be dropped with a
// console line while the page looked as if it had gone: it keeps what was
// typed, sends nothing and says why on the friend line, in the page's language.
TEST(Friends, ACommandThatCannotBeSentSaysSo) {
    struct Command {
        const char* what;
        AppMessage message;
    };
    const Command commands[] = {
        {"friend request", msg::SendFriendRequest{}},
        {"chat message", msg::SendChatMessage{}},
        {"accept", msg::AcceptFriendPressed{"f1"}},
        {"decline", msg::DeclineFriend{BEA}},
    };
    struct State {
        const char* what;
        bool signed_in;
        const char* language;
        const char* line;
    };
    const State states[] = {
        {"signed out", false, "English", "Not logged in"},
        {"no connection", true, "English", "Not connected to Kestrune. Try again in a moment."},
        {"no connection, in French", true, "Français", "Non connecté à Kestrune. Réessayez dans un instant."},
    };
    for (const State& state : states) {
        for (const Command& command : commands) {
            SCOPED_TRACE(std::string(state.what) + ", " + command.what);
            AppFixture f;
            LauncherApp app = signed_in(f);
            if (!state.signed_in)
                app.session.reset();
            app.settings.language = state.language;
            app.selected_friend = BEA;
            update_app(app, msg::FriendNameInput{"Notch"});
            update_app(app, msg::ChatInputChanged{"hello"});
            Console console;
            EXPECT_TRUE(update_app(app, command.message).empty());
            EXPECT_EQ(app.friend_error, state.line);
            EXPECT_EQ(app.friend_name_input, "Notch");
            EXPECT_EQ(app.chat_input, "hello");
            EXPECT_TRUE(app.chat_messages.empty());

            // Connected again, the line goes; a command then goes out.
            if (state.signed_in) {
                connect_social(app);
                update_app(app, event(app, social_event::Connected{}));
                EXPECT_FALSE(app.friend_error);
                EXPECT_FALSE(update_app(app, command.message).empty());
            }
        }
    }
}

TEST(Alerts, DismissedOnceStaysDismissedAcrossRestarts) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    app.alerts = {GlobalAlert{"a1", "x"}, GlobalAlert{"fixed", "y", true, true, false}};
    EXPECT_TRUE(update_app(app, msg::DismissAlertPressed{"fixed"}).empty());
    EXPECT_EQ(app.alerts.size(), 2u);

    EXPECT_EQ(update_app(app, msg::DismissAlertPressed{"a1"}).job_names(), Names{"dismiss_alert"});
    EXPECT_EQ(app.alerts.size(), 1u);
    EXPECT_EQ(f.log->settings_saves, 1);
    // Already listed: sent again, not saved again.
    EXPECT_EQ(update_app(app, msg::DismissAlertPressed{"a1"}).job_names(), Names{"dismiss_alert"});
    EXPECT_EQ(f.log->settings_saves, 1);

    LauncherApp restarted = signed_in(f);
    frame(restarted, R"({"type":"NEW_GLOBAL_ALERT","alert":{"id":"a1","content":"again","isActive":true}})");
    EXPECT_TRUE(restarted.alerts.empty());
}

}  // namespace
}  // namespace kestrune
