// fake-world: starts every fake of tests/fakes on fixed ports of 127.0.0.1,
// writes the endpoints file for KESTRUNE_ENDPOINTS and prints each request as
// it arrives, until interrupted.
//
//   fake-world [--port FIRST] [--endpoints FILE] [--no-game] [--seed-account] [--friends N]
//              [--chaos MODE[:SERVICE,...]]
//
// --chaos makes the services misbehave (all, or those named by their
// endpoints keys) in one way: refuse, 500, stall, garbage, cut, slow, huge or
// tls; tests/fakes/chaos.hpp says what each does.
//
// --seed-account stores the fake player (with a refresh token the fake
// sign-in accepts) as the active account in the data folder that APPDATA or
// HOME names, so that a launcher started there refreshes at once.
//
// --friends N gives the fake player N friends that the launcher has never
// named: each social connection gets a friend list of N friendships at once,
// and the name and head services know every one of them (a load for the
// launcher's lookups).
//
// The fake game stays alive until killed; `touch <data folder>/fake-game-crash`
// makes it crash, for the crash modal and its upload.
//
// Signals try the launcher's reconnection: SIGUSR1 cuts the newest social
// connection and leaves the next reconnection without an answer, so that it
// fails too (two drops in a row); SIGUSR2 takes the maker's API health down
// (503), and up again on the next SIGUSR2.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "account_manager/account_manager.hpp"
#include "common/fs.hpp"
#include "fakes/chaos.hpp"
#include "fakes/fake_world.hpp"
#include "fakes/health_fakes.hpp"

namespace {

using namespace kestrune;

constexpr int DEFAULT_FIRST_PORT = 47100;
constexpr const char* SEEDED_REFRESH_TOKEN = "fake-world-refresh-token";

struct Options {
    int first_port = DEFAULT_FIRST_PORT;
    std::filesystem::path endpoints_file = "fake-world.endpoints";
    bool game = true;
    bool seed_account = false;
    int friends = 0;
    std::optional<fakes::ChaosPlan> chaos;
};

[[noreturn]] void usage(const char* error) {
    std::fprintf(stderr,
                 "fake-world: %s\nusage: fake-world [--port FIRST] [--endpoints FILE] [--no-game] [--seed-account] "
                 "[--friends N]\n"
                 "                  [--chaos MODE[:SERVICE,...]]\n",
                 error);
    std::exit(2);
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(fmt::format("{} needs a value", arg).c_str());
            return argv[++i];
        };
        if (arg == "--port") {
            std::string text = value();
            char* end = nullptr;
            long port = std::strtol(text.c_str(), &end, 10);
            if (!end || *end || port < 1024 || port > 65000)
                usage("--port takes a port from 1024 to 65000");
            options.first_port = static_cast<int>(port);
        } else if (arg == "--endpoints") {
            options.endpoints_file = value();
        } else if (arg == "--no-game") {
            options.game = false;
        } else if (arg == "--seed-account") {
            options.seed_account = true;
        } else if (arg == "--friends") {
            std::string text = value();
            char* end = nullptr;
            long count = std::strtol(text.c_str(), &end, 10);
            if (!end || *end || count < 1 || count > 100000)
                usage("--friends takes a count from 1 to 100000");
            options.friends = static_cast<int>(count);
        } else if (arg == "--chaos") {
            auto plan = fakes::parse_chaos(value());
            if (!plan)
                usage(plan.error().c_str());
            options.chaos = std::move(*plan);
        } else {
            usage(fmt::format("unknown argument {}", arg).c_str());
        }
    }
    return options;
}

void seed_account() {
    Account account{fakes::FAKE_PROFILE_ID, fakes::FAKE_PROFILE_NAME, SEEDED_REFRESH_TOKEN, std::nullopt};
    save_accounts({account}, account.uuid);
    std::printf("seeded account %s (%s) in %s\n", account.name.c_str(), account.uuid.c_str(),
                accounts_file_path().string().c_str());
}

// --friends: players the name and head services know, and the friend list
// frame that names them by uuid only.
std::string make_friends(fakes::FakeWorld& world, int count) {
    std::string friends;
    for (int i = 1; i <= count; ++i) {
        const std::string uuid = fmt::format("{:08x}-0000-4000-8000-{:012x}", 0x10000000 + i, i);
        world.players.add_player(uuid, fmt::format("Friend{}", i));
        friends += fmt::format(R"({}{{"id":"friendship-{}","status":"ACCEPTED","user1Uuid":"{}","user2Uuid":"{}"}})",
                               i == 1 ? "" : ",", i, fakes::FAKE_PROFILE_ID, uuid);
    }
    return R"({"type":"FRIEND_LIST","onlineUuids":[],"friends":[)" + friends + "]}";
}

// The fake game, built beside fake-world, copied to `java`: a program of
// that name, so that the launcher's game watch and Force Close meet it the
// way they meet a real runtime (a script's process is its shell's).
Status install_fake_java(const std::filesystem::path& java) {
    std::error_code ec;
    std::filesystem::copy_file(KESTRUNE_FAKE_JAVA, java, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        return make_error(fmt::format("{} to {}: {}", KESTRUNE_FAKE_JAVA, java.string(), ec.message()));
    std::filesystem::permissions(java, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec, ec);
    if (ec)
        return make_error(ec.message());
    return {};
}

// Prints what arrived since the last look, server by server, and each new
// social connection.
void print_new_requests(fakes::FakeWorld& world,
                        std::vector<std::pair<std::string, fakes::FakeServer*>>& servers,
                        std::map<std::string, std::size_t>& seen) {
    for (auto& [name, server] : servers) {
        auto requests = server->requests();
        std::size_t& count = seen[name];
        for (std::size_t i = count; i < requests.size(); ++i)
            std::printf("%-24s %s %s\n", name.c_str(), requests[i].method.c_str(), requests[i].target.c_str());
        count = requests.size();
    }
    std::size_t& sockets = seen["kestrune_websocket"];
    for (; sockets < world.social.connections(); ++sockets) {
        std::string target = world.social.received(sockets).target;
        // The token is in the address: show only where it starts.
        if (auto token = target.find("token="); token != std::string::npos && target.size() > token + 12)
            target = target.substr(0, token + 12) + "...";
        std::printf("%-24s connection %s\n", "kestrune_websocket", target.c_str());
    }
    std::fflush(stdout);
}

void print_chaos(const fakes::Chaos& chaos, const net::Endpoints& endpoints) {
    const fakes::ChaosPlan& plan = chaos.plan();
    std::printf("\nchaos %s on %s\n", std::string(fakes::chaos_mode_name(plan.mode)).c_str(),
                plan.services.empty() ? "every service" : fmt::format("{}", fmt::join(plan.services, ", ")).c_str());
    if (plan.mode == fakes::ChaosMode::Refuse || plan.mode == fakes::ChaosMode::Tls) {
        // Those addresses moved: show where the launcher is sent.
        for (const auto& field : fakes::endpoint_fields())
            if (plan.covers(field.name))
                std::printf("%-24s %s\n", field.name, (endpoints.*(field.member)).c_str());
    } else {
        for (const auto& name : chaos.misbehaving_servers())
            std::printf("%-24s misbehaves\n", name.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);

    // Blocked before any server thread starts, so that only sigtimedwait sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGUSR1);
    sigaddset(&stop_signals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // Wherever it is started from, the fakes find their data in the source tree.
    ::setenv("KESTRUNE_SOURCE_DIR", KESTRUNE_SOURCE_TREE, 0);
    std::unique_ptr<fakes::FakeWorld> world;
    std::unique_ptr<fakes::Chaos> chaos;
    try {
        fakes::FixedPorts ports(options.first_port);
        world = std::make_unique<fakes::FakeWorld>(fakes::FakeWorldOptions{options.game});
        if (options.chaos)
            chaos = std::make_unique<fakes::Chaos>(*world, *options.chaos);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake-world: %s\n", e.what());
        return 1;
    }

    std::filesystem::path file = std::filesystem::absolute(options.endpoints_file);
    const net::OutsideWorld outside = chaos ? chaos->outside_world() : world->outside_world();
    if (Status written = fakes::write_endpoints_file(file, outside); !written) {
        std::fprintf(stderr, "fake-world: cannot write %s: %s\n", file.string().c_str(), written.error().c_str());
        return 1;
    }
    auto servers = world->http_servers();
    for (auto& [name, server] : servers)
        std::printf("%-24s %s\n", name.c_str(), server->origin().c_str());
    std::printf("%-24s %s\n", "kestrune_websocket", world->social.origin().c_str());
    if (chaos)
        print_chaos(*chaos, outside.endpoints);
    if (options.seed_account)
        seed_account();
    const std::string friend_list = options.friends > 0 ? make_friends(*world, options.friends) : std::string();
    std::size_t friends_sent = 0;  // connections that have their friend list
    // The fake game's java beside the endpoints file: a Java 25 already on
    // the machine would otherwise be found before the fake runtime.
    std::filesystem::path java_home = file.parent_path() / "fake-jdk";
    std::filesystem::create_directories(java_home / "bin");
    if (Status java = install_fake_java(java_home / "bin" / "java"); !java) {
        std::fprintf(stderr, "fake-world: cannot write the fake java: %s\n", java.error().c_str());
        return 1;
    }
    std::printf("\nexport KESTRUNE_ENDPOINTS=%s\n", file.string().c_str());
    if (options.game)
        std::printf("export JAVA_HOME=%s   # the fake game, not a Java 25 of this machine\n",
                    java_home.string().c_str());
    std::printf("device code sign-in: code %s, approved on the second poll\n", fakes::FAKE_USER_CODE);
    std::printf("a game crash: touch <data folder>/fake-game-crash\n\n");
    std::fflush(stdout);

    std::map<std::string, std::size_t> seen;
    const timespec look_again{0, 200'000'000};
    bool backend_down = false;
    std::optional<std::size_t> stall_until;  // stalled count that ends the stall
    for (;;) {
        int signal = sigtimedwait(&stop_signals, nullptr, &look_again);
        if (signal == SIGINT || signal == SIGTERM)
            break;
        if (stall_until && world->social.stalled() >= *stall_until) {
            world->social.set_stall_handshake(false);
            stall_until.reset();
            std::printf("%-24s one reconnection left unanswered\n", "kestrune_websocket");
        }
        if (signal == SIGUSR1 && world->social.connections() > 0) {
            stall_until = world->social.stalled() + 1;
            world->social.set_stall_handshake(true);
            world->social.cut(world->social.connections() - 1);
            std::printf("%-24s cut connection %zu\n", "kestrune_websocket", world->social.connections() - 1);
        } else if (signal == SIGUSR2) {
            backend_down = !backend_down;
            if (backend_down)
                fakes::set_health_answers(world->kestrune, fakes::Reply{503, "down", "text/plain"},
                                          fakes::Reply{503, "down", "text/plain"});
            else
                fakes::set_health_answers(world->kestrune, fakes::Reply::json(R"({"status":"ok"})"),
                                          fakes::Reply::text("Kestrune API"));
            std::printf("%-24s health %s\n", "kestrune_api", backend_down ? "down (503)" : "up");
        }
        for (; !friend_list.empty() && friends_sent < world->social.connections(); ++friends_sent) {
            world->social.send_text(friends_sent, friend_list);
            std::printf("%-24s friend list of %d sent to connection %zu\n", "kestrune_websocket", options.friends,
                        friends_sent);
        }
        print_new_requests(*world, servers, seen);
    }
    print_new_requests(*world, servers, seen);
    return 0;
}
