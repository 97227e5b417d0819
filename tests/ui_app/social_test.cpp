// The social handling: every frame of the social connection, the names and
// heads they lead to (chat, friends and dismissed alerts are in
// social_chat_test.cpp; reports and the ban status in social_backend_test.cpp).
// Jobs are run here against the fake world where their result matters.
#include "common/retry.hpp"
#include "image_fixtures/image_fixtures.hpp"
#include "strings/utf8.hpp"
#include "support/repeat_text.hpp"
#include "ui/app/handlers.hpp"
#include "ui_app/social_fixture.hpp"

namespace kestrune {
namespace {

using namespace social_fixture;

// ---------------------------------------------------------------------------
// frames

TEST(SocialFrames, EachFrameChangesItsPartOfTheState) {
    // Each case starts from a fresh signed-in app, optionally changes it, sends one frame and then
    // checks the state, the names of the jobs the frame's task started (in order) and the
    // notifications logged as title and text pairs.
    struct Case {
        const char* name;
        // May be empty; the loop below calls it only when it is set.
        std::function<void(LauncherApp&)> before;
        std::string frame;
        std::function<void(const LauncherApp&)> after;
        Names jobs;
        std::vector<std::pair<std::string, std::string>> notifications;
    };
    const Case cases[] = {
        {"FRIEND_LIST: online friends with and without dashes, nobody else; every unnamed friend looked up once",
         [](LauncherApp& a) {
             // Both stale values are set so the case shows the frame replaces the friendships and
             // the online set rather than adding to them.
             a.friendships = {Friendship{"old", ME, CY, "ACCEPTED"}};
             a.online_uuids = {"gone"};
         },
         R"({"type":"FRIEND_LIST","onlineUuids":[")" + BEA + R"(","12ab-34",7],"friends":[
              {"id":"f1","status":"ACCEPTED","user1Uuid":")" +
             ME + R"(","user2Uuid":")" + BEA + R"("},
              {"id":"f2","status":"PENDING","user1Uuid":")" +
             CY + R"(","user2Uuid":")" + ME + R"("},
              {"id":"f3","user1Uuid":"x","user2Uuid":"y"}]})",
         [](const LauncherApp& a) {
             // The old "old" friendship is gone and f3, whose two users are neither the signed-in
             // user nor carry a status, is left out; f1 and f2 keep the order they had in the
             // frame.
             EXPECT_EQ(a.friendships,
                       (std::vector<Friendship>{{"f1", ME, BEA, "ACCEPTED"}, {"f2", CY, ME, "PENDING"}}));
             // Bea is held both as the frame sent her and in a dash-free form; "12ab-34", who is
             // no friend, and the number 7 are left out.
             EXPECT_EQ(a.online_uuids, (std::unordered_set<std::string>{BEA, "bbbbbbbb000040008000000000000002"}));
         },
         {"lookup_player"},  // Cy: Bea has a name, and the user is never looked up
         {}},
        {"FRIEND_LIST without its friend array changes nothing",
         [](LauncherApp& a) {
             // Without a "friends" array the old friendship stays, yet the online set is still
             // rebuilt from "onlineUuids".
             a.friendships = {Friendship{"old", ME, CY, "ACCEPTED"}};
         },
         R"({"type":"FRIEND_LIST","onlineUuids":["x"]})",
         [](const LauncherApp& a) {
             EXPECT_EQ(a.friendships.size(), 1u);
             // "x" names no friend, so nothing of the online list survives.
             EXPECT_TRUE(a.online_uuids.empty());
         },
         {},
         {}},
        {"FRIEND_PRESENCE on and off",
         [](LauncherApp& a) {
             // Both forms of one id are present, and the frame removes both; its "online" is the
             // string "yes", not true, so it counts as going offline.
             a.online_uuids = {"c-1", "c1"};
         },
         R"({"type":"FRIEND_PRESENCE","uuid":"c-1","online":"yes"})",
         [](const LauncherApp& a) { EXPECT_TRUE(a.online_uuids.empty()); },
         {},
         {}},
        {"FRIEND_ACCEPTED replaces the friendship with its id, at the end",
         [](LauncherApp& a) {
             a.player_names[ME] = "Alex";
             // f1 is pending and f2 accepted, so the check below can tell where the accepted f1
             // ends up.
             a.friendships = {Friendship{"f1", ME, BEA, "PENDING"}, Friendship{"f2", ME, CY, "ACCEPTED"}};
         },
         R"({"type":"FRIEND_ACCEPTED","friendship":{"id":"f1","status":"ACCEPTED","user1Uuid":")" + ME +
             R"(","user2Uuid":")" + BEA + R"("}})",
         [](const LauncherApp& a) {
             // The old f1 is removed from the front and the frame's copy appended after f2.
             EXPECT_EQ(a.friendships,
                       (std::vector<Friendship>{{"f2", ME, CY, "ACCEPTED"}, {"f1", ME, BEA, "ACCEPTED"}}));
         },
         {},
         {}},
        {"FRIEND_REQUEST_CANCELLED also ends an accepted friendship",
         [](LauncherApp& a) {
             // Cancelling is matched by Bea's id alone, so her accepted f1 goes while Cy's pending
             // f2 stays.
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
        {"NEW_MESSAGE from Bea, a friend, while Cy's chat is open: counted and notified, not shown",
         [](LauncherApp& a) {
             // A real FRIEND_LIST frame makes Bea a friend first; the notification below then uses
             // her name "Bea".
             frame(a, R"({"type":"FRIEND_LIST","friends":[{"id":"f1","status":"ACCEPTED","user1Uuid":")" + ME +
                          R"(","user2Uuid":")" + BEA + R"("}]})");
             a.social_open = true;
             // With Cy's chat open, Bea's message belongs to no shown conversation.
             a.selected_friend = CY;
         },
         R"({"type":"NEW_MESSAGE","message":{"id":"m1","senderUuid":")" + BEA + R"(","content":"hey"}})",
         [](const LauncherApp& a) {
             // One unread for Bea; the shown list stays empty because only the selected friend's
             // messages enter it.
             EXPECT_EQ(a.unread_counts.at(BEA), 1u);
             EXPECT_TRUE(a.chat_messages.empty());
         },
         {},
         {{"Message from Bea", "hey"}}},
        {"NEW_MESSAGE from the selected friend with the page closed: shown unread, counted, notified",
         [](LauncherApp& a) {
             a.selected_friend = CY;
             // Two unread already, so the count must rise to three, not restart at one.
             a.unread_counts[CY] = 2;
         },
         R"({"type":"NEW_MESSAGE","message":{"id":"m2","senderUuid":")" + CY +
             R"(","content":"yo","createdAt":"2024-05-01T10:00:00Z"}})",
         [](const LauncherApp& a) {
             // Shown because Cy is selected, but unread because the page is closed; the frame's
             // createdAt is kept as sent.
             EXPECT_EQ(a.chat_messages, (std::vector<ChatMessage>{{"m2", CY, "yo", "2024-05-01T10:00:00Z", false}}));
             EXPECT_EQ(a.unread_counts.at(CY), 3u);
         },
         {},
         {{"Message from " + CY, "yo"}}},
        {"NEW_MESSAGE of a megabyte from a friend named with a megabyte: kept whole, notified with their starts",
         [](LauncherApp& a) {
             a.selected_friend = BEA;
             // A name of 1 MiB, so the notification's title must be cut too.
             a.player_names[BEA] = std::string(1 << 20, 'n');
         },
         R"({"type":"NEW_MESSAGE","message":{"id":"m5","senderUuid":")" + BEA + R"(","content":"w)" +
             testing::repeat_text("é", 1 << 20) + R"("}})",
         [](const LauncherApp& a) {
             ASSERT_EQ(a.chat_messages.size(), 1u);
             // The stored message keeps all 1 + 2 × 1048576 = 2097153 bytes; only the notification
             // is shortened.
             EXPECT_EQ(a.chat_messages[0].content, "w" + testing::repeat_text("é", 1 << 20));
         },
         {},
         // Cut before a whole character: each 'é' is two bytes, after one 'w'.
         {{"Message from " + std::string(NOTIFICATION_NAME_BYTES, 'n') + "…",
           "w" + testing::repeat_text("é", NOTIFICATION_TEXT_BYTES - 2) + "…"}}},
        {"NEW_MESSAGE from the open chat's friend: shown read and marked read",
         [](LauncherApp& a) {
             a.social_open = true;
             // The page is open and Bea's chat selected, so her message is read the moment it
             // arrives.
             a.selected_friend = BEA;
         },
         R"({"type":"NEW_MESSAGE","message":{"id":"m3","senderUuid":")" + BEA + R"(","content":"hi"}})",
         [](const LauncherApp& a) {
             ASSERT_EQ(a.chat_messages.size(), 1u);
             EXPECT_TRUE(a.chat_messages[0].read);
             EXPECT_EQ(a.chat_messages[0].createdAt->back(), 'Z');  // no time sent: now, in UTC
             // A message read on arrival adds no unread count; the mark_read job below tells the
             // service instead.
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
             // The selection is the empty string, matching the empty sender a non-object message
             // yields, so the message is appended and the notification carries empty name and
             // text.
             ASSERT_EQ(a.chat_messages.size(), 1u);
             EXPECT_EQ(a.chat_messages[0].content, "");
         },
         {},
         {{"Message from ", ""}}},
        {"MESSAGE_SENT fills the newest of our unconfirmed messages",
         [](LauncherApp& a) {
             // "You" marks our own messages; "one" and "two" have no id yet, and "theirs" is
             // Bea's.
             a.chat_messages = {chat("", "You", "one"), chat("", "You", "two"), chat("", BEA, "theirs")};
         },
         R"({"type":"MESSAGE_SENT","message":{"id":"s9","createdAt":"2024-06-01T00:00:00Z"}})",
         [](const LauncherApp& a) {
             EXPECT_EQ(a.chat_messages[0].id, "");
             // The newest unconfirmed message of ours, "two", takes the id and time; the older
             // "one" waits for its own MESSAGE_SENT.
             EXPECT_EQ(a.chat_messages[1].id, "s9");
             EXPECT_EQ(a.chat_messages[1].createdAt, "2024-06-01T00:00:00Z");
             // Bea's message is never filled, though its id is empty too.
             EXPECT_EQ(a.chat_messages[2].id, "");
         },
         {},
         {}},
        {"MESSAGES_READ by the open chat's friend marks our messages read",
         [](LauncherApp& a) {
             a.selected_friend = BEA;
             // One message of ours and one of Bea's, so the check shows only ours are marked.
             a.chat_messages = {chat("1", "You", "a"), chat("2", BEA, "b")};
         },
         R"({"type":"MESSAGES_READ","readerUuid":")" + BEA + R"("})",
         [](const LauncherApp& a) {
             EXPECT_TRUE(a.chat_messages[0].read);
             // Bea's own message is not something she read from us, so it stays unread.
             EXPECT_FALSE(a.chat_messages[1].read);
         },
         {},
         {}},
        {"MESSAGES_READ by someone else changes nothing",
         [](LauncherApp& a) {
             // Bea's chat is open, so a read by Cy concerns another conversation.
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
             // A cursor and a true flag, so the empty page's effect on each can be seen.
             a.has_older_messages = true;
         },
         R"({"type":"CHAT_HISTORY","isAppend":true,"messages":[]})",
         [](const LauncherApp& a) {
             EXPECT_EQ(a.chat_messages.size(), 1u);
             EXPECT_EQ(a.older_messages_cursor, "5");
             // The cursor stays at "5" since an empty page brings no older id, while the flag
             // drops so no further page is asked for.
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
             // The user's own id becomes "You"; no createdAt in the frame leaves it empty, and
             // "read" is taken as sent.
             EXPECT_EQ(a.chat_messages[0], (ChatMessage{"3", "You", "old", std::nullopt, true}));
             EXPECT_EQ(a.chat_messages[1].sender, BEA);
             EXPECT_EQ(a.chat_messages[2].id, "5");
             // The cursor moves to the first, oldest id of the appended page.
             EXPECT_EQ(a.older_messages_cursor, "3");
             EXPECT_FALSE(a.has_older_messages);
         },
         {},
         {}},
        {"GLOBAL_ALERTS leaves out what was dismissed while it can be",
         [](LauncherApp& a) {
             a.settings.dismissedAlerts = {"a1", "a2"};
             // The stale alert shows the list is replaced, and the two dismissed ids test the
             // filter.
             a.alerts = {GlobalAlert{"stale", "x"}};
         },
         R"({"type":"GLOBAL_ALERTS","alerts":[{"id":"a1","content":"gone","isActive":true},
              {"id":"a2","content":"stays","isActive":true,"dismissible":false},
              {"id":"a3","content":"new","isActive":true},{"id":"a4"}]})",
         [](const LauncherApp& a) {
             // a1 was dismissed and may be; a2 was dismissed but is not dismissible, so it stays;
             // a4, with neither content nor isActive, is left out.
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
             // The new alert is put before the existing one, not after.
             EXPECT_EQ(a.alerts[0].id, "a9");
         },
         {},
         {}},
        {"ALERT_DELETED \"all\" is an id like any other",
         [](LauncherApp& a) {
             // Here "all" is a real alert id, so lowercase removes just that alert.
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
             // Only the uppercase "ALL" empties the whole list.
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
             // Beta status, channel and the dismissed restriction are set so the check can show
             // the ban frame leaves them alone.
             a.restricted_dismissed = true;
         },
         R"({"type":"BAN_STATUS","ban":{"banned":true,"restrictions":{"blockFriends":true}}})",
         [](const LauncherApp& a) {
             EXPECT_TRUE(a.friendships.empty());
             EXPECT_FALSE(a.selected_friend);
             // The open conversation's messages stay even though the friend selection is cleared.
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
             // "FRIEND_LISTS" is one letter off a known type and carries an empty alerts array;
             // neither is acted on.
             a.alerts = {GlobalAlert{"a", "x"}};
         },
         R"({"type":"FRIEND_LISTS","alerts":[]})",
         [](const LauncherApp& a) { EXPECT_EQ(a.alerts.size(), 1u); },
         {},
         {}},
        {"a type that is not a string changes nothing",
         [](LauncherApp& a) {
             // With a numeric type, even "ALL" as alertId does not clear the alerts.
             a.alerts = {GlobalAlert{"a", "x"}};
         },
         R"({"type":7,"alertId":"ALL"})",
         [](const LauncherApp& a) { EXPECT_EQ(a.alerts.size(), 1u); },
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case, so no state or logged notification carries over from the case
        // before.
        AppFixture f;
        LauncherApp app = signed_in(f);
        if (c.before)
            c.before(app);
        // The frame is handled at once; its task is only inspected here, not run.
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
    // Only Bea is known to the player fakes, so a lookup of anyone else finds no name.
    players.add_player(BEA, "Bea");
    LauncherApp app = signed_in(f, players.endpoints(fakes::nowhere_endpoints()));
    // The sign-in may have stored names; clearing them makes every friend unnamed again.
    app.player_names.clear();
    return app;
}

TEST(SocialFrames, FriendNamesAndAvatarsArriveThroughTheirJobs) {
    fakes::ProfileFakes players;
    AppFixture f;
    LauncherApp app = signed_in_without_names(f, players);
    // A single friendship of the user with Bea, so only Bea can need a lookup.
    Task lookups = frame(app, R"({"type":"FRIEND_LIST","friends":[{"id":"f1","status":"ACCEPTED","user1Uuid":")" + ME +
                                  R"(","user2Uuid":")" + BEA + R"("}]})");
    // Runs the lookup jobs against the player fakes and returns the messages they answer with.
    auto answers = run_jobs(lookups);
    ASSERT_EQ(answers.size(), 1u);  // never the user's own name
    ASSERT_TRUE(as<msg::PlayerLookedUp>(answers[0]));
    EXPECT_EQ(as<msg::PlayerLookedUp>(answers[0])->uuid, BEA);  // with its dashes, as the list holds it

    // The answer stores Bea's name and returns the task that fetches her head.
    Task avatar = update_app(app, answers[0]);
    EXPECT_EQ(app.player_names.at(BEA), "Bea");
    auto loaded = run_jobs(avatar);
    ASSERT_EQ(loaded.size(), 1u);
    update_app(app, loaded[0]);
    // Its pixels, at the size the page draws at most; not its bytes.
    const auto& head = app.friend_avatars.at(BEA);
    // No encoded image bytes are kept once decoded.
    EXPECT_TRUE(head.encoded().empty());
    ASSERT_TRUE(head.ready());
    EXPECT_EQ(head.pixels()->width, FRIEND_AVATAR_SIZE);
}

// A head far larger than a head is refused by its header before the window
// holds it; a larger one than drawn arrives at a head's size.
TEST(SocialFrames, HeadsArriveBoundedToAHeadsSize) {
    struct Case {
        const char* name;
        testing::Bytes png;
        int width;  // 0: refused
    };
    // The 1-bit picture compresses to about 2 KB yet announces 4096 × 4096 pixels; the 200 × 200
    // one is bigger than drawn and must shrink.
    const Case cases[] = {
        {"1-bit 4096 x 4096 of 2 KB", testing::png_one_bit(4096, 4096), 0},
        {"200 x 200", testing::png_bytes(200, 200), FRIEND_AVATAR_SIZE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::ProfileFakes players;
        // Every head request gets the case's picture, whatever player it names.
        players.avatars.on_prefix("GET", "/avatar/", [&](const fakes::RecordedRequest&) {
            return fakes::Reply::bytes(testing::as_string(c.png));
        });
        AppFixture f;
        LauncherApp app = signed_in_without_names(f, players);
        Task lookups = frame(app, R"({"type":"FRIEND_LIST","friends":[{"id":"f1","status":"ACCEPTED","user1Uuid":")" +
                                      ME + R"(","user2Uuid":")" + BEA + R"("}]})");
        auto looked_up = run_jobs(lookups);
        ASSERT_EQ(looked_up.size(), 1u);
        auto loaded = run_jobs(update_app(app, looked_up[0]));
        ASSERT_EQ(loaded.size(), 1u);
        update_app(app, loaded[0]);
        // Refused or loaded, the head is no longer counted as on its way.
        EXPECT_TRUE(app.avatars_pending.empty());
        if (c.width == 0) {
            // A refused head leaves no entry, so the page draws Bea without one.
            EXPECT_FALSE(app.friend_avatars.count(BEA));
            continue;
        }
        ASSERT_TRUE(app.friend_avatars.count(BEA));
        auto pixels = app.friend_avatars.at(BEA).pixels();
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->width, c.width);
    }
}

// However often the frames name a player, one lookup and one head fetch are
// on their way at a time; one that found nothing is asked again only after
// a while, however often the list comes back (at every reconnection).
TEST(SocialFrames, OneLookupPerUnknownPlayer) {
    fakes::ProfileFakes players;
    AppFixture f;
    LauncherApp app = signed_in_without_names(f, players);
    auto friendship = [](const std::string& id, const std::string& a, const std::string& b) {
        return R"({"id":")" + id + R"(","status":"ACCEPTED","user1Uuid":")" + a + R"(","user2Uuid":")" + b + R"("})";
    };
    // Bea and Cy each appear in two friendships and the user in two, so one lookup each shows
    // repeats are merged and the user skipped.
    const std::string list = R"({"type":"FRIEND_LIST","friends":[)" + friendship("f1", ME, BEA) + "," +
                             friendship("f2", CY, ME) + "," + friendship("f3", BEA, CY) + "]}";
    Task lookups = frame(app, list);
    EXPECT_EQ(lookups.job_names(), (Names{"lookup_player", "lookup_player"}));
    // The lookups run as background jobs.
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
    // Cy's empty answer starts no head fetch and stores no name.
    EXPECT_TRUE(update_app(app, answers[1]).empty());
    EXPECT_FALSE(app.player_names.count(CY));

    // Bea, named now, is not asked again; nor is Cy for a while.
    EXPECT_TRUE(frame(app, list).empty());
    // One second short of the retry interval, Cy's failed lookup still counts as recent.
    f.log->now += FAILED_FETCH_RETRY_AFTER - 1s;
    EXPECT_TRUE(frame(app, list).empty());
    f.log->now += 1s;
    // At exactly the interval Cy is looked up again; Bea, now named, is not.
    EXPECT_EQ(frame(app, list).job_names(), Names{"lookup_player"});
    // The head fetch started long before still lands when run now.
    auto heads = run_jobs(avatar);
    update_app(app, heads.at(0));
    EXPECT_TRUE(app.friend_avatars.count(BEA));
    // With the head stored, nothing is left marked as on its way.
    EXPECT_TRUE(app.avatars_pending.empty());
}

}  // namespace
}  // namespace kestrune
