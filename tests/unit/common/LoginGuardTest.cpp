#include "common/LoginGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace pt {
namespace {

TEST(LoginGuard, BlocksAnAddressForAWhileAfterTooManyRefusalsWithinTheWindow) {
    using namespace std::chrono;
    struct Case {
        const char* name;
        std::vector<minutes> failures; // times of the refused passwords
        minutes askedAt;
        bool blocked;
    };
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
        LoginGuard guard("ftp", 10, 10min, 10min);
        const auto start = LoginGuard::Clock::time_point{} + hours(1);
        std::string logged;
        for (const auto at : c.failures) {
            logged += guard.failed("192.0.2.5", start + at);
        }
        EXPECT_EQ(guard.blocked("192.0.2.5", start + c.askedAt), c.blocked) << c.name;
        EXPECT_FALSE(guard.blocked("192.0.2.6", start + c.askedAt)) << c.name;
        // The block is logged once, naming the address.
        EXPECT_EQ(logged.starts_with("ftp: ") && logged.find("192.0.2.5") != std::string::npos,
                  c.failures.size() == 10 && c.failures.back() - c.failures.front() < 10min)
            << c.name << ": " << logged;
    }
}

} // namespace
} // namespace pt
