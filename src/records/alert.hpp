// A staff alert broadcast over the social connection.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

#include "common/result.hpp"

namespace kestrune {

// JSON keys: "id", "content", "isActive", "persistent", "dismissible",
// "dismissedBy", "expiresAt". Unless it says otherwise an alert is persistent
// and dismissible.
struct GlobalAlert {
    std::string id;
    std::string content;
    bool is_active = false;
    bool persistent = true;
    bool dismissible = true;
    std::string dismissed_by;               // one text, not a list
    std::optional<std::string> expires_at;  // kept as sent, not parsed as a date

    bool operator==(const GlobalAlert&) const = default;
};

// The frame's "alert" value or one element of its "alerts" array, parsed
// before: errors carry no position, and of a repeated key the last counts.
Result<GlobalAlert> global_alert_from_json(const nlohmann::json& value);

}  // namespace kestrune
