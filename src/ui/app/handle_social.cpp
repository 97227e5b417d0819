// The social page and connection (friends, chat, alerts, reports), the
// moderation status and the backend health chain.
//
// Index:
//   helpers       console lines, frame members, my uuid, restriction tests
//   moderation    ban status, the restricted screen
//   page          opening the social page
//   conversation  the open chat's count and byte bounds
//   frames        one small function per frame type, looked up by "type"
//   events        connection events and frames
//   chat          input, send, older pages
//   friends       requests, selection, names and avatars, accept, decline
//   alerts        dismissing, opening and closing a staff alert
//   reports       the report modal, its reason text and its error lines
//   backend       the one reconnection chain
#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "records/alert.hpp"
#include "records/field_bounds.hpp"
#include "strings/utf8.hpp"
#include "ui/app/handlers.hpp"
#include "ui/app/reports.hpp"
#include "ui/app/tasks.hpp"

namespace kestrune {

namespace {

// ---------------------------------------------------------------------------
// helpers

using Json = nlohmann::json;

void console(const std::string& line) {
    social_console_line(line);
}

// The member when it is a string.
const std::string* text_member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::string text_or_empty(const Json& object, const char* key) {
    const std::string* text = text_member(object, key);
    return text ? *text : std::string();
}

// The member's text moved out of the frame, which is dropped once handled: a
// message of megabytes is not copied on its way to the conversation.
std::string take_text(Json& object, const char* key) {
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? std::move(it->get_ref<std::string&>()) : std::string();
}

std::optional<std::string> optional_text(const Json& object, const char* key) {
    const std::string* text = text_member(object, key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The member when it is an array.
const Json* array_member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

Json* array_member(Json& object, const char* key) {
    return const_cast<Json*>(array_member(std::as_const(object), key));
}

// The uuid of the shown account, or the empty text.
std::string my_uuid(const LauncherApp& app) {
    return app.current_account ? app.current_account->uuid : std::string();
}

std::string without_dashes(std::string uuid) {
    std::erase(uuid, '-');
    return uuid;
}

// Staff blocked the feature: the top-level flag of a ban in force.
bool friends_blocked(const LauncherApp& app) {
    return app.ban_info && app.ban_info->banned && app.ban_info->block_friends.value_or(false);
}
bool chat_blocked(const LauncherApp& app) {
    return app.ban_info && app.ban_info->banned && app.ban_info->block_chat.value_or(false);
}

std::string trimmed(std::string_view text) {
    return std::string(trim_unicode_white_space(text));
}

// A friendship object with its four texts, or nothing.
std::optional<Friendship> friendship_from(const Json& item) {
    const std::string* id = text_member(item, "id");
    const std::string* status = text_member(item, "status");
    const std::string* user1 = text_member(item, "user1Uuid");
    const std::string* user2 = text_member(item, "user2Uuid");
    if (!id || !status || !user1 || !user2)
        return std::nullopt;
    return Friendship{*id, *user1, *user2, *status};
}

// Both players of the friendship that have no name yet, in order.
void add_unnamed(const LauncherApp& app, const Friendship& friendship, std::vector<std::string>& unnamed) {
    for (const std::string* user : {&friendship.user1Uuid, &friendship.user2Uuid}) {
        if (!app.player_names.count(*user))
            unnamed.push_back(*user);
    }
}

bool is_me(const LauncherApp& app, const std::string& uuid) {
    return app.current_account && without_dashes(uuid) == without_dashes(app.current_account->uuid);
}

// A name lookup for each uuid given, in order: one per player however often
// the list names them, none for the user (a friendship names the user in
// every entry) and none while one is already on its way. A list of
// thousands thus starts thousands of small jobs, and no more.
Task lookup_names(LauncherApp& app, const std::vector<std::string>& uuids) {
    std::vector<Task> lookups;
    for (const auto& uuid : uuids) {
        if (is_me(app, uuid) || !app.names_pending.insert(uuid).second)
            continue;
        lookups.push_back(start_lookup_player_task(uuid, app.account_epoch, app.services));
    }
    return Task::batch(std::move(lookups));
}

// The head of a player whose name is known, once, unless it is already
// shown or on its way.
Task fetch_avatar_once(LauncherApp& app, const std::string& uuid, const std::string& name) {
    if (app.friend_avatars.count(uuid) || !app.avatars_pending.insert(uuid).second)
        return Task::none();
    return start_friend_avatar_task(uuid, name, app.account_epoch, app.services);
}

// A ban record with friends blocked takes the friend list away (the chats stay).
void apply_ban(LauncherApp& app, PlayerBanInfo info, const BanRestrictions& restrictions) {
    if (info.banned && restrictions.block_friends) {
        app.friendships.clear();
        app.selected_friend.reset();
    }
    app.ban_info = std::move(info);
}

// ---------------------------------------------------------------------------
// frames

Task on_friend_list(LauncherApp& app, Json& frame) {
    const Json* friends = array_member(frame, "friends");
    if (!friends)
        return Task::none();
    app.social_link.friend_list_arrived = true;
    app.social_link.friend_list_unreadable = false;
    app.friendships.clear();
    app.online_uuids.clear();
    if (const Json* online = array_member(frame, "onlineUuids")) {
        for (const auto& item : *online) {
            if (!item.is_string())
                continue;
            const auto& uuid = item.get_ref<const std::string&>();
            app.online_uuids.insert(uuid);
            app.online_uuids.insert(without_dashes(uuid));
        }
    }
    std::vector<std::string> unnamed;
    for (const auto& item : *friends) {
        auto friendship = friendship_from(item);
        if (!friendship)
            continue;
        add_unnamed(app, *friendship, unnamed);
        app.friendships.push_back(std::move(*friendship));
    }
    return lookup_names(app, unnamed);
}

Task on_friend_presence(LauncherApp& app, Json& frame) {
    const std::string* uuid = text_member(frame, "uuid");
    if (!uuid)
        return Task::none();
    auto online = frame.find("online");
    if (online != frame.end() && online->is_boolean() && online->get<bool>()) {
        app.online_uuids.insert(*uuid);
        app.online_uuids.insert(without_dashes(*uuid));
    } else {
        app.online_uuids.erase(*uuid);
        app.online_uuids.erase(without_dashes(*uuid));
    }
    return Task::none();
}

// FRIEND_ACCEPTED, FRIEND_REQUEST_SENT and FRIEND_REQUEST_RECEIVED.
Task on_friendship_changed(LauncherApp& app, Json& frame) {
    auto member = frame.find("friendship");
    if (member == frame.end())
        return Task::none();
    auto friendship = friendship_from(*member);
    if (!friendship)
        return Task::none();
    remove_friendships(app, friendship->id);
    std::vector<std::string> unnamed;
    add_unnamed(app, *friendship, unnamed);
    app.friendships.push_back(std::move(*friendship));
    return lookup_names(app, unnamed);
}

Task on_friend_request_cancelled(LauncherApp& app, Json& frame) {
    if (const std::string* target = text_member(frame, "targetUuid"))
        remove_friendships_with(app, *target);
    return Task::none();
}

Task on_friend_error(LauncherApp& app, Json& frame) {
    if (const std::string* message = text_member(frame, "message")) {
        social_console_line("[WS] FRIEND_ERROR: ", *message);
        app.friend_error = "Friend error: " + *message;
    }
    return Task::none();
}

Task on_chat_error(LauncherApp& app, Json& frame) {
    if (const std::string* message = text_member(frame, "message")) {
        social_console_line("[WS] CHAT_ERROR: ", *message);
        app.friend_error = "Chat error: " + *message;
    }
    return Task::none();
}

// ---------------------------------------------------------------------------
// conversation bounds

// Cuts `text` to at most `max_bytes`, before a character rather than inside
// one, into a string of its own size (the megabytes go); the bytes cut.
std::size_t keep_first_bytes(std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes)
        return 0;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    const std::size_t cut = text.size() - end;
    text = std::string(text, 0, end);
    return cut;
}

// The start of a long text, and how much of it goes.
void keep_start(ChatMessage& message) {
    message.left_out += keep_first_bytes(message.content, CHAT_KEPT_START_BYTES);
}

// The conversation within its count and bytes. Messages beyond the count go
// at the end away from what was just added: the oldest (which the history
// pages bring back) after a new message or the newest page, the newest after
// an older page, whose messages the user asked for. Whole texts stay with
// the newest messages within the byte budget; the others keep their start.
void bound_conversation(LauncherApp& app, bool older_page) {
    auto& messages = app.chat_messages;
    if (messages.size() > CHAT_KEPT_MESSAGES) {
        const auto excess = static_cast<std::ptrdiff_t>(messages.size() - CHAT_KEPT_MESSAGES);
        if (older_page) {
            messages.erase(messages.end() - excess, messages.end());
            app.chat_newest_dropped = true;
        } else {
            messages.erase(messages.begin(), messages.begin() + excess);
            app.older_messages_cursor = messages.front().id;
            app.has_older_messages = true;
        }
    }
    std::size_t whole = 0;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        whole += it->content.size();
        if (whole > CHAT_WHOLE_TEXT_BYTES)
            keep_start(*it);
    }
}

// Only the open conversation is kept: a message of anyone else is answered by
// the unread count and the notification (or, for our own, by nothing).
Task on_new_message(LauncherApp& app, Json& frame) {
    auto member = frame.find("message");
    if (member == frame.end())
        return Task::none();
    Json& m = *member;
    const std::string sender = text_or_empty(m, "senderUuid");
    std::string content = take_text(m, "content");
    const bool from_selected = app.selected_friend && *app.selected_friend == sender;
    const bool open = from_selected && app.social_open;
    const bool notified = sender != my_uuid(app) && !open;
    // A notification shows a few lines: it gets the start of a long message
    // and of a long name, not megabytes.
    std::string notice = notified ? cut_utf8(content, NOTIFICATION_TEXT_BYTES) : std::string();
    // After older pages pushed the newest out, the newest page comes again
    // (when the page is open, else when it opens) instead of a gap.
    const bool reload = from_selected && app.chat_newest_dropped;
    if (from_selected && !reload) {
        app.chat_messages.push_back(ChatMessage{text_or_empty(m, "id"), sender, std::move(content),
                                                timestamp_or_now(optional_text(m, "createdAt")), open});
        bound_conversation(app, false);
    }
    if (sender == my_uuid(app))
        return reload && open ? start_open_chat_task(app.social_client, sender) : Task::none();
    if (open)
        return reload ? start_open_chat_task(app.social_client, sender)
                      : start_mark_read_task(app.social_client, sender);
    ++app.unread_counts[sender];
    auto name = app.player_names.find(sender);
    const std::string& shown = name != app.player_names.end() ? name->second : sender;
    services_of(app).ports.show_notification(ui::ChatNotification{
        sender, "Message from " + cut_utf8(shown, NOTIFICATION_NAME_BYTES), std::move(notice), app.settings.language});
    return Task::none();
}

Task on_message_sent(LauncherApp& app, Json& frame) {
    ChatMessage* pending = find_pending_chat_message(app);
    if (!pending)
        return Task::none();
    static const Json absent;
    auto member = frame.find("message");
    const Json& m = member != frame.end() ? *member : absent;
    pending->id = text_or_empty(m, "id");
    if (auto created = optional_text(m, "createdAt"))
        pending->createdAt = std::move(created);
    return Task::none();
}

Task on_messages_read(LauncherApp& app, Json& frame) {
    const std::string* reader = text_member(frame, "readerUuid");
    if (!reader || !app.selected_friend || *app.selected_friend != *reader)
        return Task::none();
    for (auto& message : app.chat_messages) {
        if (message.sender == "You")
            message.read = true;
    }
    return Task::none();
}

inline constexpr std::size_t CHAT_HISTORY_PAGE_SIZE = 25;

Task on_chat_history(LauncherApp& app, Json& frame) {
    Json* items = array_member(frame, "messages");
    if (!items)
        return Task::none();
    auto append_flag = frame.find("isAppend");
    const bool append = append_flag != frame.end() && append_flag->is_boolean() && append_flag->get<bool>();
    const std::string me = my_uuid(app);
    std::vector<ChatMessage> page;
    for (auto& item : *items) {
        std::string sender = text_or_empty(item, "senderUuid");
        auto read = item.is_object() ? item.find("read") : item.end();
        page.push_back(ChatMessage{text_or_empty(item, "id"), sender == me ? std::string("You") : std::move(sender),
                                   take_text(item, "content"), optional_text(item, "createdAt"),
                                   read != item.end() && read->is_boolean() && read->get<bool>()});
    }
    if (!page.empty()) {
        app.older_messages_cursor = page.front().id;
        app.has_older_messages = page.size() == CHAT_HISTORY_PAGE_SIZE;
    } else {
        if (!append)
            app.older_messages_cursor.reset();
        app.has_older_messages = false;
    }
    if (append)
        page.insert(page.end(), std::make_move_iterator(app.chat_messages.begin()),
                    std::make_move_iterator(app.chat_messages.end()));
    else
        app.chat_newest_dropped = false;
    app.chat_messages = std::move(page);
    bound_conversation(app, append);
    return Task::none();
}

// A dismissible alert the user dismissed once stays away.
bool dismissed(const LauncherApp& app, const GlobalAlert& alert) {
    const auto& ids = app.settings.dismissedAlerts;
    return alert.dismissible && std::find(ids.begin(), ids.end(), alert.id) != ids.end();
}

// Staff alerts cost a bounded amount however many come and however long:
// an alert keeps the start of its content (and how much was left out), a
// known id replaces that alert where it stands, and past MAX_ALERTS the
// oldest goes.
void cut_alert_content(LauncherApp& app, GlobalAlert& alert) {
    if (const std::size_t cut = keep_first_bytes(alert.content, ALERT_KEPT_BYTES))
        app.alert_bytes_left_out[alert.id] = cut;
    else
        app.alert_bytes_left_out.erase(alert.id);
}

void drop_oldest_alert(LauncherApp& app) {
    const std::string id = app.alerts.back().id;
    app.alerts.pop_back();
    ++app.alerts_dropped;
    app.alert_bytes_left_out.erase(id);
    if (app.open_alert == id)
        app.open_alert.reset();
}

// A new alert goes first (`newest`) or after the others (the full list, in
// its own order, keeps its first MAX_ALERTS).
void keep_alert(LauncherApp& app, GlobalAlert alert, bool newest) {
    auto known =
        std::find_if(app.alerts.begin(), app.alerts.end(), [&](const GlobalAlert& a) { return a.id == alert.id; });
    if (known == app.alerts.end() && !newest && app.alerts.size() >= MAX_ALERTS) {
        ++app.alerts_dropped;
        return;
    }
    cut_alert_content(app, alert);
    if (known != app.alerts.end()) {
        *known = std::move(alert);
        return;
    }
    if (!newest) {
        app.alerts.push_back(std::move(alert));
        return;
    }
    app.alerts.insert(app.alerts.begin(), std::move(alert));
    if (app.alerts.size() > MAX_ALERTS)
        drop_oldest_alert(app);
}

Task on_global_alerts(LauncherApp& app, Json& frame) {
    const Json* items = array_member(frame, "alerts");
    if (!items)
        return Task::none();
    app.alerts.clear();
    app.alerts_dropped = 0;
    app.alert_bytes_left_out.clear();
    for (const auto& item : *items) {
        auto alert = global_alert_from_json(item);
        if (alert && !dismissed(app, *alert))
            keep_alert(app, std::move(*alert), false);
    }
    if (app.open_alert && !find_alert(app, *app.open_alert))
        app.open_alert.reset();
    return Task::none();
}

Task on_new_global_alert(LauncherApp& app, Json& frame) {
    auto member = frame.find("alert");
    if (member == frame.end())
        return Task::none();
    auto alert = global_alert_from_json(*member);
    if (alert && !dismissed(app, *alert))
        keep_alert(app, std::move(*alert), true);
    return Task::none();
}

Task on_alert_deleted(LauncherApp& app, Json& frame) {
    const std::string* id = text_member(frame, "alertId");
    if (!id)
        return Task::none();
    if (*id == "ALL") {
        app.alerts.clear();
        app.alerts_dropped = 0;
        app.alert_bytes_left_out.clear();
        app.open_alert.reset();
    } else
        remove_alerts(app, *id);
    return Task::none();
}

// Unlike a fetched status, the frame leaves the tester flag, the channel and
// the restricted screen's dismissal alone.
Task on_ban_status(LauncherApp& app, Json& frame) {
    auto member = frame.find("ban");
    if (member == frame.end())
        return Task::none();
    auto info = ban_info_from_json(*member);
    if (!info)
        return Task::none();
    BanRestrictions restrictions = effective_restrictions(*info);
    console(fmt::format("[WS] Received BAN_STATUS: banned={}, restrictions={}", info->banned, to_string(restrictions)));
    apply_ban(app, std::move(*info), restrictions);
    return Task::none();
}

using FrameHandler = Task (*)(LauncherApp&, Json&);

const std::unordered_map<std::string_view, FrameHandler>& frame_handlers() {
    static const std::unordered_map<std::string_view, FrameHandler> handlers = {
        {"FRIEND_LIST", on_friend_list},
        {"FRIEND_PRESENCE", on_friend_presence},
        {"FRIEND_ACCEPTED", on_friendship_changed},
        {"FRIEND_REQUEST_SENT", on_friendship_changed},
        {"FRIEND_REQUEST_RECEIVED", on_friendship_changed},
        {"FRIEND_REQUEST_CANCELLED", on_friend_request_cancelled},
        {"FRIEND_ERROR", on_friend_error},
        {"NEW_MESSAGE", on_new_message},
        {"MESSAGE_SENT", on_message_sent},
        {"MESSAGES_READ", on_messages_read},
        {"CHAT_HISTORY", on_chat_history},
        {"CHAT_ERROR", on_chat_error},
        {"GLOBAL_ALERTS", on_global_alerts},
        {"NEW_GLOBAL_ALERT", on_new_global_alert},
        {"ALERT_DELETED", on_alert_deleted},
        {"BAN_STATUS", on_ban_status},
    };
    return handlers;
}

Task on_frame(LauncherApp& app, Json& frame) {
    const std::string* type = text_member(frame, "type");
    if (!type)
        return Task::none();
    auto handler = frame_handlers().find(*type);
    return handler == frame_handlers().end() ? Task::none() : handler->second(app, frame);
}

// ---------------------------------------------------------------------------
// backend: the one reconnection chain
//
// Every check, wait and refresh the chain starts is one round, numbered in
// backend_chain_round; at most one of them is on its way at any time. A
// result or wait of the current round moves the chain on; a wait of an
// earlier round is dropped. What the chain did not ask for (the tick's probe,
// the start-up probe, the retry button, a drop) moves it only when nothing of
// it is on its way, or when all it does is wait, which the newer news
// replaces. So drops while the backend is up never add loops.

// CheckBackend after `delay`.
Task chain_wait(LauncherApp& app, std::chrono::milliseconds delay) {
    app.backend_chain = BackendChainStep::Waiting;
    return start_backend_wait_task(delay, ++app.backend_chain_round);
}

// The health check; signed in, also the reconnect when no connection is alive.
Task chain_check(LauncherApp& app) {
    app.backend_chain = BackendChainStep::Checking;
    const std::uint64_t round = ++app.backend_chain_round;
    if (!app.session)
        return start_check_backend_task(round, app.services);
    return start_reconnect_social_task(app.social_client, social_event_sender(app), app.session->uuid,
                                       app.session->access_token, round, app.services);
}

Task chain_refresh(LauncherApp& app, std::string refresh_token) {
    app.backend_chain = BackendChainStep::Refreshing;
    ++app.backend_chain_round;
    return start_token_refresh_task(app.session->uuid, std::move(refresh_token), app.services);
}

// The wait before the next connection: doubled for each quick drop in a row
// after the first, up to the longest.
std::chrono::milliseconds reconnect_delay(const LauncherApp& app) {
    const std::uint32_t doublings = std::min<std::uint32_t>(app.social_link.quick_drops, 16);
    auto delay = SOCIAL_RECONNECT_DELAY;
    for (std::uint32_t i = 1; i < doublings && delay < SOCIAL_RECONNECT_MAX_DELAY; ++i)
        delay *= 2;
    return std::min(delay, SOCIAL_RECONNECT_MAX_DELAY);
}

// A connection that ends soon after it opened, or never opened, is one
// more quick drop in a row; one that lasted starts the count again. One that
// ended before its friend list came leaves the page saying so. Each
// connection counts once, however many events tell of its end.
void note_drop(LauncherApp& app, std::uint64_t generation) {
    SocialLinkState& link = app.social_link;
    if (link.dropped_generation == generation)
        return;
    link.dropped_generation = generation;
    const auto opened_at = std::exchange(link.opened_at, std::nullopt);
    const bool lasted = opened_at && services_of(app).ports.now() - *opened_at >= SOCIAL_LASTING_CONNECTION;
    link.quick_drops = lasted ? 1 : link.quick_drops + 1;
    if (opened_at && !link.friend_list_arrived)
        link.friend_list_unreadable = true;
    if (link.quick_drops > 1)
        console(
            fmt::format("[Backend] Social connection ended soon after opening {} times in a row: the next one "
                        "waits {} s.",
                        link.quick_drops, reconnect_delay(app).count() / 1000));
}

// A drop: a health check, unless the chain already has something on its way.
Task chain_on_drop(LauncherApp& app) {
    ++app.social_drop_count;
    if (app.backend_chain != BackendChainStep::Idle)
        return Task::none();
    app.backend_chain = BackendChainStep::Checking;
    return start_check_backend_task(++app.backend_chain_round, app.services);
}

// Whether a health result may move the chain, and the status, on. The
// chain's own check answers for its round. A result from outside the chain
// (the tick's probe, the start-up probe) counts only while the chain is idle
// or merely waiting, and not when all it says is that the backend is still
// down: the check on its way, or the retry, says that itself, so the offline
// line comes once per check and no oftener.
bool chain_takes_result(const LauncherApp& app, const msg::BackendHealthResult& result) {
    switch (app.backend_chain) {
        case BackendChainStep::Checking:
            return result.chain == app.backend_chain_round;
        case BackendChainStep::Refreshing:
            return false;
        case BackendChainStep::Waiting:
            return result.chain == 0 && (result.up || app.backend_status != BackendStatus::Offline);
        case BackendChainStep::Idle:
            return result.chain == 0;
    }
    return false;
}

// ---------------------------------------------------------------------------
// unsent commands

// A command goes out only over the social connection: signed out or without
// one it would be dropped with a console line while the page looked as if it
// had gone. The input stays, and the friend error line says why.
bool social_unreachable(LauncherApp& app) {
    if (!app.session)
        app.friend_error = tr(app, "not_logged_in");
    else if (!app.social_client || !app.social_client->has_open_queue())
        app.friend_error = tr(app, "social_not_connected");
    else
        return false;
    return true;
}

// Connected again: the line that said it was not goes.
void forget_unreachable(LauncherApp& app) {
    if (app.friend_error &&
        (*app.friend_error == tr(app, "not_logged_in") || *app.friend_error == tr(app, "social_not_connected")))
        app.friend_error.reset();
}

// ---------------------------------------------------------------------------
// events

Task on_social_event(LauncherApp& app, SocialEvent& event) {
    return std::visit(
        [&](auto& kind) -> Task {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, social_event::Connected>) {
                app.backend_status = BackendStatus::Online;
                app.social_drop_count = 0;
                app.social_link.opened_at = services_of(app).ports.now();
                app.social_link.friend_list_arrived = false;
                forget_unreachable(app);
                return Task::none();
            } else if constexpr (std::is_same_v<K, social_event::Message>) {
                return on_frame(app, kind.value);
            } else {
                note_drop(app, event.generation);
                return chain_on_drop(app);  // Disconnected, Error
            }
        },
        event.kind);
}

}  // namespace

// ---------------------------------------------------------------------------
// moderation

Task handle::on(LauncherApp& app, msg::BanStatusLoaded m) {
    if (!m.result) {
        console("[BanCheck] Failed to fetch ban status: " + m.result.error());
        return Task::none();
    }
    PlayerBanInfo& info = *m.result;
    app.is_beta_tester = info.is_beta_tester;
    if (!info.is_beta_tester)
        app.channel = ReleaseChannel::Release;
    BanRestrictions restrictions = effective_restrictions(info);
    console(fmt::format("[BanCheck] Fetched ban status: banned={}, tester={}, restrictions={}", info.banned,
                        info.is_beta_tester, to_string(restrictions)));
    if (info.banned)
        app.restricted_dismissed = false;  // the restricted screen shows again
    apply_ban(app, std::move(info), restrictions);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::RefreshBanStatus) {
    if (!app.current_account)
        return Task::none();
    return start_ban_status_task(app.current_account->uuid, app.account_epoch, app.services);
}

Task handle::on(LauncherApp& app, msg::ContinueFromRestricted) {
    app.restricted_dismissed = true;
    return Task::none();
}

// ---------------------------------------------------------------------------
// page

Task handle::on(LauncherApp& app, msg::OpenSocial) {
    app.social_open = true;
    app.settings_open = app.account_modal_open = app.servers_open = app.skins_open = false;
    app.report.reset();
    std::vector<Task> tasks;
    if (app.selected_friend) {
        app.unread_counts.erase(*app.selected_friend);
        tasks.push_back(app.chat_newest_dropped ? start_open_chat_task(app.social_client, *app.selected_friend)
                                                : start_mark_read_task(app.social_client, *app.selected_friend));
    }
    if (app.session) {
        tasks.push_back(start_ensure_social_task(app.social_client, social_event_sender(app), app.session->uuid,
                                                 app.session->access_token, app.services));
    }
    return Task::batch(std::move(tasks));
}

Task handle::on(LauncherApp& app, msg::SocialEventReceived m) {
    return on_social_event(app, m.event);
}

// ---------------------------------------------------------------------------
// chat

Task handle::on(LauncherApp& app, msg::ChatInputChanged m) {
    app.chat_input = std::move(m.text);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::SendChatMessage) {
    if (chat_blocked(app)) {
        app.status_text = tr(app, "chat_restricted_desc");
        return Task::none();
    }
    if (trim_unicode_white_space(app.chat_input).empty() || !app.selected_friend)
        return Task::none();
    if (social_unreachable(app))
        return Task::none();
    // Sent and shown as typed, blanks included.
    std::string content = std::exchange(app.chat_input, {});
    if (app.chat_newest_dropped) {
        // Shown with the newest page, which comes after it.
        Task send = start_send_chat_task(app.social_client, *app.selected_friend, std::move(content));
        return Task::batch({std::move(send), start_open_chat_task(app.social_client, *app.selected_friend)});
    }
    app.chat_messages.push_back(ChatMessage{"", "You", content, timestamp_or_now(std::nullopt), false});
    bound_conversation(app, false);
    return start_send_chat_task(app.social_client, *app.selected_friend, std::move(content));
}

Task handle::on(LauncherApp& app, msg::LoadOlderMessages) {
    if (!app.selected_friend || !app.older_messages_cursor)
        return Task::none();
    return start_older_messages_task(app.social_client, *app.selected_friend, *app.older_messages_cursor);
}

// ---------------------------------------------------------------------------
// friends

Task handle::on(LauncherApp& app, msg::FriendNameInput m) {
    app.friend_name_input = std::move(m.text);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::SendFriendRequest) {
    if (friends_blocked(app)) {
        app.status_text = tr(app, "friends_restricted_desc");
        return Task::none();
    }
    if (trim_unicode_white_space(app.friend_name_input).empty())
        return Task::none();
    if (social_unreachable(app))
        return Task::none();
    std::string name = std::exchange(app.friend_name_input, {});
    console("[UI] Dispatching FRIEND_REQUEST for username: " + name);
    return start_friend_request_task(std::move(name), app.social_client, app.account_epoch, app.services);
}

Task handle::on(LauncherApp& app, msg::SelectFriend m) {
    app.selected_friend = m.uuid;
    app.chat_messages.clear();
    app.chat_newest_dropped = false;
    app.unread_counts.erase(m.uuid);
    return start_open_chat_task(app.social_client, std::move(m.uuid));
}

// Without a name the uuid keeps showing as itself; a later friend frame
// looks it up again.
Task handle::on(LauncherApp& app, msg::PlayerLookedUp m) {
    app.names_pending.erase(m.uuid);
    if (!m.name)
        return Task::none();
    app.player_names.insert_or_assign(m.uuid, *m.name);
    return fetch_avatar_once(app, m.uuid, *m.name);
}

Task handle::on(LauncherApp& app, msg::AvatarLoaded m) {
    app.avatars_pending.erase(m.uuid);
    if (m.png)
        app.friend_avatars.insert_or_assign(
            std::move(m.uuid), ui::kit::ImageHandle::from_encoded(std::move(*m.png), imaging::PictureKind::Head));
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::AcceptFriendPressed m) {
    if (friends_blocked(app)) {
        app.status_text = tr(app, "friends_restricted_desc");
        return Task::none();
    }
    if (social_unreachable(app))
        return Task::none();
    return start_accept_friend_task(app.social_client, std::move(m.friendship_id));
}

// Never blocked: a restricted user may still turn a request down.
Task handle::on(LauncherApp& app, msg::DeclineFriend m) {
    if (social_unreachable(app))
        return Task::none();
    return start_decline_friend_task(app.social_client, std::move(m.uuid));
}

// ---------------------------------------------------------------------------
// alerts

// Every alert id the connection takes can be remembered as dismissed.
static_assert(DISMISSED_ALERT_ID_MAX_BYTES >= ID_MAX_BYTES);

Task handle::on(LauncherApp& app, msg::DismissAlertPressed m) {
    if (const GlobalAlert* alert = find_alert(app, m.alert_id); alert && !alert->dismissible)
        return Task::none();
    remove_alerts(app, m.alert_id);
    // Only an id of a sane length is kept, and only the newest ones: what
    // staff send never grows the settings file past what it can be read at.
    if (remember_dismissed_alert(app.settings, m.alert_id))
        note_settings_save(app, services_of(app).ports.save_settings(app.settings));
    return start_dismiss_alert_task(app.social_client, std::move(m.alert_id));
}

Task handle::on(LauncherApp& app, msg::OpenAlert m) {
    if (find_alert(app, m.alert_id))
        app.open_alert = std::move(m.alert_id);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::CloseAlert) {
    app.open_alert.reset();
    return Task::none();
}

// ---------------------------------------------------------------------------
// reports

std::string report_reason_text(std::string_view content, std::string_view reason) {
    if (reason.empty())
        return fmt::format("[Friends Chat Message] \"{}\"", content);
    return fmt::format("[Friends Chat Message: \"{}\"] {}", content, reason);
}

ReportErrorKey report_error_key(std::string_view error) {
    auto has = [&](std::string_view part) { return error.find(part) != std::string_view::npos; };
    if (has("before submitting another report") || (has("wait") && (has("second") || has("sec")))) {
        std::string digits;
        std::copy_if(error.begin(), error.end(), std::back_inserter(digits),
                     [](char c) { return c >= '0' && c <= '9'; });
        if (digits == "1")
            return {"report_cooldown_single", {}};
        return {"report_cooldown", {digits.empty() ? std::string("30") : digits}};
    }
    if (has("restricted from submitting reports") || has("report abuse"))
        return {"report_restricted_abuse", {}};
    if (has("restricted"))
        return {"report_restricted_account", {}};
    if (has("must be logged in") || has("authentication required"))
        return {"report_must_be_logged_in", {}};
    if (has("already submitted") || has("pending review"))
        return {"report_already_pending", {}};
    if (has("Too many reports") || has("try again later"))
        return {"report_rate_limit", {}};
    if (has("minimum 3 characters") || has("provide a reason"))
        return {"report_reason_min_length", {}};
    if (has("cannot report yourself"))
        return {"report_cannot_self", {}};
    if (has("Reported username is required"))
        return {"report_user_required", {}};
    constexpr std::string_view NETWORK = "Network error:";
    if (error.substr(0, NETWORK.size()) == NETWORK)
        return {"report_network_error", {trimmed(error.substr(NETWORK.size()))}};
    if (has("Failed to submit report"))
        return {"report_failed", {}};
    return {};
}

namespace {

// The message a flag was drawn for: at its place unless the conversation
// moved since (older messages loaded above it), else found by its id.
const ChatMessage* flagged_message(const std::vector<ChatMessage>& messages,
                                   const ReportTarget& target,
                                   std::size_t index) {
    if (index < messages.size() && messages[index].id == target.message_id &&
        messages[index].sender == target.reported_uuid)
        return &messages[index];
    if (target.message_id.empty())
        return nullptr;
    auto it = std::find_if(messages.begin(), messages.end(), [&](const ChatMessage& c) {
        return c.id == target.message_id && c.sender == target.reported_uuid;
    });
    return it == messages.end() ? nullptr : &*it;
}

}  // namespace

Task handle::on(LauncherApp& app, msg::OpenReport m) {
    if (m.message_index) {
        const ChatMessage* flagged = flagged_message(app.chat_messages, m.target, *m.message_index);
        if (!flagged)
            return Task::none();  // gone with the conversation it was in
        m.target.content = flagged->content;
    }
    app.report = std::move(m.target);
    app.report_full_view = app.report_submitting = false;
    app.report_reason_input.clear();
    app.report_feedback.reset();
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::CloseReport) {
    app.report.reset();
    app.report_full_view = app.report_submitting = false;
    app.report_reason_input.clear();
    app.report_feedback.reset();
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::ToggleReportContext) {
    app.report_full_view = !app.report_full_view;
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::ReportReasonInput m) {
    app.report_reason_input = std::move(m.text);
    return Task::none();
}

Task handle::on(LauncherApp& app, msg::SubmitReport) {
    if (!app.report)
        return Task::none();
    if (!app.session) {
        app.report_feedback = tr(app, "report_must_be_logged_in");
        return Task::none();
    }
    app.report_submitting = true;
    app.report_feedback.reset();
    const ReportTarget& target = *app.report;
    ReportRequest request{app.session->uuid,
                          app.session->name,
                          app.session->access_token,
                          target.reported_name,
                          target.reported_uuid,
                          target.message_id,
                          report_reason_text(target.content, trimmed(app.report_reason_input))};
    return start_report_task(std::move(request), app.services);
}

Task handle::on(LauncherApp& app, msg::ReportResult m) {
    app.report_submitting = false;
    if (m.result) {
        app.report.reset();  // the modal closes; the service's own text is not shown
        app.status_text = tr(app, "report_success");
        return Task::none();
    }
    ReportErrorKey line = report_error_key(m.result.error());
    app.report_feedback = line.key.empty() ? m.result.error() : tr_args(app, line.key, line.args);
    return Task::none();
}

// ---------------------------------------------------------------------------
// backend

Task handle::on(LauncherApp& app, msg::BackendTick) {
    return start_backend_probe_task(app.social_client, app.backend_status == BackendStatus::Offline,
                                    app.session.has_value(), app.services);
}

Task handle::on(LauncherApp& app, msg::CheckBackend m) {
    if (m.chain != 0) {
        // The chain's own wait, unless a newer round replaced it.
        if (m.chain != app.backend_chain_round || app.backend_chain != BackendChainStep::Waiting)
            return Task::none();
    } else if (app.backend_chain == BackendChainStep::Checking || app.backend_chain == BackendChainStep::Refreshing) {
        return Task::none();  // one is already on its way
    } else if (app.backend_chain == BackendChainStep::Waiting && app.social_link.quick_drops > 1) {
        return Task::none();  // a tick does not cut the wait after quick drops short
    }
    return chain_check(app);
}

Task handle::on(LauncherApp& app, msg::BackendHealthResult m) {
    if (!chain_takes_result(app, m))
        return Task::none();
    if (!m.up) {
        console("[Backend] Backend health probe failed. Setting backend_status to offline (2).");
        app.backend_status = BackendStatus::Offline;
        return chain_wait(app, BACKEND_RETRY_DELAY);
    }
    app.backend_status = BackendStatus::Online;
    if (app.social_drop_count >= SILENT_REFRESH_THRESHOLD && app.session) {
        std::string token = app.current_account ? app.current_account->refresh_token : app.session->refresh_token;
        if (!token.empty()) {
            console(
                "[Backend] Social connection dropped/failed multiple times while backend is up. Refreshing token "
                "silently...");
            return chain_refresh(app, std::move(token));
        }
    }
    return chain_wait(app, reconnect_delay(app));
}

Task handle::on(LauncherApp& app, msg::TokenRefreshed m) {
    // Started for another account than the one shown now: its session and
    // token must not become this account's.
    const std::string* owner = app.current_account ? &app.current_account->uuid
                               : app.session       ? &app.session->uuid
                                                   : nullptr;
    if (!owner || *owner != m.uuid)
        return Task::none();
    const bool refreshing = app.backend_chain == BackendChainStep::Refreshing;
    if (!m.result) {
        console("[Backend] Token refresh attempt for social failed: " + m.result.error());
        if (refreshing || app.backend_chain == BackendChainStep::Idle)
            return chain_wait(app, TOKEN_RETRY_DELAY);
        return Task::none();
    }
    console("[Backend] Successfully refreshed access token. Reconnecting to social WebSocket...");
    AuthResult& session = *m.result;
    app.session = session;
    if (app.current_account) {
        app.current_account->refresh_token = session.refresh_token;
        for (auto& account : app.accounts) {
            if (account.uuid == app.current_account->uuid)
                account.refresh_token = session.refresh_token;
        }
        note_accounts_save(app,
                           services_of(app).ports.save_accounts(app.accounts, app.current_account->uuid, std::nullopt),
                           AccountsSave::List);
    }
    app.social_drop_count = 0;
    app.backend_status = BackendStatus::Online;
    // The chain ends here; the next drop starts a new one.
    app.backend_chain = BackendChainStep::Idle;
    ++app.backend_chain_round;
    return start_social_connect_task(app.social_client, social_event_sender(app), session.uuid, session.access_token,
                                     app.services);
}

}  // namespace kestrune
