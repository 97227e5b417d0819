// Throw-away TLS certificates for the fakes: an authority made on the spot
// (trusted by nothing unless a test hands its PEM over) and a certificate
// for 127.0.0.1 and localhost signed by it.
#pragma once

#include <string>

namespace kestrune::fakes {

struct Certificates {
    std::string ca_pem;
    std::string server_pem;
    std::string server_key_pem;
};

Certificates make_certificates();

}  // namespace kestrune::fakes
