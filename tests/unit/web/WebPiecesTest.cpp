// The web view's pure pieces: JSON text, the password hash, sessions and the [web] settings.

#include "common/Error.h"
#include "support/TempDir.h"
#include "web/Json.h"
#include "web/PasswordHash.h"
#include "web/WebAccess.h"
#include "web/WebSettings.h"

#include <gtest/gtest.h>

#include <sstream>

namespace pt::web {
namespace {

using namespace std::chrono_literals;

TEST(JsonString, EscapesWhatJsonNeedsAndMarkupCharactersAndReplacesBrokenUtf8) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", R"("")"},
        {"PC1\\HP", R"("PC1\\HP")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"<script>alert(1)</script>", R"("\u003cscript\u003ealert(1)\u003c/script\u003e")"},
        {"a&b", R"("a\u0026b")"},
        {"line\nbreak\ttab\r", R"("line\nbreak\ttab\r")"},
        {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
        {"Принтер №1", R"("Принтер №1")"},
        {"\xC0\xAF", R"("\ufffd\ufffd")"},            // an overlong "/"
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // a UTF-16 surrogate
        {"cut \xD0", R"("cut \ufffd")"},              // a sequence cut short
        {"\xF0\x9F\x96\xA8", "\"\xF0\x9F\x96\xA8\""}, // a four-byte character stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonString(c.in), c.out) << c.in;
}

TEST(JsonWriter, PlacesCommasBetweenMembersAndItems) {
    JsonWriter json;
    json.beginObject().key("a").value(std::int64_t{1}).key("b").beginArray().value("x").null().boolean(true).endArray();
    json.key("c").beginObject().endObject().key("d").beginArray().endArray().endObject();
    EXPECT_EQ(json.text(), R"({"a":1,"b":["x",null,true],"c":{},"d":[]})");
}

TEST(PasswordHash, MatchesOnlyItsPasswordAndIsSaltedEachTime) {
    const std::string first = hashPassword("секрет");
    const std::string second = hashPassword("секрет");
    EXPECT_NE(first, second);
    EXPECT_EQ(first.find("секрет"), std::string::npos);
    EXPECT_TRUE(first.starts_with("pbkdf2-sha256$"));
    EXPECT_TRUE(passwordMatches("секрет", first));
    EXPECT_TRUE(passwordMatches("секрет", second));
    EXPECT_FALSE(passwordMatches("Секрет", first));
    EXPECT_FALSE(passwordMatches("", first));
}

TEST(PasswordHash, AStoredTextOfAnotherFormMatchesNothing) {
    const std::string good = hashPassword("x");
    const auto parts = [&] {
        std::vector<std::string> p;
        std::stringstream in(good);
        for (std::string item; std::getline(in, item, '$');)
            p.push_back(item);
        return p;
    }();
    ASSERT_EQ(parts.size(), 4u);
    const std::string cases[] = {
        "",
        "x",                                                                   // the password in clear
        "md5$1$" + parts[2] + "$" + parts[3],                                  // another scheme
        parts[0] + "$0$" + parts[2] + "$" + parts[3],                          // no iterations
        parts[0] + "$-5$" + parts[2] + "$" + parts[3],                         // negative
        parts[0] + "$99999999999$" + parts[2] + "$" + parts[3],                // too many to compute
        parts[0] + "$" + parts[1] + "$$" + parts[3],                           // no salt
        parts[0] + "$" + parts[1] + "$zz$" + parts[3],                         // salt not hexadecimal
        parts[0] + "$" + parts[1] + "$" + parts[2] + "$" + parts[3].substr(2), // hash cut
        good + "$",                                                            // a fifth part
    };
    for (const auto& stored : cases)
        EXPECT_FALSE(passwordMatches("x", stored)) << stored;
}

TEST(WebAccess, SessionsLastTwelveHoursAndEndAtLogoutOrANewPassword) {
    WebAccess access(hashPassword("секрет"));
    const auto start = WebAccess::Clock::now();
    const std::string token = access.openSession(start);
    EXPECT_EQ(token.size(), 64u);
    EXPECT_TRUE(access.sessionValid(token, start + 11h + 59min));
    EXPECT_FALSE(access.sessionValid(token, start + 12h));
    EXPECT_FALSE(access.sessionValid("", start));
    EXPECT_FALSE(access.sessionValid(token.substr(1), start));

    const std::string other = access.openSession(start);
    EXPECT_NE(other, token);
    access.closeSession(other);
    EXPECT_FALSE(access.sessionValid(other, start));

    const std::string third = access.openSession(start);
    access.setPasswordHash(hashPassword("новый"));
    EXPECT_FALSE(access.sessionValid(third, start));
}

TEST(WebAccess, TenWrongPasswordsRefuseTheAddressEvenItsRightPassword) {
    std::vector<std::string> logged;
    WebAccess access(hashPassword("секрет"), [&](const std::string& line) { logged.push_back(line); });
    const auto start = WebAccess::Clock::now();
    EXPECT_EQ(access.checkPassword("192.0.2.1", "секрет", start), WebAccess::Check::Accepted);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(access.checkPassword("192.0.2.1", "guess" + std::to_string(i), start), WebAccess::Check::Refused);
    EXPECT_EQ(access.checkPassword("192.0.2.1", "секрет", start + 1min), WebAccess::Check::Blocked);
    EXPECT_EQ(access.checkPassword("192.0.2.2", "секрет", start + 1min), WebAccess::Check::Accepted);
    EXPECT_EQ(access.checkPassword("192.0.2.1", "секрет", start + 11min), WebAccess::Check::Accepted);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("web: ")) << logged[0];
    EXPECT_NE(logged[0].find("192.0.2.1"), std::string::npos) << logged[0];
}

TEST(WebAccess, NoStoredHashAcceptsNoPassword) {
    WebAccess access("");
    EXPECT_EQ(access.checkPassword("192.0.2.1", ""), WebAccess::Check::Refused);
    EXPECT_EQ(access.checkPassword("192.0.2.1", "anything"), WebAccess::Check::Refused);
}

TEST(WebSettings, ReadsTheWebSectionWithItsDefaults) {
    test::TempDir home;
    WebSettings none = WebSettings::fromProgramFolder(home.path());
    EXPECT_FALSE(none.active);
    EXPECT_EQ(none.port, 8080);
    EXPECT_EQ(none.address, "");
    EXPECT_FALSE(none.https());

    home.write("system.ini", "[web]\r\nactive=true\r\nport=0\r\naddress=all\r\ncertificate=tls/cert.pem\r\n"
                             "key=/etc/key.pem\r\n");
    WebSettings s = WebSettings::fromProgramFolder(home.path());
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.port, 0);
    EXPECT_EQ(s.address, "");
    EXPECT_EQ(s.certificate, home / "tls/cert.pem");
    EXPECT_EQ(s.key, std::filesystem::path("/etc/key.pem"));
    EXPECT_TRUE(s.https());

    home.write("system.ini", "[web]\r\nactive=false\r\nport=8443\r\naddress=127.0.0.1\r\n");
    s = WebSettings::fromProgramFolder(home.path());
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.port, 8443);
    EXPECT_EQ(s.address, "127.0.0.1");
}

TEST(WebSettings, ThePasswordIsStoredAsItsHashOnlyBesideTheOtherSettings) {
    test::TempDir home;
    home.write("system.ini", "[bd]\r\nadress_t=/srv/data\r\n[web]\r\nactive=true\r\n");
    std::istringstream input("Пароль с пробелом \r\nвторая строка\n");
    storePassword(home.path(), passwordFromInput(input));
    const std::string file = home.read("system.ini");
    EXPECT_EQ(file.find("Пароль"), std::string::npos);
    EXPECT_NE(file.find("adress_t=/srv/data"), std::string::npos);
    const WebSettings s = WebSettings::fromProgramFolder(home.path());
    EXPECT_TRUE(s.active);
    EXPECT_TRUE(passwordMatches("Пароль с пробелом ", s.passwordHash));

    try {
        storePassword(home.path(), "");
        FAIL() << "an empty password was stored";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), kEmptyPassword);
    }
    EXPECT_EQ(WebSettings::fromProgramFolder(home.path()).passwordHash, s.passwordHash);
}

} // namespace
} // namespace pt::web
