/*
 * Turns a request written into fake-frame-send into JSON frames for the social connections.
 * parse_frame_request either keeps a "{...}" text as one frame or reads a count, kind, field, byte
 * size and options, checking the kind by building a probe frame with make. The caller then calls
 * start_serial once per request and requested_frame once per frame. Each requested_frame call
 * advances the caller's serial, builds that kind's frame through make (which also points at the
 * record holding the named field), applies any status, fills the field with serial-tagged text and
 * dumps the frame. The serial counter is the only state between calls, and the caller keeps it.
 */
#include "frame_send.hpp"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kestrune::fake_world {

namespace {

using Json = nlohmann::ordered_json;

// 64 MiB, the upper bound parse_frame_request allows for one field's size; main's requested_filler
// keeps the same bound.
constexpr long long MAX_FIELD_BYTES = 64LL << 20;
// The highest "<count> x" a request may ask for, the same bound main's repeated_request applies.
constexpr int MAX_FRAMES = 100'000;

// Now plus `from_now`, cut to whole seconds, as UTC text; make uses it for each frame's createdAt
// and, a day ahead, for an alert's expiresAt.
std::string utc_text(std::chrono::system_clock::duration from_now) {
    using namespace std::chrono;
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", floor<seconds>(system_clock::now() + from_now));
}

// `bytes` of text: "<serial>-" then letters.
std::string field_text(long long bytes, int serial) {
    std::string text = fmt::format("{}-", serial);
    text.reserve(static_cast<std::size_t>(bytes));
    // Each letter is picked by the length so far: serial 7 and 10 bytes give "7-" then 'a'+2 up to
    // 'a'+9, which is "7-cdefghij".
    while (text.size() < static_cast<std::size_t>(bytes))
        text.push_back(static_cast<char>('a' + text.size() % 26));
    // Cuts the prefix when it alone is longer than asked: serial 123 with 2 bytes gives "12".
    text.resize(static_cast<std::size_t>(bytes));
    return text;
}

// A frame of `kind`, and where in it the record whose fields a request names
// stands (the frame itself for presence). Nothing for an unknown kind.
struct Made {
    // The whole frame; requested_frame dumps this after the field is set.
    Json frame;
    // Points into `frame` (the record, or the frame itself), so a copy of a Made would still point
    // into the original; it stays null when make does not know the kind.
    Json* record = nullptr;
};

// A player nobody knows, one for each frame.
std::string stranger(int serial) {
    // The serial goes into the first and last groups in hex, so each serial gives its own player
    // and the same serial always gives the same one; friend_uuid uses the same shape with another
    // base.
    return fmt::format("{:08x}-0000-4000-8000-{:012x}", 0x20000000 + serial, serial);
}

// The receiver is always the signed-in player, and the id follows the serial, so a request "from"
// an earlier serial repeats the same message ids.
Json message(const std::string& sender, const FrameParties& p, int serial, const std::string& now) {
    return {{"type", "NEW_MESSAGE"},
            {"message",
             {{"id", fmt::format("fake-frame-{}", serial)},
              {"senderUuid", sender},
              {"receiverUuid", p.player},
              {"content", fmt::format("frame {}", serial)},
              {"createdAt", now},
              {"read", false}}}};
}

// Only a received request is PENDING; every other type built here says ACCEPTED until a "status"
// option replaces it.
Json friendship_frame(const char* type, std::string id, std::string user1, std::string user2, const std::string& now) {
    return {{"type", type},
            {"friendship",
             {{"id", std::move(id)},
              {"status", std::string_view(type) == "FRIEND_REQUEST_RECEIVED" ? "PENDING" : "ACCEPTED"},
              {"user1Uuid", std::move(user1)},
              {"user2Uuid", std::move(user2)},
              {"createdAt", now}}}};
}

// One frame of a mixed flood, in blocks of six: two requests from new
// players, the first cancelled, the second accepted, a frame of a type the
// launcher does not know, and a friendship of an earlier accepted flood (its
// first thousand serials) sent again.
Json mixed(const FrameParties& p, int serial, const std::string& now) {
    // The serial that opens this frame's block: serial 10 gives block 6 and case 4, a poke from
    // stranger(6).
    const int block = serial - serial % 6;
    switch (serial % 6) {
        case 0:
        case 1:
            // Cases 0 and 1 both send a new request from the stranger of their own serial.
            return friendship_frame("FRIEND_REQUEST_RECEIVED", fmt::format("fake-request-{}", serial), stranger(serial),
                                    p.player, now);
        case 2:
            // Cancels the request case 0 sent, by naming the same stranger.
            return {{"type", "FRIEND_REQUEST_CANCELLED"}, {"targetUuid", stranger(block)}};
        case 3:
            // Accepts case 1's request: the same id and the same stranger as that request.
            return friendship_frame("FRIEND_ACCEPTED", fmt::format("fake-request-{}", block + 1), stranger(block + 1),
                                    p.player, now);
        case 4:
            return {{"type", "FRIEND_POKED"}, {"uuid", stranger(block)}};
        default: {
            // Cycles 1 to 1000: serial 5 gives 1, 5995 gives 1000 and 6005 gives 1 again; id,
            // players and their order match what "accepted" made for that serial.
            const int again = 1 + (serial / 6) % 1000;
            return friendship_frame("FRIEND_ACCEPTED", fmt::format("fake-friendship-{}", again), p.player,
                                    stranger(again), now);
        }
    }
}

bool make(const std::string& kind, const FrameParties& p, int serial, Made& made) {
    // One timestamp for the whole frame, so createdAt values inside it agree.
    const std::string now = utc_text({});
    Json& f = made.frame;
    if (kind == "message" || kind == "stranger-message" || kind == "friends-message") {
        // "message" and any fallback use the first friend as the sender.
        std::string sender = p.first_friend;
        if (kind == "stranger-message")
            sender = stranger(serial);
        else if (kind == "friends-message" && p.friends > 0)
            sender = p.friend_uuid(1 + (serial - 1) % p.friends);
        f = message(sender, p, serial, now);
        made.record = &f["message"];
    } else if (kind == "request") {
        f = friendship_frame("FRIEND_REQUEST_RECEIVED", fmt::format("fake-request-{}", serial), stranger(serial),
                             p.player, now);
        made.record = &f["friendship"];
    } else if (kind == "accepted") {
        f = friendship_frame("FRIEND_ACCEPTED", fmt::format("fake-friendship-{}", serial), p.player, stranger(serial),
                             now);
        made.record = &f["friendship"];
    } else if (kind == "cancel") {
        f = {{"type", "FRIEND_REQUEST_CANCELLED"}, {"targetUuid", stranger(serial)}};
        // A cancel has no inner record, so the named field goes on the frame itself.
        made.record = &f;
    } else if (kind == "mixed") {
        f = mixed(p, serial, now);
        // The friendship when the frame has one; the cancel and poke frames take the field at
        // their top level.
        made.record = f.contains("friendship") ? &f["friendship"] : &f;
    } else if (kind == "alert") {
        f = {{"type", "NEW_GLOBAL_ALERT"},
             {"alert",
              {{"id", fmt::format("fake-frame-alert-{}", serial)},
               {"content", fmt::format("alert {}", serial)},
               {"isActive", true},
               {"persistent", false},
               {"dismissible", true},
               {"createdAt", now},
               {"expiresAt", utc_text(std::chrono::hours(24))}}}};
        // Only expiresAt lies ahead of now (a day), so an alert frame stays active while it is
        // tested.
        made.record = &f["alert"];
    } else if (kind == "presence") {
        f = {{"type", "FRIEND_PRESENCE"}, {"uuid", p.first_friend}, {"online", true}};
        // Presence has no inner record; its uuid and other fields sit on the frame.
        made.record = &f;
    } else if (kind == "friends") {
        f = {{"type", "FRIEND_LIST"},
             {"onlineUuids", Json::array({p.first_friend})},
             {"friends", Json::array({{{"id", fmt::format("friendship-frame-{}", serial)},
                                       {"status", "ACCEPTED"},
                                       {"user1Uuid", p.player},
                                       {"user2Uuid", p.first_friend},
                                       {"createdAt", now}}})}};
        // The single friendship in the list is the record, so "status" and the named field apply
        // to it.
        made.record = &f["friends"][0];
    } else if (kind == "history") {
        f = {{"type", "CHAT_HISTORY"},
             {"messages", Json::array({{{"id", fmt::format("fake-frame-{}", serial)},
                                        {"senderUuid", p.first_friend},
                                        {"content", fmt::format("frame {}", serial)},
                                        {"createdAt", now},
                                        {"read", true}}})}};
        // The single message of the page; a "cursor" field goes on the frame instead
        // (requested_frame).
        made.record = &f["messages"][0];
    } else {
        // Unknown kinds leave `made` untouched with a null record; parse_frame_request rejects
        // them through the probe, so requested_frame only meets known kinds.
        return false;
    }
    return true;
}

}  // namespace

std::string FrameParties::friend_uuid(int n) {
    // Friend 1 gives "10000001-0000-4000-8000-000000000001"; main's avatar route relies on these
    // uuids starting with "10" once their dashes are gone.
    return fmt::format("{:08x}-0000-4000-8000-{:012x}", 0x10000000 + n, n);
}

Result<FrameRequest> parse_frame_request(const std::string& text) {
    FrameRequest request;
    // Blanks before the request are skipped; a request of blanks alone is an error.
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return make_error("an empty request");
    if (text[start] == '{') {
        // Trimmed at both ends and kept as text: it is not parsed, so whatever is written is sent.
        request.raw = text.substr(start, text.find_last_not_of(" \t\r\n") + 1 - start);
        return request;
    }
    std::istringstream words(text);
    // A count is read only when the text starts with a digit and holds " x "; the stream then
    // consumes the count and the "x" before the kind.
    if (std::isdigit(static_cast<unsigned char>(text[start])) && text.find(" x ") != std::string::npos) {
        std::string x;
        // A count outside 1..MAX_FRAMES, or a second word other than "x", fails with its own
        // message.
        if (!(words >> request.count >> x) || x != "x" || request.count < 1 || request.count > MAX_FRAMES)
            return make_error(fmt::format("a count from 1 to {} before \" x \"", MAX_FRAMES));
    }
    // Built with empty parties and serial 0 only to learn whether the kind is known.
    Made probe;
    const auto usage = [] {
        return make_error(
            "\"{...}\" (one frame), or \"[<count> x ]<message|stranger-message|friends-message|request|accepted|"
            "cancel|mixed|alert|presence|friends|history> <field> <bytes> [from <serial>] [status <text>]\"");
    };
    // Kind, field and size are all required; the field name itself is not checked, so any name is
    // set or added on the record.
    if (!(words >> request.kind >> request.field >> request.bytes) || request.bytes < 1 ||
        request.bytes > MAX_FIELD_BYTES || !make(request.kind, FrameParties{}, 0, probe))
        return usage();
    // The options may come in any order and a repeated one overwrites the earlier value; any other
    // word is a usage error.
    for (std::string word; words >> word;) {
        // "from" needs a number of at least 1; a missing or smaller one falls through to the usage
        // error.
        if (word == "from" && words >> request.from && request.from >= 1)
            continue;
        if (word == "status" && words >> request.status)
            continue;
        return usage();
    }
    return request;
}

void start_serial(const FrameRequest& request, int& serial) {
    // "from N" puts the counter one below N, so the first ++serial in requested_frame makes serial
    // N: "from 1" sets 0; without "from" the count goes on.
    if (request.from > 0)
        serial = request.from - 1;
}

std::string requested_frame(const FrameRequest& request, const FrameParties& parties, int& serial) {
    // A raw frame comes back unchanged each time and leaves the serial alone, so a count repeats
    // the same text.
    if (!request.raw.empty())
        return request.raw;
    Made made;
    // Incremented before use: a fresh counter of 0 makes serial 1 first.
    make(request.kind, parties, ++serial, made);
    // The status applies only where the record already has one, so message, alert and presence
    // frames ignore it.
    if (!request.status.empty() && made.record && made.record->contains("status"))
        (*made.record)["status"] = request.status;
    // A history page's cursor stands beside its messages.
    Json& holder = request.kind == "history" && request.field == "cursor" ? made.frame : *made.record;
    // An existing field is overwritten: "message id 10" on serial 7 replaces the id with
    // "7-cdefghij".
    holder[request.field] = field_text(request.bytes, serial);
    // Compact text, one frame per call, so a request of many megabyte frames never holds more than
    // one at a time.
    return made.frame.dump();
}

}  // namespace kestrune::fake_world
