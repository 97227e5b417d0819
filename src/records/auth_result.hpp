// The result of every sign-in and refresh, and its one-line JSON form: the
// line the sign-in child prints and the parent reads back.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace kestrune {

struct AuthResult {
    std::string uuid;
    std::string name;
    std::string access_token;
    std::string refresh_token;

    bool operator==(const AuthResult&) const = default;
};

// {"uuid":…,"name":…,"access_token":…,"refresh_token":…} with no white space.
// Control characters are escaped, so the text never holds a line break.
std::string write_auth_result(const AuthResult& result);

// One JSON value (the object or an array of the four texts), then only white space.
Result<AuthResult> parse_auth_result(std::string_view line);

}  // namespace kestrune
