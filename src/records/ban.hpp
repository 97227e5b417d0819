// Ban and feature-restriction state set by staff, as the backend's ban answer
// and the social connection's ban frame carry it.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kestrune {

// One flag per feature staff can block. In JSON each flag is found under its
// camelCase key ("blockChat") or its snake_case key ("block_chat").
struct BanRestrictions {
    bool block_multiplayer = false;
    bool block_friends = false;
    bool block_chat = false;
    bool block_game_launch = false;
    bool block_beta_versions = false;
    bool block_reports = false;

    bool operator==(const BanRestrictions&) const = default;
};

// "BanRestrictions { block_multiplayer: false, …, block_reports: false }" for printed lines.
std::string to_string(const BanRestrictions& restrictions);

// Every key is optional. Texts (duration, expiry times) are kept as sent.
struct PlayerBanInfo {
    bool banned = false;
    bool is_beta_tester = false;
    std::optional<std::string> uuid;
    std::optional<std::string> username;
    BanRestrictions restrictions;
    std::optional<std::string> reason;
    std::optional<std::string> duration;
    std::optional<std::string> expires_at;
    std::optional<std::string> expires_multiplayer_at;
    std::optional<std::string> expires_friends_at;
    std::optional<std::string> expires_chat_at;
    std::optional<std::string> expires_game_launch_at;
    std::optional<std::string> expires_beta_versions_at;
    std::optional<std::string> expires_reports_at;
    // Top-level flags: when present they decide over `restrictions`.
    std::optional<bool> block_multiplayer;
    std::optional<bool> block_friends;
    std::optional<bool> block_chat;
    std::optional<bool> block_game_launch;
    std::optional<bool> block_beta_versions;
    std::optional<bool> block_reports;

    bool operator==(const PlayerBanInfo&) const = default;
};

// The backend's answer: one JSON value, then only white space. A text cut
// inside a character reads with U+FFFD in its place (records/outside_json.hpp).
Result<PlayerBanInfo> parse_ban_info(std::string_view body);

// The "ban" value of a social frame, parsed before (errors carry no position).
Result<PlayerBanInfo> ban_info_from_json(const nlohmann::json& value);

// The trimmed reason, or "Access restricted by staff" when there is none.
std::string_view ban_reason_text(const PlayerBanInfo& info);

// The flags in force: a present top-level flag wins over `restrictions`.
BanRestrictions effective_restrictions(const PlayerBanInfo& info);

}  // namespace kestrune
