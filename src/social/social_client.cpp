/*
 * Keeps the launcher's WebSocket connection to the social server: each connect builds a Connection
 * that opens the socket, reads frames into the event sink, and writes queued texts and heartbeat
 * pings. A generation counter shared by the client and its connections is bumped by every connect,
 * disconnect and client destruction; a connection whose number no longer matches emits nothing
 * further and closes. Texts pass from the client to the connection through a queue whose receiving
 * end the connection owns; once that end is destroyed the queue reads as closed, which is how
 * connect_unless_open knows a connection is gone. The task bodies at the end wrap client calls
 * with command_text.
 */
#include "social/social_client.hpp"

#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "net/websocket.hpp"
#include "records/social_frame.hpp"

namespace kestrune {

// Index
//   outgoing queue    unbounded FIFO whose ends see each other go away
//   connection        open, read loop, sender with heartbeat
//   SocialClient      connect, disconnect, send_message
//   task bodies

namespace {

// Formats first, then hands the text to social_console_line, so these lines are cut like any
// other.
template <class... Args>
void line(fmt::format_string<Args...> format, Args&&... args) {
    social_console_line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace

// ---------------------------------------------------------------------------
// Outgoing queue. The client holds the sending end, the connection the
// receiving end. When the connection is done with it the sending side sees
// the queue closed; when the client replaces or drops its end, the texts
// already queued still go out and no more can come.

namespace social_detail {

// Shared by exactly one sender and one receiver; the mutex guards all of its fields.
struct QueueState {
    std::mutex mutex;
    std::deque<std::string> items;
    bool receiver_gone = false;
    std::function<void()> waiter;  // called once when a text arrives
};

class OutgoingSender {
  public:
    explicit OutgoingSender(std::shared_ptr<QueueState> state) : state_(std::move(state)) {}

    // Fails with "channel closed" once the receiver is gone, and the text is dropped.
    Status send(std::string text) {
        std::function<void()> wake;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->receiver_gone)
                return make_error("channel closed");
            state_->items.push_back(std::move(text));
            // The waiter is taken out under the lock but called after it is released, so the wake
            // may take the lock itself; clearing it means it runs once per wait.
            wake = std::exchange(state_->waiter, nullptr);
        }
        if (wake)
            wake();
        return {};
    }

    // Turns true only when the receiving end is destroyed; has_open_queue_locked relies on this.
    bool closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->receiver_gone;
    }

  private:
    std::shared_ptr<QueueState> state_;
};

class OutgoingReceiver {
  public:
    explicit OutgoingReceiver(std::shared_ptr<QueueState> state) : state_(std::move(state)) {}
    // Texts still queued are discarded along with the waiter, so nothing can wake a connection
    // that is gone.
    ~OutgoingReceiver() {
        std::lock_guard lock(state_->mutex);
        state_->receiver_gone = true;
        state_->items.clear();
        state_->waiter = nullptr;
    }

    // Empty queue gives nullopt; otherwise the oldest text, in FIFO order.
    std::optional<std::string> try_pop() {
        std::lock_guard lock(state_->mutex);
        if (state_->items.empty())
            return std::nullopt;
        std::string text = std::move(state_->items.front());
        state_->items.pop_front();
        return text;
    }

    bool has_item() const {
        std::lock_guard lock(state_->mutex);
        return !state_->items.empty();
    }

    // `wake` runs once, when a text is (or already was) waiting.
    void wait(std::function<void()> wake) {
        {
            std::lock_guard lock(state_->mutex);
            // A new waiter replaces any earlier one; when a text is already queued, wake runs at
            // once, outside the lock.
            if (state_->items.empty()) {
                state_->waiter = std::move(wake);
                return;
            }
        }
        wake();
    }

  private:
    std::shared_ptr<QueueState> state_;
};

}  // namespace social_detail

using social_detail::OutgoingReceiver;
using social_detail::OutgoingSender;
using social_detail::QueueState;

// ---------------------------------------------------------------------------
// Connection: one per connect. Everything after `run` happens on the
// socket's strand, so the members need no lock.

namespace {

// Lives as long as any socket callback or timer holds a shared_ptr to it; the room and queue wakes
// hold only weak pointers and do nothing once it is gone.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(std::uint64_t generation,
               std::shared_ptr<std::atomic<std::uint64_t>> shared_generation,
               std::shared_ptr<std::atomic<std::uint64_t>> refused,
               std::string uuid,
               std::string token,
               SocialEventSink sink,
               SocialConfig config,
               std::unique_ptr<OutgoingReceiver> receiver)
        : g_(generation),
          shared_generation_(std::move(shared_generation)),
          refused_(std::move(refused)),
          uuid_(std::move(uuid)),
          token_(std::move(token)),
          sink_(std::move(sink)),
          config_(std::move(config)),
          receiver_(std::move(receiver)) {}

    // Every exit before open resets receiver_, so the client sees the queue closed and may connect
    // again.
    void run() {
        std::string url = social_websocket_url(config_.endpoints.kestrune_websocket, uuid_, token_);
        line("[Social] Connecting to WebSocket (gen {}, UUID: {}, Token: {})", g_, uuid_, mask_token(token_));
        auto target = net::parse_websocket_url(url);
        if (!target) {
            line("[Social] Failed to parse WebSocket URL: {}", target.error());
            // A superseded connection reports nothing, not even its own failure.
            if (current())
                emit(social_event::Error{"Invalid URL: " + target.error()});
            receiver_.reset();
            return;
        }
        ws_ = net::WebSocket::create(*target, net::WebSocketOptions{config_.handshake_timeout, config_.extra_ca_file});
        // Pongs never complete a read, so a superseded connection would stay
        // open while the server is quiet: the answer to its ping ends it.
        ws_->on_control([generation = shared_generation_, g = g_, weak = std::weak_ptr<net::WebSocket>(ws_)](bool) {
            // The socket is held only weakly, so the handler stored on it does not keep it alive;
            // the bool argument is ignored.
            if (generation->load() != g)
                if (auto ws = weak.lock())
                    ws->close();
        });
        // The captured self keeps the connection alive until the open completes.
        ws_->open([self = shared_from_this()](Status opened) { self->on_open(opened); });
    }

  private:
    // True until a later connect, a disconnect or the client's destruction bumps the shared
    // counter.
    bool current() const { return shared_generation_->load() == g_; }

    // Each event carries this connection's generation and uuid; bytes is only set for received
    // messages.
    void emit(decltype(SocialEvent::kind) kind, std::size_t bytes = 0) {
        if (sink_)
            sink_(SocialEvent{std::move(kind), g_, uuid_, bytes});
    }

    void on_open(const Status& opened) {
        if (!opened) {
            line("[Social] WebSocket connection failed (gen {}): {}", g_, opened.error());
            if (current())
                emit(social_event::Error{opened.error()});
            receiver_.reset();
            ws_->close();
            return;
        }
        // The open may finish after a newer connect: it closes silently, since the newer
        // connection owns the events.
        if (!current()) {
            line("[Social] Connection (gen {}) established but superseded by a newer connection attempt.", g_);
            receiver_.reset();
            ws_->close();
            return;
        }
        line("[Social] WebSocket connected successfully! (gen {})", g_);
        emit(social_event::Connected{});
        start_sender();
        read_next();
    }

    // -- read loop ----------------------------------------------------------

    void read_next() {
        // One read is outstanding at a time; the next is issued only from on_frame, through
        // read_when_room.
        ws_->read([self = shared_from_this()](net::WebSocketFrame frame) { self->on_frame(std::move(frame)); });
    }

    void on_frame(net::WebSocketFrame frame) {
        // The check comes first, so a stale connection ends at its next frame of any kind.
        if (!current())
            return end_read_loop();
        using Kind = net::WebSocketFrame::Kind;
        switch (frame.kind) {
            case Kind::Error:
                line("[Social] Read error: {}", frame.data);
                return end_read_loop();
            case Kind::Close:
                line("[Social] WebSocket close frame received: {}", frame.data);
                return end_read_loop();
            case Kind::Text: {
                social_console_line("[Social] Received message: ", frame.data);
                const std::size_t bytes = frame.data.size();
                // The text is let go once parsed: a message of megabytes is
                // held once, as its parsed value, on its way to the window.
                auto read = records::read_social_frame(std::exchange(frame.data, {}));
                if (read.refusal)
                    line("[Social] Refused a malformed frame: {}; {} refused so far.", *read.refusal,
                         refused_->fetch_add(1) + 1);
                else if (read.value.is_discarded())
                    line("[Social] Failed to parse JSON message.");
                else
                    emit(social_event::Message{std::move(read.value)}, bytes);
                break;
            }
            // Binary frames are only logged and the loop goes on.
            case Kind::Binary:
                line("[Social] Received non-text message: Binary({} bytes)", frame.data.size());
                break;
        }
        read_when_room();
    }

    // The next frame is read once the window has room for it: until then it
    // waits in the socket, and the strand stays free for writes and pings.
    void read_when_room() {
        // A sink without when_room gets no flow control: the next read starts at once.
        if (!sink_.when_room)
            return read_next();
        sink_.when_room([weak = weak_from_this()] {
            // post puts read_next back on the socket's strand, where every member is touched.
            if (auto self = weak.lock())
                self->ws_->post([self] { self->read_next(); });
        });
    }

    void end_read_loop() {
        line("[Social] Read loop ended (gen {}).", g_);
        // Aborting the sender ends its queue, so the client counts this
        // connection as gone.
        sender_done_ = true;
        receiver_.reset();
        ws_->close();
        // Disconnected is only sent for the current connection, matching the checks before
        // Connected and Error.
        if (current())
            emit(social_event::Disconnected{});
    }

    // -- sender -------------------------------------------------------------

    void start_sender() {
        line("[Social] Sender task started (gen {}).", g_);
        tick_due_ = true;  // the first heartbeat goes out at once
        schedule_tick();
        pump();
    }

    void schedule_tick() {
        // Re-arms itself every interval until the sender is done; tick_due_ is a flag, so ticks
        // missed while a write is in flight give one ping, not several.
        ws_->post_after(config_.heartbeat_interval, [self = shared_from_this()] {
            if (self->sender_done_)
                return;
            self->tick_due_ = true;
            self->schedule_tick();
            self->pump();
        });
    }

    // Serves a queued text or a due ping, one write at a time. With both
    // ready the choice is random, so neither can starve the other.
    void pump() {
        // writing_ keeps one write in flight; the write's completion calls pump again.
        if (sender_done_ || writing_)
            return;
        const bool text_ready = receiver_ && receiver_->has_item();
        if (!text_ready && !tick_due_) {
            // The queue's wake is only registered when nothing is ready; a due tick reaches pump
            // through schedule_tick instead. With receiver_ gone, only pings remain.
            if (receiver_)
                receiver_->wait([weak = weak_from_this()] {
                    if (auto self = weak.lock())
                        self->ws_->post([self] { self->pump(); });
                });
            return;
        }
        // Text alone goes out, a tick alone pings, and with both a coin decides.
        if (text_ready && (!tick_due_ || coin()))
            send_text();
        else
            send_ping();
    }

    void send_text() {
        // pump saw a text on this strand and nothing else pops, so try_pop holds a value here.
        std::string text = *receiver_->try_pop();
        social_console_line("[Social] Sending message: ", text);
        writing_ = true;
        ws_->write_text(std::move(text), after_write("[Social] Error sending message, connection closed."));
    }

    void send_ping() {
        tick_due_ = false;
        writing_ = true;
        ws_->ping(after_write("[Social] Error sending ping heartbeat, connection dropped."));
    }

    // The view is kept inside the callback, so callers pass string literals.
    net::WebSocket::Done after_write(std::string_view failure_line) {
        return [self = shared_from_this(), failure_line](Status written) {
            // Cleared before anything else so a later pump can write; if the read loop ended
            // meanwhile, nothing more is sent.
            self->writing_ = false;
            if (self->sender_done_)
                return;
            if (!written)
                return self->end_sender(failure_line);
            self->pump();
        };
    }

    // The socket stays open and the read loop runs on; only the queue closes, so has_open_queue
    // turns false.
    void end_sender(std::string_view why) {
        social_console_line(why);
        sender_done_ = true;
        receiver_.reset();
        line("[Social] Sender task finished (gen {}).", g_);
    }

    static bool coin() {
        // Seeded once per thread; only the low bit is used.
        thread_local std::minstd_rand rng{std::random_device{}()};
        return (rng() & 1) != 0;
    }

    const std::uint64_t g_;
    std::shared_ptr<std::atomic<std::uint64_t>> shared_generation_;
    std::shared_ptr<std::atomic<std::uint64_t>> refused_;  // frames refused, over every connection
    const std::string uuid_;
    const std::string token_;
    SocialEventSink sink_;
    const SocialConfig config_;
    std::unique_ptr<OutgoingReceiver> receiver_;
    std::shared_ptr<net::WebSocket> ws_;  // set once in run, before anything can wake the sender
    // A heartbeat ping is owed.
    bool tick_due_ = false;
    bool writing_ = false;
    // No more writes; the tick chain stops at its next run.
    bool sender_done_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// SocialClient

SocialClient::SocialClient()
    : generation_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      refused_frames_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

SocialClient::~SocialClient() {
    // Nobody listens any more: the connection goes quiet and closes at its next frame.
    generation_->fetch_add(1);
}

// Always replaces the current connection, open or not; the old one goes stale through the
// generation bump.
void SocialClient::connect(const SocialConfig& config,
                           const std::string& uuid,
                           const std::string& token,
                           SocialEventSink sink) {
    std::lock_guard lock(mutex_);
    connect_locked(config, uuid, token, std::move(sink));
}

// False while the current queue's receiver is alive, which includes a connection still opening.
bool SocialClient::connect_unless_open(const SocialConfig& config,
                                       const std::string& uuid,
                                       const std::string& token,
                                       SocialEventSink sink) {
    std::lock_guard lock(mutex_);
    if (has_open_queue_locked())
        return false;
    connect_locked(config, uuid, token, std::move(sink));
    return true;
}

void SocialClient::connect_locked(const SocialConfig& config,
                                  const std::string& uuid,
                                  const std::string& token,
                                  SocialEventSink sink) {
    // fetch_add returns the old value, so with the counter at 3 this connection is generation 4
    // and the counter now reads 4, making it current.
    const std::uint64_t g = generation_->fetch_add(1) + 1;
    line("[Social] Attempting to connect (gen {}) for UUID: {}", g, uuid);
    auto state = std::make_shared<QueueState>();
    // The old sender is dropped here; the old receiver stays with its own connection.
    outgoing_ = std::make_unique<OutgoingSender>(state);
    auto connection = std::make_shared<Connection>(g, generation_, refused_frames_, uuid, token, std::move(sink),
                                                   config, std::make_unique<OutgoingReceiver>(state));
    // run happens on the network side; the captured pointer keeps the connection alive until then.
    net::post_to_network([connection] { connection->run(); });
}

void SocialClient::disconnect() {
    std::lock_guard lock(mutex_);
    // The current connection becomes stale and closes at its next frame or pong; sends fail with a
    // log until the next connect.
    generation_->fetch_add(1);
    outgoing_.reset();
}

void SocialClient::send_message(const std::string& text) {
    std::lock_guard lock(mutex_);
    send_locked(text);
}

// One lock for all texts, so no other thread's text comes between them.
void SocialClient::send_messages(const std::vector<std::string>& texts) {
    std::lock_guard lock(mutex_);
    for (const auto& text : texts)
        send_locked(text);
}

void SocialClient::send_locked(const std::string& text) {
    social_console_line("[Social] send_message called with: ", text);
    // Without a sender the text is dropped with a log line only; nothing reports it to the caller.
    if (!outgoing_) {
        social_console_line("[Social] send_message failed: sender is None!");
        return;
    }
    Status queued = outgoing_->send(text);
    if (queued)
        social_console_line("[Social] Successfully queued message in channel.");
    else
        line("[Social] Failed to queue message in channel (receiver dropped): {}", queued.error());
}

bool SocialClient::has_open_queue() const {
    std::lock_guard lock(mutex_);
    return has_open_queue_locked();
}

bool SocialClient::has_open_queue_locked() const {
    return outgoing_ && !outgoing_->closed();
}

SocialClientHandle new_social_client() {
    return std::make_shared<SocialClient>();
}

std::uint64_t social_generation(const SocialClient& client) {
    return client.generation();
}

// ---------------------------------------------------------------------------
// Task bodies

void connect_social(const SocialClientHandle& client,
                    const SocialConfig& config,
                    const std::string& uuid,
                    const std::string& access_token,
                    SocialEventSink sink) {
    client->connect(config, uuid, access_token, std::move(sink));
}

void ensure_social_connected(const SocialClientHandle& client,
                             const SocialConfig& config,
                             const std::string& uuid,
                             const std::string& access_token,
                             SocialEventSink sink) {
    // The result is discarded: an open queue means nothing happens.
    client->connect_unless_open(config, uuid, access_token, std::move(sink));
}

void disconnect_social(const SocialClientHandle& client) {
    client->disconnect();
}

void send_mark_read(const SocialClientHandle& client, const std::string& friend_uuid) {
    client->send_message(command_text(social_command::MarkRead{friend_uuid}));
}

void open_chat(const SocialClientHandle& client, const std::string& friend_uuid) {
    // Both texts go in one send_messages call, so the read mark and the first history page are
    // queued back to back, in that order.
    client->send_messages({command_text(social_command::MarkRead{friend_uuid}),
                           command_text(social_command::FetchChatHistory{friend_uuid, std::nullopt})});
}

void fetch_older_messages(const SocialClientHandle& client, const std::string& friend_uuid, const std::string& cursor) {
    // With a cursor the server is asked for the page before that message.
    client->send_message(command_text(social_command::FetchChatHistory{friend_uuid, cursor}));
}

void send_chat_message(const SocialClientHandle& client, const std::string& receiver_uuid, const std::string& content) {
    client->send_message(command_text(social_command::SendMessage{receiver_uuid, content}));
}

void send_accept_friend(const SocialClientHandle& client, const std::string& friendship_id) {
    client->send_message(command_text(social_command::AcceptFriend{friendship_id}));
}

void send_cancel_friend_request(const SocialClientHandle& client, const std::string& target_uuid) {
    client->send_message(command_text(social_command::CancelFriendRequest{target_uuid}));
}

void send_dismiss_alert(const SocialClientHandle& client, const std::string& alert_id) {
    client->send_message(command_text(social_command::DismissAlert{alert_id}));
}

}  // namespace kestrune
