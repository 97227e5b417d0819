/*
 * Two fake servers for the server list. The constructor installs empty JSON arrays on both list
 * routes, and endpoints() points the API and the mappings host at them, naming the mappings host
 * by localhost.
 */
#include "fakes/server_fakes.hpp"

#include <nlohmann/json.hpp>

namespace kestrune::fakes {

ServerBrowserFakes::ServerBrowserFakes() {
    set_list(Reply::json("[]"));
    set_fallback_list(Reply::json("[]"));
}

std::string ServerBrowserFakes::mappings_origin() const {
    return "http://localhost:" + std::to_string(mappings.port());
}

net::Endpoints ServerBrowserFakes::endpoints(net::Endpoints base) const {
    base.kestrune_api = api.origin();
    base.server_mappings = mappings_origin();
    return base;
}

std::string server_entry_json(const std::string& id,
                              const std::string& name,
                              const std::string& logo_64,
                              bool inactive) {
    // primaryAddress is derived from the id, so "alpha" gives "alpha.example.net"; inactive is
    // written only when true.
    nlohmann::ordered_json entry = {{"id", id}, {"name", name}, {"primaryAddress", id + ".example.net"}};
    if (inactive)
        entry["inactive"] = true;
    if (!logo_64.empty())
        entry["images"] = {{"logo-64", logo_64}};
    return entry.dump();
}

}  // namespace kestrune::fakes
