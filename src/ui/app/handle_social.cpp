// The social page and connection (friends, chat, alerts, reports), the
// moderation status and the backend health chain.
//
// Index:
//   helpers       console lines, frame members, my uuid, restriction tests
//   players       who the maps keyed by players keep; names and heads asked once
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
#include <unordered_set>

#include <fmt/format.h>

#include "common/retry.hpp"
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
const std::string& my_uuid(const LauncherApp& app) {
    static const std::string none;
    return app.current_account ? app.current_account->uuid : none;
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

ui::Clock::time_point now_of(const LauncherApp& app) {
    return services_of(app).ports.now();
}

bool is_me(const LauncherApp& app, const std::string& uuid) {
    return app.current_account && without_dashes(uuid) == without_dashes(app.current_account->uuid);
}

// ---------------------------------------------------------------------------
// players
//
// The maps keyed by players (names, heads, unread counts, presence) keep an
// entry only for a party of the friend list, the open chat's friend, or one
// of the few others of PlayerBook::outside: the server can name any number
// of players, in any number of frames.

bool in_friend_list(const LauncherApp& app, const std::string& uuid) {
    return app.players.in_friend_list.count(without_dashes(uuid)) > 0;
}

bool accepted(const Friendship& friendship) {
    return friendship.status == "ACCEPTED";
}

// Whether the page lets the user open the player's conversation, and so
// clear its unread count: a friend's row, or the chat already open.
bool conversation_openable(const LauncherApp& app, const std::string& uuid) {
    return app.selected_friend == uuid || app.players.friend_rows.count(without_dashes(uuid)) > 0;
}

// Where a friendship stands on the page: a friend's row, a request either
// way, or neither (a status the page does not show).
enum class Lane { Friend, Incoming, Outgoing, Other };

Lane lane_of(const LauncherApp& app, const Friendship& friendship) {
    if (accepted(friendship))
        return Lane::Friend;
    if (friendship.status != "PENDING")
        return Lane::Other;
    return friendship.user1Uuid == my_uuid(app) ? Lane::Outgoing : Lane::Incoming;
}

// How many friendships of the list stand in the lane.
std::size_t& lane_count(PlayerBook& book, Lane lane) {
    switch (lane) {
        case Lane::Friend:
            return book.friends;
        case Lane::Incoming:
            return book.incoming_requests;
        case Lane::Outgoing:
            return book.outgoing_requests;
        case Lane::Other:
            break;
    }
    return book.others;
}

// The friendship added at `place` goes into the counts.
void count_in_friend_list(LauncherApp& app, const Friendship& friendship, FriendList::Place place) {
    auto& book = app.players;
    for (const std::string* user : {&friendship.user1Uuid, &friendship.user2Uuid}) {
        std::string bare = without_dashes(*user);
        if (accepted(friendship))
            ++book.friend_rows[bare];
        ++book.in_friend_list[std::move(bare)];
    }
    const Lane lane = lane_of(app, friendship);
    ++lane_count(book, lane);
    if (lane == Lane::Incoming)
        book.incoming_order.push_back(std::move(place));
    else if (lane == Lane::Outgoing)
        book.outgoing_order.push_back(std::move(place));
}

// The friendship goes from the count; its parties that no friendship names
// any more, or that lost their friend's row, are added to `left`.
void uncount_in_friend_list(LauncherApp& app, const Friendship& friendship, std::vector<std::string>& left) {
    auto& book = app.players;
    for (const std::string* user : {&friendship.user1Uuid, &friendship.user2Uuid}) {
        const std::string bare = without_dashes(*user);
        bool gone = false;
        if (accepted(friendship)) {
            auto row = book.friend_rows.find(bare);
            if (row != book.friend_rows.end() && --row->second == 0) {
                book.friend_rows.erase(row);
                gone = true;
            }
        }
        auto it = book.in_friend_list.find(bare);
        if (it != book.in_friend_list.end() && --it->second == 0) {
            book.in_friend_list.erase(it);
            gone = true;
        }
        if (gone)
            left.push_back(*user);
    }
    std::size_t& count = lane_count(book, lane_of(app, friendship));
    count -= count > 0 ? 1 : 0;
}

// The counts of an empty friend list (the players' maps are the caller's).
void forget_friend_list_counts(LauncherApp& app) {
    auto& book = app.players;
    book.in_friend_list.clear();
    book.friend_rows.clear();
    book.incoming_requests = book.outgoing_requests = book.friends = book.others = 0;
    book.incoming_order.clear();
    book.outgoing_order.clear();
    book.incoming_requests_not_kept = book.outgoing_requests_not_kept = book.friends_not_kept = 0;
    book.others_not_kept = 0;
    book.names_wanted.clear();
    book.names_queued.clear();
    book.names_due = false;
}

// The friendship at the end of the list in place of the one with its id
// (whose parties that left go to `left`), counted. False when its kind is
// past its bound, accepted ones past FRIENDS_KEPT or those of a status the
// page does not show past OTHER_FRIENDSHIPS_KEPT: it is counted as not kept
// instead, and the earliest stay, so that a flood cannot push the user's
// friends out.
bool add_friendship(LauncherApp& app, Friendship friendship, std::vector<std::string>& left) {
    if (auto known = app.friendships.remove_id(friendship.id))
        uncount_in_friend_list(app, *known, left);
    auto& book = app.players;
    const Lane lane = lane_of(app, friendship);
    if (lane == Lane::Friend && book.friends >= FRIENDS_KEPT) {
        ++book.friends_not_kept;
        return false;
    }
    if (lane == Lane::Other && book.others >= OTHER_FRIENDSHIPS_KEPT) {
        ++book.others_not_kept;
        return false;
    }
    FriendList::Place place = app.friendships.push_back(std::move(friendship));
    count_in_friend_list(app, app.friendships.back(), std::move(place));
    return true;
}

void forget_friend_avatar(LauncherApp& app, const std::string& uuid) {
    app.friend_avatars.erase(uuid);
    auto& book = app.players;
    if (auto at = book.avatars_kept_at.find(uuid); at != book.avatars_kept_at.end()) {
        book.avatars_kept.erase(at->second);
        book.avatars_kept_at.erase(at);
    }
}

void forget_player(LauncherApp& app, const std::string& uuid) {
    app.player_names.erase(uuid);
    forget_friend_avatar(app, uuid);
    app.unread_counts.erase(uuid);
    app.players.name_retry_at.erase(uuid);
    app.online_uuids.erase(uuid);
    app.online_uuids.erase(without_dashes(uuid));
}

bool outside_kept(const LauncherApp& app, const std::string& uuid) {
    const auto& outside = app.players.outside;
    return std::find(outside.begin(), outside.end(), uuid) != outside.end();
}

// Whoever left the friend list goes from the maps, unless the open chat or
// the few others still keep them; whoever lost their row loses the count
// that only the row could clear.
void forget_left(LauncherApp& app, const std::vector<std::string>& left) {
    for (const auto& uuid : left) {
        if (!in_friend_list(app, uuid) && app.selected_friend != uuid && !outside_kept(app, uuid))
            forget_player(app, uuid);
        else if (!conversation_openable(app, uuid))
            app.unread_counts.erase(uuid);
    }
}

// An entry is about to be made for the player: one outside the friend list
// becomes the newest of the few others, and the oldest past the bound goes
// (unless the friend list or the open chat has them by now).
void keep_player(LauncherApp& app, const std::string& uuid) {
    if (in_friend_list(app, uuid) || app.selected_friend == uuid || outside_kept(app, uuid))
        return;
    auto& outside = app.players.outside;
    outside.push_back(uuid);
    while (outside.size() > PLAYERS_OUTSIDE_FRIEND_LIST) {
        const std::string oldest = std::move(outside.front());
        outside.pop_front();
        forget_left(app, {oldest});
    }
}

// A new friend list: what belongs to nobody kept goes.
void forget_players_gone(LauncherApp& app) {
    std::erase_if(app.players.outside, [&](const std::string& uuid) { return in_friend_list(app, uuid); });
    const std::unordered_set<std::string_view> outside(app.players.outside.begin(), app.players.outside.end());
    auto gone = [&](const std::string& uuid) {
        return !in_friend_list(app, uuid) && app.selected_friend != uuid && !outside.count(uuid);
    };
    std::vector<std::string> forget;
    for (const auto& [uuid, name] : app.player_names)
        if (gone(uuid))
            forget.push_back(uuid);
    for (const auto& [uuid, handle] : app.friend_avatars)
        if (gone(uuid))
            forget.push_back(uuid);
    std::vector<std::string> without_row;
    for (const auto& [uuid, count] : app.unread_counts) {
        if (gone(uuid))
            forget.push_back(uuid);
        else if (!conversation_openable(app, uuid))
            without_row.push_back(uuid);
    }
    for (const auto& uuid : without_row)
        app.unread_counts.erase(uuid);
    for (const auto& [uuid, at] : app.players.name_retry_at)
        if (gone(uuid))
            forget.push_back(uuid);
    for (const auto& uuid : app.online_uuids)
        if (gone(uuid))
            forget.push_back(uuid);
    for (const auto& uuid : forget)
        forget_player(app, uuid);
}

// Both players of an accepted friendship that have no name yet, in order.
// A request's player is named by ask_names_now, at its own rate.
void add_unnamed(const LauncherApp& app, const Friendship& friendship, std::vector<std::string>& unnamed) {
    if (!accepted(friendship))
        return;
    for (const std::string* user : {&friendship.user1Uuid, &friendship.user2Uuid}) {
        if (!app.player_names.count(*user))
            unnamed.push_back(*user);
    }
}

// A name lookup for each uuid given, in order: one per player however often
// the list names them, none for the user (a friendship names the user in
// every entry), none while one is already on its way, and none for a player
// whose lookup found nothing a short while ago (every connection brings the
// whole list again). A list of thousands thus starts thousands of small
// jobs once, and no more.
Task lookup_names(LauncherApp& app, const std::vector<std::string>& uuids) {
    std::vector<Task> lookups;
    const auto now = now_of(app);
    auto& retry_at = app.players.name_retry_at;
    for (const auto& uuid : uuids) {
        if (is_me(app, uuid) || app.names_pending.count(uuid))
            continue;
        if (auto failed = retry_at.find(uuid); failed != retry_at.end()) {
            if (now < failed->second)
                continue;
            retry_at.erase(failed);
        }
        app.names_pending.insert(uuid);
        lookups.push_back(start_lookup_player_task(uuid, app.account_epoch, app.services));
    }
    return Task::batch(std::move(lookups));
}

// Whether a player waiting in names_wanted still wants a lookup: still in
// the friend list, without a name, and not the user.
bool name_wanted(const LauncherApp& app, const std::string& uuid) {
    return in_friend_list(app, uuid) && !app.player_names.count(uuid) && !is_me(app, uuid);
}

// The player is named at the bounded rate, after those that came before;
// one already waiting keeps their place, under the spelling sent last.
void want_name(LauncherApp& app, const std::string& uuid) {
    auto& book = app.players;
    if (is_me(app, uuid) || app.player_names.count(uuid))
        return;
    auto [queued, added] = book.names_queued.try_emplace(without_dashes(uuid), uuid);
    if (!added) {
        queued->second = uuid;
        return;
    }
    book.names_wanted.push_back(queued->first);
    book.names_due = true;
    // Players who left the list or were named since are passed over when
    // met; past twice the parties of the list they go at once, so that a
    // flood of requests that went keeps the queue bounded too. Each player
    // waits once and only parties are still wanted, so such a walk takes at
    // least half the queue away: the walks cost each frame a bounded share,
    // however long the flood.
    if (book.names_wanted.size() > 2 * book.in_friend_list.size() + FRIEND_REQUESTS_KEPT) {
        book.walk_steps += book.names_wanted.size();
        std::erase_if(book.names_wanted, [&](const std::string& player) {
            auto queued = book.names_queued.find(player);
            if (name_wanted(app, queued->second))
                return false;
            book.names_queued.erase(queued);
            return true;
        });
    }
}

// Names for the players of kept requests and of friends accepted since the
// friend list, in the order they came, at most NAME_LOOKUPS_PER_SECOND a
// second: a flood of either, each with a new player, asks a few names a
// second for players still kept, not one per frame. What the rate leaves
// waits for the clock's tick. A lookup that found nothing is asked again with
// the next friend list.
Task ask_names_now(LauncherApp& app) {
    auto& book = app.players;
    const auto now = now_of(app);
    if (now - book.name_lookups_since >= std::chrono::seconds(1)) {
        book.name_lookups_since = now;
        book.name_lookups_started = 0;
    }
    std::vector<std::string> wanted;
    while (book.name_lookups_started + wanted.size() < NAME_LOOKUPS_PER_SECOND && !book.names_wanted.empty()) {
        auto queued = book.names_queued.find(book.names_wanted.front());
        std::string uuid = std::move(queued->second);
        book.names_queued.erase(queued);
        book.names_wanted.pop_front();
        ++book.walk_steps;
        if (!name_wanted(app, uuid) || app.names_pending.count(uuid))
            continue;
        if (auto failed = book.name_retry_at.find(uuid); failed != book.name_retry_at.end() && now < failed->second)
            continue;
        wanted.push_back(std::move(uuid));
    }
    book.names_due = !book.names_wanted.empty();
    book.name_lookups_started += static_cast<std::uint32_t>(wanted.size());
    return lookup_names(app, wanted);
}

// Past FRIEND_REQUESTS_KEPT pending requests in one direction, the oldest
// go from the list and the maps, counted for the page.
void bound_requests(LauncherApp& app, bool outgoing) {
    auto& book = app.players;
    std::size_t& kept = outgoing ? book.outgoing_requests : book.incoming_requests;
    auto& order = outgoing ? book.outgoing_order : book.incoming_order;
    std::vector<std::string> left;
    while (kept > FRIEND_REQUESTS_KEPT && !order.empty()) {
        const FriendList::Place oldest = std::move(order.front());
        order.pop_front();
        ++book.walk_steps;
        if (auto gone = app.friendships.remove(oldest)) {
            uncount_in_friend_list(app, *gone, left);
            ++(outgoing ? book.outgoing_requests_not_kept : book.incoming_requests_not_kept);
        }
    }
    // The places of requests that went otherwise are passed over when met;
    // past twice the requests kept they go at once.
    if (order.size() > 2 * kept + FRIEND_REQUESTS_KEPT) {
        book.walk_steps += order.size();
        std::erase_if(order, [&](const FriendList::Place& place) { return !app.friendships.holds(place); });
    }
    forget_left(app, left);
}

// The head's handle, made on first need: a few hundred bytes whose pixels
// live in the picture store. When the store let them go and the head is
// shown again, it asks for itself: the name's arrival is played again, which
// fetches the head (from the head cache while it is fresh).
const ui::kit::ImageHandle& friend_avatar_handle(LauncherApp& app, const std::string& uuid) {
    if (auto it = app.friend_avatars.find(uuid); it != app.friend_avatars.end())
        return it->second;
    if (!app.friend_avatar_requests) {
        app.friend_avatar_requests = std::make_shared<ui::Channel<AppMessage>>();
        app.friend_avatar_stream = std::make_shared<ui::ChannelStream<AppMessage, AppMessage>>(
            app.friend_avatar_requests, [](AppMessage wanted) { return wanted; },
            []() -> AppMessage { return msg::Noop{}; });
    }
    auto name = app.player_names.find(uuid);
    AppMessage wanted =
        msg::PlayerLookedUp{uuid, name != app.player_names.end() ? name->second : uuid, app.account_epoch};
    auto handle = ui::kit::ImageHandle::from_request(
        [requests = app.friend_avatar_requests, wanted = std::move(wanted)] { requests->send(wanted); });
    return app.friend_avatars.emplace(uuid, std::move(handle)).first->second;
}

// The head's pixels go to the picture store as the newest of the kept ones;
// past FRIEND_AVATARS_KEPT the oldest leave it, to come back when shown.
void keep_friend_avatar(LauncherApp& app, const std::string& uuid, ui::kit::Pixels pixels) {
    friend_avatar_handle(app, uuid).keep(std::move(pixels));
    auto& book = app.players;
    if (auto at = book.avatars_kept_at.find(uuid); at != book.avatars_kept_at.end())
        book.avatars_kept.splice(book.avatars_kept.end(), book.avatars_kept, at->second);
    else
        book.avatars_kept_at.emplace(uuid, book.avatars_kept.insert(book.avatars_kept.end(), uuid));
    while (book.avatars_kept.size() > FRIEND_AVATARS_KEPT) {
        if (auto handle = app.friend_avatars.find(book.avatars_kept.front()); handle != app.friend_avatars.end())
            ui::kit::picture_store()->erase(handle->second.id());
        book.avatars_kept_at.erase(book.avatars_kept.front());
        book.avatars_kept.pop_front();
    }
}

// The head of a player whose name is known, unless it is in the picture
// store or on its way.
Task fetch_avatar_once(LauncherApp& app, const std::string& uuid, const std::string& name) {
    if (auto it = app.friend_avatars.find(uuid); it != app.friend_avatars.end() && it->second.ready())
        return Task::none();
    if (!app.avatars_pending.insert(uuid).second)
        return Task::none();
    return start_friend_avatar_task(uuid, name, app.account_epoch, app.services);
}

// A ban record with friends blocked takes the friend list away (the chats stay).
void apply_ban(LauncherApp& app, PlayerBanInfo info, const BanRestrictions& restrictions) {
    if (info.banned && restrictions.block_friends) {
        app.friendships.clear();
        app.selected_friend.reset();
        forget_friend_list_counts(app);
        forget_players_gone(app);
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
    forget_friend_list_counts(app);
    std::vector<std::string> unnamed;
    // Who left the list as it is read is forgotten with the rest below.
    std::vector<std::string> left;
    for (const auto& item : *friends) {
        auto friendship = friendship_from(item);
        if (!friendship || !add_friendship(app, std::move(*friendship), left))
            continue;
        const Friendship& added = app.friendships.back();
        add_unnamed(app, added, unnamed);
        if (const Lane lane = lane_of(app, added); lane == Lane::Incoming || lane == Lane::Outgoing)
            want_name(app, lane == Lane::Incoming ? added.user1Uuid : added.user2Uuid);
    }
    bound_requests(app, false);
    bound_requests(app, true);
    // Only for players the list still names: an id it repeats keeps its last
    // friendship alone.
    std::erase_if(unnamed, [&](const std::string& uuid) { return !in_friend_list(app, uuid); });
    forget_players_gone(app);
    // Who is online, of those the list names: the others would be kept for
    // no entry of the page.
    if (const Json* online = array_member(frame, "onlineUuids")) {
        for (const auto& item : *online) {
            if (!item.is_string() || !in_friend_list(app, item.get_ref<const std::string&>()))
                continue;
            const auto& uuid = item.get_ref<const std::string&>();
            app.online_uuids.insert(uuid);
            app.online_uuids.insert(without_dashes(uuid));
        }
    }
    return Task::batch({lookup_names(app, unnamed), ask_names_now(app)});
}

Task on_friend_presence(LauncherApp& app, Json& frame) {
    const std::string* uuid = text_member(frame, "uuid");
    if (!uuid)
        return Task::none();
    auto online = frame.find("online");
    if (online != frame.end() && online->is_boolean() && online->get<bool>()) {
        // Only a party of the friend list shows as online. One who is not in
        // it yet comes with the next friend list, which says who is online.
        if (!in_friend_list(app, *uuid))
            return Task::none();
        app.online_uuids.insert(*uuid);
        app.online_uuids.insert(without_dashes(*uuid));
    } else {
        app.online_uuids.erase(*uuid);
        app.online_uuids.erase(without_dashes(*uuid));
    }
    return Task::none();
}

// FRIEND_ACCEPTED, FRIEND_REQUEST_SENT and FRIEND_REQUEST_RECEIVED: the
// friendship with the id is replaced by the new one, at the end. Its players
// are named at the bounded rate: a flood of these, each with a new id and a
// new player, asks a few names a second.
Task on_friendship_changed(LauncherApp& app, Json& frame) {
    auto member = frame.find("friendship");
    if (member == frame.end())
        return Task::none();
    auto friendship = friendship_from(*member);
    if (!friendship)
        return Task::none();
    std::vector<std::string> left;
    const bool kept = add_friendship(app, std::move(*friendship), left);
    forget_left(app, left);
    if (!kept)
        return Task::none();
    const Friendship& added = app.friendships.back();
    switch (lane_of(app, added)) {
        case Lane::Friend:
            want_name(app, added.user1Uuid);
            want_name(app, added.user2Uuid);
            break;
        case Lane::Incoming:
            want_name(app, added.user1Uuid);
            bound_requests(app, false);
            break;
        case Lane::Outgoing:
            want_name(app, added.user2Uuid);
            bound_requests(app, true);
            break;
        case Lane::Other:
            return Task::none();
    }
    return ask_names_now(app);
}

Task on_friend_request_cancelled(LauncherApp& app, Json& frame) {
    const std::string* target = text_member(frame, "targetUuid");
    if (!target)
        return Task::none();
    std::vector<std::string> left;
    const std::vector<Friendship> removed = app.friendships.remove_party(*target);
    app.players.walk_steps += removed.size();
    for (const auto& known : removed)
        uncount_in_friend_list(app, known, left);
    forget_left(app, left);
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
    // A count only the page can clear: one for a player without a row
    // would stay on the badge for good.
    if (conversation_openable(app, sender)) {
        keep_player(app, sender);
        ++app.unread_counts[sender];
    }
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
//
// When a connection may open is the reconnection policy's alone
// (SocialLinkState::policy): a check may come at any time, but it opens a
// connection only once the policy's wait is over, and the wait the chain
// sleeps is what is left of it. Nothing but the sign-in opens a connection
// past the policy: not a tick, a page visit beyond its one try, or a token
// refresh.

std::string seconds_text(std::chrono::milliseconds wait) {
    if (wait.count() % 1000 == 0)
        return std::to_string(wait.count() / 1000);
    return fmt::format("{:.1f}", static_cast<double>(wait.count()) / 1000);
}

bool social_alive(const LauncherApp& app) {
    return app.social_client && app.social_client->has_open_queue();
}

// How long before a connection may open; zero when it may now.
std::chrono::milliseconds connection_wait(const LauncherApp& app) {
    return app.social_link.policy.wait_left(now_of(app));
}

// CheckBackend after `delay`.
Task chain_wait(LauncherApp& app, std::chrono::milliseconds delay) {
    app.backend_chain = BackendChainStep::Waiting;
    return start_backend_wait_task(delay, ++app.backend_chain_round);
}

// The health check; signed in, without a connection and past the policy's
// wait, also the reconnect.
Task chain_check(LauncherApp& app) {
    const std::uint64_t round = ++app.backend_chain_round;
    if (!app.session || social_alive(app) || connection_wait(app) > std::chrono::milliseconds::zero()) {
        app.backend_chain = BackendChainStep::Checking;
        return start_check_backend_task(round, app.services);
    }
    app.backend_chain = BackendChainStep::Reconnecting;
    return start_reconnect_social_task(app.social_client, social_event_sender(app), app.session->uuid,
                                       app.session->access_token, round, app.services);
}

Task chain_refresh(LauncherApp& app, std::string refresh_token) {
    app.backend_chain = BackendChainStep::Refreshing;
    ++app.backend_chain_round;
    return start_token_refresh_task(app.session->uuid, std::move(refresh_token), app.services);
}

// The wait after a good health result: what is left of the policy's wait
// while a connection is due, else the short loop of the health check.
std::chrono::milliseconds next_check_delay(const LauncherApp& app) {
    if (app.session && !social_alive(app))
        if (const auto left = connection_wait(app); left > std::chrono::milliseconds::zero())
            return left;
    return SOCIAL_RECONNECT_DELAY;
}

// A connection of `generation` was opened or tried: the policy counts it
// once, when its first event comes (a sign-in's too).
void note_attempt(LauncherApp& app, std::uint64_t generation) {
    SocialLinkState& link = app.social_link;
    if (link.attempted_generation && generation <= *link.attempted_generation)
        return;
    link.attempted_generation = generation;
    link.policy.attempted(now_of(app));
}

// A connection ended, or never opened: the policy sets the wait before the
// next one, and the line says that wait. One that ended before its friend
// list came leaves the page saying so; one that never opened leaves it
// saying the service cannot be reached. Each connection counts once,
// however many events tell of its end.
void note_drop(LauncherApp& app, std::uint64_t generation) {
    SocialLinkState& link = app.social_link;
    if (link.dropped_generation == generation)
        return;
    link.dropped_generation = generation;
    note_attempt(app, generation);
    const bool opened = std::exchange(link.open, false);
    if (opened && !link.friend_list_arrived)
        link.friend_list_unreadable = true;
    link.unreachable = !opened;
    const auto wait = link.policy.ended(now_of(app));
    if (link.policy.quick_drops() > 1)
        console(
            fmt::format("[Backend] Social connection ended soon after opening (or did not open) {} times in a "
                        "row: the next one waits {} s.",
                        link.policy.quick_drops(), seconds_text(wait)));
    else
        console(fmt::format("[Backend] Social connection ended: the next one waits {} s.", seconds_text(wait)));
}

// A drop: a health check, unless the chain already has one (or a refresh)
// on its way; a wait gives way to it. The check cannot open a connection:
// its answer waits out what the policy says (or renews the token first).
Task chain_on_drop(LauncherApp& app) {
    ++app.social_drop_count;
    if (app.backend_chain == BackendChainStep::Checking || app.backend_chain == BackendChainStep::Reconnecting ||
        app.backend_chain == BackendChainStep::Refreshing)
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
        case BackendChainStep::Reconnecting:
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
                note_attempt(app, event.generation);
                app.social_link.policy.opened(now_of(app));
                app.social_link.open = true;
                app.social_link.friend_list_arrived = false;
                app.social_link.unreachable = false;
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

Task ask_waiting_names(LauncherApp& app) {
    return app.players.names_due ? ask_names_now(app) : Task::none();
}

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
    // Without a connection, the visit may try one at once: once for each
    // wait of the policy, and within its count of a minute.
    if (app.session && !social_alive(app) && app.social_link.policy.take_visit_try(now_of(app))) {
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

// Without a name the uuid keeps showing as itself; a friend frame after
// FAILED_FETCH_RETRY_AFTER looks it up again. Also what a head that left the
// picture store sends when it is shown again.
Task handle::on(LauncherApp& app, msg::PlayerLookedUp m) {
    app.names_pending.erase(m.uuid);
    if (!m.name) {
        if (in_friend_list(app, m.uuid))
            app.players.name_retry_at[m.uuid] = now_of(app) + FAILED_FETCH_RETRY_AFTER;
        return Task::none();
    }
    keep_player(app, m.uuid);
    app.players.name_retry_at.erase(m.uuid);
    app.player_names.insert_or_assign(m.uuid, *m.name);
    return fetch_avatar_once(app, m.uuid, *m.name);
}

// The head is decoded here, once: the job checked it against a head's
// bounds, so it is a few kilobytes at most. Only its pixels are kept, in the
// picture store, at the size the page draws them.
Task handle::on(LauncherApp& app, msg::AvatarLoaded m) {
    app.avatars_pending.erase(m.uuid);
    if (!m.png)
        return Task::none();
    auto pixels = ui::kit::decode_image(*m.png, imaging::PictureKind::Head);
    if (!pixels || pixels->width <= 0 || pixels->height <= 0)
        return Task::none();
    if (pixels->width > FRIEND_AVATAR_SIZE || pixels->height > FRIEND_AVATAR_SIZE) {
        const int longest = std::max(pixels->width, pixels->height);
        *pixels = ui::kit::resize_image(*pixels, std::max(1, pixels->width * FRIEND_AVATAR_SIZE / longest),
                                        std::max(1, pixels->height * FRIEND_AVATAR_SIZE / longest), true);
    }
    keep_player(app, m.uuid);
    keep_friend_avatar(app, m.uuid, std::move(*pixels));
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
    } else if (app.backend_chain == BackendChainStep::Checking || app.backend_chain == BackendChainStep::Reconnecting ||
               app.backend_chain == BackendChainStep::Refreshing) {
        return Task::none();  // one is already on its way
    }
    // From the tick or the retry button within a wait: the health is
    // checked, and no connection opens before the wait is over.
    return chain_check(app);
}

Task handle::on(LauncherApp& app, msg::BackendHealthResult m) {
    if (!chain_takes_result(app, m))
        return Task::none();
    const bool health_only = app.backend_chain == BackendChainStep::Checking;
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
    // A check that came within the wait (a tick's, or a timer a moment
    // early) and answers after it: the connection is due now, not after one
    // more round of the loop. (After a reconnect a dead connection is the
    // drop's business: its event may still be on its way.)
    if (health_only && app.session && !social_alive(app) && connection_wait(app) == std::chrono::milliseconds::zero())
        return chain_check(app);
    return chain_wait(app, next_check_delay(app));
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
    // The new token does not cut the wait short: the chain's check after it
    // connects with the new session.
    if (const auto left = connection_wait(app); left > std::chrono::milliseconds::zero())
        return chain_wait(app, left);
    // The chain ends here; the next drop starts a new one.
    app.backend_chain = BackendChainStep::Idle;
    ++app.backend_chain_round;
    // A connection on its way (the page's try) is left to end or last: a
    // second one beside it would open uncounted.
    if (social_alive(app))
        return Task::none();
    return start_social_connect_task(app.social_client, social_event_sender(app), session.uuid, session.access_token,
                                     app.services);
}

}  // namespace kestrune
