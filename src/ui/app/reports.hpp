// The two texts of a chat report that the social handlers build: the reason
// sent with the report, and the line the report modal shows for an error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// "[Friends Chat Message] \"C\"" without a reason, else
// "[Friends Chat Message: \"C\"] reason" (the reason as given, already trimmed).
std::string report_reason_text(std::string_view content, std::string_view reason);

// The translation key (with its arguments) of the line shown for a failed
// report; an empty key means the error text itself is shown. The tests are
// case-sensitive and the first that matches wins.
struct ReportErrorKey {
    std::string key;
    std::vector<std::string> args;

    bool operator==(const ReportErrorKey&) const = default;
};
ReportErrorKey report_error_key(std::string_view error);

}  // namespace kestrune
