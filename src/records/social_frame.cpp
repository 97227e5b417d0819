/*
 * Refuses social frames whose bounded text fields are longer than their kind allows. A fixed table
 * maps each key to a TextBound. read_social_frame first gives that lookup to parse_outside_json,
 * then walks the parsed value with frame_field_over_bound to check the members of every object,
 * the items of onlineUuids, and alert and ban records given as arrays by position. Any over-long
 * field turns the whole result into a discarded value with a message naming the key, its byte
 * length and the limit.
 */
#include "records/social_frame.hpp"

#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "records/outside_json.hpp"

namespace kestrune::records {

namespace {

using Json = nlohmann::json;

struct KeyBound {
    std::string_view key;
    TextBound bound;
};

// frame_field_bound scans this table linearly for an exact, case-sensitive key, and the first
// match wins.
constexpr KeyBound KEY_BOUNDS[] = {
    // uuids: presence, friendships, messages, requests, a ban
    {"uuid", UUID_TEXT},
    {"senderUuid", UUID_TEXT},
    {"receiverUuid", UUID_TEXT},
    {"user1Uuid", UUID_TEXT},
    {"user2Uuid", UUID_TEXT},
    {"targetUuid", UUID_TEXT},
    {"readerUuid", UUID_TEXT},
    {"friendUuid", UUID_TEXT},
    // times
    {"createdAt", TIME_TEXT},
    {"updatedAt", TIME_TEXT},
    {"readAt", TIME_TEXT},
    {"expiresAt", TIME_TEXT},
    {"expiresMultiplayerAt", TIME_TEXT},
    {"expiresFriendsAt", TIME_TEXT},
    {"expiresChatAt", TIME_TEXT},
    {"expiresGameLaunchAt", TIME_TEXT},
    {"expiresBetaVersionsAt", TIME_TEXT},
    {"expiresReportsAt", TIME_TEXT},
    // ids and short words
    {"id", ID_TEXT},
    {"alertId", ID_TEXT},
    {"friendshipId", ID_TEXT},
    {"cursor", ID_TEXT},
    {"status", ID_TEXT},
    {"dismissedBy", ID_TEXT},
    {"duration", ID_TEXT},
};

// The friend list's array of who is online.
constexpr std::string_view ONLINE_UUIDS = "onlineUuids";

// The bounded fields of the records that also come as arrays of their
// values, by place (the order of records/alert.cpp and records/ban.cpp).
struct PlacedBound {
    std::size_t index;
    std::string_view key;
};

// These indexes follow the field order of the alert and ban records; if those records gain or
// reorder fields, these places must move with them, or another value gets checked under the wrong
// bound.
constexpr PlacedBound ALERT_PLACES[] = {{0, "id"}, {5, "dismissedBy"}, {6, "expiresAt"}};
constexpr PlacedBound BAN_PLACES[] = {
    {2, "uuid"},
    {6, "duration"},
    {7, "expiresAt"},
    {8, "expiresMultiplayerAt"},
    {9, "expiresFriendsAt"},
    {10, "expiresChatAt"},
    {11, "expiresGameLaunchAt"},
    {12, "expiresBetaVersionsAt"},
    {13, "expiresReportsAt"},
};

std::string describe(std::string_view key, std::size_t bytes, TextBound bound) {
    return fmt::format("\"{}\" of {} bytes is longer than {} can be ({} bytes)", key, bytes, bound.form,
                       bound.max_bytes);
}

// `value` as the field `key`: why it is refused, if it is.
std::optional<std::string> over(std::string_view key, const Json& value) {
    // Only strings are bounded; a number, null or nested value under a bounded key passes here,
    // and nested values are reached by the walk.
    if (!value.is_string())
        return std::nullopt;
    const auto bound = frame_field_bound(key);
    const std::size_t bytes = value.get_ref<const std::string&>().size();
    // A length equal to the bound passes: with max_bytes 10, a 10-byte text is kept and an 11-byte
    // one is refused.
    if (!bound || bytes <= bound->max_bytes)
        return std::nullopt;
    return describe(key, bytes, *bound);
}

template <std::size_t N>
std::optional<std::string> over_by_place(const Json& values, const PlacedBound (&places)[N]) {
    if (!values.is_array())
        return std::nullopt;
    // A place beyond the end of a short array is simply not checked; an alert or ban given as an
    // object is not an array, so it passes here and is checked by key when the walk reaches it.
    for (const PlacedBound& place : places)
        if (place.index < values.size())
            if (auto why = over(place.key, values[place.index]))
                return why;
    return std::nullopt;
}

// The members of one object that are bounded, by key or, for a record
// given as an array, by place.
std::optional<std::string> members_over(const Json& object) {
    for (const auto& [key, value] : object.items()) {
        if (auto why = over(key, value))
            return why;
        // onlineUuids holds bare strings with no key of their own, so each item is held to the
        // uuid bound here.
        if (key == ONLINE_UUIDS && value.is_array()) {
            for (const Json& uuid : value)
                if (uuid.is_string() && uuid.get_ref<const std::string&>().size() > UUID_MAX_BYTES)
                    return describe(key, uuid.get_ref<const std::string&>().size(), UUID_TEXT);
        } else if (key == "alert") {
            if (auto why = over_by_place(value, ALERT_PLACES))
                return why;
        } else if (key == "alerts" && value.is_array()) {
            for (const Json& alert : value)
                if (auto why = over_by_place(alert, ALERT_PLACES))
                    return why;
        } else if (key == "ban") {
            if (auto why = over_by_place(value, BAN_PLACES))
                return why;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<TextBound> frame_field_bound(std::string_view key) {
    for (const KeyBound& entry : KEY_BOUNDS)
        if (entry.key == key)
            return entry.bound;
    return std::nullopt;
}

std::optional<std::string> frame_field_over_bound(const Json& frame) {
    // A frame may nest deeply; the walk keeps its own stack.
    std::vector<const Json*> pending{&frame};
    // The walk is depth-first on its own stack, and the first refusal found ends it, so which of
    // several over-long fields gets reported depends on the visiting order.
    while (!pending.empty()) {
        const Json& value = *pending.back();
        pending.pop_back();
        if (value.is_object()) {
            if (auto why = members_over(value))
                return why;
            for (const auto& member : value)
                if (member.is_structured())
                    pending.push_back(&member);
        } else if (value.is_array()) {
            for (const auto& item : value)
                if (item.is_structured())
                    pending.push_back(&item);
        }
    }
    return std::nullopt;
}

SocialFrameRead read_social_frame(std::string_view text) {
    std::optional<OverBound> early;
    Json value = parse_outside_json(text, frame_field_bound, early);
    // The parser stopped on an over-long field; the value is returned discarded, the same as for
    // text that does not parse, but with a message.
    if (early)
        return {Json(Json::value_t::discarded), describe(early->key, early->bytes, early->bound)};
    // Text that did not parse comes back discarded with no message, so a caller tells a malformed
    // frame from an over-long one by the second member.
    if (value.is_discarded())
        return {std::move(value), std::nullopt};
    if (auto why = frame_field_over_bound(value))
        return {Json(Json::value_t::discarded), std::move(why)};
    return {std::move(value), std::nullopt};
}

}  // namespace kestrune::records
