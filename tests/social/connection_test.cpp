/*
 * Runs a social client against a fake WebSocket server and checks the whole life of a connection.
 * It covers opening and the first ping, turning frames into events, sending commands in order,
 * waiting for room in the event window, and refusing frames with overlong fields. It also covers
 * failed opens and newer connects superseding older ones. EventLog records each event as
 * "Kind@generation" and ConsoleCapture gathers the console lines, so tests can assert on both.
 * Most tests use the SocialConnection fixture, which supplies a fresh server and client.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>

#include <fmt/format.h>

#include "fakes/fake_server.hpp"
#include "fakes/fake_websocket.hpp"
#include "net/websocket.hpp"
#include "records/field_bounds.hpp"
#include "social/social_client.hpp"
#include "social_test_support.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using fakes::FakeWebSocket;
using testing::ConsoleCapture;
using testing::EventLog;
using testing::eventually;

// Thirty-two hex characters, passed unchanged as the uuid in the query and in events.
constexpr const char* UUID = "0123456789abcdef0123456789abcdef";
constexpr const char* TOKEN = "eyJhbGciOi.secret+token/with=signs";

// The hour-long heartbeat means the only ping in a short test is the one sent on open. The 400 ms
// handshake limit lets the stalled-handshake case fail quickly.
SocialConfig config_for(const std::string& websocket_base, std::chrono::milliseconds heartbeat = 1h) {
    SocialConfig config;
    config.endpoints.kestrune_websocket = websocket_base;
    config.heartbeat_interval = heartbeat;
    config.handshake_timeout = 400ms;
    return config;
}

SocialConfig config_for(const FakeWebSocket& server, std::chrono::milliseconds heartbeat = 1h) {
    // A live fake answers its handshake, so it gets a 10 s limit in place of 400 ms.
    auto config = config_for(server.origin(), heartbeat);
    config.handshake_timeout = 10s;
    return config;
}

bool all_masked(const std::vector<std::string>& lines) {
    const std::string beyond_six = std::string(TOKEN).substr(0, 7);
    for (const auto& line : lines)
        if (line.find(beyond_six) != std::string::npos)
            return false;
    return true;
}

// Holds the networking thread until released, so that what is posted
// meanwhile starts in a known order.
class NetworkGate {
  public:
    NetworkGate() {
        // The task blocks the networking thread until release() is called. A shared_future is
        // copyable, so the lambda that holds it is copyable too.
        net::post_to_network([opened = opened_.get_future().share()] { opened.wait(); });
    }
    ~NetworkGate() { release(); }
    void release() {
        // set_value may be called only once on a promise, so the flag keeps an explicit release
        // and the destructor from both calling it.
        if (!released_) {
            released_ = true;
            opened_.set_value();
        }
    }

  private:
    std::promise<void> opened_;
    bool released_ = false;
};

// A plain server and a fresh client per test.
class SocialConnection : public ::testing::Test {
  protected:
    void connect(std::chrono::milliseconds heartbeat = 1h) {
        connect_social(client, config_for(server, heartbeat), UUID, TOKEN, log->sink());
    }

    // Declared first, so the capture is built before the server and client and destroyed after
    // them, and it sees all their lines.
    ConsoleCapture console;
    FakeWebSocket server;
    std::shared_ptr<EventLog> log = EventLog::make();
    SocialClientHandle client = new_social_client();
};

TEST_F(SocialConnection, ConnectsPingsAtOnceAndDeliversWhatWasQueuedBeforeTheSocketOpened) {
    connect();
    // Queued before the socket is open: it waits for the sender.
    open_chat(client, "friend-1");

    // Waits for the connection's first ping and for both texts that open_chat queued.
    ASSERT_TRUE(server.wait_for(0, [](const auto& r) { return r.pings >= 1 && r.texts.size() >= 2; }));
    auto received = server.received(0);
    // The heartbeat is an hour: this ping is the one sent at once.
    EXPECT_EQ(received.pings, 1u);
    // open_chat queues MARK_READ and then FETCH_CHAT_HISTORY, with no cursor, and they arrive in
    // that order.
    EXPECT_EQ(received.texts, (std::vector<std::string>{R"({"type":"MARK_READ","friendUuid":"friend-1"})",
                                                        R"({"type":"FETCH_CHAT_HISTORY","friendUuid":"friend-1"})"}));
    EXPECT_EQ(received.target, std::string("/?uuid=") + UUID + "&token=eyJhbGciOi.secret%2Btoken%2Fwith%3Dsigns");
    ASSERT_TRUE(log->wait_count(1));
    EXPECT_EQ(log->names(), std::vector<std::string>{"Connected@1"});
    EXPECT_EQ(log->events()[0].uuid, UUID);
    // The queue stays open while the connection lives. Later tests treat a closed queue as the
    // sign that the connection ended.
    EXPECT_TRUE(client->has_open_queue());

    // Commands after the open go out too, in order.
    // Emoji go out as the UTF-8 that was typed: a sequence, a flag, a family.
    const std::string emoji =
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 "
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    send_chat_message(client, "friend-1", "hello \"you\" " + emoji);
    send_dismiss_alert(client, "alert-9");
    ASSERT_TRUE(server.wait_for(0, [](const auto& r) { return r.texts.size() == 4; }));
    EXPECT_EQ(server.received(0).texts[2],
              R"({"type":"SEND_MESSAGE","receiverUuid":"friend-1","content":"hello \"you\" )" + emoji + R"("})");
    EXPECT_EQ(server.received(0).texts[3], R"({"type":"DISMISS_ALERT","alertId":"alert-9"})");

    EXPECT_TRUE(console.has(std::string("[Social] Attempting to connect (gen 1) for UUID: ") + UUID));
    EXPECT_TRUE(console.has(std::string("[Social] Connecting to WebSocket (gen 1, UUID: ") + UUID +
                            ", Token: eyJhbG***[REDACTED]***)"));
    EXPECT_TRUE(console.has("[Social] WebSocket connected successfully! (gen 1)"));
    EXPECT_TRUE(console.has("[Social] Sender task started (gen 1)."));
    EXPECT_TRUE(console.has("[Social] Successfully queued message in channel."));
    // No console line, from connect through sending, shows more of the token than the mask.
    EXPECT_TRUE(all_masked(console.lines()));
}

TEST_F(SocialConnection, FramesBecomeEventsUntilTheCloseFrame) {
    connect();
    ASSERT_TRUE(server.wait_connections(1));

    // Valid JSON becomes a Message event. Invalid JSON and binary frames are only logged and
    // skipped. A JSON array still counts as a message, and the close frame yields Disconnected.
    server.send_text(0, R"({"type":"FRIEND_PRESENCE","uuid":"x","online":true})");
    server.send_text(0, "not json {");
    server.send_binary(0, std::string("\x00\x01\x02", 3));
    server.send_text(0, "[1,2]");
    server.send_close(0, 1000, "bye");

    ASSERT_TRUE(console.wait_for("[Social] Read loop ended (gen 1)."));
    ASSERT_TRUE(log->wait_count(4));
    // Events hold the parsed value dumped again, so its keys come out sorted, unlike the frame as
    // sent.
    EXPECT_EQ(log->names(), (std::vector<std::string>{
                                "Connected@1",
                                R"(Message:{"online":true,"type":"FRIEND_PRESENCE","uuid":"x"}@1)",
                                "Message:[1,2]@1",
                                "Disconnected@1",
                            }));
    EXPECT_TRUE(console.has("[Social] Received message: not json {"));
    EXPECT_TRUE(console.has("[Social] Failed to parse JSON message."));
    EXPECT_TRUE(console.has("[Social] Received non-text message: Binary(3 bytes)"));
    EXPECT_TRUE(console.has("[Social] WebSocket close frame received: code 1000, reason \"bye\""));

    // The ended connection closed its queue: a command now is lost, and the
    // client no longer counts as connected.
    EXPECT_FALSE(client->has_open_queue());
    // The command is refused because the channel is closed. It is logged and creates no event.
    send_accept_friend(client, "fr-1");
    EXPECT_TRUE(console.has("[Social] Failed to queue message in channel (receiver dropped): channel closed"));
    EXPECT_EQ(log->events().size(), 4u);
}

// A window with no room for more events: the connection reads nothing more
// (what the server sends waits in the socket) but still sends the user's
// commands and its pings; once there is room it reads on, in order.
TEST_F(SocialConnection, WithoutRoomInTheWindowFramesWaitInTheSocketAndCommandsStillGoOut) {
    std::mutex mutex;
    std::vector<std::function<void()>> paused;
    bool room = true;
    SocialEventSink sink = log->sink();
    // The client asks for room through when_room and passes a resume callback. While there is no
    // room the callback is parked, and otherwise it runs at once.
    sink.when_room = [&](std::function<void()> resume) {
        std::unique_lock lock(mutex);
        if (!room) {
            paused.push_back(std::move(resume));
            return;
        }
        // The mutex is released before resume runs, because when_room itself takes the mutex.
        lock.unlock();
        resume();
    };
    {
        std::lock_guard lock(mutex);
        room = false;
    }
    // The 200 ms heartbeat lets several pings go out while reading is paused, which shows the
    // sender keeps working.
    connect_social(client, config_for(server, 200ms), UUID, TOKEN, sink);
    ASSERT_TRUE(server.wait_connections(1));
    // Five frames are sent, but with no room only the first is read; the rest wait in the socket.
    for (int i = 0; i < 5; ++i)
        server.send_text(0, fmt::format(R"({{"n":{}}})", i));
    ASSERT_TRUE(log->wait_count(2));  // Connected, then the one frame read
    send_chat_message(client, "friend-1", "still out");
    ASSERT_TRUE(server.wait_for(0, [](const auto& r) {
        return r.pings >= 3 &&
               std::find(r.texts.begin(), r.texts.end(),
                         R"({"type":"SEND_MESSAGE","receiverUuid":"friend-1","content":"still out"})") != r.texts.end();
    }));
    // Still only Connected and the first frame: neither the pings nor the sent command let another
    // frame be read.
    EXPECT_EQ(log->events().size(), 2u);

    std::vector<std::function<void()>> resumes;
    {
        std::lock_guard lock(mutex);
        room = true;
        resumes.swap(paused);
    }
    for (auto& resume : resumes)
        resume();
    ASSERT_TRUE(log->wait_count(6));
    // Once there is room, the waiting frames arrive as events in the order they were sent.
    EXPECT_EQ(log->names(),
              (std::vector<std::string>{"Connected@1", R"(Message:{"n":0}@1)", R"(Message:{"n":1}@1)",
                                        R"(Message:{"n":2}@1)", R"(Message:{"n":3}@1)", R"(Message:{"n":4}@1)"}));
}

// A backend that cuts a text inside an emoji sends half of a surrogate pair
// (JavaScript's JSON.stringify writes a cut string so): the frame still
// arrives, with U+FFFD for the half, and nothing else of it is lost.
TEST_F(SocialConnection, HalfAnEmojiArrivesAsAReplacementMarkAndLosesNoMessage) {
    const std::string mark = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        const char* escaped;   // as the backend writes it inside "content"
        std::string expected;  // the content that arrives
    };
    const Case cases[] = {
        {"lone high half at the end", R"(cut emoji \ud83d)", "cut emoji " + mark},
        {"lone low half", R"(\uDE00 after)", mark + " after"},
        {"high half before a letter", R"(\ud83dx)", mark + "x"},
        {"a whole pair is the emoji", R"(ok \ud83d\ude00)", "ok \xF0\x9F\x98\x80"},
        {"an escaped backslash before u is text", R"(\\ud83d)", "\\ud83d"},
    };
    connect();
    ASSERT_TRUE(server.wait_connections(1));
    for (const auto& c : cases) {
        // For each case a NEW_MESSAGE frame goes out and then a CHAT_HISTORY page whose middle
        // item holds the same text. Both frames must still arrive whole.
        server.send_text(0, std::string(R"({"type":"NEW_MESSAGE","message":{"id":"n1","senderUuid":"f","content":")") +
                                c.escaped + R"("}})");
        server.send_text(0, std::string(R"({"type":"CHAT_HISTORY","messages":[{"id":"h1","content":"before"},)") +
                                R"({"id":"h2","content":")" + c.escaped + R"("},{"id":"h3","content":"after"}]})");
    }
    // Connected plus two events per case: 1 + 2 × 5 = 11.
    const std::size_t expected_events = 1 + 2 * std::size(cases);
    ASSERT_TRUE(log->wait_count(expected_events));
    const auto events = log->events();
    ASSERT_EQ(events.size(), expected_events);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // For case i the message is event 1 + 2i and its page is event 2 + 2i; for i = 0 these are
        // events 1 and 2.
        const auto* message = std::get_if<social_event::Message>(&events[1 + 2 * i].kind);
        const auto* page = std::get_if<social_event::Message>(&events[2 + 2 * i].kind);
        ASSERT_TRUE(message && page);
        EXPECT_EQ(message->value["message"]["content"], cases[i].expected);
        EXPECT_EQ(message->value["message"]["id"], "n1");
        const auto& items = page->value["messages"];
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0]["content"], "before");
        EXPECT_EQ(items[1]["content"], cases[i].expected);
        EXPECT_EQ(items[2]["content"], "after");
    }
    // A lone surrogate never makes the frame fail to parse.
    EXPECT_FALSE(console.has("[Social] Failed to parse JSON message."));
    // Logged as it came.
    EXPECT_TRUE(console.has(
        R"([Social] Received message: {"type":"NEW_MESSAGE","message":{"id":"n1","senderUuid":"f","content":"cut emoji \ud83d"}})"));
}

// Every field whose form bounds it (a uuid, a time, an id), in every frame
// that carries one: one byte over, or far over, and the frame is refused
// whole (logged, counted, no event) while the next one is read; at the bound
// exactly it arrives as sent. "@" marks the field.
TEST_F(SocialConnection, AFrameWithAFieldLongerThanItsFormIsRefusedWhole) {
    struct Case {
        const char* frame;
        const char* key;
        TextBound bound;
    };
    // Fields inside array forms are named by their position. The refusal names the field that
    // position holds, such as "expiresAt" for the seventh item of an alert array or "uuid" for the
    // third of a ban array.
    const Case cases[] = {
        {R"({"type":"NEW_MESSAGE","message":{"id":"@","senderUuid":"s","content":"hi","createdAt":"t"}})", "id",
         ID_TEXT},
        {R"({"type":"NEW_MESSAGE","message":{"id":"m","senderUuid":"@","content":"hi"}})", "senderUuid", UUID_TEXT},
        {R"({"type":"NEW_MESSAGE","message":{"id":"m","receiverUuid":"@","content":"hi"}})", "receiverUuid", UUID_TEXT},
        {R"({"type":"NEW_MESSAGE","message":{"id":"m","content":"hi","createdAt":"@"}})", "createdAt", TIME_TEXT},
        {R"({"type":"MESSAGE_SENT","message":{"id":"@"}})", "id", ID_TEXT},
        {R"({"type":"MESSAGES_READ","readerUuid":"@"})", "readerUuid", UUID_TEXT},
        {R"({"type":"CHAT_HISTORY","cursor":"@","messages":[{"id":"h1","content":"a"}]})", "cursor", ID_TEXT},
        {R"({"type":"CHAT_HISTORY","messages":[{"id":"h1","content":"a"},{"id":"@","content":"b"}]})", "id", ID_TEXT},
        {R"({"type":"CHAT_HISTORY","messages":[{"id":"h1","senderUuid":"@","content":"a"}]})", "senderUuid", UUID_TEXT},
        {R"({"type":"CHAT_HISTORY","messages":[{"id":"h1","content":"a","createdAt":"@","read":true}]})", "createdAt",
         TIME_TEXT},
        {R"({"type":"FRIEND_PRESENCE","uuid":"@","online":true})", "uuid", UUID_TEXT},
        {R"({"type":"FRIEND_LIST","onlineUuids":["u","@"],"friends":[]})", "onlineUuids", UUID_TEXT},
        {R"({"type":"FRIEND_LIST","friends":[{"id":"@","status":"ACCEPTED","user1Uuid":"a","user2Uuid":"b"}]})", "id",
         ID_TEXT},
        {R"({"type":"FRIEND_LIST","friends":[{"id":"f","status":"ACCEPTED","user1Uuid":"@","user2Uuid":"b"}]})",
         "user1Uuid", UUID_TEXT},
        {R"({"type":"FRIEND_LIST","friends":[{"id":"f","status":"ACCEPTED","user1Uuid":"a","user2Uuid":"@"}]})",
         "user2Uuid", UUID_TEXT},
        {R"({"type":"FRIEND_LIST","friends":[{"id":"f","status":"@","user1Uuid":"a","user2Uuid":"b"}]})", "status",
         ID_TEXT},
        {R"({"type":"FRIEND_LIST","friends":[{"id":"f","status":"PENDING","createdAt":"@"}]})", "createdAt", TIME_TEXT},
        {R"({"type":"FRIEND_REQUEST_RECEIVED","friendship":{"id":"@","status":"PENDING","user1Uuid":"a","user2Uuid":"b"}})",
         "id", ID_TEXT},
        {R"({"type":"FRIEND_REQUEST_CANCELLED","targetUuid":"@"})", "targetUuid", UUID_TEXT},
        {R"({"type":"NEW_GLOBAL_ALERT","alert":{"id":"@","content":"c","isActive":true}})", "id", ID_TEXT},
        {R"({"type":"NEW_GLOBAL_ALERT","alert":{"id":"a","content":"c","isActive":true,"expiresAt":"@"}})", "expiresAt",
         TIME_TEXT},
        {R"({"type":"NEW_GLOBAL_ALERT","alert":{"id":"a","content":"c","isActive":true,"createdAt":"@"}})", "createdAt",
         TIME_TEXT},
        {R"({"type":"NEW_GLOBAL_ALERT","alert":{"id":"a","content":"c","isActive":true,"dismissedBy":"@"}})",
         "dismissedBy", ID_TEXT},
        {R"({"type":"NEW_GLOBAL_ALERT","alert":["@","c",true]})", "id", ID_TEXT},
        {R"({"type":"GLOBAL_ALERTS","alerts":[{"id":"a1","content":"c","isActive":true},["a2","c",true,true,true,"","@"]]})",
         "expiresAt", TIME_TEXT},
        {R"({"type":"ALERT_DELETED","alertId":"@"})", "alertId", ID_TEXT},
        {R"({"type":"BAN_STATUS","ban":{"banned":true,"uuid":"@"}})", "uuid", UUID_TEXT},
        {R"({"type":"BAN_STATUS","ban":{"banned":true,"expiresChatAt":"@"}})", "expiresChatAt", TIME_TEXT},
        {R"({"type":"BAN_STATUS","ban":[true,false,"@"]})", "uuid", UUID_TEXT},
    };
    // Replaces the single "@" with the given number of '7' bytes.
    auto with_field = [](std::string frame, std::size_t bytes) {
        return frame.replace(frame.find('@'), 1, std::string(bytes, '7'));
    };
    // One byte over is found in the parsed frame; 100 KiB is refused before
    // it is decoded where it stands right after its key.
    const std::size_t far_over = 100 * 1024;
    connect();
    ASSERT_TRUE(server.wait_connections(1));
    // Each case sends three frames: one byte over the bound, 100 KiB over it, and exactly at it.
    // Only the last should become an event.
    for (const auto& c : cases) {
        server.send_text(0, with_field(c.frame, c.bound.max_bytes + 1));
        server.send_text(0, with_field(c.frame, far_over));
        server.send_text(0, with_field(c.frame, c.bound.max_bytes));
    }
    // One event per case plus Connected, and two refused frames per case.
    ASSERT_TRUE(log->wait_count(1 + std::size(cases)));
    ASSERT_TRUE(eventually([&] { return client->refused_frames() == 2 * std::size(cases); }));
    const auto events = log->events();
    ASSERT_EQ(events.size(), 1 + std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The trace shows the frame with a three-byte field, so a failure names its case without a
        // huge string.
        SCOPED_TRACE(with_field(c.frame, 3));
        const auto* message = std::get_if<social_event::Message>(&events[1 + i].kind);
        ASSERT_TRUE(message);
        // The frame at the bound arrives equal to what was sent.
        EXPECT_EQ(message->value, nlohmann::json::parse(with_field(c.frame, c.bound.max_bytes)));
        // The log line carries a running total of refused frames. For case i, the one-over frame
        // is refusal 2i + 1 and the far-over frame is 2i + 2; for i = 0 these are 1 and 2.
        for (const auto [bytes, count] : {std::pair{c.bound.max_bytes + 1, 2 * i + 1}, {far_over, 2 * i + 2}}) {
            EXPECT_TRUE(console.has(
                fmt::format("[Social] Refused a malformed frame: \"{}\" of {} bytes is longer than {} can be ({} "
                            "bytes); {} refused so far.",
                            c.key, bytes, c.bound.form, c.bound.max_bytes, count)))
                << bytes;
        }
    }
    // Refusal is reported as its own line, never as a JSON parse failure.
    EXPECT_FALSE(console.has("[Social] Failed to parse JSON message."));
}

TEST_F(SocialConnection, CutConnectionIsDisconnected) {
    connect();
    ASSERT_TRUE(server.wait_connections(1));
    // Dropping the socket without a close frame still ends the read loop with Disconnected and
    // closes the queue.
    server.cut(0);
    ASSERT_TRUE(log->wait_count(2));
    ASSERT_TRUE(console.wait_for("[Social] Read loop ended (gen 1)."));
    EXPECT_EQ(log->names(), (std::vector<std::string>{"Connected@1", "Disconnected@1"}));
    EXPECT_FALSE(client->has_open_queue());
}

TEST(SocialConnectionOpen, FailuresAreErrors) {
    FakeWebSocket stalled;
    stalled.set_stall_handshake(true);
    FakeWebSocket untrusted(FakeWebSocket::Mode::Tls);
    // A local port that refuses connections, for the "refused" case.
    const std::string refused = "ws://127.0.0.1:" + std::to_string(fakes::refused_port());

    struct Case {
        const char* name;
        SocialConfig config;
        std::string error_prefix;
    };
    auto stalled_config = config_for(stalled.origin());  // 400 ms handshake limit
    // Each case must end in exactly one Error event whose text starts with the given prefix.
    const std::vector<Case> cases = {
        {"refused", config_for(refused), "Connection refused"},
        {"handshake never answered", stalled_config, "Connection timed out"},
        {"certificate not trusted", config_for(untrusted), "TLS handshake failed"},
        {"plain ws to a remote host", config_for("ws://social.example.net"),
         "Invalid URL: plain ws is only allowed for loopback hosts"},
        {"not a websocket URL", config_for("https://social.example.net"), "Invalid URL: unsupported URL scheme"},
    };
    // Each case uses its own console, log and client, so events and lines do not mix between
    // cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        auto log = EventLog::make();
        auto client = new_social_client();
        connect_social(client, c.config, UUID, TOKEN, log->sink());
        ASSERT_TRUE(log->wait_count(1));
        auto names = log->names();
        ASSERT_EQ(names.size(), 1u);
        // rfind with position 0 succeeds only at the start, so this checks that the name begins
        // with "Error:" and the prefix.
        EXPECT_EQ(names[0].rfind("Error:" + c.error_prefix, 0), 0u) << names[0];
        // The ended attempt closed its queue, so a reconnection may follow.
        EXPECT_TRUE(eventually([&] { return !client->has_open_queue(); }));
        EXPECT_TRUE(all_masked(console.lines()));
    }
    // The stalled server took the connection but never finished the handshake, so it counts one
    // stall and no connection.
    EXPECT_EQ(stalled.connections(), 0u);
    EXPECT_EQ(stalled.stalled(), 1u);
}

TEST(SocialConnectionOpen, TrustsTheTestAuthorityWhenAdded) {
    ConsoleCapture console;
    FakeWebSocket server(FakeWebSocket::Mode::Tls);
    auto config = config_for(server);
    // Without this CA file, the same TLS fake fails with "TLS handshake failed", as in the case
    // above.
    config.extra_ca_file = server.ca_file();
    auto log = EventLog::make();
    auto client = new_social_client();
    connect_social(client, config, UUID, TOKEN, log->sink());
    ASSERT_TRUE(log->wait_count(1));
    EXPECT_EQ(log->names(), std::vector<std::string>{"Connected@1"});
    send_mark_read(client, "f");
    EXPECT_TRUE(server.wait_for(0, [](const auto& r) { return r.texts.size() == 1; }));
}

TEST_F(SocialConnection, OnlyTheNewerOfTwoQuickConnectsSendsEvents) {
    {
        // Both connections start only after the second connect.
        NetworkGate gate;
        connect();
        connect();
    }
    ASSERT_TRUE(
        console.wait_for("[Social] Connection (gen 1) established but superseded by a newer connection attempt."));
    ASSERT_TRUE(log->wait_count(1));
    ASSERT_TRUE(server.wait_connections(2));
    // The superseded socket is dropped; the current one carries the commands.
    ASSERT_TRUE(server.wait_until([&] { return server.received(0).closed || server.received(1).closed; }));
    // Whichever socket was closed belonged to the superseded attempt; the other one is live and
    // must carry the command.
    const std::size_t live = server.received(0).closed ? 1 : 0;
    send_mark_read(client, "f");
    ASSERT_TRUE(server.wait_for(live, [](const auto& r) { return r.texts.size() == 1; }));
    EXPECT_EQ(log->names(), std::vector<std::string>{"Connected@2"});
    // Each connect advances the generation, so two connects leave it at 2.
    EXPECT_EQ(client->generation(), 2u);
}

TEST_F(SocialConnection, DisconnectIsSilentAndTheOldSocketClosesAtTheNextPong) {
    connect(100ms);
    ASSERT_TRUE(log->wait_count(1));

    // The queue closes at once, so the next command fails with the "sender is None" line and never
    // reaches the server.
    disconnect_social(client);
    EXPECT_FALSE(client->has_open_queue());
    send_mark_read(client, "f");
    EXPECT_TRUE(console.has("[Social] send_message failed: sender is None!"));

    // The server stays quiet; only the answer to the sender's next ping can end the socket.
    ASSERT_TRUE(server.wait_for(0, [](const auto& r) { return r.closed; }));
    ASSERT_TRUE(console.wait_for("[Social] Read loop ended (gen 1)."));
    EXPECT_TRUE(server.received(0).texts.empty());
    // A disconnect asked for by the user ends the connection silently: no Disconnected event
    // follows Connected.
    EXPECT_EQ(log->names(), std::vector<std::string>{"Connected@1"});
    // disconnect_social also advances the generation, from 1 to 2.
    EXPECT_EQ(client->generation(), 2u);
}

}  // namespace
}  // namespace kestrune
