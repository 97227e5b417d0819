// What the social connection hands the application: the records built from
// incoming frames and the events of one connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace kestrune {

struct Friendship {
    std::string id;
    std::string user1Uuid;  // who sent the request
    std::string user2Uuid;  // who received it
    std::string status;     // as the server sends it ("ACCEPTED", "PENDING")

    bool operator==(const Friendship&) const = default;
};

struct ChatMessage {
    std::string id;      // empty until the server confirms a message we sent
    std::string sender;  // "You" for our own messages, else the sender's uuid
    std::string content;
    std::optional<std::string> createdAt;
    bool read = false;
    // Bytes of the text no longer kept: a long message beyond the
    // conversation's budget keeps only its start (see CHAT_KEPT_START_BYTES).
    std::size_t left_out = 0;

    bool operator==(const ChatMessage&) const = default;
};

// The open conversation keeps its newest messages, at most this many (older
// ones come back a page at a time), and whole texts only for its newest
// messages within CHAT_WHOLE_TEXT_BYTES; an older long one keeps its start,
// more than the conversation ever shows of a message.
inline constexpr std::size_t CHAT_KEPT_MESSAGES = 500;
inline constexpr std::size_t CHAT_WHOLE_TEXT_BYTES = 16u << 20;
inline constexpr std::size_t CHAT_KEPT_START_BYTES = 20u << 10;

namespace social_event {
struct Connected {};
struct Disconnected {};
struct Message {
    nlohmann::json value;
};
struct Error {
    std::string text;
};
}  // namespace social_event

// One event of one connection. The generation and uuid say which connection
// produced it, so that an event queued before an account switch can be told
// apart from the current connection's.
struct SocialEvent {
    std::variant<social_event::Connected, social_event::Disconnected, social_event::Message, social_event::Error> kind;
    std::uint64_t generation = 0;
    std::string uuid;
    // The size of the frame it was read from (0 for the connection's own
    // events): what it weighs while it waits for the window.
    std::size_t bytes = 0;
};

// Where a connection delivers its events (any thread), and how it learns
// that the window has enough of them waiting: it then reads nothing more
// until there is room, so that a flood waits in the socket while the
// connection still writes and answers pings.
struct SocialEventSink {
    SocialEventSink() = default;
    template <class F, class = std::enable_if_t<std::is_invocable_v<F&, SocialEvent>>>
    SocialEventSink(F deliver) : deliver(std::move(deliver)) {}  // NOLINT: a plain callable is a sink

    std::function<void(SocialEvent)> deliver;
    // Calls `resume` (from any thread) once there is room for another
    // event: at once when there is. Unset: there always is.
    std::function<void(std::function<void()> resume)> when_room;

    explicit operator bool() const { return static_cast<bool>(deliver); }
    void operator()(SocialEvent event) const { deliver(std::move(event)); }
};

}  // namespace kestrune
