/*
 * Builds the exact texts the launcher sends to the social server, the WebSocket URL it connects
 * to, and the console lines of the social connection. command_text dispatches on the SocialCommand
 * variant and fills one fixed JSON template per alternative, with every value passed through
 * json_string_content first. Both social_console_line overloads cut their text with
 * console_line_text before it reaches the console queue.
 */
#include "social/commands.hpp"

#include <fmt/format.h>

#include "common/console.hpp"
#include "net/http.hpp"
#include "strings/utf8.hpp"

namespace kestrune {

namespace {

// Merges the lambdas given to it into one visitor with every operator() in scope, so std::visit
// picks the one whose parameter matches the active alternative.
template <class... F>
struct overloaded : F... {
    using F::operator()...;
};

}  // namespace

// ---------------------------------------------------------------------------
// Commands

std::string json_string_content(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    // The 8 extra bytes are room for a few escapes; longer output just grows the string.
    out.reserve(text.size() + 8);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[byte >> 4]);
                    out.push_back(hex[byte & 15]);
                } else {
                    out.push_back(c);
                }
        }
    }
    return out;
}

std::string command_text(const SocialCommand& command) {
    // Every visitor returns std::string from fmt::format, which std::visit requires; a new
    // alternative in the variant without a matching lambda here fails to compile. The doubled
    // braces in the templates are literal braces for fmt.
    auto q = json_string_content;
    return std::visit(
        overloaded{
            [&](const social_command::MarkRead& c) {
                return fmt::format(R"({{"type":"MARK_READ","friendUuid":"{}"}})", q(c.friend_uuid));
            },
            [&](const social_command::FetchChatHistory& c) {
                // With no cursor the key is left out entirely rather than sent empty.
                if (c.cursor)
                    return fmt::format(R"({{"type":"FETCH_CHAT_HISTORY","friendUuid":"{}","cursor":"{}"}})",
                                       q(c.friend_uuid), q(*c.cursor));
                return fmt::format(R"({{"type":"FETCH_CHAT_HISTORY","friendUuid":"{}"}})", q(c.friend_uuid));
            },
            [&](const social_command::SendMessage& c) {
                return fmt::format(R"({{"type":"SEND_MESSAGE","receiverUuid":"{}","content":"{}"}})",
                                   q(c.receiver_uuid), q(c.content));
            },
            [&](const social_command::FriendRequest& c) {
                return fmt::format(R"({{"type":"FRIEND_REQUEST","targetUuid":"{}"}})", q(c.target));
            },
            [&](const social_command::AcceptFriend& c) {
                return fmt::format(R"({{"type":"ACCEPT_FRIEND","friendshipId":"{}"}})", q(c.friendship_id));
            },
            [&](const social_command::CancelFriendRequest& c) {
                return fmt::format(R"({{"type":"CANCEL_FRIEND_REQUEST","targetUuid":"{}"}})", q(c.target_uuid));
            },
            [&](const social_command::DismissAlert& c) {
                return fmt::format(R"({{"type":"DISMISS_ALERT","alertId":"{}"}})", q(c.alert_id));
            },
        },
        command);
}

// ---------------------------------------------------------------------------
// URL and token

std::string social_websocket_url(std::string_view base, std::string_view uuid, std::string_view token) {
    // Only one trailing slash is removed, so a base ending in "/" still yields exactly one "/"
    // before "?".
    if (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    // A session uuid is hexadecimal digits and dashes, which encoding leaves
    // alone; anything else must not reach the query unescaped.
    return fmt::format("{}/?uuid={}&token={}", base, net::url_encode(uuid), net::url_encode(token));
}

std::string mask_token(std::string_view token) {
    constexpr std::string_view redacted = "***[REDACTED]***";
    // Tokens of up to 10 bytes show nothing of themselves; from 11 bytes the first 6 appear, so at
    // least 5 bytes always stay hidden.
    if (token.size() < 11)
        return std::string(redacted);
    return std::string(token.substr(0, 6)) + std::string(redacted);
}

// ---------------------------------------------------------------------------
// Console

std::string console_line_text(std::string_view head, std::string_view body) {
    // Example: a 10-byte head with a 5000-byte body totals 5010 > 4096, so the head is kept whole,
    // the body is cut to 4086 bytes, and " [5010 bytes in all]" follows.
    const std::size_t total = head.size() + body.size();
    if (total <= CONSOLE_LINE_BYTES)
        return std::string(head).append(body);
    // Whatever is cut, the start that is kept ends in "…".
    std::string out = head.size() < CONSOLE_LINE_BYTES
                          ? std::string(head).append(cut_utf8(body, CONSOLE_LINE_BYTES - head.size()))
                          : cut_utf8(head, CONSOLE_LINE_BYTES - 1);
    // The suffix is added after the cut, so a cut line runs a little past CONSOLE_LINE_BYTES. When
    // the head alone fills the limit, the body is dropped entirely.
    out.append(fmt::format(" [{} bytes in all]", total));
    return out;
}

void social_console_line(std::string_view line) {
    // A single line is the head-only case: an empty body.
    console_out_line(console_line_text(line, {}));
}

void social_console_line(std::string_view head, std::string_view body) {
    console_out_line(console_line_text(head, body));
}

void set_social_console_writer(std::function<void(std::string_view)> writer) {
    // Redirects the whole output stream of the console, not only the social lines.
    set_console_writer(ConsoleStream::Out, std::move(writer));
}

}  // namespace kestrune
