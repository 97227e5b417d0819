// The two hosts behind the server browser as local fakes: the maker's API
// (the list at /api/vuvad/servers and the image proxy under /api/vuvad/cdn/)
// and the public server-mappings host (/servers.json and its images).
// Both listen on 127.0.0.1; the mappings host is reached as "localhost" so
// that an address naming one host never contains the other's name.
#pragma once

#include <string>

#include "fakes/fake_server.hpp"
#include "net/endpoints.hpp"

namespace kestrune::fakes {

class ServerBrowserFakes {
  public:
    ServerBrowserFakes();

    FakeServer api;
    FakeServer mappings;

    // "http://localhost:<port>" of the mappings fake.
    std::string mappings_origin() const;

    void set_list(Reply reply) { api.on("GET", "/api/vuvad/servers", std::move(reply)); }
    void set_fallback_list(Reply reply) { mappings.on("GET", "/servers.json", std::move(reply)); }

    // `base` with the API and the mappings host pointing at these fakes.
    net::Endpoints endpoints(net::Endpoints base = net::Endpoints{}) const;
};

// One entry of the list as JSON; an empty logo is left out, no logo at all
// leaves out "images".
std::string server_entry_json(const std::string& id,
                              const std::string& name,
                              const std::string& logo_64 = "",
                              bool inactive = false);

}  // namespace kestrune::fakes
