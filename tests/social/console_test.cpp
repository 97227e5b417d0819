#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "fakes/fake_websocket.hpp"
#include "social/social_client.hpp"
#include "social_test_support.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testing::EventLog;
using testing::eventually;

TEST(SocialConsole, LongLinesKeepTheirStartAndSayTheirLength) {
    const std::string e_acute = "\xC3\xA9";
    struct Case {
        const char* name;
        std::string head;
        std::string body;
        std::string expected;
    };
    const std::string fits(CONSOLE_LINE_BYTES - 3, 'a');
    std::string two_byte_cut = std::string(CONSOLE_LINE_BYTES - 1, 'b');
    const Case cases[] = {
        {"short, joined", "[Social] Received message: ", "{}", "[Social] Received message: {}"},
        {"exactly the bound", "abc", fits, "abc" + fits},
        {"a head of the bound and a body", std::string(CONSOLE_LINE_BYTES, 'h'), "b",
         std::string(CONSOLE_LINE_BYTES - 1, 'h') + "… [4097 bytes in all]"},
        {"one byte over", "abcd", fits, "abcd" + fits.substr(0, fits.size() - 1) + "… [4097 bytes in all]"},
        // The last character would straddle the bound: it is left out whole.
        {"never inside a character", "", two_byte_cut + e_acute + "tail", two_byte_cut + "… [4101 bytes in all]"},
        {"a head longer than the bound", std::string(5000, 'h'), "body",
         std::string(CONSOLE_LINE_BYTES - 1, 'h') + "… [5004 bytes in all]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(console_line_text(c.head, c.body), c.expected) << c.name;
}

// Standard output is a pipe that nobody reads: its buffer fills at once,
// and the connection must go on delivering frames all the same.
TEST(SocialConsole, AnUnreadStandardOutputHoldsNoFrame) {
    set_social_console_writer({});  // the real standard output
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const int pipe_bytes = fcntl(ends[0], F_GETPIPE_SZ);
    ASSERT_GT(pipe_bytes, 0);
    ASSERT_EQ(dup2(ends[1], STDOUT_FILENO), STDOUT_FILENO);
    close(ends[1]);

    // Nothing here may print until standard output is back: a failure
    // message would wait on the full pipe.
    fakes::FakeWebSocket server;
    auto log = EventLog::make();
    auto client = new_social_client();
    SocialConfig config;
    config.endpoints.kestrune_websocket = server.origin();
    config.heartbeat_interval = 1h;
    connect_social(client, config, "0123456789abcdef0123456789abcdef", "token", log->sink());
    const bool connected = server.wait_connections(1);
    constexpr int SMALL = 2000;
    if (connected) {
        // A message of a megabyte, then many short ones: each is a console line.
        server.send_text(0, R"({"type":"NEW_MESSAGE","message":{"content":")" + std::string(1 << 20, 'x') + R"("}})");
        for (int i = 0; i < SMALL; ++i)
            server.send_text(0, R"({"type":"FRIEND_PRESENCE","uuid":"u)" + std::to_string(i) + R"(","online":true})");
    }
    const bool all_arrived = connected && log->wait_count(SMALL + 2);

    // Read now: the lines left out are counted in a later line.
    const std::string dropped = " lines left out: standard output was not read in time.\n";
    const std::string last = "[Test] after the reader came\n";
    std::string output;
    std::atomic<bool> dropped_read = false;
    std::atomic<bool> last_read = false;
    std::thread reader([&] {
        char chunk[65536];
        std::string seen;
        for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;) {
            seen.append(chunk, static_cast<std::size_t>(got));
            dropped_read = seen.find(dropped) != std::string::npos;
            last_read = seen.find(last) != std::string::npos;
        }
        output = std::move(seen);
    });
    eventually([&] { return dropped_read.load(); });
    social_console_line("[Test] after the reader came");
    eventually([&] { return last_read.load(); });
    dup2(saved, STDOUT_FILENO);  // the pipe's last writing end goes: the reader ends
    close(saved);
    reader.join();
    close(ends[0]);

    ASSERT_TRUE(connected);
    EXPECT_TRUE(all_arrived) << log->events().size() << " events";
    EXPECT_NE(output.find("[Social] Received message: {\"type\":\"NEW_MESSAGE\""), std::string::npos);
    EXPECT_NE(output.find("… [1048650 bytes in all]"), std::string::npos);
    EXPECT_TRUE(dropped_read);
    EXPECT_TRUE(last_read);
    // Bounded: of the 2,001 frames' lines, only those the pipe held and those
    // the queue keeps could wait for the reader (each line is 80 bytes or more).
    const auto lines = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
    EXPECT_LT(lines, CONSOLE_QUEUE_LINES + static_cast<std::size_t>(pipe_bytes) / 80 + 16) << lines << " lines";
    disconnect_social(client);
}

}  // namespace
}  // namespace kestrune
