// The texts the launcher sends to the social server, the connection URL and
// the console lines of the social connection.
//
// Index:
//   commands        SocialCommand and its exact text
//   URL and token   social_websocket_url, mask_token
//   console         social_console_line and its test hook
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/console.hpp"

namespace kestrune {

// ---------------------------------------------------------------------------
// Commands: fixed JSON templates, every inserted value escaped as the content
// of a JSON string, so whatever the user typed the command stays one object.

namespace social_command {
struct MarkRead {
    std::string friend_uuid;

    bool operator==(const MarkRead&) const = default;
};
struct FetchChatHistory {
    std::string friend_uuid;
    std::optional<std::string> cursor;  // id of the oldest message loaded so far

    bool operator==(const FetchChatHistory&) const = default;
};
struct SendMessage {
    std::string receiver_uuid;
    std::string content;

    bool operator==(const SendMessage&) const = default;
};
struct FriendRequest {
    std::string target;  // a uuid, or the typed name when the lookup failed

    bool operator==(const FriendRequest&) const = default;
};
struct AcceptFriend {
    std::string friendship_id;

    bool operator==(const AcceptFriend&) const = default;
};
struct CancelFriendRequest {
    std::string target_uuid;

    bool operator==(const CancelFriendRequest&) const = default;
};
struct DismissAlert {
    std::string alert_id;

    bool operator==(const DismissAlert&) const = default;
};
}  // namespace social_command

using SocialCommand = std::variant<social_command::MarkRead,
                                   social_command::FetchChatHistory,
                                   social_command::SendMessage,
                                   social_command::FriendRequest,
                                   social_command::AcceptFriend,
                                   social_command::CancelFriendRequest,
                                   social_command::DismissAlert>;

// The exact text sent for the command.
std::string command_text(const SocialCommand& command);

// `text` as the content of a JSON string: '"', '\\' and control characters
// escaped, every other byte unchanged.
std::string json_string_content(std::string_view text);

// ---------------------------------------------------------------------------
// URL and token

// base + "/?uuid=" + uuid + "&token=" + the percent-encoded token. A "/" at
// the end of the base is not doubled.
std::string social_websocket_url(std::string_view base, std::string_view uuid, std::string_view token);

// What a console line shows of a token: its first 6 bytes and
// "***[REDACTED]***", or only the latter for a token shorter than 11 bytes.
std::string mask_token(std::string_view token);

// ---------------------------------------------------------------------------
// Console: the social and backend lines go to standard output, one line each,
// never to the launcher log, through the console queue (common/console.hpp),
// so a caller never waits on the reader of standard output.

// Longer lines keep their start and say their whole length in bytes.
inline constexpr std::size_t CONSOLE_LINE_BYTES = 4 * 1024;

// `head` then `body` as one console line, cut to CONSOLE_LINE_BYTES (never
// inside a character) with "… [N bytes in all]" after the cut.
std::string console_line_text(std::string_view head, std::string_view body);

void social_console_line(std::string_view line);

// One line of `head` then `body`: a received message of megabytes is cut
// before anything is copied.
void social_console_line(std::string_view head, std::string_view body);

// Tests: every console line goes to `writer` instead, at once and on the
// calling thread (an empty function restores standard output).
void set_social_console_writer(std::function<void(std::string_view)> writer);

}  // namespace kestrune
