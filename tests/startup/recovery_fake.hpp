// A stand-in for the recovery program: it records that it ran, with how many
// arguments and what the crash file held at that moment.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_env.hpp"

namespace kestrune::testing {

// Writes the fake at `path`; each run leaves "recovery-ran.<pid>" beside it
// holding "args=<count>\n" and then the crash file's content.
inline void write_fake_recovery(const std::filesystem::path& path) {
    write_text(path,
               "#!/bin/sh\n"
               "dir=$(dirname \"$0\")\n"
               "{ echo \"args=$#\"; cat \"$APPDATA/.kestrune/launcher_crash.txt\"; } > \"$dir/partial.$$\"\n"
               "mv \"$dir/partial.$$\" \"$dir/recovery-ran.$$\"\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

inline std::vector<std::filesystem::path> recovery_runs(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> runs;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().filename().string().starts_with("recovery-ran."))
            runs.push_back(entry.path());
    }
    return runs;
}

// Polls `condition` until it holds or a generous limit passes.
template <class Fn>
bool wait_until(Fn condition) {
    using namespace std::chrono_literals;
    auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// What the first recovery run recorded, once one has; nothing after a
// generous wait.
inline std::optional<std::string> wait_for_recovery(const std::filesystem::path& dir) {
    if (!wait_until([&] { return !recovery_runs(dir).empty(); }))
        return std::nullopt;
    return read_text(recovery_runs(dir).front());
}

}  // namespace kestrune::testing
