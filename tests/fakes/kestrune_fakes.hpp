// The maker's own services as local fakes: the web site that answers the
// launch's restriction check (/api/bans) and the API host that receives
// telemetry (/api/telemetry). Each is its own host, as in production.
#pragma once

#include <string>

#include "fakes/fake_server.hpp"
#include "net/endpoints.hpp"

namespace kestrune::fakes {

class KestruneFakes {
  public:
    KestruneFakes();

    FakeServer site;  // GET /api/bans?uuid=<uuid without dashes>
    FakeServer api;   // POST and DELETE /api/telemetry

    // The restriction answer for every uuid (default: not banned, not a tester).
    void set_ban_answer(Reply reply);
    static Reply ban_answer(bool banned,
                            bool beta_tester,
                            const std::string& restrictions_json = "",
                            const std::string& reason_json = "");

    // Telemetry answers (default: 200 with a small JSON body).
    void set_telemetry_answer(Reply reply);

    std::vector<RecordedRequest> ban_requests() const { return site.requests_to("/api/bans"); }
    std::vector<RecordedRequest> telemetry_requests() const { return api.requests_to("/api/telemetry"); }

    // `base` with the site and the API pointing at these fakes.
    net::Endpoints endpoints(net::Endpoints base = net::Endpoints{}) const;
};

}  // namespace kestrune::fakes
