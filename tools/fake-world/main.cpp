// fake-world: starts every fake of tests/fakes on fixed ports of 127.0.0.1,
// writes the endpoints file for KESTRUNE_ENDPOINTS and prints each request as
// it arrives, until interrupted. `fake-world --help` says every option, the
// files that send messages and alerts, the signals and the fake game (USAGE
// below).
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "account_manager/account_manager.hpp"
#include "common/fs.hpp"
#include "fakes/chaos.hpp"
#include "fakes/fake_world.hpp"
#include "fakes/health_fakes.hpp"
#include "fakes/server_fakes.hpp"
#include "frame_send.hpp"
#include "image_fixtures/image_fixtures.hpp"
#include "imaging/imaging.hpp"

namespace {

using namespace kestrune;

// FixedPorts starts here; --port moves it within 1024..65000.
constexpr int DEFAULT_FIRST_PORT = 47100;
// Stored as the seeded account's refresh token by --seed-account.
constexpr const char* SEEDED_REFRESH_TOKEN = "fake-world-refresh-token";

// The defaults are what a bare start gets: the game hosts on, nothing seeded, and no friends,
// servers, messages or chaos.
struct Options {
    int first_port = DEFAULT_FIRST_PORT;
    // Relative names are made absolute in main; the command files and fake-jdk go in the same
    // folder.
    std::filesystem::path endpoints_file = "fake-world.endpoints";
    bool game = true;
    bool seed_account = false;
    int friends = 0;
    // 0 keeps the first friend's name as "Friend1".
    long long friend_name_bytes = 0;
    int head_size = 0;  // 0: a 32 x 32 face
    int messages = 0;
    int servers = 0;
    // Only "ok", "huge" and "failing" get past parse_options.
    std::string server_icons = "ok";
    // Set only by --chaos; without it the endpoints file names the plain fakes.
    std::optional<fakes::ChaosPlan> chaos;
    // The friend list's hostile variants (see the comment at the top).
    bool unknown_names = false;
    // 0 leaves the friend list frame unpadded.
    long long friend_list_bytes = 0;
};

constexpr const char* USAGE = R"(usage: fake-world [--port FIRST] [--endpoints FILE] [--no-game] [--seed-account]
                  [--friends N] [--friend-name-bytes N] [--unknown-names]
                  [--friend-list-bytes N] [--head-size N] [--messages N]
                  [--servers N[:ok|huge|failing]] [--chaos MODE[:SERVICE,...]]

Starts every outside service of the launcher on 127.0.0.1 and writes the
endpoints file; then: KESTRUNE_ENDPOINTS=<that file> build/release/kestrune

Options:
  --port FIRST           first of the fixed ports (default 47100)
  --endpoints FILE       where the endpoints file goes (default fake-world.endpoints)
  --no-game              leave out the game-file hosts
  --seed-account         store the fake player as the active account in the data
                         folder that APPDATA or HOME names (the launcher refreshes it)
  --friends N            N friends the launcher has never named: each social
                         connection gets their friend list; names and heads known
  --friend-name-bytes N  the first friend's name is one word of N bytes
  --unknown-names        the name service knows none of the friends of --friends:
                         every lookup answers 404 (and no head is asked for)
  --friend-list-bytes N  the friend list frame padded to N bytes with a member
                         the launcher does not read (16777300 is just over a
                         connection's 16 MiB frame limit)
  --head-size N          every friend's head is a blank 1-bit N x N PNG
  --messages N           each chat opened answers with a history of N messages
  --servers N[:ICONS]    N listed servers; icons ok (64 x 64), huge (1-bit
                         4096 x 4096 of 2 KB) or failing (404, broken PNG, WebP
                         declaring 4096 x 4096, in turn)
  --chaos MODE[:SERVICE,...]
                         the services (all, or those named by their endpoints
                         keys) misbehave: refuse (port closed), 500, stall (never
                         answered), garbage, cut (half the body), slow (a byte a
                         second), huge (an endless body), tls (untrusted
                         certificate); the social socket meets the same
  --help, -h             this text

Commands while it runs (files beside the endpoints file; each is sent on
every social connection, then removed):
  echo "<bytes> word"    > fake-chat-send   a message from the first friend of
                                            --friends: one word of that many bytes
  echo "<bytes> words"   > fake-chat-send   ... words and blanks
  echo "<bytes> cluster" > fake-chat-send   ... one letter under combining accents
  echo "<bytes> word|words" > fake-alert-send   a new dismissible staff alert
  "<count> x " before a request sends it that many times at once
                         (echo "5000 x 300 words" > fake-alert-send)
  echo '{...}' > fake-frame-send         any frame, sent as it is written
  echo "[<count> x ]<kind> <field> <bytes>" > fake-frame-send
                         frames of a kind (message, alert, presence, friends,
                         history: from or about the first friend;
                         stranger-message, request, accepted (a friendship):
                         with a new player nobody knows in each frame;
                         friends-message: from each
                         friend of --friends in turn) whose field (id,
                         createdAt, expiresAt, uuid, senderUuid, cursor, ...)
                         holds that many bytes, each its own
                         (echo "64 x message id 15728640" > fake-frame-send,
                         echo "100000 x request id 24" > fake-frame-send);
                         cancel: a request's cancel; mixed: in blocks of six,
                         two requests, a cancel, an accept, a type nobody
                         knows, and accepted serial 1 to 1000 sent again;
                         then "from <serial>" makes the frames of that serial
                         on again (same ids, same players), "status <text>"
                         gives friendships that status
                         (echo "100000 x accepted createdAt 8 from 1" ...,
                         echo "100000 x request createdAt 8 status DECLINED")

The game: the fake game (JAVA_HOME printed at start) runs until killed or
until its working folder goes; touch <data folder>/fake-game-crash makes it
crash (the crash card and its upload follow).

Signals:
  kill -USR1 <pid>       cut the newest social connection and leave the next
                         reconnection unanswered (two drops, then a silent
                         token refresh)
  kill -USR2 <pid>       take the API's health down (503), up again on the next
)";

// Never returns: the error and the usage go to standard error and the process exits with 2, so
// callers need no path after it.
[[noreturn]] void usage(const char* error) {
    std::fprintf(stderr, "fake-world: %s\n%s", error, USAGE);
    std::exit(2);
}

// A whole number from low to high, or the usage with the error.
int number_in(const std::string& text, long low, long high, const char* error) {
    // strtol skips leading blanks and stops at the first non-digit, so "12x" leaves `end` on 'x'
    // and is refused, as are empty text and values outside the bounds.
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !end || *end || value < low || value > high)
        usage(error);
    // Every bound passed in fits an int, so the cast keeps the value.
    return static_cast<int>(value);
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as this option's value and moves past it; an option at the very
        // end stops with the usage.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(fmt::format("{} needs a value", arg).c_str());
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            // Help goes to standard output and exits 0, unlike the errors, which exit 2.
            std::exit(0);
        } else if (arg == "--port") {
            options.first_port = number_in(value(), 1024, 65000, "--port takes a port from 1024 to 65000");
        } else if (arg == "--endpoints") {
            options.endpoints_file = value();
        } else if (arg == "--no-game") {
            options.game = false;
        } else if (arg == "--seed-account") {
            options.seed_account = true;
        } else if (arg == "--friends") {
            options.friends = number_in(value(), 1, 100000, "--friends takes a count from 1 to 100000");
        } else if (arg == "--head-size") {
            options.head_size = number_in(value(), 1, 16384, "--head-size takes a size from 1 to 16384");
        } else if (arg == "--servers") {
            std::string text = value();
            // "5:huge" splits at the first colon; without a colon the icons keep whatever an
            // earlier --servers gave, else "ok".
            if (auto colon = text.find(':'); colon != std::string::npos) {
                options.server_icons = text.substr(colon + 1);
                text.resize(colon);
            }
            options.servers = number_in(text, 1, 10000, "--servers takes a count from 1 to 10000");
            if (options.server_icons != "ok" && options.server_icons != "huge" && options.server_icons != "failing")
                usage("--servers takes icons ok, huge or failing");
        } else if (arg == "--friend-name-bytes") {
            options.friend_name_bytes =
                number_in(value(), 1, 64 << 20, "--friend-name-bytes takes a size from 1 to 67108864");
        } else if (arg == "--messages") {
            options.messages = number_in(value(), 1, 1'000'000, "--messages takes a count from 1 to 1000000");
        } else if (arg == "--chaos") {
            auto plan = fakes::parse_chaos(value());
            if (!plan)
                usage(plan.error().c_str());
            // A later --chaos replaces an earlier one; all options apply in order and later values
            // win.
            options.chaos = std::move(*plan);
        } else if (arg == "--unknown-names") {
            options.unknown_names = true;
        } else if (arg == "--friend-list-bytes") {
            options.friend_list_bytes =
                number_in(value(), 1, 64 << 20, "--friend-list-bytes takes a size from 1 to 67108864");
        } else {
            // Any argument not matched above stops with the usage, so a misspelt option never
            // starts the world.
            usage(fmt::format("unknown argument {}", arg).c_str());
        }
    }
    return options;
}

void seed_account() {
    // The fake profile with the fixed refresh token, saved as a list of one and made active by its
    // uuid.
    Account account{fakes::FAKE_PROFILE_ID, fakes::FAKE_PROFILE_NAME, SEEDED_REFRESH_TOKEN, std::nullopt};
    save_accounts({account}, account.uuid);
    std::printf("seeded account %s (%s) in %s\n", account.name.c_str(), account.uuid.c_str(),
                accounts_file_path().string().c_str());
}

// `bytes` of text: one word (letters, no blank) or words and blanks.
std::string filler(long long bytes, bool one_word) {
    // Appends the pattern in pieces, the last one cut short: 30 bytes of words are the 27-byte
    // pattern and then "lor".
    const std::string_view pattern =
        one_word ? std::string_view("abcdefghijklmnopqrstuvwxyz") : std::string_view("lorem ipsum dolor sit amet ");
    std::string content;
    content.reserve(static_cast<std::size_t>(bytes));
    while (content.size() < static_cast<std::size_t>(bytes))
        content.append(pattern.substr(0, static_cast<std::size_t>(bytes) - content.size()));
    return content;
}

// --friends: players the name and head services know, and the friend list
// frame that names them by uuid only.
std::string make_friends(fakes::FakeWorld& world, int count, long long first_name_bytes, bool unknown_names) {
    // The friend entries are written as JSON text directly; the ids and uuids made here hold only
    // letters, digits and dashes.
    std::string friends;
    for (int i = 1; i <= count; ++i) {
        const std::string uuid = fake_world::FrameParties::friend_uuid(i);
        // With --unknown-names no player is added, so name lookups of these uuids find nothing.
        if (!unknown_names)
            world.players.add_player(
                uuid, i == 1 && first_name_bytes > 0 ? filler(first_name_bytes, true) : fmt::format("Friend{}", i));
        // A comma before every entry but the first; the doubled braces are fmt's escape for
        // literal braces.
        friends += fmt::format(R"({}{{"id":"friendship-{}","status":"ACCEPTED","user1Uuid":"{}","user2Uuid":"{}"}})",
                               i == 1 ? "" : ",", i, fakes::FAKE_PROFILE_ID, uuid);
    }
    return R"({"type":"FRIEND_LIST","onlineUuids":[],"friends":[)" + friends + "]}";
}

// --friend-list-bytes: the frame grown to `bytes` with a member nobody reads.
std::string padded_frame(std::string frame, long long bytes) {
    // The padding member takes the frame's opening brace, so the frame's own members follow it
    // inside the same object.
    const std::string head = R"({"padding":")", tail = R"(",)";
    const long long room = bytes - static_cast<long long>(frame.size() + head.size() + tail.size());
    // A frame already at or past the size asked for is sent unpadded.
    if (room <= 0)
        return frame;
    return head + std::string(static_cast<std::size_t>(room), 'p') + tail + frame.substr(1);
}

fakes::Reply png_reply(const std::vector<std::uint8_t>& png) {
    // The PNG bytes become the body, typed image/png.
    fakes::Reply reply = fakes::Reply::bytes(std::string(png.begin(), png.end()));
    reply.content_type = "image/png";
    return reply;
}

// --friends: a head of its own for each player, drawn from its uuid: a face
// colour, hair and eyes (32 x 32, opaque, as the head service sends).
fakes::Reply head_of(std::string_view bare_uuid, int head_size) {
    if (head_size > 0) {
        // Made on the first call and reused for every player; head_size comes from the options, so
        // it does not change between calls.
        static const auto blank = testing::png_one_bit(head_size, head_size);
        return png_reply(blank);
    }
    // std::hash differs between standard libraries, so a uuid's head can differ between builds but
    // is the same on every request of one run.
    const std::size_t seed = std::hash<std::string_view>{}(bare_uuid);
    imaging::Pixels head{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
    // Seven bits of the seed plus 90, so each skin channel lies from 90 to 217.
    auto channel = [&](int shift) { return static_cast<std::uint8_t>(90 + ((seed >> shift) & 0x7f)); };
    const std::uint8_t skin[3] = {channel(0), channel(8), channel(16)};
    // Hair is darker than the face: a third of its red and green, a quarter of its blue.
    const std::uint8_t hair[3] = {static_cast<std::uint8_t>(skin[0] / 3), static_cast<std::uint8_t>(skin[1] / 3),
                                  static_cast<std::uint8_t>(skin[2] / 4)};
    // The top 6 to 11 rows are hair, picked by the seed.
    const int hair_rows = 6 + static_cast<int>((seed >> 24) % 6);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Two 4 x 4 white eyes in rows 16 to 19, at columns 8 to 11 and 20 to 23.
            const bool eye = y >= 16 && y < 20 && ((x >= 8 && x < 12) || (x >= 20 && x < 24));
            const std::uint8_t* c = y < hair_rows ? hair : skin;
            std::uint8_t* p = &head.rgba[static_cast<std::size_t>(y * 32 + x) * 4];
            p[0] = eye ? 255 : c[0];
            p[1] = eye ? 255 : c[1];
            p[2] = eye ? 255 : c[2];
            p[3] = 255;
        }
    auto png = imaging::encode_png(head);
    if (!png)
        return fakes::Reply{500, png.error(), "text/plain"};
    return png_reply(*png);
}

// --servers: the list, and the icon of server i at /fake-icons/<i>.png.
void serve_servers(fakes::FakeWorld& world, int count, const std::string& icons) {
    // Each entry names its icon at the API's own origin, so icon requests reach the routes added
    // below.
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") +
                fakes::server_entry_json(fmt::format("fake-server-{}", i), fmt::format("Fake {}", i),
                                         world.kestrune.api.origin() + fmt::format("/fake-icons/{}.png", i));
    list += "]";
    world.kestrune.api.on("GET", "/api/vuvad/servers", fakes::Reply::json(list));
    // The huge, broken and WebP images are made once and shared by every server.
    const auto huge = testing::png_one_bit(4096, 4096);
    auto broken = testing::png_bytes(64, 64, {200, 40, 40, 255});
    // Cut to half its bytes, so the PNG ends partway through.
    broken.resize(broken.size() / 2);
    const auto webp = testing::webp_announcing(4096, 4096);
    for (int i = 0; i < count; ++i) {
        fakes::Reply reply;
        if (icons == "huge")
            reply = png_reply(huge);
        else if (icons == "ok")
            reply = png_reply(testing::png_bytes(64, 64, {static_cast<std::uint8_t>(i * 37), 120, 200, 255}));
        else if (i % 3 == 0)
            reply = fakes::Reply::not_found();
        else
            reply = png_reply(i % 3 == 1 ? broken : webp);
        world.kestrune.api.on("GET", fmt::format("/fake-icons/{}.png", i), reply);
    }
}

// --messages: a history of `count` messages between the player and a friend,
// oldest first, a few an hour over as many days as it takes and up to now.
std::string chat_history(const std::string& friend_uuid, int count) {
    // Ten texts used in turn, with other scripts and an emoji among them; each content also
    // carries its index, so no two are alike.
    static const char* const texts[] = {
        "gg",
        "again tonight?",
        "sure, after dinner",
        "did you see the new map? the spawn is huge and there is a parkour bit behind the castle",
        "Привет, как дела?",
        "ok 🙂",
        "bring the others, we need five for the ranked queue and Sam is away this week",
        "lol",
        "Γειά σου! 今日はどう？",
        "brb"};
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    std::string out = R"({"type":"CHAT_HISTORY","messages":[)";
    for (int i = 0; i < count; ++i) {
        // Twenty minutes apart, the newest twenty minutes before now: a count of 3 gives now minus
        // 60, 40 and 20 minutes.
        const auto at = now - minutes(20) * (count - i);
        // Every third message, from index 1, is the friend's; the other two are the player's.
        const bool mine = i % 3 != 1;
        out += fmt::format(
            R"json({}{{"id":"history-{}","senderUuid":"{}","content":"{} ({})","createdAt":"{}","read":true}})json",
            i == 0 ? "" : ",", i, mine ? fakes::FAKE_PROFILE_ID : friend_uuid, texts[i % 10], i,
            fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", at));
    }
    return out + "]}";
}

// The friend a FETCH_CHAT_HISTORY asks for, when that is what `text` is.
std::optional<std::string> history_asked(const std::string& text) {
    // Only a first page is answered: a request that names a cursor gets nothing, so the history
    // ends after one page.
    if (text.find("\"FETCH_CHAT_HISTORY\"") == std::string::npos || text.find("\"cursor\"") != std::string::npos)
        return std::nullopt;
    // Searched as text, not parsed: the key must appear exactly so, with no blank after its colon.
    const std::string key = "\"friendUuid\":\"";
    auto start = text.find(key);
    if (start == std::string::npos)
        return std::nullopt;
    start += key.size();
    auto end = text.find('"', start);
    if (end == std::string::npos)
        return std::nullopt;
    return text.substr(start, end - start);
}

// "<bytes> word", "<bytes> words" or "<bytes> cluster", as written into
// fake-chat-send or fake-alert-send: that filler. Nothing when the request
// is not understood.
std::optional<std::string> requested_filler(const std::string& request) {
    char* end = nullptr;
    const long long bytes = std::strtoll(request.c_str(), &end, 10);
    // A number must lead the request and lie from 1 to 64 MiB; text without one gives nothing.
    if (!end || end == request.c_str() || bytes < 1 || bytes > (64LL << 20))
        return std::nullopt;
    std::string kind = end;
    kind.erase(0, kind.find_first_not_of(" \t"));
    // The line break the shell's echo adds is trimmed along with blanks.
    kind.erase(kind.find_last_not_of(" \t\r\n") + 1);
    if (kind != "word" && kind != "words" && kind != "cluster")
        return std::nullopt;
    if (kind == "cluster") {
        // "a", then U+0301 (two bytes) over it as often as the size holds,
        // and a last "a" when the size is even.
        std::string content = "a";
        content.reserve(static_cast<std::size_t>(bytes));
        // 6 bytes make "a", two accents (5 bytes) and a closing "a"; 5 bytes end after the second
        // accent; 1 byte is "a" alone.
        while (content.size() + 2 <= static_cast<std::size_t>(bytes))
            content.append("\xCC\x81");
        content.resize(static_cast<std::size_t>(bytes), 'a');
        return content;
    }
    return filler(bytes, kind == "word");
}

std::string utc_now_text() {
    using namespace std::chrono;
    // The same clock text as frame_send's utc_text with no offset.
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", floor<seconds>(system_clock::now()));
}

// fake-chat-send: a NEW_MESSAGE frame from `friend_uuid` with that content.
std::optional<std::string> big_message(const std::string& request, const std::string& friend_uuid, int serial) {
    const auto content = requested_filler(request);
    if (!content)
        return std::nullopt;
    // The content goes in unescaped; requested_filler only makes letters, blanks and the accent's
    // bytes, which need no JSON escaping.
    return fmt::format(
        R"json({{"type":"NEW_MESSAGE","message":{{"id":"fake-chat-{}","senderUuid":"{}","content":"{}","createdAt":"{}","read":false}}}})json",
        serial, friend_uuid, *content, utc_now_text());
}

// fake-alert-send: a NEW_GLOBAL_ALERT frame with that content.
std::optional<std::string> big_alert(const std::string& request, int serial) {
    const auto content = requested_filler(request);
    if (!content)
        return std::nullopt;
    // Unlike the alerts of fake-frame-send, this one has no createdAt or expiresAt.
    return fmt::format(
        R"json({{"type":"NEW_GLOBAL_ALERT","alert":{{"id":"fake-alert-{}","content":"{}","isActive":true,"persistent":false,"dismissible":true}}}})json",
        serial, *content);
}

// "<count> x <request>": the request `count` times over (a flood of staff
// alerts or of messages, at once); any other request once.
std::pair<int, std::string> repeated_request(const std::string& request) {
    // "5000 x 300 words" gives 5000 and "300 words".
    const auto x = request.find(" x ");
    if (x == std::string::npos)
        return {1, request};
    char* end = nullptr;
    const long count = std::strtol(request.c_str(), &end, 10);
    // The count must run right up to " x " and lie from 1 to 100000; anything else is sent once as
    // written, and is then reported as not understood.
    if (end != request.c_str() + x || count < 1 || count > 100'000)
        return {1, request};
    return {static_cast<int>(count), request.substr(x + 3)};
}

// Takes the request written into `file`, if there is one: its first line.
std::optional<std::string> take_request(const std::filesystem::path& file) {
    std::error_code ec;
    // No file, no request; a file that exists but cannot be read still gives an empty request,
    // which is then reported as not understood.
    if (!std::filesystem::exists(file, ec))
        return std::nullopt;
    std::string request;
    if (auto text = read_file(file))
        request = *text;
    // Removing the file marks the request taken, so the next pass does not send it again; writing
    // it again sends it again.
    std::filesystem::remove(file, ec);
    return request;
}

// Sends the frame a request file asked for on every social connection, or
// says the request was not understood.
void send_requested(fakes::FakeWorld& world,
                    const std::string& request,
                    const std::optional<std::string>& frame,
                    const char* what,
                    const char* file) {
    // The message names the filler forms, since both fake-chat-send and fake-alert-send reach
    // here.
    if (!frame) {
        std::printf("%-24s %s not understood: \"<bytes> word\", \"<bytes> words\" or \"<bytes> cluster\"\n",
                    "kestrune_websocket", file);
        return;
    }
    for (std::size_t c = 0; c < world.social.connections(); ++c)
        world.social.send_text(c, *frame);
    // Only the request's first line is logged, however long the text.
    std::printf("%-24s %s of %s sent to %zu connections\n", "kestrune_websocket", what,
                request.substr(0, request.find('\n')).c_str(), world.social.connections());
}

// fake-frame-send: the frames asked for on every social connection, one at
// a time, or what a request looks like.
void send_frames(fakes::FakeWorld& world,
                 const std::string& text,
                 const fake_world::FrameParties& parties,
                 int& serial) {
    const auto request = fake_world::parse_frame_request(text);
    if (!request) {
        std::printf("%-24s fake-frame-send not understood: %s\n", "kestrune_websocket", request.error().c_str());
        return;
    }
    std::size_t bytes = 0;
    // Once per request, before its frames, so "from" moves only the first frame and the rest count
    // on from it.
    fake_world::start_serial(*request, serial);
    for (int i = 0; i < request->count; ++i) {
        // Each frame is built and sent before the next is made, so a count of megabyte frames
        // never holds more than one of them.
        const std::string frame = fake_world::requested_frame(*request, parties, serial);
        // The size logged is the last frame's; frames can differ by a few bytes when the serial
        // gains digits.
        bytes = frame.size();
        for (std::size_t c = 0; c < world.social.connections(); ++c)
            world.social.send_text(c, frame);
    }
    std::printf("%-24s %d frame(s) of %zu bytes sent to %zu connections\n", "kestrune_websocket", request->count, bytes,
                world.social.connections());
}

// The fake game, built beside fake-world, copied to `java`: a program of
// that name, so that the launcher's game watch and Force Close meet it the
// way they meet a real runtime (a script's process is its shell's).
Status install_fake_java(const std::filesystem::path& java) {
    std::error_code ec;
    // The fake game comes from the build's path; an earlier copy is overwritten.
    std::filesystem::copy_file(KESTRUNE_FAKE_JAVA, java, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        return make_error(fmt::format("{} to {}: {}", KESTRUNE_FAKE_JAVA, java.string(), ec.message()));
    // Read, write and execute for the owner, and read and execute for everyone else, so the
    // launcher can run it as java.
    std::filesystem::permissions(java,
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                     std::filesystem::perms::others_exec,
                                 ec);
    if (ec)
        return make_error(ec.message());
    return {};
}

// Prints what arrived since the last look, server by server, and each new
// social connection.
void print_new_requests(fakes::FakeWorld& world,
                        std::vector<std::pair<std::string, fakes::FakeServer*>>& servers,
                        std::map<std::string, std::size_t>& seen) {
    // `seen` keeps, per server name, how many of its requests were already printed, so each pass
    // prints only the new ones.
    for (auto& [name, server] : servers) {
        auto requests = server->requests();
        std::size_t& count = seen[name];
        for (std::size_t i = count; i < requests.size(); ++i)
            std::printf("%-24s %s %s\n", name.c_str(), requests[i].method.c_str(), requests[i].target.c_str());
        count = requests.size();
    }
    // The same map keeps the count of social connections under the socket's name.
    std::size_t& sockets = seen["kestrune_websocket"];
    for (; sockets < world.social.connections(); ++sockets) {
        std::string target = world.social.received(sockets).target;
        // The token is in the address: show only where it starts.
        if (auto token = target.find("token="); token != std::string::npos && target.size() > token + 12)
            target = target.substr(0, token + 12) + "...";
        std::printf("%-24s connection %s\n", "kestrune_websocket", target.c_str());
    }
    // Flushed each pass, so the lines show at once when output goes to a pipe or file.
    std::fflush(stdout);
}

void print_chaos(const fakes::Chaos& chaos, const net::Endpoints& endpoints) {
    const fakes::ChaosPlan& plan = chaos.plan();
    std::printf("\nchaos %s on %s\n", std::string(fakes::chaos_mode_name(plan.mode)).c_str(),
                plan.services.empty() ? "every service" : fmt::format("{}", fmt::join(plan.services, ", ")).c_str());
    // Refused and untrusted services sit at other addresses, which the endpoints file names.
    if (plan.mode == fakes::ChaosMode::Refuse || plan.mode == fakes::ChaosMode::Tls) {
        // Those addresses moved: show where the launcher is sent.
        for (const auto& field : fakes::endpoint_fields())
            if (plan.covers(field.name))
                std::printf("%-24s %s\n", field.name, (endpoints.*(field.member)).c_str());
    } else {
        for (const auto& name : chaos.misbehaving_servers())
            std::printf("%-24s misbehaves\n", name.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Usage errors exit here, before any port is taken.
    Options options = parse_options(argc, argv);

    // Blocked before any server thread starts, so that only sigtimedwait sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGUSR1);
    sigaddset(&stop_signals, SIGUSR2);
    // Threads started later inherit this mask, so the signals stay pending until the loop's
    // sigtimedwait takes them.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // Wherever it is started from, the fakes find their data in the source tree.
    ::setenv("KESTRUNE_SOURCE_DIR", KESTRUNE_SOURCE_TREE, 0);
    std::unique_ptr<fakes::FakeWorld> world;
    // Declared after `world`, so it is destroyed first when main returns.
    std::unique_ptr<fakes::Chaos> chaos;
    try {
        fakes::FixedPorts ports(options.first_port);
        world = std::make_unique<fakes::FakeWorld>(fakes::FakeWorldOptions{options.game});
        if (options.chaos)
            chaos = std::make_unique<fakes::Chaos>(*world, *options.chaos);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake-world: %s\n", e.what());
        // A start that fails exits 1, as do the write failures below; 2 is kept for usage errors.
        return 1;
    }

    std::filesystem::path file = std::filesystem::absolute(options.endpoints_file);
    // With chaos, the endpoints file names the addresses chaos gives, so the launcher meets the
    // misbehaving services.
    const net::OutsideWorld outside = chaos ? chaos->outside_world() : world->outside_world();
    if (Status written = fakes::write_endpoints_file(file, outside); !written) {
        std::fprintf(stderr, "fake-world: cannot write %s: %s\n", file.string().c_str(), written.error().c_str());
        return 1;
    }
    // Kept for the loop, which prints each server's new requests.
    auto servers = world->http_servers();
    for (auto& [name, server] : servers)
        std::printf("%-24s %s\n", name.c_str(), server->origin().c_str());
    std::printf("%-24s %s\n", "kestrune_websocket", world->social.origin().c_str());
    if (chaos)
        print_chaos(*chaos, outside.endpoints);
    if (options.seed_account)
        seed_account();
    // Built once and sent as the same text to every new connection.
    std::string friend_list =
        options.friends > 0 ? make_friends(*world, options.friends, options.friend_name_bytes, options.unknown_names)
                            : std::string();
    if (!friend_list.empty() && options.friend_list_bytes > 0)
        friend_list = padded_frame(std::move(friend_list), options.friend_list_bytes);
    // The avatar route exists only with --friends.
    if (options.friends > 0)
        world->players.avatars.on_prefix(
            "GET", "/avatar/", [head_size = options.head_size](const fakes::RecordedRequest& r) {
                // "/avatar/<bare uuid>/32": the players of --friends are numbered from 0x10000001.
                std::string bare = r.path.substr(std::string("/avatar/").size());
                bare = bare.substr(0, bare.find('/'));
                // 32 characters is a uuid without its dashes, and "10" is the start of
                // friend_uuid's first group, as in "10000001000040008000000000000001"; every other
                // uuid gets a 404.
                return bare.size() == 32 && bare.compare(0, 2, "10") == 0 ? head_of(bare, head_size)
                                                                          : fakes::Reply::not_found();
            });
    if (options.servers > 0)
        serve_servers(*world, options.servers, options.server_icons);
    // How many received texts of each connection were already checked for a history request.
    std::map<std::size_t, std::size_t> texts_read;  // per connection, for --messages
    std::size_t friends_sent = 0;                   // connections that have their friend list
    // The fake game's java beside the endpoints file: a Java 25 already on
    // the machine would otherwise be found before the fake runtime.
    std::filesystem::path java_home = file.parent_path() / "fake-jdk";
    std::filesystem::create_directories(java_home / "bin");
    // Installed even with --no-game; JAVA_HOME is only printed when the game hosts run.
    if (Status java = install_fake_java(java_home / "bin" / "java"); !java) {
        std::fprintf(stderr, "fake-world: cannot write the fake java: %s\n", java.error().c_str());
        return 1;
    }
    std::printf("\nexport KESTRUNE_ENDPOINTS=%s\n", file.string().c_str());
    if (options.game)
        std::printf("export JAVA_HOME=%s   # the fake game, not a Java 25 of this machine\n",
                    java_home.string().c_str());
    std::printf("device code sign-in: code %s, approved on the second poll\n", fakes::FAKE_USER_CODE);
    std::printf("a game crash: touch <data folder>/fake-game-crash\n\n");
    std::fflush(stdout);

    const std::filesystem::path chat_send = file.parent_path() / "fake-chat-send";
    const std::filesystem::path alert_send = file.parent_path() / "fake-alert-send";
    int chat_sent = 0;
    int alerts_sent = 0;
    const std::filesystem::path frame_send = file.parent_path() / "fake-frame-send";
    // The first friend is friend_uuid(1) even without --friends, so frames that name a friend
    // still have one.
    const fake_world::FrameParties frame_parties{fakes::FAKE_PROFILE_ID, fake_world::FrameParties::friend_uuid(1),
                                                 options.friends};
    int frames_sent = 0;
    std::map<std::string, std::size_t> seen;
    // 200 ms: each pass waits at most this long for a signal before it looks at the files and
    // connections again.
    const timespec look_again{0, 200'000'000};
    bool backend_down = false;
    // Empty while no stall is wanted.
    std::optional<std::size_t> stall_until;  // stalled count that ends the stall
    for (;;) {
        // On timeout sigtimedwait returns -1, so no signal branch runs and only the polling below
        // does.
        int signal = sigtimedwait(&stop_signals, nullptr, &look_again);
        if (signal == SIGINT || signal == SIGTERM)
            break;
        // Once one more handshake has been left unanswered since SIGUSR1, stalling stops, so the
        // following reconnection succeeds.
        if (stall_until && world->social.stalled() >= *stall_until) {
            world->social.set_stall_handshake(false);
            stall_until.reset();
            std::printf("%-24s one reconnection left unanswered\n", "kestrune_websocket");
        }
        if (signal == SIGUSR1 && world->social.connections() > 0) {
            // Set before the cut, so the reconnection the cut causes is the one left unanswered;
            // with no connection SIGUSR1 does nothing.
            stall_until = world->social.stalled() + 1;
            world->social.set_stall_handshake(true);
            // The newest connection is the last index.
            world->social.cut(world->social.connections() - 1);
            std::printf("%-24s cut connection %zu\n", "kestrune_websocket", world->social.connections() - 1);
        } else if (signal == SIGUSR2) {
            // Each SIGUSR2 flips the state, so signals alternate down and up.
            backend_down = !backend_down;
            if (backend_down)
                fakes::set_health_answers(world->kestrune, fakes::Reply{503, "down", "text/plain"},
                                          fakes::Reply{503, "down", "text/plain"});
            else
                fakes::set_health_answers(world->kestrune, fakes::Reply::json(R"({"status":"ok"})"),
                                          fakes::Reply::text("Kestrune API"));
            std::printf("%-24s health %s\n", "kestrune_api", backend_down ? "down (503)" : "up");
        }
        // `friends_sent` counts connections in index order, so each connection gets the list once,
        // and each reconnection counts as a new one.
        for (; !friend_list.empty() && friends_sent < world->social.connections(); ++friends_sent) {
            world->social.send_text(friends_sent, friend_list);
            std::printf("%-24s friend list of %d sent to connection %zu\n", "kestrune_websocket", options.friends,
                        friends_sent);
        }
        for (std::size_t c = 0; options.messages > 0 && c < world->social.connections(); ++c) {
            // A copy of the texts received so far; texts that arrive later are read on a later
            // pass.
            const auto texts = world->social.received(c).texts;
            // The reference into texts_read keeps each connection's progress from one pass to the
            // next.
            for (std::size_t& read = texts_read[c]; read < texts.size(); ++read) {
                if (auto friend_uuid = history_asked(texts[read])) {
                    world->social.send_text(c, chat_history(*friend_uuid, options.messages));
                    std::printf("%-24s chat history of %d sent to connection %zu\n", "kestrune_websocket",
                                options.messages, c);
                }
            }
        }
        // fake-chat-send is only taken with --friends; otherwise the file stays where it is.
        if (auto request = options.friends > 0 ? take_request(chat_send) : std::nullopt) {
            const std::string first_friend = fake_world::FrameParties::friend_uuid(1);
            const auto [count, one] = repeated_request(*request);
            // Each repeat takes its own serial, so the fake-chat-<n> ids differ.
            for (int i = 0; i < count; ++i)
                send_requested(*world, one, big_message(one, first_friend, ++chat_sent), "message from Friend1",
                               "fake-chat-send");
        }
        if (auto request = take_request(alert_send)) {
            const auto [count, one] = repeated_request(*request);
            for (int i = 0; i < count; ++i)
                send_requested(*world, one, big_alert(one, ++alerts_sent), "alert", "fake-alert-send");
        }
        // `frames_sent` is the serial shared by every fake-frame-send request, so serials go on
        // across requests unless "from" resets them.
        if (auto request = take_request(frame_send))
            send_frames(*world, *request, frame_parties, frames_sent);
        print_new_requests(*world, servers, seen);
    }
    // One last print after SIGINT or SIGTERM, so requests from the final pass are shown before the
    // fakes are destroyed.
    print_new_requests(*world, servers, seen);
    return 0;
}
