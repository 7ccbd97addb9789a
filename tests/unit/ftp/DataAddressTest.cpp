/*
 * Checks the pure parsing and decision helpers behind the FTP data-connection commands. It covers
 * PORT arguments, PORT and EPRT checks against the control connection's peer, EPSV argument
 * handling and the texts of the passive-mode replies. Each decision returns either an endpoint or
 * a refusal carrying an FTP reply code and text. The tables compare both halves of that result. An
 * accepted endpoint has no refusal to check, and a refused one has no endpoint.
 */
#include "ftp/DataAddress.h"

#include "common/Error.h"

#include <gtest/gtest.h>

namespace pt::ftp {
namespace {

// Peers of an IPv4 and an IPv6 control connection; the decisions compare the data address and
// family against these.
const ControlPeer kPeer4{"192.168.0.5", kIpv4};
const ControlPeer kPeer6{"::1", kIpv6};

TEST(DataAddressTest, PortArgumentParses) {
    // The port is the fifth field times 256 plus the sixth, so 4,1 gives 4*256+1 = 1025.
    const auto endpoint = parsePortArgument("127,0,0,1,4,1");
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->address, "127.0.0.1");
    EXPECT_EQ(endpoint->port, 1025);
    EXPECT_EQ(endpoint->family, kIpv4);
    // Each of these fails as an empty result rather than as an exception, unlike the non-numeric
    // fields of the next test.
    EXPECT_FALSE(parsePortArgument("127,0,0,1,256,0")); // 65536 names no port
    EXPECT_FALSE(parsePortArgument("127,0,0,1,-1,0"));
}

// A field that is not an integer throws Error, and its text quotes the offending field exactly as
// written.
TEST(DataAddressTest, PortFieldThatIsNoNumberNamesTheField) {
    struct Case {
        std::string argument;
        std::string message;
    };
    const Case cases[] = {
        {"127,0,0,1,x,1", "'x' is not a valid integer value"},
        {"127,0,0,1,4,1,9", "'1,9' is not a valid integer value"}, // p2 is everything after the fifth comma
        {"127,0,0,1,4", "'' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
    };
    // A case that parses without throwing is a failure, so every argument in the table must throw.
    for (const auto& c : cases) {
        try {
            parsePortArgument(c.argument);
            ADD_FAILURE() << c.argument << " parsed";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// PORT is refused with code 504 for reserved ports and for addresses that differ from the peer. A
// port field above 255 is refused with code 500.
TEST(DataAddressTest, PortDecisions) {
    struct Case {
        std::string argument;
        ControlPeer peer;
        int code; // 0: accepted
        std::string text;
        std::uint16_t port;
    };
    // Copies of the shared refusal texts, so the table can hold them as strings alongside literal
    // messages.
    const std::string reserved(kReservedPortText);
    const std::string foreign(kForeignAddressText);
    // The leading-zero row is refused as foreign, so the peer check does not treat it as the
    // peer's own address. An IPv6 peer in IPv4-mapped form accepts the plain four-number address,
    // and 20,0 gives 20*256 = 5120. A sixth-to-last field of 300 cannot be a byte and yields 500.
    const Case cases[] = {
        {"192,168,0,5,0,80", kPeer4, 504, reserved, 0},
        {"192,168,0,5,4,0", kPeer4, 504, reserved, 0}, // 1024 is the last reserved port
        {"192,168,0,5,4,1", kPeer4, 0, "", 1025},
        {"192,168,0,5,0,0", kPeer4, 0, "", 0}, // port 0 is not in the reserved range
        {"192,168,000,005,20,0", kPeer4, 504, foreign, 0},
        {"10,0,0,1,20,0", kPeer4, 504, foreign, 0},
        {"192,168,0,5,20,0", {"::ffff:192.168.0.5", kIpv6}, 0, "", 5120},
        {"192,168,0,5,300,0", kPeer4, 500, "Invalid port number", 0},
    };
    for (const auto& c : cases) {
        const ActiveDecision d = decidePort(c.argument, c.peer);
        if (c.code == 0) {
            ASSERT_TRUE(d.endpoint) << c.argument << ": " << d.refusal.text;
            EXPECT_EQ(d.endpoint->port, c.port);
        } else {
            EXPECT_FALSE(d.endpoint) << c.argument;
            EXPECT_EQ(d.refusal.code, c.code) << c.argument;
            EXPECT_EQ(d.refusal.text, c.text) << c.argument;
        }
    }
}

// The third argument says whether IPv6 is available. Without it, family 2 is reported as "not
// supported" rather than as a mismatch. Family 3 and a non-numeric family are both reported as a
// mismatch naming the control connection's family.
TEST(DataAddressTest, EprtDecisions) {
    struct Case {
        std::string argument;
        ControlPeer peer;
        bool ipv6;
        int code; // 0: accepted
        std::string text;
    };
    const std::string reserved(kReservedPortText);
    const std::string foreign(kForeignAddressText);
    // The delimiter is whatever character comes first, so the row using '!' parses like the '|'
    // rows. A port above 65535, a non-numeric port and an absent port field all give "Invalid port
    // number".
    const Case cases[] = {
        {"", kPeer4, true, 501, "Error in parameters to EPRT"},
        {"|1|192.168.0.5|5000|", kPeer4, true, 0, ""},
        {"!2!::1!6000!", kPeer6, true, 0, ""},
        {"|2|::1|5000|", kPeer6, false, 522, "Network protocol not supported, use (1)"},
        {"|2|::1|5000|", kPeer4, true, 522, "Network protocol mismatch, use (1)"},
        {"|1|192.168.0.5|5000|", kPeer6, true, 522, "Network protocol mismatch, use (2)"},
        {"|3|192.168.0.5|5000|", kPeer4, true, 522, "Network protocol mismatch, use (1)"},
        {"|x|192.168.0.5|5000|", kPeer4, true, 522, "Network protocol mismatch, use (1)"},
        {"|1|192.168.0.5|70000|", kPeer4, true, 500, "Invalid port number"},
        {"|1|192.168.0.5|abc|", kPeer4, true, 500, "Invalid port number"},
        {"|1|192.168.0.5|21|", kPeer4, true, 504, reserved},
        {"|1||5000|", kPeer4, true, 500, "Invalid IP Address"},
        {"|1|192.168.0.6|5000|", kPeer4, true, 504, foreign},
        {"|1|192.168.0.5", kPeer4, true, 500, "Invalid port number"}, // a missing port field
    };
    for (const auto& c : cases) {
        const ActiveDecision d = decideEprt(c.argument, c.peer, c.ipv6);
        if (c.code == 0) {
            ASSERT_TRUE(d.endpoint) << c.argument << ": " << d.refusal.text;
            // Accepted endpoints carry the same address text and family as the peer, checked here
            // for both IPv4 and IPv6 peers.
            EXPECT_EQ(d.endpoint->address, c.peer.address);
            EXPECT_EQ(d.endpoint->family, c.peer.family);
        } else {
            EXPECT_FALSE(d.endpoint) << c.argument;
            EXPECT_EQ(d.refusal.code, c.code) << c.argument;
            EXPECT_EQ(d.refusal.text, c.text) << c.argument;
        }
    }
    // The port is checked apart from the table, whose rows hold no expected port.
    const ActiveDecision accepted = decideEprt("|1|192.168.0.5|5000|", kPeer4, true);
    ASSERT_TRUE(accepted.endpoint);
    EXPECT_EQ(accepted.endpoint->port, 5000);
}

// EPSV yields one of three kinds. Prepare names the family to listen on, All carries a 200 reply,
// and Refuse carries a 522 reply.
TEST(DataAddressTest, EpsvDecisions) {
    using Kind = PassiveDecision::Kind;
    struct Case {
        std::string argument;
        int control;
        bool ipv6;
        Kind kind;
        int family;
        std::string text;
    };
    // With no argument the control connection's family is used. The "all" text starts with a
    // space, which the server's reply code is joined to. Family 3 gets "Protocol not supported",
    // while a non-numeric argument lists the families on offer: both when IPv6 is available,
    // otherwise only 1.
    const Case cases[] = {
        {"", kIpv4, true, Kind::Prepare, kIpv4, ""},
        {"", kIpv6, true, Kind::Prepare, kIpv6, ""},
        {"1", kIpv4, true, Kind::Prepare, kIpv4, ""},
        {"2", kIpv6, true, Kind::Prepare, kIpv6, ""},
        {"all", kIpv4, true, Kind::All, kIpv4, " EPSV ALL sent, now only accepting EPSV connections"},
        {"2", kIpv4, false, Kind::Refuse, 0, "Network protocol not supported, use (1)"},
        {"2", kIpv4, true, Kind::Refuse, 0, "Network protocol mismatch, use (1)"},
        {"1", kIpv6, true, Kind::Refuse, 0, "Network protocol mismatch, use (2)"},
        {"3", kIpv4, true, Kind::Refuse, 0, "Protocol not supported, use (1)"},
        {"3", kIpv6, true, Kind::Refuse, 0, "Protocol not supported, use (2)"},
        {"foo", kIpv4, true, Kind::Refuse, 0, "Network protocol not supported, use (1,2)"},
        {"foo", kIpv4, false, Kind::Refuse, 0, "Network protocol not supported, use (1)"},
    };
    for (const auto& c : cases) {
        const PassiveDecision d = decideEpsv(c.argument, c.control, c.ipv6);
        EXPECT_EQ(d.kind, c.kind) << c.argument;
        if (c.kind == Kind::Prepare) {
            EXPECT_EQ(d.family, c.family) << c.argument;
        } else {
            // The reply code is not stored per case: it follows from the kind, 200 for All and 522
            // for every refusal.
            EXPECT_EQ(d.reply.code, c.kind == Kind::All ? 200 : 522) << c.argument;
            EXPECT_EQ(d.reply.text, c.text) << c.argument;
        }
    }
}

TEST(DataAddressTest, PassiveReplyTexts) {
    // Ports are written as high and low bytes, so 20 is 0,20 and 50001 is 195,81 because
    // 195*256+81 = 50001. An IPv4-mapped IPv6 address is written as its four IPv4 numbers.
    EXPECT_EQ(pasvReplyText("192.168.0.5", 20), "Entering Passive Mode (192,168,0,5,0,20).");
    EXPECT_EQ(pasvReplyText("::ffff:127.0.0.1", 50001), "Entering Passive Mode (127,0,0,1,195,81).");
    EXPECT_EQ(spsvReplyText(20), "20");
    EXPECT_EQ(epsvReplyText(20), "Entering Extended Passive Mode (|||20|)");
}

} // namespace
} // namespace pt::ftp
