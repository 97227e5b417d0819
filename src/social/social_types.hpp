// What the social connection hands the application: the records built from
// incoming frames and the events of one connection.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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
    std::string id;  // empty until the server confirms a message we sent
    std::string sender;  // "You" for our own messages, else the sender's uuid
    std::string content;
    std::optional<std::string> createdAt;
    bool read = false;

    bool operator==(const ChatMessage&) const = default;
};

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
};

// Where a connection delivers its events (any thread).
using SocialEventSink = std::function<void(SocialEvent)>;

}  // namespace kestrune
