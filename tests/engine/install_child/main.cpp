// The asset step alone in its own process, so that a test can kill it with
// SIGKILL at any point: asset_install_child <game folder> <index origin>
// <objects origin> <index SHA-1>.
#include <cstdio>

#include "engine/libraries.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <game folder> <index origin> <objects origin> <index sha1>\n", argv[0]);
        return 2;
    }
    kestrune::net::Endpoints endpoints;
    endpoints.vendor_metadata = argv[2];
    endpoints.vendor_assets = argv[3];
    kestrune::prepare_assets(argv[1], kestrune::LauncherSettings{}, {}, endpoints, argv[4]);
    kestrune::wait_for_asset_flush();
    return 0;
}
