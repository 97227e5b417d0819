#include "records/alert.hpp"

#include "records/reader.hpp"

namespace kestrune {
namespace records {

Fail read(Source& s, GlobalAlert& r) {
    return read_record(s, "GlobalAlert",
                       {
                           field("id", r.id, Need::required),
                           field("content", r.content, Need::required),
                           field("isActive", r.is_active, Need::required),
                           field("persistent", r.persistent, Need::defaulted),
                           field("dismissible", r.dismissible, Need::defaulted),
                           field("dismissedBy", r.dismissed_by, Need::defaulted),
                           field("expiresAt", r.expires_at, Need::defaulted),
                       });
}

}  // namespace records

Result<GlobalAlert> global_alert_from_json(const nlohmann::json& value) {
    return records::parse_value_as<GlobalAlert>(value);
}

}  // namespace kestrune
