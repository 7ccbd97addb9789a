// The printer list of system.ini [snmp]: addresses, ports, networks and ranges, and what it refuses.

#include "snmp/PollTarget.h"
#include "common/Error.h"

#include <gtest/gtest.h>

using namespace pt::snmp;

namespace {

// Joins the target texts with single spaces so that a whole expansion can be compared as one
// string.
std::string joined(const std::vector<PollTarget>& targets) {
    std::string out;
    for (const PollTarget& t : targets)
        out += (out.empty() ? "" : " ") + t.text();
    return out;
}

// Entries are trimmed; port 161 is not written back; ranges carry across octet boundaries; a port
// after a range applies to every address in it; a network leaves out its network and broadcast
// addresses, except for /31 and /32.
TEST(PollTargetTest, ExpandsEntries) {
    const struct {
        const char* entry;
        const char* expected;
    } cases[] = {
        {"192.168.1.5", "192.168.1.5"},
        {" 192.168.1.5:1161 ", "192.168.1.5:1161"},
        {"192.168.1.5:161", "192.168.1.5"},
        {"printer-1.office.local", "printer-1.office.local"},
        {"printer-1.office.local:2161", "printer-1.office.local:2161"},
        {"10.0.0.8-10.0.0.11", "10.0.0.8 10.0.0.9 10.0.0.10 10.0.0.11"},
        {"10.0.0.254-10.0.1.1", "10.0.0.254 10.0.0.255 10.0.1.0 10.0.1.1"},
        {"10.0.0.8 - 10.0.0.9:1161", "10.0.0.8:1161 10.0.0.9:1161"},
        {"10.0.0.7-10.0.0.7", "10.0.0.7"},
        {"192.168.4.0/30", "192.168.4.1 192.168.4.2"},  // without the network's and the broadcast address
        {"192.168.4.9/30", "192.168.4.9 192.168.4.10"}, // the host bits do not matter
        {"192.168.4.6/31", "192.168.4.6 192.168.4.7"},  // a point-to-point pair: both are hosts
        {"192.168.4.6/32:1161", "192.168.4.6:1161"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joined(expandEntry(c.entry)), c.expected) << c.entry;
    // A /24 gives 256 − 2 = 254 hosts, from .1 to .254.
    const auto slash24 = expandEntry("192.168.1.0/24");
    ASSERT_EQ(slash24.size(), 254u);
    EXPECT_EQ(slash24.front().text(), "192.168.1.1");
    EXPECT_EQ(slash24.back().text(), "192.168.1.254");
}

// Every entry here must throw pt::Error with "[snmp] printers" in its text; an entry that is
// accepted is a failure. The /16 network and the 65,536-address range are refused while a /24 is
// accepted.
TEST(PollTargetTest, RefusesWhatItCannotRead) {
    for (const char* entry :
         {"", "  ", "10.0.0.9-10.0.0.8", "10.0.0.1-printer", "192.168.1.0/33", "192.168.1.0/x", "printer:0",
          "printer:65536", "printer:abc", "10.0.0.0/16", "10.0.0.0-10.0.255.255", "bad name", "a\\b"}) {
        try {
            expandEntry(entry);
            ADD_FAILURE() << "accepted «" << entry << "»";
        } catch (const pt::Error& e) {
            EXPECT_NE(std::string(e.what()).find("[snmp] printers"), std::string::npos) << e.what();
        }
    }
}

// Repeats are dropped at their later occurrences, a host with another port is a separate target,
// and empty items between commas are skipped.
TEST(PollTargetTest, ListsKeepOrderAndDropRepeats) {
    EXPECT_EQ(joined(expandList("10.0.0.2, 10.0.0.1-10.0.0.3,,10.0.0.2:1161, 10.0.0.1")),
              "10.0.0.2 10.0.0.1 10.0.0.3 10.0.0.2:1161");
    EXPECT_TRUE(expandList("").empty());
    EXPECT_TRUE(expandList(" , ").empty());
    // Many small entries together still stop at the bound.
    std::string many;
    // Seventeen /24 networks make 17 × 254 = 4,318 addresses; the list throws even though each
    // entry on its own expands.
    for (int i = 0; i < 17; ++i)
        many += "10.0." + std::to_string(i) + ".0/24,";
    EXPECT_THROW(expandList(many), pt::Error);
}

} // namespace
