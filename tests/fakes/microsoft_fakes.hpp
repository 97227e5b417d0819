// Local fakes of the Microsoft sign-in service, Xbox Live user auth, XSTS and
// the game services, each on its own port (they are separate hosts), with
// happy answers by default and every request recorded.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"
#include "net/endpoints.hpp"

namespace kestrune::fakes {

inline constexpr const char* FAKE_PROFILE_ID = "0123456789abcdef0123456789abcdef";
inline constexpr const char* FAKE_PROFILE_NAME = "Steve";
inline constexpr const char* FAKE_GAME_TOKEN = "mc-access-token";
inline constexpr const char* FAKE_AUTH_CODE = "M.C105_BAY.2.U.code-123";

class MicrosoftFakes {
  public:
    MicrosoftFakes();

    FakeServer login;  // /oauth20_token.srf, /oauth20_connect.srf, /oauth20_authorize.srf
    FakeServer xbox;   // /user/authenticate
    FakeServer xsts;   // /xsts/authorize
    FakeServer game;   // /authentication/login_with_xbox, /minecraft/profile
    FakeServer device_page;

    // Back to the happy answers (requests stay recorded).
    void install_defaults();

    // Every origin of the sign-in chain pointing at the fakes.
    net::Endpoints endpoints() const;

    // Answers of the token endpoint for one grant type ("refresh_token",
    // "authorization_code" or the device-code grant), in order; the last one
    // repeats. Default: an access and a refresh token.
    void token_answers(const std::string& grant_type, std::vector<Reply> replies);
    static Reply tokens(const std::string& access_token, const std::string& refresh_token);
    static Reply token_error(const std::string& error);

    // Where the authorize page sends the browser (default: the desktop
    // redirect address with FAKE_AUTH_CODE in the query).
    void set_authorize_redirect(const std::string& location);

    std::vector<RecordedRequest> token_requests() const { return login.requests_to("/oauth20_token.srf"); }

  private:
    Reply next_token_answer(const std::string& grant_type);

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Reply>> token_answers_;
    std::string authorize_redirect_;
};

}  // namespace kestrune::fakes
