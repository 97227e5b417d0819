/*
 * Turns a service body into JSON, or into an error whose text is the JSON library's message
 * without its bracketed tag. It also reads string-only fields from an object and sends one
 * form-encoded POST. The sign-in code chains them: post, parse the body, read fields.
 */
#include "microsoft_auth/service_json.hpp"

#include "records/outside_json.hpp"

namespace kestrune::microsoft_auth {

Result<nlohmann::json> parse_service_json(std::string_view body) {
    // Only the JSON library's exceptions become errors; any other exception leaves this function.
    try {
        return records::parse_outside_json_or_throw(body);
    } catch (const nlohmann::json::exception& e) {
        // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
        std::string text = e.what();
        if (!text.empty() && text.front() == '[') {
            // Without a closing "] " the message is kept whole; for example, "[x" stays "[x".
            auto end = text.find("] ");
            if (end != std::string::npos)
                text.erase(0, end + 2);
        }
        return make_error(std::move(text));
    }
}

std::optional<std::string> string_field(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object())
        return std::nullopt;
    auto it = value.find(key);
    if (it == value.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

Result<net::HttpResponse> post_form(const std::string& url,
                                    const std::vector<std::pair<std::string, std::string>>& pairs,
                                    std::chrono::seconds timeout) {
    net::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = net::form_body(pairs);
    request.timeout = timeout;
    return net::send(request);
}

}  // namespace kestrune::microsoft_auth
