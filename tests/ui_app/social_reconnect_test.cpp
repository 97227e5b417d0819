// The social connection against a peer that ends every connection as soon
// as it opened, on a scripted clock, with everything else that asks for a
// connection in between: visits of the social page, the backend tick's
// probe, a silent token refresh. A file of its own: beside the other backend
// tests the file took over 850 MB of compiler memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

#include "ui/app/handlers.hpp"
#include "ui_app/social_fixture.hpp"

namespace kestrune {
namespace {

using namespace social_fixture;
using namespace std::chrono_literals;
using TimePoint = ui::Clock::time_point;

// The launcher's state with its jobs played by a script: every job answers
// 20 ms after it started, as the peer and the backend would.
struct Script {
    AppFixture f;
    LauncherApp app = signed_in(f);
    Console console;
    TimePoint& now = f.log->now;
    const TimePoint start = f.log->now;
    std::multimap<TimePoint, std::function<void()>> due;

    // What the peer saw and did.
    struct Opening {
        TimePoint at;
        std::string job;
    };
    std::vector<Opening> openings;
    std::vector<TimePoint> drops;
    std::function<bool(std::size_t)> refuses = [](std::size_t) { return false; };  // by opening, from 0
    bool alive = false;                                                            // a connection is open
    int refreshes = 0;
    // A retry button pressed (or a tick's probe answering) just before each
    // announced wait ends.
    bool check_before_due = false;

    Script() { app.backend_status = BackendStatus::Online; }

    void at(TimePoint when, std::function<void()> what) { due.emplace(when, std::move(what)); }

    void dropped(const AppMessage& drop) {
        drops.push_back(now);
        send(drop);
        if (check_before_due && !announced_waits().empty())
            at(now + announced_waits().back() - 10ms, [this] { send(msg::CheckBackend{}); });
    }

    void send(AppMessage message) { play(update_app(app, std::move(message))); }

    // A connection opens (unless one is alive, as the client does), and
    // ends 20 ms later; or it is refused.
    void connect(const std::string& job) {
        if (alive)
            return;
        app.social_client->raise_generation();
        const bool refused = refuses(openings.size());
        openings.push_back({now, job});
        if (refused) {
            at(now + 5ms, [this, e = event(app, social_event::Error{"refused"})] { dropped(e); });
            return;
        }
        alive = true;
        at(now + 5ms, [this, e = event(app, social_event::Connected{})] { send(e); });
        at(now + 25ms, [this, e = event(app, social_event::Disconnected{})] {
            alive = false;
            dropped(e);
        });
    }

    // Each job's answer, as its service gives it: the backend is up.
    void play(Task task) {
        const std::uint64_t round = app.backend_chain_round;  // the round a chain job answers
        for (const auto& name : task.job_names()) {
            if (name == "check_backend") {
                at(now + 20ms, [this, round] { send(msg::BackendHealthResult{true, round}); });
            } else if (name == "reconnect_social") {
                at(now + 20ms, [this, round] {
                    connect("reconnect_social");
                    send(msg::BackendHealthResult{true, round});
                });
            } else if (name == "ensure_social" || name == "social_connect") {
                at(now + 20ms, [this, name] { connect(name); });
            } else if (name == "backend_probe") {
                at(now + 20ms, [this] {
                    if (!alive)
                        send(msg::CheckBackend{});
                });
            } else if (name == "token_refresh") {
                ++refreshes;
                at(now + 20ms, [this] { send(msg::TokenRefreshed{AuthResult{ME, "Alex", "acc-new", "r-new"}, ME}); });
            }
        }
        for (const auto& delayed : task.delayed())
            at(now + std::chrono::duration_cast<std::chrono::milliseconds>(delayed.delay),
               [this, m = delayed.message] { send(m); });
    }

    void run_until(TimePoint end) {
        while (!due.empty() && due.begin()->first <= end) {
            auto next = due.extract(due.begin());
            now = next.key();
            next.mapped()();
        }
        now = end;
    }

    // The waits the console announced, in order.
    std::vector<std::chrono::milliseconds> announced_waits() const {
        std::vector<std::chrono::milliseconds> waits;
        constexpr std::string_view MARK = "the next one waits ";
        for (const auto& line : console.copy()) {
            auto at = line.find(MARK);
            if (line.rfind("[Backend] Social connection ended", 0) == 0 && at != std::string::npos)
                waits.push_back(std::chrono::milliseconds(
                    std::llround(std::strtod(line.c_str() + at + MARK.size(), nullptr) * 1000)));
        }
        return waits;
    }
};

std::size_t most_in_a_minute(const std::vector<Script::Opening>& openings) {
    std::size_t most = 0;
    for (std::size_t i = 0; i < openings.size(); ++i) {
        std::size_t in = 0;
        for (std::size_t j = i; j < openings.size() && openings[j].at - openings[i].at < 60s; ++j)
            ++in;
        most = std::max(most, in);
    }
    return most;
}

// Ten minutes of a peer that ends every connection at once (and refuses
// the third outright, which renews the token): the page is visited every
// 7 s, the backend tick probes every 25 s, and a check comes just before
// each wait ends. No minute sees more than six connections; each wait the
// console announces is the wait kept before the chain's next connection,
// and within it the page opened one at most.
TEST(SocialReconnection, NoMoreThanSixConnectionsInAMinuteAndEachWaitAsAnnounced) {
    Script s;
    s.check_before_due = true;
    s.refuses = [](std::size_t opening) { return opening == 2; };
    for (TimePoint t = s.start + 25s; t < s.start + 10min; t += 25s)
        s.at(t, [&s] { s.send(msg::BackendTick{}); });
    for (TimePoint t = s.start + 7s; t < s.start + 10min; t += 7s)
        s.at(t, [&s] { s.send(msg::OpenSocial{}); });
    s.at(s.start, [&s] { s.connect("social_connect"); });  // the sign-in's
    s.run_until(s.start + 10min);

    EXPECT_EQ(s.refreshes, 1);
    const auto waits = s.announced_waits();
    ASSERT_EQ(waits.size(), s.drops.size());
    EXPECT_EQ(std::vector<std::chrono::milliseconds>(waits.begin(), waits.begin() + 3),
              (std::vector<std::chrono::milliseconds>{1500ms, 3s, 6s}));
    EXPECT_LE(most_in_a_minute(s.openings), SOCIAL_OPENINGS_PER_MINUTE);
    std::size_t visits = 0;
    for (std::size_t i = 0; i + 1 < s.openings.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& next = s.openings[i + 1];
        const auto waited = next.at - s.drops[i];
        if (next.job == "ensure_social") {
            ++visits;
            EXPECT_LT(waited, waits[i]);  // the page's one try within the wait
        } else {
            // The chain's: the wait, and the reconnect job's own time.
            EXPECT_EQ(next.job, "reconnect_social");
            EXPECT_GE(waited, waits[i]);
            EXPECT_LE(waited, waits[i] + 100ms);
        }
    }
    EXPECT_GT(visits, 0u);
    EXPECT_GT(s.openings.size(), 10u);  // the chain kept trying
}

// A peer that refuses every connection: the page says the friends service
// cannot be reached while none opens, and once the peer heals it is reached
// at the end of the wait that runs, never later than the longest wait.
TEST(SocialReconnection, AHealedPeerIsReachedWithinTheWait) {
    Script s;
    bool healed = false;
    s.refuses = [&](std::size_t) { return !healed; };
    s.at(s.start, [&s] { s.connect("social_connect"); });
    s.run_until(s.start + 5min);
    EXPECT_TRUE(s.app.social_link.unreachable);
    EXPECT_EQ(s.announced_waits().back(), SOCIAL_RECONNECT_MAX_DELAY);
    const auto heal_at = s.now;
    healed = true;
    const std::size_t before = s.openings.size();
    s.run_until(s.start + 10min);
    ASSERT_GT(s.openings.size(), before);
    EXPECT_LE(s.openings[before].at - heal_at, SOCIAL_RECONNECT_MAX_DELAY + 100ms);
    EXPECT_FALSE(s.app.social_link.unreachable);
}

}  // namespace
}  // namespace kestrune
