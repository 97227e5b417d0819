#include "social/commands.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "common/thread.hpp"
#include "net/http.hpp"
#include "strings/utf8.hpp"

namespace kestrune {

namespace {

template <class... F>
struct overloaded : F... {
    using F::operator()...;
};

// The test hook, which takes every line in place of standard output.
std::mutex& hook_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(std::string_view)>& console_writer() {
    static std::function<void(std::string_view)> writer;
    return writer;
}

// Lines on their way to standard output. A reader that is slow or gone must
// never hold the thread that writes a line (the network thread among them):
// the lines wait here for the console thread, and what does not fit is
// counted and said in a later line.
class ConsoleQueue {
  public:
    void push(std::string line) {
        std::lock_guard lock(mutex_);
        start_locked();
        if (lines_.size() + 2 > CONSOLE_QUEUE_LINES) {
            ++dropped_;
            return;
        }
        if (dropped_ > 0)
            lines_.push_back(dropped_line_locked());
        lines_.push_back(std::move(line));
        ready_.notify_one();
    }

  private:
    void start_locked() {
        if (started_)
            return;
        started_ = true;
        spawn_detached("kestrune-console", [this] { run(); });
    }

    std::string dropped_line_locked() {
        return fmt::format("[Console] {} lines left out: standard output was not read in time.",
                           std::exchange(dropped_, 0));
    }

    // The count of lines left out is said before the next line, or once
    // the queue has emptied when no line follows.
    [[noreturn]] void run() {
        for (;;) {
            std::string text;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !lines_.empty() || dropped_ > 0; });
                if (lines_.empty()) {
                    text = dropped_line_locked();
                } else {
                    text = std::move(lines_.front());
                    lines_.pop_front();
                }
            }
            text.push_back('\n');
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> lines_;
    std::uint64_t dropped_ = 0;
    bool started_ = false;
};

// Never destroyed: its thread may still be in a write when the process ends.
ConsoleQueue& console_queue() {
    static auto* queue = new ConsoleQueue;
    return *queue;
}

void emit_console_line(std::string line) {
    {
        std::lock_guard lock(hook_mutex());
        if (console_writer()) {
            console_writer()(line);
            return;
        }
    }
    console_queue().push(std::move(line));
}

}  // namespace

// ---------------------------------------------------------------------------
// Commands

std::string json_string_content(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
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
    auto q = json_string_content;
    return std::visit(
        overloaded{
            [&](const social_command::MarkRead& c) {
                return fmt::format(R"({{"type":"MARK_READ","friendUuid":"{}"}})", q(c.friend_uuid));
            },
            [&](const social_command::FetchChatHistory& c) {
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
    if (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    // A session uuid is hexadecimal digits and dashes, which encoding leaves
    // alone; anything else must not reach the query unescaped.
    return fmt::format("{}/?uuid={}&token={}", base, net::url_encode(uuid), net::url_encode(token));
}

std::string mask_token(std::string_view token) {
    constexpr std::string_view redacted = "***[REDACTED]***";
    if (token.size() < 11)
        return std::string(redacted);
    return std::string(token.substr(0, 6)) + std::string(redacted);
}

// ---------------------------------------------------------------------------
// Console

std::string console_line_text(std::string_view head, std::string_view body) {
    const std::size_t total = head.size() + body.size();
    if (total <= CONSOLE_LINE_BYTES)
        return std::string(head).append(body);
    // Whatever is cut, the start that is kept ends in "…".
    std::string out = head.size() < CONSOLE_LINE_BYTES
                          ? std::string(head).append(cut_utf8(body, CONSOLE_LINE_BYTES - head.size()))
                          : cut_utf8(head, CONSOLE_LINE_BYTES - 1);
    out.append(fmt::format(" [{} bytes in all]", total));
    return out;
}

void social_console_line(std::string_view line) {
    emit_console_line(console_line_text(line, {}));
}

void social_console_line(std::string_view head, std::string_view body) {
    emit_console_line(console_line_text(head, body));
}

void set_social_console_writer(std::function<void(std::string_view)> writer) {
    std::lock_guard lock(hook_mutex());
    console_writer() = std::move(writer);
}

}  // namespace kestrune
