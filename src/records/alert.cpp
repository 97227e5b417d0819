/*
 * Reads a staff alert through the shared record reader, holding the id and dismissedBy to the
 * bound of an id and expiresAt to that of a time; global_alert_from_json runs that reader over a
 * JSON value parsed elsewhere.
 */
#include "records/alert.hpp"

#include "records/field_bounds.hpp"
#include "records/reader.hpp"

namespace kestrune {
namespace records {

Fail read(Source& s, GlobalAlert& r) {
    // Only id, content and isActive must be present; an absent defaulted key keeps the struct's
    // own value, so a bare alert stays persistent and dismissible with no expiry.
    return read_record(s, "GlobalAlert",
                       {
                           bounded_field("id", r.id, ID_TEXT, Need::required),
                           field("content", r.content, Need::required),
                           field("isActive", r.is_active, Need::required),
                           field("persistent", r.persistent, Need::defaulted),
                           field("dismissible", r.dismissible, Need::defaulted),
                           bounded_field("dismissedBy", r.dismissed_by, ID_TEXT, Need::defaulted),
                           bounded_field("expiresAt", r.expires_at, TIME_TEXT, Need::defaulted),
                       });
}

}  // namespace records

Result<GlobalAlert> global_alert_from_json(const nlohmann::json& value) {
    return records::parse_value_as<GlobalAlert>(value);
}

}  // namespace kestrune
