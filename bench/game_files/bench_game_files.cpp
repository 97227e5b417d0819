// Cold install and warm check of the game files against local fakes, beside
// two baselines measured in the same run over the same URL list:
//   curl --parallel --parallel-max 16   the transfer limit of this machine
//   one request after another           a new connection and a body held in
//                                       memory for each file
// Each comparison runs twice: on bare loopback, and with every answer of the
// fakes delayed by a few milliseconds as a stand-in for a network round trip
// (bare loopback has none, so it cannot show what waiting per request costs).
// The asset index, objects and libraries, nearly all of the bytes, come from
// the bench's own static server; the few lookups and mods from the test fakes.
// Ours flushes what it installs (curl does not), the asset objects in one
// batch behind the game's start: both ends are shown. After the warm check it runs
// once more without the asset marker, as after an install cut short, when
// every present object is checked by its SHA-1.
// Usage: bench_game_files [asset objects (default all 722)] [rounds (default 3)] [answer delay ms (default 5)]
#include <curl/curl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/game_files.hpp"
#include "fakes/game_fakes.hpp"
#include "fakes/game_fixture.hpp"
#include "static_server.hpp"

namespace fs = std::filesystem;
using namespace kestrune;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

fs::path make_temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "kestrune-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

struct Download {
    std::string url;
    fs::path path;
};

// What a cold install fetches, as plain URLs and target files.
std::vector<Download> download_list(const fakes::GameFixture& f,
                                    const fakes::GameServices& s,
                                    const net::Endpoints& e,
                                    const fs::path& root) {
    GameFilePins pins = f.pins();
    std::vector<Download> list;
    list.push_back({e.vendor_objects + client_jar_path(pins), root / "client.jar"});
    list.push_back({e.kestrune_cdn + "/KestruneMixin.jar", root / "mods/KestruneMixin.jar"});
    for (const auto& mod : f.mods)
        list.push_back({fmt::format("{}/data/{}/versions/latest01/{}", e.modrinth_cdn, mod.project_id, mod.latest_file),
                        root / "mods" / mod.latest_file});
    list.push_back({e.github_downloads + s.replaymod_download_path(f.replaymod_tag, f.replaymod_file),
                    root / "mods" / f.replaymod_file});
    for (const auto& [path, data] : f.libraries)
        list.push_back({e.library_mirrors[0] + path, root / "libraries" / path});
    list.push_back({e.vendor_metadata + std::string(ASSET_INDEX_PATH), root / "assets/indexes/1.8.json"});
    for (const auto& [hash, data] : f.asset_objects)
        list.push_back({fmt::format("{}/{}/{}", e.vendor_assets, hash.substr(0, 2), hash),
                        root / "assets/objects" / hash.substr(0, 2) / hash});
    return list;
}

double run_curl_parallel(const std::vector<Download>& list, const fs::path& root) {
    fs::path config = root / "curl.cfg";
    {
        std::ofstream out(config);
        for (const auto& d : list)
            out << "url = \"" << d.url << "\"\noutput = \"" << d.path.string() << "\"\n";
    }
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execlp("curl", "curl", "--parallel", "--parallel-max", "16", "--create-dirs", "--fail", "--silent",
               "--no-progress-meter", "--show-error", "-K", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double elapsed = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "curl failed (status %d)\n", status);
    return elapsed;
}

size_t append_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A fresh client for every file, the whole body in memory, then the file.
double run_sequential(const std::vector<Download>& list) {
    auto start = Clock::now();
    for (const auto& d : list) {
        CURL* h = curl_easy_init();
        std::string body;
        curl_easy_setopt(h, CURLOPT_URL, d.url.c_str());
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, 15L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 8L);
        CURLcode rc = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(h);
        if (rc != CURLE_OK || status != 200) {
            std::fprintf(stderr, "sequential: %s failed\n", d.url.c_str());
            continue;
        }
        fs::create_directories(d.path.parent_path());
        std::ofstream(d.path, std::ios::binary | std::ios::trunc).write(body.data(), body.size());
    }
    return seconds_since(start);
}

struct Ours {
    double cold = 0;
    double flushed = 0;  // the cold install's batch flush over, behind the game's start
    double warm = 0;
    double recheck = 0;  // everything in place, but the install's marker gone
};

Ours run_ours(const fakes::GameFixture& fixture, const net::Endpoints& endpoints, const fs::path& root) {
    setenv("APPDATA", root.c_str(), 1);
    fs::path data = root / ".kestrune";
    fs::create_directories(data);
    LauncherSettings settings;
    Ours result;
    auto start = Clock::now();
    auto cold = prepare_game_files(data, false, settings, {}, endpoints, fixture.pins());
    result.cold = seconds_since(start);
    if (!cold)
        std::fprintf(stderr, "cold install failed: %s\n", cold.error().c_str());
    wait_for_asset_flush();
    result.flushed = seconds_since(start);
    start = Clock::now();
    auto warm = prepare_game_files(data, false, settings, {}, endpoints, fixture.pins());
    result.warm = seconds_since(start);
    if (!warm)
        std::fprintf(stderr, "warm check failed: %s\n", warm.error().c_str());
    fs::remove(root / ".minecraft/assets/objects" / std::string(ASSET_OBJECTS_MARKER));
    start = Clock::now();
    auto recheck = prepare_game_files(data, false, settings, {}, endpoints, fixture.pins());
    result.recheck = seconds_since(start);
    if (!recheck)
        std::fprintf(stderr, "check after an interrupted install failed: %s\n", recheck.error().c_str());
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The fixture served: the asset index, objects and libraries by the static
// server, everything else by the fakes.
struct Served {
    const fakes::GameFixture& fixture;
    fakes::GameServices services{fixture};
    std::map<std::string, std::string> files;
    std::unique_ptr<bench::StaticServer> server;
    net::Endpoints endpoints;

    explicit Served(const fakes::GameFixture& f) : fixture(f) {
        for (const auto& [hash, data] : f.asset_objects)
            files.emplace(fmt::format("/{}/{}", hash.substr(0, 2), hash), data);
        for (const auto& [path, data] : f.libraries)
            files.emplace("/" + path, data);
        // The fakes compress JSON answers slowly (a third of a second for the
        // index), and only for clients that ask, as ours does and curl not.
        files.emplace(std::string(ASSET_INDEX_PATH), f.asset_index);
        server = std::make_unique<bench::StaticServer>(files);
        endpoints = services.endpoints();
        std::string base = server->origin() + "/";
        endpoints.vendor_assets = endpoints.vendor_metadata = server->origin();
        endpoints.vendor_libraries_repo = endpoints.ornithe_repo = endpoints.fabric_repo = base;
        endpoints.library_mirrors[0] = base;
    }
    void set_answer_delay(int ms) {
        services.set_answer_delay(std::chrono::milliseconds(ms));
        server->set_answer_delay(std::chrono::milliseconds(ms));
    }
};

void compare(Served& served, const fs::path& scratch, int rounds, int delay_ms) {
    served.set_answer_delay(delay_ms);
    std::vector<double> ours_cold, ours_flushed, ours_warm, ours_recheck, curl_times, sequential_times;
    for (int round = 0; round < rounds; ++round) {
        fs::path dir = scratch / fmt::format("d{}-round{}", delay_ms, round);
        Ours ours = run_ours(served.fixture, served.endpoints, dir / "ours");
        ours_cold.push_back(ours.cold);
        ours_warm.push_back(ours.warm);
        ours_flushed.push_back(ours.flushed);
        ours_recheck.push_back(ours.recheck);
        curl_times.push_back(
            run_curl_parallel(download_list(served.fixture, served.services, served.endpoints, dir / "curl"), dir));
        sequential_times.push_back(
            run_sequential(download_list(served.fixture, served.services, served.endpoints, dir / "sequential")));
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    double cold = median(ours_cold), curl = median(curl_times), seq = median(sequential_times);
    std::printf("\ncold install, answer delay %d ms %14s\n", delay_ms, "seconds");
    std::printf("  %-44s %9.3f\n", "ours (prepare_game_files)", cold);
    std::printf("  %-44s %9.3f   ours / curl = %.2fx\n", "ours, its batch flush over", median(ours_flushed),
                median(ours_flushed) / curl);
    std::printf("  %-44s %9.3f   ours / curl = %.2fx\n", "curl --parallel --parallel-max 16", curl, cold / curl);
    std::printf("  %-44s %9.3f   specified / ours = %.2fx\n", "one after another, new connection each", seq,
                seq / cold);
    std::printf("warm check, answer delay %d ms\n  %-44s %9.3f\n", delay_ms, "ours (everything in place)",
                median(ours_warm));
    std::printf("  %-44s %9.3f   / warm check = %.2fx\n", "after a cut install (every object hashed)",
                median(ours_recheck), median(ours_recheck) / median(ours_warm));
}

}  // namespace

int main(int argc, char** argv) {
    size_t assets = argc > 1 ? std::stoul(argv[1]) : 0;
    int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    int delay_ms = argc > 3 ? std::stoi(argv[3]) : 5;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::printf("building the synthetic installation...\n");
    auto fixture = fakes::GameFixture::make(assets);
    Served served(fixture);
    fs::path scratch = make_temp_dir();
    auto list = download_list(fixture, served.services, served.endpoints, scratch / "list");
    std::uint64_t bytes = fixture.asset_bytes();
    for (const auto& [path, data] : fixture.libraries)
        bytes += data.size();
    std::printf("%zu files, %.1f MB (%zu asset objects, %zu index entries), %d rounds, medians shown\n", list.size(),
                bytes / 1e6, fixture.asset_objects.size(), fixture.asset_index_entries, rounds);
    compare(served, scratch, rounds, 0);
    if (delay_ms > 0)
        compare(served, scratch, rounds, delay_ms);
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
