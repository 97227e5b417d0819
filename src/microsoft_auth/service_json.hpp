// How the sign-in code reads the services' answers: every body is parsed as
// JSON whatever its status, and a field counts only when it holds a string.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/http.hpp"

namespace kestrune::microsoft_auth {

// The JSON value of a body, or the reader's error text.
Result<nlohmann::json> parse_service_json(std::string_view body);

// The string at `key` of an object; nothing for a missing key, a value of
// another type, or a body that is not an object.
std::optional<std::string> string_field(const nlohmann::json& value, std::string_view key);

// One POST with a form body (pairs in order) and the given time-out.
Result<net::HttpResponse> post_form(const std::string& url,
                                    const std::vector<std::pair<std::string, std::string>>& pairs,
                                    std::chrono::seconds timeout);

}  // namespace kestrune::microsoft_auth
