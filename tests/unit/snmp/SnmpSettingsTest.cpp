// system.ini [snmp]: defaults, versions and the SNMPv3 keys, and the values it refuses.

#include "snmp/SnmpSettings.h"
#include "common/Error.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace pt::snmp;
using pt::test::TempDir;

namespace {

// Writes a [snmp] section made of the given lines into a fresh system.ini and reads the settings
// from it.
SnmpSettings read(const std::string& section) {
    TempDir home;
    home.write("system.ini", "[snmp]\r\n" + section);
    return SnmpSettings::fromSystemIni(home / "system.ini");
}

// The defaults are community "public", v2c, 1500 ms and one retry. The silence figures fit the
// timeout times the number of tries: 1500 × 2 = 3000, and 400 × 1 = 400.
TEST(SnmpSettingsTest, DefaultsAndValues) {
    const SnmpSettings d = read("");
    EXPECT_EQ(d.community, "public");
    EXPECT_EQ(d.version, SnmpSettings::Version::V2c);
    EXPECT_EQ(d.timeoutMs, 1500);
    EXPECT_EQ(d.retries, 1);
    EXPECT_EQ(d.silenceMs(), 3000);
    const SnmpSettings s = read("printers=10.0.0.0/24\r\ncommunity=office\r\nversion=1\r\ntimeout_ms=400\r\n"
                                "retries=0\r\n");
    EXPECT_EQ(s.printers, "10.0.0.0/24");
    EXPECT_EQ(s.community, "office");
    EXPECT_EQ(s.version, SnmpSettings::Version::V1);
    EXPECT_EQ(s.silenceMs(), 400);
    // Out of range: the defaults.
    EXPECT_EQ(read("timeout_ms=0\r\nretries=-1\r\n").silenceMs(), 3000);
    const SnmpSettings v3 = read("version=3\r\nuser=admin\r\nauth_protocol=md5\r\nauth_password=12345678\r\n"
                                 "priv_protocol=des\r\npriv_password=abcdefgh\r\n");
    EXPECT_EQ(v3.version, SnmpSettings::Version::V3);
    // Protocol names written in lower case are read back in upper case.
    EXPECT_EQ(v3.authProtocol, "MD5");
    EXPECT_EQ(v3.privProtocol, "DES");
    // A file that cannot be read polls nothing.
    EXPECT_TRUE(SnmpSettings::fromSystemIni("/nonexistent/system.ini").printers.empty());
}

// Each bad section must throw pt::Error naming "[snmp] " plus the key at fault. Version 3 without
// a user is refused on user, and protocols outside the accepted set are refused even without
// version 3.
TEST(SnmpSettingsTest, RefusesWithTheKeyNamed) {
    const struct {
        const char* section;
        const char* key;
    } cases[] = {
        {"version=4\r\n", "version"},
        {"version=3\r\n", "user"},
        {"version=3\r\nuser=a\r\nauth_password=short\r\n", "auth_password"},
        {"version=3\r\nuser=a\r\npriv_password=12345678\r\n", "priv_password"},
        {"auth_protocol=SHA512\r\n", "auth_protocol"},
        {"priv_protocol=3DES\r\n", "priv_protocol"},
    };
    for (const auto& c : cases) {
        try {
            read(c.section);
            ADD_FAILURE() << c.section;
        } catch (const pt::Error& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("[snmp] ") + c.key), std::string::npos) << e.what();
        }
    }
}

} // namespace
