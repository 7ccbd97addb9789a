/*
 * Tests the address helpers: resolving a name to its first IPv4 address in dotted form, finding
 * this machine's own IPv4 address, and choosing the address the agents are given. That choice
 * prefers the first non-loopback resolved address, then the first interface address, and falls
 * back to loopback only when nothing else exists.
 */
#include "settings/LocalAddress.h"

#include "common/Error.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace pt;

TEST(SettingsLocalAddress, NameResolvesToItsFirstIpv4AddressInDottedForm) {
    EXPECT_EQ(firstIpv4Address("localhost"), "127.0.0.1");
    EXPECT_EQ(firstIpv4Address("127.0.0.5"), "127.0.0.5");
}

TEST(SettingsLocalAddress, ThisMachinesAddressIsDottedIpv4) {
    const std::string address = localIpv4Address();
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    if (!interfaceIpv4Addresses().empty()) {
        // rfind with position 0 checks for a "127." prefix, so a result of 0 means a loopback
        // address; the check applies only when the machine reports some interface address.
        EXPECT_NE(address.rfind("127.", 0), 0u) << "a loopback address while the machine has another: " << address;
    }
}

TEST(SettingsLocalAddress, AgentsAreNotSentToLoopbackWhenTheMachineHasAnotherAddress) {
    using List = std::vector<std::string>;
    const struct {
        List resolved;
        List interfaces;
        std::string picked;
    } cases[] = {
        {{"192.168.1.5", "10.0.0.2"}, {"10.0.0.2"}, "192.168.1.5"},  // the host name's first address
        {{"127.0.1.1", "192.168.1.5"}, {"10.0.0.2"}, "192.168.1.5"}, // loopback skipped among resolved
        {{"127.0.1.1"}, {"10.0.0.2", "192.168.1.5"}, "10.0.0.2"},    // loopback only: first interface
        {{"127.0.1.1"}, {}, "127.0.1.1"},                            // nothing else: loopback after all
    };
    // A failing case is labelled by its first resolved address, which differs in each row.
    for (const auto& c : cases)
        EXPECT_EQ(pickAgentAddress(c.resolved, c.interfaces), c.picked) << c.resolved.front();
}

TEST(SettingsLocalAddress, NameWithoutAddressRaisesAClearError) {
    // Neither name needs a name server: an empty name and an IPv6-only literal fail locally.
    for (const char* name : {"", "::1"}) {
        try {
            firstIpv4Address(name);
            ADD_FAILURE() << "resolved " << name;
        } catch (const Error& e) {
            // Only the message prefix is matched, so the rest of the text, such as the name, may
            // vary.
            EXPECT_NE(std::string(e.what()).find("Не удалось узнать адрес"), std::string::npos) << e.what();
        }
    }
}
