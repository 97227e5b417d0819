// The sign-in services' identity strings and the addresses built from the
// configured origins. Identity strings are fixed by the outside services;
// only the origins come from the endpoints record, so tests can swap them.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "net/endpoints.hpp"

namespace kestrune::microsoft_auth {

inline constexpr std::string_view MICROSOFT_CLIENT_ID = "000000004C12AE6F";
inline constexpr std::string_view XBOX_LIVE_SCOPE = "service::user.auth.xboxlive.com::MBI_SSL";
// The web sign-in asks for a refresh token as well.
inline constexpr std::string_view WEB_LOGIN_SCOPE = "service::user.auth.xboxlive.com::MBI_SSL offline_access";
inline constexpr std::string_view XBOX_SITE_NAME = "user.auth.xboxlive.com";
inline constexpr std::string_view XBOX_RELYING_PARTY = "http://auth.xboxlive.com";
inline constexpr std::string_view GAME_RELYING_PARTY = "rp://api.minecraftservices.com/";

inline constexpr std::string_view LOGIN_REDIRECT_PATH = "/oauth20_desktop.srf";
inline constexpr std::string_view AUTHORIZE_PATH = "/oauth20_authorize.srf";
inline constexpr std::string_view TOKEN_PATH = "/oauth20_token.srf";
inline constexpr std::string_view DEVICE_CODE_PATH = "/oauth20_connect.srf";
inline constexpr std::string_view DEVICE_LOGIN_PATH = "/link";
inline constexpr std::string_view DEVICE_CODE_GRANT = "urn:ietf:params:oauth:grant-type:device_code";

inline constexpr std::chrono::seconds AUTH_HTTP_TIMEOUT{15};
inline constexpr std::chrono::seconds REFRESH_HTTP_TIMEOUT{7};
// Device code, device poll and the web sign-in's code exchange.
inline constexpr std::chrono::seconds DEFAULT_HTTP_TIMEOUT{30};

inline constexpr std::string_view WEBVIEW_AUTH_FLAG = "--webview-auth";

// The desktop redirect address: the sign-in service's origin + LOGIN_REDIRECT_PATH.
std::string login_redirect_uri(const net::Endpoints& endpoints);
std::string token_endpoint(const net::Endpoints& endpoints);
std::string device_code_endpoint(const net::Endpoints& endpoints);
// Shown when the device-code answer names no verification address.
std::string default_verification_uri(const net::Endpoints& endpoints);
// The page the web sign-in opens (client id, code flow, scope with
// offline_access, the redirect address, and an account picker).
std::string authorize_url(const net::Endpoints& endpoints);

}  // namespace kestrune::microsoft_auth
