// Start-up and idle memory of the launcher beside a trivial window, measured
// in the same run, alternating one start of each per round:
//   exec -> first frame presented   both programs write the monotonic time of
//                                   their first present (KESTRUNE_FIRST_FRAME_FILE)
//   idle RSS                        VmRSS a while after that frame
//   libraries                       shared libraries mapped then
// The launcher starts with an empty skin library, and with 30 and 300 saved
// skins: its first frame should not wait for the library.
// The launcher runs in a private home with every service address on a
// closed loopback port (and a refused proxy for anything that escapes), so
// it touches no network; it starts on its sign-in screen.
// Usage: bench_startup [rounds (default 5)] [idle wait ms (default 2000)]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/fs.hpp"
#include "fakes/fake_server.hpp"
#include "imaging/imaging.hpp"
#include "skin_library/skin_library.hpp"
#include "support/temp_env.hpp"

namespace fs = std::filesystem;

namespace {

long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

std::optional<long long> read_number(const fs::path& file) {
    std::ifstream in(file);
    long long value = 0;
    if (in >> value)
        return value;
    return std::nullopt;
}

// Resident memory of a process in MB, from /proc.
double rss_mb(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Shared libraries a process has mapped, from /proc.
int mapped_libraries(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/maps", pid));
    std::set<std::string> libraries;
    for (std::string line; std::getline(in, line);) {
        auto slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            libraries.insert(line.substr(slash));
    }
    return static_cast<int>(libraries.size());
}

struct Start {
    double first_frame_ms = 0;
    double idle_rss_mb = 0;
    int libraries = 0;
};

// One start of `program` in a process group of its own, ended with the group.
std::optional<Start> start_once(const std::string& program, const fs::path& frame_file, int idle_ms) {
    fs::remove(frame_file);
    setenv("KESTRUNE_FIRST_FRAME_FILE", frame_file.c_str(), 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    long long started = monotonic_ns();
    int spawned = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        return std::nullopt;
    }
    std::optional<long long> frame;
    int status = 0;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !frame && std::chrono::steady_clock::now() < deadline;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before its first frame (status %d)\n", program.c_str(), status);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        frame = read_number(frame_file);
    }
    Start result;
    if (frame) {
        result.first_frame_ms = static_cast<double>(*frame - started) / 1e6;
        std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
        result.idle_rss_mb = rss_mb(pid);
        result.libraries = mapped_libraries(pid);
    } else {
        std::fprintf(stderr, "%s presented no frame within 30 s\n", program.c_str());
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    if (!frame)
        return std::nullopt;
    return result;
}

// A library of `count` saved skins, each its own picture, kept aside in
// `folder` until a start moves it into place.
void make_library(const fs::path& folder, int count) {
    const fs::path live = kestrune::saved_skins_dir();
    fs::remove_all(live);
    for (int i = 0; i < count; ++i) {
        kestrune::imaging::Pixels sheet = kestrune::imaging::blank_pixels(64, 64);
        for (std::size_t p = 0; p < sheet.rgba.size(); p += 4) {
            sheet.rgba[p] = static_cast<std::uint8_t>(i * 7 + p / 256);
            sheet.rgba[p + 1] = static_cast<std::uint8_t>(i * 13);
            sheet.rgba[p + 2] = static_cast<std::uint8_t>(p / 64);
            sheet.rgba[p + 3] = 255;
        }
        auto png = kestrune::imaging::encode_png(sheet);
        if (!png || !kestrune::add_saved_skin(fmt::format("Skin {}", i), *png, i % 3 == 0, std::nullopt, std::nullopt))
            std::fprintf(stderr, "cannot save skin %d\n", i);
    }
    fs::rename(live, folder);
}

// Puts the library kept in `folder` (none: an empty one) in place for a start.
void use_library(const std::optional<fs::path>& folder) {
    static std::optional<fs::path> in_place;
    const fs::path live = kestrune::saved_skins_dir();
    if (in_place)
        fs::rename(live, *in_place);
    else
        fs::remove_all(live);
    if (folder)
        fs::rename(*folder, live);
    in_place = folder;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::stoi(argv[1]) : 5;
    int idle_ms = argc > 2 ? std::stoi(argv[2]) : 2000;
    if (!std::getenv("DISPLAY")) {
        std::printf("start-up: skipped, no X server (`make bench` runs it under xvfb-run)\n");
        return 0;
    }
    kestrune::testing::OfflineHome home;
    int refused = kestrune::fakes::refused_port();
    std::string proxy = fmt::format("http://127.0.0.1:{}", refused);
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        setenv(name, proxy.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("NO_AT_BRIDGE", "1", 1);

    const fs::path frame_file = home.root() / "first-frame";
    const std::string window = STARTUP_WINDOW, launcher = KESTRUNE_LAUNCHER;
    const int library_sizes[] = {30, 300};
    std::vector<fs::path> libraries;
    for (int size : library_sizes) {
        libraries.push_back(home.root() / fmt::format("library-{}", size));
        make_library(libraries.back(), size);
    }
    // The first start of each pays for cold caches and the launcher's first-run files.
    if (!start_once(window, frame_file, 200) || !start_once(launcher, frame_file, 200))
        return 1;
    std::vector<double> window_ms, window_mb, launcher_ms, launcher_mb;
    std::vector<std::vector<double>> library_ms(libraries.size()), library_mb(libraries.size());
    int window_libraries = 0, launcher_libraries = 0;
    for (int round = 0; round < rounds; ++round) {
        auto w = start_once(window, frame_file, idle_ms);
        use_library(std::nullopt);
        auto l = start_once(launcher, frame_file, idle_ms);
        if (!w || !l)
            return 1;
        window_ms.push_back(w->first_frame_ms);
        window_mb.push_back(w->idle_rss_mb);
        launcher_ms.push_back(l->first_frame_ms);
        launcher_mb.push_back(l->idle_rss_mb);
        window_libraries = w->libraries;
        launcher_libraries = l->libraries;
        for (std::size_t i = 0; i < libraries.size(); ++i) {
            use_library(libraries[i]);
            auto with_library = start_once(launcher, frame_file, idle_ms);
            if (!with_library)
                return 1;
            library_ms[i].push_back(with_library->first_frame_ms);
            library_mb[i].push_back(with_library->idle_rss_mb);
        }
    }
    use_library(std::nullopt);
    double wms = median(window_ms), wmb = median(window_mb), lms = median(launcher_ms), lmb = median(launcher_mb);
    std::printf("start-up, %d rounds, medians%31s %14s %10s\n", rounds, "exec -> first frame", "idle RSS", "libraries");
    std::printf("  %-44s %9.1f ms %14.1f MB %10d\n", "trivial 900x600 SDL window (baseline)", wms, wmb,
                window_libraries);
    std::printf("  %-44s %9.1f ms %14.1f MB %10d\n", "launcher", lms, lmb, launcher_libraries);
    for (std::size_t i = 0; i < libraries.size(); ++i)
        std::printf("  %-44s %9.1f ms %14.1f MB\n", fmt::format("launcher, {} saved skins", library_sizes[i]).c_str(),
                    median(library_ms[i]), median(library_mb[i]));
    std::printf("  %-44s %11.2fx %15.2fx\n", "launcher / baseline", lms / wms, lmb / wmb);
    return 0;
}
