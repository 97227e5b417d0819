// The one social client of the application, shared by the state and the
// small tasks that connect, disconnect or queue a command.
//
// A connect starts a connection on the networking thread: it opens the
// socket, hands every frame to the event sink and starts a sender that writes
// the queued commands and pings every heartbeat. Each connect and disconnect
// raises the generation; a connection whose generation is no longer current
// sends no more events and drops its socket at its next frame (at the latest
// the answer to its next ping).
//
// Index:
//   SocialClient         connect, disconnect, send_message, has_open_queue
//   task bodies          what the application's social jobs run (each yields Noop)
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "social/commands.hpp"
#include "social/social_config.hpp"
#include "social/social_types.hpp"

namespace kestrune {

namespace social_detail {
class OutgoingSender;
}

// Every member locks the client for its own short duration only; nothing
// here waits on the network.
struct SocialClient {
  public:
    SocialClient();
    ~SocialClient();
    SocialClient(const SocialClient&) = delete;
    SocialClient& operator=(const SocialClient&) = delete;

    // Raises the generation, replaces the outgoing queue (which ends the
    // previous connection's sending) and starts a connection for
    // `uuid`/`token` that reports to `sink`. Never fails: a failure arrives
    // as an Error event.
    void connect(const SocialConfig& config, const std::string& uuid, const std::string& token, SocialEventSink sink);
    // connect, but only when there is no queue or its connection has ended.
    // True when it connected.
    bool connect_unless_open(const SocialConfig& config,
                             const std::string& uuid,
                             const std::string& token,
                             SocialEventSink sink);
    // Raises the generation and drops the queue. No event follows.
    void disconnect();
    // Raises the generation only: the current connection's events stop
    // counting at once (a disconnect that follows drops its queue).
    void raise_generation() { generation_->fetch_add(1); }
    // Queues command texts in order for the current connection; without one
    // (or after it ended) they are lost with a console line.
    void send_message(const std::string& text);
    void send_messages(const std::vector<std::string>& texts);

    // A queue is present and its connection is still alive: what the
    // reconnection logic counts as connected.
    bool has_open_queue() const;
    std::uint64_t generation() const { return generation_->load(); }
    // Text frames refused as malformed (a field longer than its form can
    // be), over all connections: each is logged once and goes no further.
    std::uint64_t refused_frames() const { return refused_frames_->load(); }

  private:
    void connect_locked(const SocialConfig& config,
                        const std::string& uuid,
                        const std::string& token,
                        SocialEventSink sink);
    void send_locked(const std::string& text);
    bool has_open_queue_locked() const;

    mutable std::mutex mutex_;
    std::shared_ptr<std::atomic<std::uint64_t>> generation_;
    std::shared_ptr<std::atomic<std::uint64_t>> refused_frames_;
    std::unique_ptr<social_detail::OutgoingSender> outgoing_;
};

using SocialClientHandle = std::shared_ptr<SocialClient>;

// A client whose generation counter holds 0 and which has no outgoing queue.
SocialClientHandle new_social_client();

// The generation of the client's current connection.
std::uint64_t social_generation(const SocialClient& client);

// ---------------------------------------------------------------------------
// Task bodies. The application wraps each in a job whose message is Noop; the
// uuid and token are always the signed-in session's.

// connect, unconditionally (after sign-in and after a token refresh).
void connect_social(const SocialClientHandle& client,
                    const SocialConfig& config,
                    const std::string& uuid,
                    const std::string& access_token,
                    SocialEventSink sink);
// connect only when no connection is alive (opening the social page).
void ensure_social_connected(const SocialClientHandle& client,
                             const SocialConfig& config,
                             const std::string& uuid,
                             const std::string& access_token,
                             SocialEventSink sink);
void disconnect_social(const SocialClientHandle& client);
void send_mark_read(const SocialClientHandle& client, const std::string& friend_uuid);
// MARK_READ, then FETCH_CHAT_HISTORY, in that order.
void open_chat(const SocialClientHandle& client, const std::string& friend_uuid);
void fetch_older_messages(const SocialClientHandle& client, const std::string& friend_uuid, const std::string& cursor);
void send_chat_message(const SocialClientHandle& client, const std::string& receiver_uuid, const std::string& content);
void send_accept_friend(const SocialClientHandle& client, const std::string& friendship_id);
void send_cancel_friend_request(const SocialClientHandle& client, const std::string& target_uuid);
void send_dismiss_alert(const SocialClientHandle& client, const std::string& alert_id);

}  // namespace kestrune
