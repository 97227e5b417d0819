// Busy states of the real screens for the frame benchmark: each is a state
// made as at start (build_app over a private data folder, every service on a
// refused loopback port) with what its page reads filled in well past what
// the gallery shows, and a step that changes it before each frame where the
// screen animates.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/app/app.hpp"

namespace kestrune::bench {

struct ScreenRow {
    std::string name;
    std::function<void(LauncherApp&)> setup;
    // Before frame `i`; empty for a screen that does not change.
    std::function<void(LauncherApp&, int i)> step;
};

// Home (both layouts, animating; legacy under the most staff alerts kept,
// modern with one of them opened), the crash modal with a 400-line log, the
// social page (50 friends with avatars, 200 messages) and beside it the same
// page with 500 and 5,000 friends (a head each) and with 1,000 and 10,000
// messages, the same 200 with a last one of 1 MiB (one word, and words and
// blanks), of 16 MiB (one word) and of a 4 MiB cluster, the report's full view of 200 messages, the server browser with
// icons, a skin library of 30 and of 300, the settings' Java tab and the
// about page.
//
// The server icons are written where the icon store reads them (the data
// folder of the current HOME/APPDATA), so set those first.
std::vector<ScreenRow> screen_rows();

// The social page when the friend whose chat is open sends a message of
// 1 MiB (one word, or words and blanks), of 16 MiB (one word) or of one
// cluster of 4 MiB, and when the heads of 40 friends arrive: all of 32 x 32,
// or every other one a 1-bit PNG of 4096 x 4096. `setup` makes the page as
// before it, `arrive` adds the message or heads.
struct ArrivalRow {
    std::string name;
    std::function<void(LauncherApp&)> setup;
    std::function<void(LauncherApp&)> arrive;
};
std::vector<ArrivalRow> arrival_rows();

// A state as at start in `data_dir`, with every service at a refused port.
LauncherApp fresh_state(const std::filesystem::path& data_dir);

}  // namespace kestrune::bench
