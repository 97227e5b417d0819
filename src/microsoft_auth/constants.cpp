/*
 * Builds every sign-in address by joining a fixed path to a configured origin, so changing the
 * origin in the endpoints record moves all the addresses built from it.
 */
#include "microsoft_auth/constants.hpp"

#include "net/http.hpp"

namespace kestrune::microsoft_auth {

std::string login_redirect_uri(const net::Endpoints& endpoints) {
    return endpoints.microsoft_login + std::string(LOGIN_REDIRECT_PATH);
}

std::string token_endpoint(const net::Endpoints& endpoints) {
    return endpoints.microsoft_login + std::string(TOKEN_PATH);
}

std::string device_code_endpoint(const net::Endpoints& endpoints) {
    return endpoints.microsoft_login + std::string(DEVICE_CODE_PATH);
}

std::string default_verification_uri(const net::Endpoints& endpoints) {
    return endpoints.microsoft_device_page + std::string(DEVICE_LOGIN_PATH);
}

// The scope and redirect address are URL-encoded as query values. The client id is appended as is,
// and the redirect address here is the same one the code exchange sends.
std::string authorize_url(const net::Endpoints& endpoints) {
    return endpoints.microsoft_login + std::string(AUTHORIZE_PATH) + "?client_id=" + std::string(MICROSOFT_CLIENT_ID) +
           "&response_type=code&scope=" + net::url_encode(WEB_LOGIN_SCOPE) +
           "&redirect_uri=" + net::url_encode(login_redirect_uri(endpoints)) + "&prompt=select_account";
}

}  // namespace kestrune::microsoft_auth
