// The social handling: every frame of the social connection, chat, friends,
// alerts, reports and the ban status; and the backend reducer wired through
// update_app (one reconnection chain, a late refresh only for its own
// account). Jobs are run here against the fake world where their result
// matters.
#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "account_manager/account_manager.hpp"
#include "fakes/fake_websocket.hpp"
#include "fakes/health_fakes.hpp"
#include "social/commands.hpp"
#include "ui/app/input_glue.hpp"
#include "ui/app/reports.hpp"
#include "ui/app/tasks.hpp"
#include "ui/kit/harness.hpp"
#include "ui/kit/helpers.hpp"
#include "ui/runtime/runtime.hpp"
#include "ui_app/app_fixture.hpp"

namespace kestrune {
namespace {

using testing::AppFixture;
using testing::as;
using Names = std::vector<std::string>;

// The fake world's player, so that a refresh there signs in as the same account.
const std::string ME = fakes::FAKE_PROFILE_ID;
const std::string BEA = "bbbbbbbb-0000-4000-8000-000000000002";
const std::string CY = "cccccccc-0000-4000-8000-000000000003";

// Console lines of the social and backend handling, kept instead of printed.
// A connection's own lines come from the network thread.
struct Console {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    Console() {
        set_social_console_writer([this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        });
    }
    ~Console() { set_social_console_writer({}); }
    std::vector<std::string> copy() const {
        std::lock_guard lock(mutex);
        return lines;
    }
    bool has(std::string_view part) const {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

// Signed in as Alex (ME), with Bea's name known.
// A connection for the commands to go out over: one local fake for the
// whole program (never destroyed: connections may outlive a test).
void connect_social(LauncherApp& app) {
    static fakes::FakeWebSocket* server = new fakes::FakeWebSocket();
    SocialConfig config;
    config.endpoints.kestrune_websocket = server->origin();
    config.heartbeat_interval = std::chrono::hours(1);
    config.handshake_timeout = std::chrono::seconds(10);
    app.social_client->connect(config, ME, "acc-me", [](SocialEvent) {});
}

LauncherApp signed_in(AppFixture& f, net::Endpoints endpoints = fakes::nowhere_endpoints()) {
    LauncherApp app = f.start({"kestrune"}, 8ULL << 30, std::move(endpoints)).first;
    app.current_account = Account{ME, "Alex", "r-me", std::nullopt};
    app.accounts = {*app.current_account};
    app.session = AuthResult{ME, "Alex", "acc-me", "r-me"};
    app.player_names[BEA] = "Bea";
    return app;
}

AppMessage event(const LauncherApp& app, decltype(SocialEvent::kind) kind) {
    return msg::SocialEventReceived{SocialEvent{std::move(kind), social_generation(*app.social_client), ME}};
}

Task frame(LauncherApp& app, const std::string& json) {
    return update_app(app, event(app, social_event::Message{nlohmann::json::parse(json)}));
}

ChatMessage chat(std::string id, std::string sender, std::string content, bool read = false) {
    return ChatMessage{std::move(id), std::move(sender), std::move(content), "2024-01-01T00:00:00Z", read};
}

// What the jobs of a task answer, run on this thread.
std::vector<AppMessage> run_jobs(const Task& task) {
    std::vector<AppMessage> out;
    for (const auto& job : task.jobs())
        out.push_back(job.run());
    return out;
}

// ---------------------------------------------------------------------------
// frames

TEST(SocialFrames, EachFrameChangesItsPartOfTheState) {
    struct Case {
        const char* name;
        std::function<void(LauncherApp&)> before;
        std::string frame;
        std::function<void(const LauncherApp&)> after;
        Names jobs;
        std::vector<std::pair<std::string, std::string>> notifications;
    };
    const Case cases[] = {
        {"FRIEND_LIST: online uuids with and without dashes; every unnamed friend looked up once",
         [](LauncherApp& a) {
             a.friendships = {Friendship{"old", ME, CY, "ACCEPTED"}};
             a.online_uuids = {"gone"};
         },
         R"({"type":"FRIEND_LIST","onlineUuids":["12ab-34",7],"friends":[
              {"id":"f1","status":"ACCEPTED","user1Uuid":")" +
             ME + R"(","user2Uuid":")" + BEA + R"("},
              {"id":"f2","status":"PENDING","user1Uuid":")" +
             CY + R"(","user2Uuid":")" + ME + R"("},
              {"id":"f3","user1Uuid":"x","user2Uuid":"y"}]})",
         [](const LauncherApp& a) {
             EXPECT_EQ(a.friendships,
                       (std::vector<Friendship>{{"f1", ME, BEA, "ACCEPTED"}, {"f2", CY, ME, "PENDING"}}));
             EXPECT_EQ(a.online_uuids, (std::unordered_set<std::string>{"12ab-34", "12ab34"}));
         },
         {"lookup_player"},  // Cy: Bea has a name, and the user is never looked up
         {}},
        {"FRIEND_LIST without its friend array changes nothing",
         [](LauncherApp& a) {
             a.friendships = {Friendship{"old", ME, CY, "ACCEPTED"}};
         },
         R"({"type":"FRIEND_LIST","onlineUuids":["x"]})",
         [](const LauncherApp& a) {
             EXPECT_EQ(a.friendships.size(), 1u);
             EXPECT_TRUE(a.online_uuids.empty());
         },
         {},
         {}},
        {"FRIEND_PRESENCE on and off",
         [](LauncherApp& a) {
             a.online_uuids = {"c-1", "c1"};
         },
         R"({"type":"FRIEND_PRESENCE","uuid":"c-1","online":"yes"})",
         [](const LauncherApp& a) { EXPECT_TRUE(a.online_uuids.empty()); },
         {},
         {}},
        {"FRIEND_ACCEPTED replaces the friendship with its id, at the end",
         [](LauncherApp& a) {
             a.player_names[ME] = "Alex";
             a.friendships = {Friendship{"f1", ME, BEA, "PENDING"}, Friendship{"f2", ME, CY, "ACCEPTED"}};
         },
         R"({"type":"FRIEND_ACCEPTED","friendship":{"id":"f1","status":"ACCEPTED","user1Uuid":")" + ME +
             R"(","user2Uuid":")" + BEA + R"("}})",
         [](const LauncherApp& a) {
             EXPECT_EQ(a.friendships,
                       (std::vector<Friendship>{{"f2", ME, CY, "ACCEPTED"}, {"f1", ME, BEA, "ACCEPTED"}}));
         },
         {},
         {}},
        {"FRIEND_REQUEST_CANCELLED also ends an accepted friendship",
         [](LauncherApp& a) {
             a.friendships = {Friendship{"f1", ME, BEA, "ACCEPTED"}, Friendship{"f2", CY, ME, "PENDING"}};
         },
         R"({"type":"FRIEND_REQUEST_CANCELLED","targetUuid":")" + BEA + R"("})",
         [](const LauncherApp& a) {
             EXPECT_EQ(a.friendships, (std::vector<Friendship>{{"f2", CY, ME, "PENDING"}}));
         },
         {},
         {}},
        {"FRIEND_ERROR",
         {},
         R"({"type":"FRIEND_ERROR","message":"No such player"})",
         [](const LauncherApp& a) { EXPECT_EQ(a.friend_error, "Friend error: No such player"); },
         {},
         {}},
        {"NEW_MESSAGE from Bea while Cy's chat is open: counted and notified, not shown",
         [](LauncherApp& a) {
             a.social_open = true;
             a.selected_friend = CY;
         },
         R"({"type":"NEW_MESSAGE","message":{"id":"m1","senderUuid":")" + BEA + R"(","content":"hey"}})",
         [](const LauncherApp& a) {
             EXPECT_EQ(a.unread_counts.at(BEA), 1u);
             EXPECT_TRUE(a.chat_messages.empty());
         },
         {},
         {{"Message from Bea", "hey"}}},
        {"NEW_MESSAGE from the selected friend with the page closed: shown unread, counted, notified",
         [](LauncherApp& a) {
             a.selected_friend = CY;
             a.unread_counts[CY] = 2;
         },
         R"({"type":"NEW_MESSAGE","message":{"id":"m2","senderUuid":")" + CY +
             R"(","content":"yo","createdAt":"2024-05-01T10:00:00Z"}})",
         [](const LauncherApp& a) {
             EXPECT_EQ(a.chat_messages, (std::vector<ChatMessage>{{"m2", CY, "yo", "2024-05-01T10:00:00Z", false}}));
             EXPECT_EQ(a.unread_counts.at(CY), 3u);
         },
         {},
         {{"Message from " + CY, "yo"}}},
        {"NEW_MESSAGE from the open chat's friend: shown read and marked read",
         [](LauncherApp& a) {
             a.social_open = true;
             a.selected_friend = BEA;
         },
         R"({"type":"NEW_MESSAGE","message":{"id":"m3","senderUuid":")" + BEA + R"(","content":"hi"}})",
         [](const LauncherApp& a) {
             ASSERT_EQ(a.chat_messages.size(), 1u);
             EXPECT_TRUE(a.chat_messages[0].read);
             EXPECT_EQ(a.chat_messages[0].createdAt->back(), 'Z');  // no time sent: now, in UTC
             EXPECT_TRUE(a.unread_counts.empty());
         },
         {"mark_read"},
         {}},
        {"NEW_MESSAGE of my own: nothing",
         [](LauncherApp& a) { a.selected_friend = BEA; },
         R"({"type":"NEW_MESSAGE","message":{"id":"m4","senderUuid":")" + ME + R"(","content":"mine"}})",
         [](const LauncherApp& a) { EXPECT_TRUE(a.chat_messages.empty() && a.unread_counts.empty()); },
         {},
         {}},
        {"NEW_MESSAGE whose message is no object: every field empty",
         [](LauncherApp& a) { a.selected_friend = ""; },
         R"({"type":"NEW_MESSAGE","message":5})",
         [](const LauncherApp& a) {
             ASSERT_EQ(a.chat_messages.size(), 1u);
             EXPECT_EQ(a.chat_messages[0].content, "");
         },
         {},
         {{"Message from ", ""}}},
        {"MESSAGE_SENT fills the newest of our unconfirmed messages",
         [](LauncherApp& a) {
             a.chat_messages = {chat("", "You", "one"), chat("", "You", "two"), chat("", BEA, "theirs")};
         },
         R"({"type":"MESSAGE_SENT","message":{"id":"s9","createdAt":"2024-06-01T00:00:00Z"}})",
         [](const LauncherApp& a) {
             EXPECT_EQ(a.chat_messages[0].id, "");
             EXPECT_EQ(a.chat_messages[1].id, "s9");
             EXPECT_EQ(a.chat_messages[1].createdAt, "2024-06-01T00:00:00Z");
             EXPECT_EQ(a.chat_messages[2].id, "");
         },
         {},
         {}},
        {"MESSAGES_READ by the open chat's friend marks our messages read",
         [](LauncherApp& a) {
             a.selected_friend = BEA;
             a.chat_messages = {chat("1", "You", "a"), chat("2", BEA, "b")};
         },
         R"({"type":"MESSAGES_READ","readerUuid":")" + BEA + R"("})",
         [](const LauncherApp& a) {
             EXPECT_TRUE(a.chat_messages[0].read);
             EXPECT_FALSE(a.chat_messages[1].read);
         },
         {},
         {}},
        {"MESSAGES_READ by someone else changes nothing",
         [](LauncherApp& a) {
             a.selected_friend = BEA;
             a.chat_messages = {chat("1", "You", "a")};
         },
         R"({"type":"MESSAGES_READ","readerUuid":")" + CY + R"("})",
         [](const LauncherApp& a) { EXPECT_FALSE(a.chat_messages[0].read); },
         {},
         {}},
        {"CHAT_HISTORY appending an empty page: list and cursor stay, no older page",
         [](LauncherApp& a) {
             a.chat_messages = {chat("5", BEA, "x")};
             a.older_messages_cursor = "5";
             a.has_older_messages = true;
         },
         R"({"type":"CHAT_HISTORY","isAppend":true,"messages":[]})",
         [](const LauncherApp& a) {
             EXPECT_EQ(a.chat_messages.size(), 1u);
             EXPECT_EQ(a.older_messages_cursor, "5");
             EXPECT_FALSE(a.has_older_messages);
         },
         {},
         {}},
        {"CHAT_HISTORY appended: the older page goes first, our messages as You",
         [](LauncherApp& a) { a.chat_messages = {chat("5", BEA, "new")}; },
         R"({"type":"CHAT_HISTORY","isAppend":true,"messages":[{"id":"3","senderUuid":")" + ME +
             R"(","content":"old","read":true},{"id":"4","senderUuid":")" + BEA + R"(","content":"older"}]})",
         [](const LauncherApp& a) {
             ASSERT_EQ(a.chat_messages.size(), 3u);
             EXPECT_EQ(a.chat_messages[0], (ChatMessage{"3", "You", "old", std::nullopt, true}));
             EXPECT_EQ(a.chat_messages[1].sender, BEA);
             EXPECT_EQ(a.chat_messages[2].id, "5");
             EXPECT_EQ(a.older_messages_cursor, "3");
             EXPECT_FALSE(a.has_older_messages);
         },
         {},
         {}},
        {"GLOBAL_ALERTS leaves out what was dismissed while it can be",
         [](LauncherApp& a) {
             a.settings.dismissedAlerts = {"a1", "a2"};
             a.alerts = {GlobalAlert{"stale", "x"}};
         },
         R"({"type":"GLOBAL_ALERTS","alerts":[{"id":"a1","content":"gone","isActive":true},
              {"id":"a2","content":"stays","isActive":true,"dismissible":false},
              {"id":"a3","content":"new","isActive":true},{"id":"a4"}]})",
         [](const LauncherApp& a) {
             ASSERT_EQ(a.alerts.size(), 2u);
             EXPECT_EQ(a.alerts[0].id, "a2");
             EXPECT_EQ(a.alerts[1].id, "a3");
         },
         {},
         {}},
        {"NEW_GLOBAL_ALERT goes first",
         [](LauncherApp& a) {
             a.alerts = {GlobalAlert{"a1", "x"}};
         },
         R"({"type":"NEW_GLOBAL_ALERT","alert":{"id":"a9","content":"now","isActive":true}})",
         [](const LauncherApp& a) {
             ASSERT_EQ(a.alerts.size(), 2u);
             EXPECT_EQ(a.alerts[0].id, "a9");
         },
         {},
         {}},
        {"ALERT_DELETED \"all\" is an id like any other",
         [](LauncherApp& a) {
             a.alerts = {GlobalAlert{"all", "x"}, GlobalAlert{"b", "y"}};
         },
         R"({"type":"ALERT_DELETED","alertId":"all"})",
         [](const LauncherApp& a) {
             ASSERT_EQ(a.alerts.size(), 1u);
             EXPECT_EQ(a.alerts[0].id, "b");
         },
         {},
         {}},
        {"ALERT_DELETED \"ALL\" clears them",
         [](LauncherApp& a) {
             a.alerts = {GlobalAlert{"all", "x"}, GlobalAlert{"b", "y"}};
         },
         R"({"type":"ALERT_DELETED","alertId":"ALL"})",
         [](const LauncherApp& a) { EXPECT_TRUE(a.alerts.empty()); },
         {},
         {}},
        {"BAN_STATUS with friends blocked takes the list away and nothing else",
         [](LauncherApp& a) {
             a.friendships = {Friendship{"f1", ME, BEA, "ACCEPTED"}};
             a.selected_friend = BEA;
             a.chat_messages = {chat("1", BEA, "x")};
             a.is_beta_tester = true;
             a.channel = ReleaseChannel::Beta;
             a.restricted_dismissed = true;
         },
         R"({"type":"BAN_STATUS","ban":{"banned":true,"restrictions":{"blockFriends":true}}})",
         [](const LauncherApp& a) {
             EXPECT_TRUE(a.friendships.empty());
             EXPECT_FALSE(a.selected_friend);
             EXPECT_EQ(a.chat_messages.size(), 1u);
             ASSERT_TRUE(a.ban_info);
             EXPECT_TRUE(a.ban_info->banned);
             EXPECT_TRUE(a.is_beta_tester && a.restricted_dismissed);
             EXPECT_EQ(a.channel, ReleaseChannel::Beta);
         },
         {},
         {}},
        {"an unknown type changes nothing",
         [](LauncherApp& a) {
             a.alerts = {GlobalAlert{"a", "x"}};
         },
         R"({"type":"FRIEND_LISTS","alerts":[]})",
         [](const LauncherApp& a) { EXPECT_EQ(a.alerts.size(), 1u); },
         {},
         {}},
        {"a type that is not a string changes nothing",
         [](LauncherApp& a) {
             a.alerts = {GlobalAlert{"a", "x"}};
         },
         R"({"type":7,"alertId":"ALL"})",
         [](const LauncherApp& a) { EXPECT_EQ(a.alerts.size(), 1u); },
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        LauncherApp app = signed_in(f);
        if (c.before)
            c.before(app);
        Task task = frame(app, c.frame);
        c.after(app);
        EXPECT_EQ(task.job_names(), c.jobs);
        EXPECT_EQ(f.log->notifications, c.notifications);
    }
}

// The lookups a friend list starts name each party; a name found fetches
// the avatar, and both land in the maps the social page reads.
// Signed in against the player fakes, where only Bea is known; no name yet.
LauncherApp signed_in_without_names(AppFixture& f, fakes::ProfileFakes& players) {
    players.add_player(BEA, "Bea");
    LauncherApp app = signed_in(f, players.endpoints(fakes::nowhere_endpoints()));
    app.player_names.clear();
    return app;
}

TEST(SocialFrames, FriendNamesAndAvatarsArriveThroughTheirJobs) {
    fakes::ProfileFakes players;
    AppFixture f;
    LauncherApp app = signed_in_without_names(f, players);
    Task lookups = frame(app, R"({"type":"FRIEND_LIST","friends":[{"id":"f1","status":"ACCEPTED","user1Uuid":")" + ME +
                                  R"(","user2Uuid":")" + BEA + R"("}]})");
    auto answers = run_jobs(lookups);
    ASSERT_EQ(answers.size(), 1u);  // never the user's own name
    ASSERT_TRUE(as<msg::PlayerLookedUp>(answers[0]));
    EXPECT_EQ(as<msg::PlayerLookedUp>(answers[0])->uuid, BEA);  // with its dashes, as the list holds it

    Task avatar = update_app(app, answers[0]);
    EXPECT_EQ(app.player_names.at(BEA), "Bea");
    auto loaded = run_jobs(avatar);
    ASSERT_EQ(loaded.size(), 1u);
    update_app(app, loaded[0]);
    ASSERT_FALSE(app.friend_avatars.at(BEA).encoded().empty());
    EXPECT_EQ(static_cast<char>(app.friend_avatars.at(BEA).encoded().back()), fakes::fake_png("avatar:" + BEA).back());
}

// However often the frames name a player, one lookup and one head fetch are
// on their way at a time; one that found nothing may be asked again.
TEST(SocialFrames, OneLookupPerUnknownPlayer) {
    fakes::ProfileFakes players;
    AppFixture f;
    LauncherApp app = signed_in_without_names(f, players);
    auto friendship = [](const std::string& id, const std::string& a, const std::string& b) {
        return R"({"id":")" + id + R"(","status":"ACCEPTED","user1Uuid":")" + a + R"(","user2Uuid":")" + b + R"("})";
    };
    const std::string list = R"({"type":"FRIEND_LIST","friends":[)" + friendship("f1", ME, BEA) + "," +
                             friendship("f2", CY, ME) + "," + friendship("f3", BEA, CY) + "]}";
    Task lookups = frame(app, list);
    EXPECT_EQ(lookups.job_names(), (Names{"lookup_player", "lookup_player"}));
    EXPECT_EQ(lookups.jobs().at(0).kind, ui::JobKind::Background);
    // The same list again, and a request naming Bea, while both are on their way.
    EXPECT_TRUE(frame(app, list).empty());
    EXPECT_TRUE(
        frame(app, R"({"type":"FRIEND_REQUEST_RECEIVED","friendship":)" + friendship("f4", BEA, ME) + "}").empty());

    auto answers = run_jobs(lookups);
    ASSERT_EQ(answers.size(), 2u);
    Task avatar = update_app(app, answers[0]);  // Bea
    EXPECT_EQ(avatar.job_names(), Names{"friend_avatar"});
    EXPECT_TRUE(update_app(app, answers[0]).empty());  // her head is already on its way
    ASSERT_TRUE(as<msg::PlayerLookedUp>(answers[1]));
    EXPECT_FALSE(as<msg::PlayerLookedUp>(answers[1])->name);  // nobody knows Cy
    EXPECT_TRUE(update_app(app, answers[1]).empty());
    EXPECT_FALSE(app.player_names.count(CY));

    // Cy is asked again by the next list; Bea, named now, is not.
    EXPECT_EQ(frame(app, list).job_names(), Names{"lookup_player"});
    auto heads = run_jobs(avatar);
    update_app(app, heads.at(0));
    EXPECT_TRUE(app.friend_avatars.count(BEA));
    EXPECT_TRUE(app.avatars_pending.empty());
}

// ---------------------------------------------------------------------------
// chat and friends

// The command texts the jobs queue, read from the client's console lines
// (no connection is needed for that).
Names queued_commands(const Task& task) {
    Console console;
    run_jobs(task);
    Names out;
    constexpr std::string_view PREFIX = "[Social] send_message called with: ";
    for (const auto& line : console.copy()) {
        if (line.rfind(PREFIX, 0) == 0)
            out.push_back(line.substr(PREFIX.size()));
    }
    return out;
}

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

// ---------------------------------------------------------------------------
// moderation

TEST(Moderation, FetchedBanStatus) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    Console console;
    app.friendships = {Friendship{"f1", ME, BEA, "ACCEPTED"}};
    app.restricted_dismissed = true;
    app.channel = ReleaseChannel::Beta;
    app.is_beta_tester = true;

    // Banned, chat blocked only: the friends stay; the screen shows again.
    auto chat_only = parse_ban_info(R"({"banned":true,"isBetaTester":true,"blockChat":true})");
    ASSERT_TRUE(chat_only);
    update_app(app, msg::BanStatusLoaded{*chat_only, app.account_epoch});
    EXPECT_EQ(app.friendships.size(), 1u);
    EXPECT_FALSE(app.restricted_dismissed);
    EXPECT_EQ(app.channel, ReleaseChannel::Beta);
    EXPECT_TRUE(
        console.has("[BanCheck] Fetched ban status: banned=true, tester=true, restrictions=BanRestrictions { "
                    "block_multiplayer: false, block_friends: false, block_chat: true"));

    // No longer a tester, friends blocked by the nested record.
    auto blocked = parse_ban_info(R"({"banned":true,"restrictions":{"blockFriends":true}})");
    update_app(app, msg::BanStatusLoaded{*blocked, app.account_epoch});
    EXPECT_TRUE(app.friendships.empty());
    EXPECT_FALSE(app.is_beta_tester);
    EXPECT_EQ(app.channel, ReleaseChannel::Release);

    // A failed fetch keeps what is known.
    update_app(app, msg::BanStatusLoaded{make_error("HTTP error 500 Internal Server Error"), app.account_epoch});
    EXPECT_TRUE(app.ban_info && app.ban_info->banned);
    EXPECT_TRUE(console.has("[BanCheck] Failed to fetch ban status: HTTP error 500 Internal Server Error"));

    EXPECT_EQ(update_app(app, msg::RefreshBanStatus{}).job_names(), Names{"ban_status"});
    app.current_account.reset();
    EXPECT_TRUE(update_app(app, msg::RefreshBanStatus{}).empty());
}

// ---------------------------------------------------------------------------
// reports

TEST(Reports, ErrorLines) {
    struct Case {
        const char* error;
        ReportErrorKey key;
    } cases[] = {
        {"Please wait 45 seconds before submitting another report", {"report_cooldown", {"45"}}},
        {"You must wait 1 second", {"report_cooldown_single", {}}},
        {"wait a few secs", {"report_cooldown", {"30"}}},
        {"wait 1 minute and 30 secs", {"report_cooldown", {"130"}}},
        {"You are restricted from submitting reports", {"report_restricted_abuse", {}}},
        {"restricted", {"report_restricted_account", {}}},
        {"You must be logged in", {"report_must_be_logged_in", {}}},
        {"Report already submitted", {"report_already_pending", {}}},
        {"Too many reports in the last hour", {"report_rate_limit", {}}},
        {"Please provide a reason", {"report_reason_min_length", {}}},
        {"You cannot report yourself", {"report_cannot_self", {}}},
        {"Reported username is required", {"report_user_required", {}}},
        {"Network error:  timed out ", {"report_network_error", {"timed out"}}},
        {"A Network error: elsewhere", {}},
        {"Failed to submit report", {"report_failed", {}}},
        {"Restricted", {}},  // the tests are case-sensitive
        {"teapot", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(report_error_key(c.error), c.key) << c.error;
}

TEST(Reports, SubmitAndAnswer) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    const ReportTarget target{BEA, "Bea", "rude words", "m7"};
    EXPECT_TRUE(update_app(app, msg::SubmitReport{}).empty());  // no modal open

    update_app(app, msg::OpenReport{target});
    update_app(app, msg::ReportReasonInput{"  spam  "});
    EXPECT_EQ(update_app(app, msg::SubmitReport{}).job_names(), Names{"report"});
    EXPECT_TRUE(app.report_submitting);
    EXPECT_EQ(report_reason_text("rude words", "spam"), "[Friends Chat Message: \"rude words\"] spam");
    EXPECT_EQ(report_reason_text("rude words", ""), "[Friends Chat Message] \"rude words\"");

    update_app(app, msg::ReportResult{make_error("Please wait 45 seconds before submitting another report")});
    EXPECT_FALSE(app.report_submitting);
    EXPECT_EQ(app.report, target);
    EXPECT_EQ(app.report_feedback, "Please wait 45 seconds before submitting another report.");
    update_app(app, msg::ReportResult{make_error("teapot")});
    EXPECT_EQ(app.report_feedback, "teapot");

    update_app(app, msg::ReportResult{std::string("ok")});
    EXPECT_FALSE(app.report);
    EXPECT_EQ(app.status_text, "Report submitted successfully. Thank you for keeping the community safe!");

    app.session.reset();
    update_app(app, msg::OpenReport{target});
    EXPECT_TRUE(update_app(app, msg::SubmitReport{}).empty());
    EXPECT_EQ(app.report_feedback, "You must be logged in to submit a report.");
}

// The report job sends what the modal holds, against the fake site.
TEST(Reports, TheRequestCarriesTheSessionAndTheTarget) {
    fakes::FakeServer site;
    site.on("POST", "/api/reports", fakes::Reply::json(R"({"message":"thanks"})"));
    net::Endpoints endpoints = fakes::nowhere_endpoints();
    endpoints.kestrune_site = site.origin();
    AppFixture f;
    LauncherApp app = signed_in(f, endpoints);
    update_app(app, msg::OpenReport{ReportTarget{BEA, "Bea", "rude", ""}});
    auto answers = run_jobs(update_app(app, msg::SubmitReport{}));
    ASSERT_EQ(answers.size(), 1u);
    update_app(app, answers[0]);
    EXPECT_FALSE(app.report);
    ASSERT_EQ(site.count("/api/reports"), 1u);
    auto body = nlohmann::json::parse(site.requests_to("/api/reports")[0].body);
    EXPECT_EQ(body["reason"], "[Friends Chat Message] \"rude\"");
    EXPECT_EQ(body["reporterUuid"], ME);
    EXPECT_EQ(body["token"], "acc-me");
    EXPECT_FALSE(body.contains("messageId"));
}

// ---------------------------------------------------------------------------
// page

TEST(SocialPage, OpeningClosesThePagesAndConnectsWhenSignedIn) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    app.settings_open = app.servers_open = app.skins_open = app.account_modal_open = true;
    app.report = ReportTarget{};
    app.selected_friend = BEA;
    app.unread_counts[BEA] = 3;
    EXPECT_EQ(update_app(app, msg::OpenSocial{}).job_names(), (Names{"mark_read", "ensure_social"}));
    EXPECT_TRUE(app.social_open);
    EXPECT_FALSE(app.settings_open || app.servers_open || app.skins_open || app.account_modal_open || app.report);
    EXPECT_TRUE(app.unread_counts.empty());

    app.session.reset();
    app.selected_friend.reset();
    EXPECT_TRUE(update_app(app, msg::OpenSocial{}).empty());
}

// The chat field and its send button, wired as the social page wires them.
auto chat_field(LauncherApp& app) {
    using K = ui::kit::Kit<AppMessage>;
    return [&app]() -> Element {
        return K::column({K::text_input("message", app.chat_input).on_input(input::chat_input).test_id("chat"),
                          K::button(ui::kit::text("Send")).on_press(msg::SendChatMessage{}).test_id("send")});
    };
}

// A text field bound to chat_input: after sending, the field shows the
// emptied input and the next key starts a new text.
TEST(SocialPage, ChatFieldEmptiesOnSend) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    connect_social(app);
    app.selected_friend = BEA;
    auto view = chat_field(app);
    ui::kit::Harness<AppMessage> h(400, 200, view, [&app](const AppMessage& m) { update_app(app, m); });
    h.render();
    ASSERT_TRUE(h.click("chat"));
    h.type("hi");
    EXPECT_EQ(app.chat_input, "hi");
    ASSERT_TRUE(h.click("send"));
    EXPECT_EQ(app.chat_input, "");
    ASSERT_EQ(app.chat_messages.size(), 1u);
    EXPECT_EQ(app.chat_messages[0].content, "hi");
    ASSERT_TRUE(h.click("chat"));
    h.type("x");
    EXPECT_EQ(app.chat_input, "x");
}

// Emoji typed into the chat field (the platform's text events, through the
// field's stand-ins) are sent as the exact UTF-8 that was typed.
TEST(SocialPage, ATypedEmojiMessageLeavesAsTyped) {
    AppFixture f;
    LauncherApp app = signed_in(f);
    connect_social(app);
    app.selected_friend = BEA;
    auto view = chat_field(app);
    std::vector<Task> tasks;
    ui::kit::Harness<AppMessage> h(400, 200, view, [&](const AppMessage& m) { tasks.push_back(update_app(app, m)); });
    h.render();
    ASSERT_TRUE(h.click("chat"));
    const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    h.type("gg ");
    h.type(thumb);
    h.type(" ");
    h.type(flag);
    EXPECT_EQ(app.chat_input, "gg " + thumb + " " + flag);
    ASSERT_TRUE(h.click("send"));
    ASSERT_EQ(app.chat_messages.size(), 1u);
    EXPECT_EQ(app.chat_messages[0].content, "gg " + thumb + " " + flag);
    ASSERT_FALSE(tasks.empty());
    EXPECT_EQ(queued_commands(tasks.back()), Names{R"({"type":"SEND_MESSAGE","receiverUuid":")" + BEA +
                                                   R"(","content":"gg )" + thumb + " " + flag + R"("})"});
}

// ---------------------------------------------------------------------------
// backend

// Connection events and health results through update_app, against a
// healthy fake backend: however many drops come, one check or wait is on
// its way at a time, and a wait that a newer round replaced does nothing.
TEST(BackendChain, DropsNeverAddLoops) {
    fakes::FakeWorld world(fakes::FakeWorldOptions{false});
    AppFixture f;
    LauncherApp app = signed_in(f, world.endpoints());
    app.current_account->refresh_token.clear();  // no silent refresh: the short wait follows
    app.backend_status = BackendStatus::Online;

    std::vector<Task> started;
    for (int i = 0; i < 5; ++i)
        started.push_back(update_app(app, event(app, social_event::Disconnected{})));
    EXPECT_EQ(Task::batch(std::move(started)).job_names(), Names{"check_backend"});
    EXPECT_EQ(app.social_drop_count, 5u);

    // A check is on its way: the retry button adds none.
    EXPECT_TRUE(update_app(app, msg::CheckBackend{}).empty());
    // The check answers: one wait of 1.5 s, whatever drops follow.
    const std::uint64_t round = app.backend_chain_round;
    Task wait = update_app(app, msg::BackendHealthResult{true, round});
    ASSERT_EQ(wait.delayed().size(), 1u);
    EXPECT_EQ(wait.delayed()[0].delay, SOCIAL_RECONNECT_DELAY);
    const auto first_wait = get<msg::CheckBackend>(wait.delayed()[0].message);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(update_app(app, event(app, social_event::Error{"refused"})).empty());
    EXPECT_TRUE(update_app(app, msg::BackendHealthResult{true, round}).empty());  // answered once only

    // The tick finds the backend down: the 15-s wait replaces the short one.
    Console console;
    Task retry = update_app(app, msg::BackendHealthResult{false});
    ASSERT_EQ(retry.delayed().size(), 1u);
    EXPECT_EQ(retry.delayed()[0].delay, BACKEND_RETRY_DELAY);
    EXPECT_EQ(app.backend_status, BackendStatus::Offline);
    EXPECT_EQ(console.copy(), Names{"[Backend] Backend health probe failed. Setting backend_status to offline (2)."});
    EXPECT_TRUE(update_app(app, first_wait).empty());
    Task reconnect = update_app(app, retry.delayed()[0].message);
    EXPECT_EQ(reconnect.job_names(), Names{"reconnect_social"});

    // The reconnect: the backend is up and nothing is connected, so the
    // session's connection opens.
    auto answer = run_jobs(reconnect);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_TRUE(as<msg::BackendHealthResult>(answer[0])->up);
    EXPECT_TRUE(world.social.wait_connections(1));
    EXPECT_NE(world.social.received(0).target.find("token=acc-me"), std::string::npos);
    update_app(app, answer[0]);
    EXPECT_EQ(app.backend_status, BackendStatus::Online);
    update_app(app, event(app, social_event::Connected{}));
    EXPECT_EQ(app.social_drop_count, 0u);
}

TEST(BackendChain, SilentRefreshAfterTwoDrops) {
    fakes::FakeWorld world(fakes::FakeWorldOptions{false});
    world.microsoft.game.on("POST", "/authentication/login_with_xbox",
                            fakes::Reply::json(R"({"username":"x","access_token":"acc-new","expires_in":86400})"));
    AppFixture f;
    LauncherApp app = signed_in(f, world.endpoints());
    app.session->refresh_token = "r-session";  // the stored account's token is the one used
    Console console;
    update_app(app, event(app, social_event::Disconnected{}));
    update_app(app, event(app, social_event::Error{"401"}));
    Task refresh = update_app(app, msg::BackendHealthResult{true, app.backend_chain_round});
    EXPECT_EQ(refresh.job_names(), Names{"token_refresh"});
    EXPECT_TRUE(console.has("Refreshing token silently..."));
    auto refreshed = run_jobs(refresh);
    ASSERT_EQ(refreshed.size(), 1u);
    const auto* result = as<msg::TokenRefreshed>(refreshed[0]);
    ASSERT_TRUE(result && result->result) << (result ? result->result.error() : "");
    EXPECT_EQ(result->uuid, ME);
    EXPECT_EQ(world.microsoft.token_requests().at(0).param("refresh_token"), "r-me");

    Task connect = update_app(app, refreshed[0]);
    EXPECT_EQ(connect.job_names(), Names{"social_connect"});
    EXPECT_EQ(app.session->access_token, "acc-new");
    EXPECT_EQ(app.current_account->refresh_token, "ms-refresh-token");
    EXPECT_EQ(app.accounts[0].refresh_token, "ms-refresh-token");
    EXPECT_EQ(app.social_drop_count, 0u);
    EXPECT_EQ(app.backend_status, BackendStatus::Online);
    EXPECT_EQ(load_accounts().at(0).refresh_token, "ms-refresh-token");

    // A failed refresh is tried again after 10 s.
    update_app(app, event(app, social_event::Disconnected{}));
    update_app(app, event(app, social_event::Disconnected{}));
    ASSERT_EQ(update_app(app, msg::BackendHealthResult{true, app.backend_chain_round}).job_names(),
              Names{"token_refresh"});
    Task again = update_app(app, msg::TokenRefreshed{make_error("Refresh failed: HTTP 500"), ME});
    ASSERT_EQ(again.delayed().size(), 1u);
    EXPECT_EQ(again.delayed()[0].delay, TOKEN_RETRY_DELAY);
    EXPECT_TRUE(console.has("[Backend] Token refresh attempt for social failed: Refresh failed: HTTP 500"));
}

// A refresh started for Alex that returns after the switch to Bea leaves
// Bea's session and the accounts file as they are.
TEST(BackendChain, LateRefreshOnlyForItsOwnAccount) {
    AppFixture f;
    const Account alex{ME, "Alex", "r-alex", std::nullopt};
    const Account bea{BEA, "Bea", "r-bea", std::nullopt};
    save_accounts({alex, bea}, BEA, std::string_view("acc-bea"));
    const std::string before = testing::read_text(accounts_file_path());
    LauncherApp app = f.app();
    app.current_account = bea;
    app.accounts = {alex, bea};
    app.session = AuthResult{BEA, "Bea", "acc-bea", "r-bea"};
    app.backend_chain = BackendChainStep::Refreshing;

    Task task = update_app(app, msg::TokenRefreshed{AuthResult{ME, "Alex", "acc-alex2", "r-alex2"}, ME});
    EXPECT_TRUE(task.empty());
    EXPECT_EQ(app.session->uuid, BEA);
    EXPECT_EQ(app.session->access_token, "acc-bea");
    EXPECT_EQ(app.accounts[0].refresh_token, "r-alex");
    EXPECT_EQ(testing::read_text(accounts_file_path()), before);
    // Its failure does not start Bea's retry either.
    EXPECT_TRUE(update_app(app, msg::TokenRefreshed{make_error("x"), ME}).empty());
}

TEST(BackendChain, TickProbes) {
    fakes::FakeWorld world(fakes::FakeWorldOptions{false});
    AppFixture f;
    LauncherApp app = signed_in(f, world.endpoints());
    // Signed in, up and not connected: the probe asks for a check.
    auto probe = run_jobs(update_app(app, msg::BackendTick{}));
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_TRUE(as<msg::CheckBackend>(probe[0]));
    EXPECT_EQ(update_app(app, probe[0]).job_names(), Names{"reconnect_social"});
    // Down while offline: nothing more (the chain's 15-s wait is already there).
    fakes::set_health_answers(world.kestrune, fakes::Reply::json("", 503), fakes::Reply::json("", 503));
    app.backend_status = BackendStatus::Offline;
    probe = run_jobs(update_app(app, msg::BackendTick{}));
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_TRUE(as<msg::Noop>(probe[0]));
}

}  // namespace
}  // namespace kestrune
