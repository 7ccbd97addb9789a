/*
 * Tests LoginGuard's blocking of one address and its server-wide pacing of checks. The clock is
 * never read: each call takes the time point the test passes in, so every case is exact. A fresh
 * guard takes refusals through failed, whose returned text is collected as the log, and is then
 * asked blocked or checkTurn.
 */
#include "common/LoginGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pt {
namespace {

using namespace std::chrono_literals;

TEST(LoginGuard, BlocksAnAddressForAWhileAfterTooManyRefusalsWithinTheWindow) {
    using namespace std::chrono;
    struct Case {
        const char* name;
        std::vector<minutes> failures; // times of the refused passwords
        minutes askedAt;
        bool blocked;
    };
    // The first and tenth refusal exactly 10 min apart give no block. Moving the first to 1 min
    // makes the span 9 min, and the tenth refusal blocks. So only refusals less than the window
    // apart count together.
    const Case cases[] = {
        {"nine refusals", std::vector<minutes>(9, 0min), 1min, false},
        {"ten refusals", std::vector<minutes>(10, 0min), 1min, true},
        {"ten, spread wider than the window",
         {0min, 1min, 2min, 3min, 4min, 5min, 6min, 7min, 8min, 10min},
         10min,
         false},
        {"ten within the window", {1min, 1min, 2min, 3min, 4min, 5min, 6min, 7min, 8min, 10min}, 10min, true},
        {"the block ends", std::vector<minutes>(10, 0min), 10min, false},
        {"the block lasts", std::vector<minutes>(10, 0min), 9min, true},
    };
    for (const auto& c : cases) {
        // With ten refusals at 0 min, asking at 9 min is blocked and at 10 min is not. Both
        // durations given here are 10 min, so these cases cannot tell the window from the block
        // length.
        LoginGuard guard("ftp", 10, 10min, 10min);
        const auto start = LoginGuard::Clock::time_point{} + hours(1);
        std::string logged;
        for (const auto at : c.failures) {
            logged += guard.failed("192.0.2.5", start + at);
        }
        EXPECT_EQ(guard.blocked("192.0.2.5", start + c.askedAt), c.blocked) << c.name;
        // Another address shares no count with the blocked one.
        EXPECT_FALSE(guard.blocked("192.0.2.6", start + c.askedAt)) << c.name;
        // The block is logged once, naming the address.
        EXPECT_EQ(logged.starts_with("ftp: ") && logged.find("192.0.2.5") != std::string::npos,
                  c.failures.size() == 10 && c.failures.back() - c.failures.front() < 10min)
            << c.name << ": " << logged;
    }
}

TEST(LoginGuardServerWide, ChecksTakeTurnsOncePastTheCountAndATurnPastTheLatestIsNotTaken) {
    using Clock = LoginGuard::Clock;
    // A per-address count of 1000 keeps any address from being blocked here. The last two
    // arguments make checks take turns once more than three refusals fall within the 600 s window,
    // spaced 1 s apart.
    LoginGuard guard("ftp", 1000, 600s, 600s, 3, 1s);
    const Clock::time_point t0{};
    const Clock::time_point never = Clock::time_point::max();
    // Before any refusal a check goes at once: its turn is the time asked.
    EXPECT_EQ(guard.checkTurn(t0, never), t0);
    for (int i = 0; i < 3; ++i) {
        guard.failed("192.0.2." + std::to_string(i), t0);
    }
    EXPECT_EQ(guard.checkTurn(t0, never), t0) << "three refusals are not past the count";
    guard.failed("192.0.2.9", t0);
    struct Step {
        Clock::duration askedAt;
        Clock::duration latest;
        std::optional<Clock::duration> turn;
    };
    // Turns at 0, 1 and 2 s go out in order. An asker whose latest is 2 s gets none, and that turn
    // is not used up, because the next asker gets 3 s. Asking at 10 s gets 10 s, not 4 s.
    const Step steps[] = {
        {0s, 600s, 0s}, {0s, 600s, 1s},
        {0s, 600s, 2s}, {0s, 2s, std::nullopt}, // the next turn (3 s) is past the asker's latest: none is taken
        {0s, 600s, 3s}, {10s, 600s, 10s},       // turns never lie in the past
    };
    for (const auto& step : steps) {
        const auto turn = guard.checkTurn(t0 + step.askedAt, t0 + step.latest);
        ASSERT_EQ(turn.has_value(), step.turn.has_value());
        if (turn) {
            EXPECT_EQ(*turn - t0, *step.turn);
        }
    }
    // Once the refusals are older than the window, checks go at once again.
    EXPECT_EQ(guard.checkTurn(t0 + 700s, never), t0 + 700s);
}

} // namespace
} // namespace pt
