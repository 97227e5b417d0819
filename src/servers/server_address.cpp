#include "servers/server_address.hpp"

#include <fmt/format.h>

#include "strings/utf8.hpp"

namespace kestrune {

namespace {

// A decimal port: one optional '+', then digits only, at most 65535.
bool parse_port(std::string_view text, std::uint16_t& port) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535)
            return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

ServerAddress parse_server_address(std::string_view server) {
    // Every Unicode blank: an address pasted from a web page or a chat may
    // carry no-break or ideographic spaces at its ends.
    std::string_view text = trim_unicode_white_space(server);
    size_t colon = text.rfind(':');
    std::uint16_t port = 0;
    if (colon == std::string_view::npos || !parse_port(text.substr(colon + 1), port))
        return ServerAddress{std::string(text), DEFAULT_SERVER_PORT};
    std::string_view host = text.substr(0, colon);
    while (!host.empty() && (host.front() == '[' || host.front() == ']'))
        host.remove_prefix(1);
    while (!host.empty() && (host.back() == '[' || host.back() == ']'))
        host.remove_suffix(1);
    return ServerAddress{std::string(host), port};
}

Result<ServerAddress> checked_server_address(std::string_view server) {
    ServerAddress address = parse_server_address(server);
    if (!address.host.empty() && address.host.front() == '-')
        return make_error(fmt::format("Invalid server address: {}", address.host));
    for (unsigned char c : address.host) {
        if (c < 0x20 || c == 0x7f)
            return make_error("Invalid server address: it holds control characters");
    }
    return address;
}

}  // namespace kestrune
