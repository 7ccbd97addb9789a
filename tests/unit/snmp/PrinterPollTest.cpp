// The poll against a real agent: snmpsimd serving the recorded walks of tests/data/snmp on loopback.

#include "snmp/PrinterPoll.h"
#include "snmp/NetworkPrinters.h"
#include "support/SnmpSimulator.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace pt::snmp;
using pt::test::SilentUdpPort;
using pt::test::SimulatedAgent;
using pt::test::SimulatedUser;
using pt::test::SnmpSimulator;

namespace {

// One fixed time is passed to every poll, so answeredAt can be compared exactly with it.
constexpr std::int64_t kNow = 1'800'000'000;

PollTarget targetOf(const SimulatedAgent& a) {
    return {a.host, static_cast<std::uint16_t>(a.port)};
}

// With no retries, a target that never answers costs a single timeout per poll.
SnmpSettings quick(SnmpSettings::Version version = SnmpSettings::Version::V2c) {
    SnmpSettings s;
    s.version = version;
    // Generous for the agents, which share the machine with builds; the silent ones cost this once per poll.
    s.timeoutMs = 2000;
    s.retries = 0;
    return s;
}

// One simulator serves the whole suite. It is created in SetUpTestSuite and deleted in
// TearDownTestSuite, and the tests index the results on the assumption that agents() keeps the
// order of the recordings listed here.
class PrinterPollTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        agents = new SnmpSimulator({{"laser-mono.snmprec"},
                                    {"mfp-colour.snmprec"},
                                    {"no-counter.snmprec"},
                                    {"some-remaining.snmprec"},
                                    {"cyrillic.snmprec"}});
    }
    static void TearDownTestSuite() {
        delete agents;
        agents = nullptr;
    }
    // Every test stops here when the simulator did not start, and prints the simulator's errors.
    void SetUp() override { ASSERT_TRUE(agents->ready()) << agents->errors(); }
    static std::vector<PollTarget> all() {
        std::vector<PollTarget> targets;
        for (const SimulatedAgent& a : agents->agents())
            targets.push_back(targetOf(a));
        return targets;
    }
    static SnmpSimulator* agents;
};
SnmpSimulator* PrinterPollTest::agents = nullptr;

TEST_F(PrinterPollTest, ReadsEveryPrinterOfTheWalks) {
    // The same expectations must hold over both v2c and v1.
    for (auto version : {SnmpSettings::Version::V2c, SnmpSettings::Version::V1}) {
        SCOPED_TRACE(version == SnmpSettings::Version::V1 ? "v1" : "v2c");
        // The results come back one per target, in the order of all(), so r[0] is laser-mono
        // through r[4] cyrillic.
        const auto r = pollPrinters(all(), quick(version), kNow);
        ASSERT_EQ(r.size(), 5u);
        for (const PrinterReading& p : r) {
            EXPECT_TRUE(p.answered) << p.target.text();
            EXPECT_TRUE(p.printerMib) << p.target.text();
            EXPECT_EQ(p.answeredAt, kNow);
        }

        EXPECT_EQ(r[0].name, "laser-mono");
        EXPECT_EQ(r[0].model, "HP LaserJet Pro M404dn");
        EXPECT_EQ(r[0].serial, "PHBQA12345");
        EXPECT_EQ(r[0].pages, 48213);
        EXPECT_EQ(r[0].state(), "готов");
        EXPECT_EQ(suppliesText(r[0].supplies), "Black Cartridge HP 59A 45 %");

        // The printer is the second device: its model is asked by its own index; the first marker counts.
        EXPECT_EQ(r[1].name, "mfp-colour");
        EXPECT_EQ(r[1].model, "Xerox WorkCentre 6515");
        EXPECT_EQ(r[1].serial, "XRX-6515-0042");
        EXPECT_EQ(r[1].pages, 120345);
        EXPECT_EQ(r[1].state(), "замятие");
        EXPECT_EQ(suppliesText(r[1].supplies),
                  "Cyan Toner 80 %; Magenta Toner 5 %; Yellow Toner 50 %; Black Toner 50 %; Cyan Drum нет данных; "
                  "Magenta Drum нет данных; Yellow Drum нет данных; Black Drum 50 %; Waste Toner Box есть");
        EXPECT_EQ(tonerText(r[1]), "Magenta Toner 5 %");

        // This walk has no name and no lifetime counter, so the name is empty and the pages value
        // is missing, not zero.
        EXPECT_EQ(r[2].name, "");
        EXPECT_EQ(r[2].model, "Kyocera ECOSYS P2040dn");
        EXPECT_FALSE(r[2].pages.has_value());
        EXPECT_EQ(r[2].state(), "печатает");
        EXPECT_EQ(suppliesText(r[2].supplies), "Toner 69 %");

        EXPECT_EQ(r[3].pages, 777);
        EXPECT_EQ(suppliesText(r[3].supplies), "Toner Cartridge есть; Drum Unit есть");

        // Windows-1251 and UTF-8 texts, decoded as every outside text is.
        EXPECT_EQ(r[4].name, "Принтер-бух");
        EXPECT_EQ(r[4].model, "Кэнон i-SENSYS LBP6030");
        EXPECT_EQ(r[4].state(), "готов, мало тонера");
        EXPECT_EQ(tonerText(r[4]), "Чёрный 8 %");
    }
}

// The silent port is placed second, so the results keep input order with r[1] silent and the
// agents shifted one place. The time bound allows the silence only once plus one second for the
// answering agents.
TEST_F(PrinterPollTest, APrinterThatNeverAnswersCostsOneTimeoutAndTheRestStand) {
    SilentUdpPort silent;
    std::vector<PollTarget> targets = all();
    targets.insert(targets.begin() + 1, PollTarget{"127.0.0.1", static_cast<std::uint16_t>(silent.port())});
    const SnmpSettings settings = quick();
    const auto began = std::chrono::steady_clock::now();
    const auto r = pollPrinters(targets, settings, kNow);
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_EQ(r.size(), 6u);
    EXPECT_FALSE(r[1].answered);
    EXPECT_EQ(r[1].answeredAt, 0);
    // The port is not 161, so the address column shows host:port; the other columns are empty and
    // the state is "нет ответа".
    EXPECT_EQ(pollLine(r[1]), "127.0.0.1:" + std::to_string(silent.port()) + "\t\t\t\t\tнет ответа\t");
    EXPECT_TRUE(r[0].answered);
    EXPECT_EQ(r[2].name, "mfp-colour");
    EXPECT_LT(took, std::chrono::milliseconds(settings.silenceMs()) + std::chrono::seconds(1));
}

// The stop flag is already set when the poll begins; with a 20 s timeout, the poll must still
// return within 2 s, with one unanswered reading.
TEST_F(PrinterPollTest, AStopEndsThePollAtOnce) {
    SilentUdpPort silent;
    SnmpSettings slow = quick();
    slow.timeoutMs = 20000;
    std::atomic<bool> stop{true};
    const auto began = std::chrono::steady_clock::now();
    const auto r =
        pollPrinters({PollTarget{"127.0.0.1", static_cast<std::uint16_t>(silent.port())}}, slow, kNow, &stop);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    EXPECT_FALSE(r[0].answered);
}

// A separate simulator with one v3 user (SHA authentication, AES privacy); the settings set only
// the user name and the two passwords.
TEST(PrinterPollV3Test, ReadsAPrinterOverSnmpV3WithAuthenticationAndPrivacy) {
    const SimulatedUser user{"pagetally", "auth-pass-1", "SHA", "priv-pass-1", "AES"};
    SnmpSimulator agent(SimulatedAgent{"secure-v3.snmprec"}, user);
    ASSERT_TRUE(agent.ready()) << agent.errors();
    SnmpSettings s = quick(SnmpSettings::Version::V3);
    s.user = user.name;
    s.authPassword = user.authPassword;
    s.privPassword = user.privPassword;
    const auto r = pollPrinters({targetOf(agent.agents()[0])}, s, kNow);
    ASSERT_TRUE(r[0].answered);
    EXPECT_EQ(r[0].name, "secure-v3");
    EXPECT_EQ(r[0].model, "RICOH SP 3710DN");
    EXPECT_EQ(r[0].pages, 31337);
    EXPECT_EQ(suppliesText(r[0].supplies), "Black Toner 72 %");

    // A wrong password reads nothing.
    s.authPassword = "wrong-password";
    // The same agent with a wrong authentication password gives no answer at all.
    EXPECT_FALSE(pollPrinters({targetOf(agent.agents()[0])}, s, kNow)[0].answered);
}

} // namespace
