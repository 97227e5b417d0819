/*
 * Reads and writes the sign-in result: the reader needs all four keys, and the writer prints them
 * in one fixed order on one line, so parse_auth_result reads back what write_auth_result wrote.
 */
#include "records/auth_result.hpp"

#include "records/reader.hpp"

namespace kestrune {
namespace records {

Fail read(Source& s, AuthResult& r) {
    return read_record(s, "AuthResult",
                       {
                           field("uuid", r.uuid, Need::required),
                           field("name", r.name, Need::required),
                           field("access_token", r.access_token, Need::required),
                           field("refresh_token", r.refresh_token, Need::required),
                       });
}

}  // namespace records

std::string write_auth_result(const AuthResult& result) {
    // ordered_json keeps insertion order, so the keys always come out as uuid, name, access_token,
    // refresh_token.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["uuid"] = result.uuid;
    out["name"] = result.name;
    out["access_token"] = result.access_token;
    out["refresh_token"] = result.refresh_token;
    // An indent of -1 asks for the compact form, with no white space.
    return records::dump_json(out, -1);
}

Result<AuthResult> parse_auth_result(std::string_view line) {
    return records::parse_text_as<AuthResult>(line);
}

}  // namespace kestrune
