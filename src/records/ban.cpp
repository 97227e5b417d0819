/*
 * Reads ban state in two shapes, the backend's text answer and a social frame's parsed value, into
 * one record whose block flags exist twice: nested under restrictions and at top level. Every key
 * is optional, and the texts that name a uuid, duration or time are held to their bounds.
 * effective_restrictions then merges the two flag sets, and ban_reason_text gives a reason to
 * show.
 */
#include "records/ban.hpp"

#include <fmt/format.h>

#include "records/field_bounds.hpp"
#include "records/outside_json.hpp"
#include "records/reader.hpp"
#include "strings/utf8.hpp"

namespace kestrune {
namespace records {

Fail read(Source& s, BanRestrictions& r) {
    // Each flag is found under its camelCase key or under the snake_case key given last; a flag
    // found under neither stays false.
    return read_record(s, "BanRestrictions",
                       {
                           field("blockMultiplayer", r.block_multiplayer, Need::defaulted, "block_multiplayer"),
                           field("blockFriends", r.block_friends, Need::defaulted, "block_friends"),
                           field("blockChat", r.block_chat, Need::defaulted, "block_chat"),
                           field("blockGameLaunch", r.block_game_launch, Need::defaulted, "block_game_launch"),
                           field("blockBetaVersions", r.block_beta_versions, Need::defaulted, "block_beta_versions"),
                           field("blockReports", r.block_reports, Need::defaulted, "block_reports"),
                       });
}

Fail read(Source& s, PlayerBanInfo& r) {
    // With no key required, an empty object reads as a player who is not banned and has no
    // restrictions. The top-level block flags are given no snake_case key and land in optionals,
    // so an absent flag can be told apart from false.
    return read_record(
        s, "PlayerBanInfo",
        {
            field("banned", r.banned, Need::defaulted),
            field("isBetaTester", r.is_beta_tester, Need::defaulted),
            bounded_field("uuid", r.uuid, UUID_TEXT, Need::defaulted),
            field("username", r.username, Need::defaulted),
            field("restrictions", r.restrictions, Need::defaulted),
            field("reason", r.reason, Need::defaulted),
            bounded_field("duration", r.duration, ID_TEXT, Need::defaulted),
            bounded_field("expiresAt", r.expires_at, TIME_TEXT, Need::defaulted),
            bounded_field("expiresMultiplayerAt", r.expires_multiplayer_at, TIME_TEXT, Need::defaulted),
            bounded_field("expiresFriendsAt", r.expires_friends_at, TIME_TEXT, Need::defaulted),
            bounded_field("expiresChatAt", r.expires_chat_at, TIME_TEXT, Need::defaulted),
            bounded_field("expiresGameLaunchAt", r.expires_game_launch_at, TIME_TEXT, Need::defaulted),
            bounded_field("expiresBetaVersionsAt", r.expires_beta_versions_at, TIME_TEXT, Need::defaulted),
            bounded_field("expiresReportsAt", r.expires_reports_at, TIME_TEXT, Need::defaulted),
            field("blockMultiplayer", r.block_multiplayer, Need::defaulted),
            field("blockFriends", r.block_friends, Need::defaulted),
            field("blockChat", r.block_chat, Need::defaulted),
            field("blockGameLaunch", r.block_game_launch, Need::defaulted),
            field("blockBetaVersions", r.block_beta_versions, Need::defaulted),
            field("blockReports", r.block_reports, Need::defaulted),
        });
}

}  // namespace records

std::string to_string(const BanRestrictions& r) {
    // Doubled braces print as literal braces; the bools print as true or false.
    return fmt::format(
        "BanRestrictions {{ block_multiplayer: {}, block_friends: {}, block_chat: {}, block_game_launch: {}, "
        "block_beta_versions: {}, block_reports: {} }}",
        r.block_multiplayer, r.block_friends, r.block_chat, r.block_game_launch, r.block_beta_versions,
        r.block_reports);
}

Result<PlayerBanInfo> parse_ban_info(std::string_view body) {
    // Broken UTF-8 and lone surrogate escapes become U+FFFD before the parse, so a cut text still
    // reads.
    return records::parse_outside_text_as<PlayerBanInfo>(body);
}

Result<PlayerBanInfo> ban_info_from_json(const nlohmann::json& value) {
    return records::parse_value_as<PlayerBanInfo>(value);
}

// A reason that is absent, and one that is only white space, both give the fixed text; a reason of
// "  spam \n" gives "spam".
std::string_view ban_reason_text(const PlayerBanInfo& info) {
    if (info.reason) {
        // The view points into info.reason, so it holds only while info lives and its reason is
        // unchanged.
        const std::string_view trimmed = trim_unicode_white_space(*info.reason);
        if (!trimmed.empty())
            return trimmed;
    }
    return "Access restricted by staff";
}

BanRestrictions effective_restrictions(const PlayerBanInfo& info) {
    const BanRestrictions& nested = info.restrictions;
    // The values follow the struct's field order. For example, a nested block_chat of true with no
    // top-level blockChat stays true, and a top-level blockFriends of false over a nested true
    // gives false.
    return BanRestrictions{
        info.block_multiplayer.value_or(nested.block_multiplayer),
        info.block_friends.value_or(nested.block_friends),
        info.block_chat.value_or(nested.block_chat),
        info.block_game_launch.value_or(nested.block_game_launch),
        info.block_beta_versions.value_or(nested.block_beta_versions),
        info.block_reports.value_or(nested.block_reports),
    };
}

}  // namespace kestrune
