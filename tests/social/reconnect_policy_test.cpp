// When the social connection may open again, on a scripted clock: the waits
// after drops, the count of a minute whoever asks, and the page's one try.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "social/reconnect_policy.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Policy = ReconnectPolicy;
using ms = std::chrono::milliseconds;

const Policy::TimePoint T0 = Policy::TimePoint(std::chrono::hours(1000));

// The most openings in any minute.
std::size_t most_in_a_minute(const std::vector<Policy::TimePoint>& openings) {
    std::size_t most = 0;
    for (std::size_t i = 0; i < openings.size(); ++i) {
        std::size_t in = 0;
        for (std::size_t j = i; j < openings.size() && openings[j] - openings[i] < 60s; ++j)
            ++in;
        most = std::max(most, in);
    }
    return most;
}

// A peer whose connections end as soon as they open (or never open), for
// fifteen minutes. The chain opens one as soon as the policy lets it; the
// page is visited every `visit_every` and tries one when the policy lets it.
// Every opening of the chain comes exactly the announced wait after the
// drop before it.
struct DropEverything {
    std::vector<Policy::TimePoint> openings;
    std::vector<bool> by_visit;  // one per opening
    std::vector<ms> waits;       // announced, one per drop
    int visit_tries = 0;

    explicit DropEverything(std::optional<ms> visit_every, bool opens = true) {
        Policy policy;
        Policy::TimePoint now = T0;
        std::optional<Policy::TimePoint> next_visit;
        Policy::TimePoint dropped = T0;
        if (visit_every)
            next_visit = T0 + *visit_every;
        auto open_and_drop = [&](bool visit) {
            openings.push_back(now);
            by_visit.push_back(visit);
            policy.attempted(now);
            if (opens)
                policy.opened(now);
            now += 40ms;
            waits.push_back(policy.ended(now));
            dropped = now;
        };
        open_and_drop(false);  // the sign-in's
        while (now < T0 + 15min) {
            const Policy::TimePoint chain_at = now + policy.wait_left(now);
            if (next_visit && *next_visit < chain_at) {
                now = *next_visit;
                *next_visit += *visit_every;
                if (policy.take_visit_try(now)) {
                    ++visit_tries;
                    open_and_drop(true);
                }
                continue;
            }
            now = chain_at;
            // The wait kept is the wait announced.
            EXPECT_EQ(now - dropped, waits.back()) << "opening " << openings.size();
            open_and_drop(false);
        }
    }
};

TEST(ReconnectPolicy, QuickDropsDoubleTheWaitAndAMinuteHoldsSixOpenings) {
    const DropEverything alone(std::nullopt);
    const std::vector<ms> first{1500ms, 3s, 6s, 12s, 24s, 48s, 90s, 90s};
    ASSERT_GE(alone.waits.size(), first.size());
    EXPECT_EQ(std::vector<ms>(alone.waits.begin(), alone.waits.begin() + first.size()), first);
    EXPECT_LE(most_in_a_minute(alone.openings), SOCIAL_OPENINGS_PER_MINUTE);

    // Never opening at all counts the same.
    const DropEverything refused(std::nullopt, false);
    EXPECT_EQ(std::vector<ms>(refused.waits.begin(), refused.waits.begin() + first.size()), first);
}

std::size_t alone_openings() {
    return DropEverything(std::nullopt).openings.size();
}

// The page visited often: one try at once between two connections of the
// waits, never past the count of a minute; a try that fails makes the wait
// start again, and gives no second try.
TEST(ReconnectPolicy, PageVisitsTryOncePerWaitWithinTheMinute) {
    for (ms every : {ms(700), ms(5s), ms(20s)}) {
        SCOPED_TRACE(every.count());
        const DropEverything visited(every);
        EXPECT_GT(visited.visit_tries, 0);
        EXPECT_LE(most_in_a_minute(visited.openings), SOCIAL_OPENINGS_PER_MINUTE);
        for (std::size_t i = 1; i < visited.by_visit.size(); ++i)
            EXPECT_FALSE(visited.by_visit[i - 1] && visited.by_visit[i]) << "opening " << i;
        // The waits' own connections still come, past the first minute at
        // most two connections (the wait's and the visit's) in 90 s.
        EXPECT_LE(visited.openings.size(), alone_openings() * 2 + 1);
        EXPECT_TRUE(std::all_of(visited.waits.begin(), visited.waits.end(), [](ms w) { return w <= 90s; }));
    }
}

TEST(ReconnectPolicy, VisitTryRules) {
    Policy policy;
    // Nothing to wait for: every visit may connect.
    EXPECT_TRUE(policy.take_visit_try(T0));
    EXPECT_TRUE(policy.take_visit_try(T0));
    policy.attempted(T0);
    policy.opened(T0);
    EXPECT_EQ(policy.ended(T0 + 1s), 1500ms);
    // Within the wait: one try, then no more until the next wait.
    EXPECT_TRUE(policy.take_visit_try(T0 + 1100ms));
    EXPECT_FALSE(policy.take_visit_try(T0 + 1200ms));
    EXPECT_EQ(policy.wait_left(T0 + 2s), 500ms);
    // Past the wait the chain may open, and so may a visit.
    EXPECT_EQ(policy.wait_left(T0 + 2500ms), ms(0));
    EXPECT_TRUE(policy.take_visit_try(T0 + 2600ms));

    // Six quick drops in six seconds (the chain's or a sign-in's, say): a
    // visit's try within the wait would be the seventh of the minute, and
    // is refused; the wait after the sixth lasts until the first is a
    // minute old.
    Policy busy;
    ms last{};
    for (int i = 0; i < 6; ++i) {
        busy.attempted(T0 + i * 1s);
        last = busy.ended(T0 + i * 1s + 100ms);
    }
    EXPECT_EQ(last, 54900ms);  // not the 48 s of six quick drops
    EXPECT_FALSE(busy.take_visit_try(T0 + 10s));
    EXPECT_FALSE(busy.take_visit_try(T0 + 59s));
    EXPECT_TRUE(busy.take_visit_try(T0 + 60s));

    // A visit's try that fails starts the wait again, without a second try;
    // the wait's own connection gives the next wait its try.
    Policy visited;
    visited.attempted(T0);
    EXPECT_EQ(visited.ended(T0), 1500ms);
    ASSERT_TRUE(visited.take_visit_try(T0 + 1s));
    visited.attempted(T0 + 1s);
    EXPECT_EQ(visited.ended(T0 + 1s), 3s);
    EXPECT_FALSE(visited.take_visit_try(T0 + 2s));
    EXPECT_EQ(visited.wait_left(T0 + 4s), ms(0));
    visited.attempted(T0 + 4s);
    EXPECT_EQ(visited.ended(T0 + 4s), 6s);
    EXPECT_TRUE(visited.take_visit_try(T0 + 5s));
}

// A connection that lasted starts the waits over; a peer that heals is
// reached within the wait that was running.
TEST(ReconnectPolicy, ALastingConnectionStartsOverAndAHealedPeerIsReachedWithinTheWait) {
    Policy policy;
    Policy::TimePoint now = T0;
    ms wait{};
    for (int i = 0; i < 10; ++i) {
        policy.attempted(now);
        wait = policy.ended(now);  // refused
        now += wait;
    }
    EXPECT_EQ(wait, SOCIAL_RECONNECT_MAX_DELAY);
    // Healed just after a drop: the next opening, at the end of that wait,
    // reaches it.
    policy.attempted(now);
    EXPECT_EQ(policy.ended(now), SOCIAL_RECONNECT_MAX_DELAY);
    now += SOCIAL_RECONNECT_MAX_DELAY;
    EXPECT_EQ(policy.wait_left(now), ms(0));
    policy.attempted(now);
    policy.opened(now);
    now += SOCIAL_LASTING_CONNECTION;
    EXPECT_EQ(policy.ended(now), SOCIAL_RECONNECT_DELAY);
    EXPECT_EQ(policy.quick_drops(), 1u);
}

}  // namespace
}  // namespace kestrune
