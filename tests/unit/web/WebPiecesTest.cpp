// The web view's pure pieces: the JSON writer, the password hash, sessions and the [web] settings.

#include "common/Error.h"
#include "support/TempDir.h"
#include "web/Json.h"
#include "web/PasswordHash.h"
#include "web/WebAccess.h"
#include "web/WebSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

namespace pt::web {
namespace {

using namespace std::chrono_literals;

// Each call appends one token; the expected text shows the writer places every comma itself: one
// before each member or item after the first at its level, none right after an opening bracket, so
// empty containers come out as {} and [].
TEST(JsonWriter, PlacesCommasBetweenMembersAndItems) {
    JsonWriter json;
    // Trace: after beginObject the key "a" takes no comma, "b" takes one, and inside the array
    // only "x" goes without one, giving ["x",null,true].
    json.beginObject().key("a").value(std::int64_t{1}).key("b").beginArray().value("x").null().boolean(true).endArray();
    json.key("c").beginObject().endObject().key("d").beginArray().endArray().endObject();
    EXPECT_EQ(json.text(), R"({"a":1,"b":["x",null,true],"c":{},"d":[]})");
}

TEST(PasswordHash, MatchesOnlyItsPasswordAndIsSaltedEachTime) {
    // Hashing the same password twice must give two different texts, so each call mixes in a fresh
    // salt; both still match because the salt is kept inside the stored text.
    const std::string first = hashPassword("секрет");
    const std::string second = hashPassword("секрет");
    EXPECT_NE(first, second);
    // The clear password must not appear anywhere in the stored text.
    EXPECT_EQ(first.find("секрет"), std::string::npos);
    EXPECT_TRUE(first.starts_with("pbkdf2-sha256$"));
    EXPECT_TRUE(passwordMatches("секрет", first));
    EXPECT_TRUE(passwordMatches("секрет", second));
    // Letter case counts, so a capital first letter is another password; the empty password
    // matches no stored hash.
    EXPECT_FALSE(passwordMatches("Секрет", first));
    EXPECT_FALSE(passwordMatches("", first));
}

TEST(PasswordHash, AStoredTextOfAnotherFormMatchesNothing) {
    const std::string good = hashPassword("x");
    // Splits a real stored text on '$'; the cases below rebuild it from its four fields: the
    // scheme, the iteration count, the salt and the hash.
    const auto parts = [&] {
        std::vector<std::string> p;
        std::stringstream in(good);
        for (std::string item; std::getline(in, item, '$');)
            p.push_back(item);
        return p;
    }();
    ASSERT_EQ(parts.size(), 4u);
    // Each case spoils exactly one field and keeps the rest valid, so passwordMatches has to
    // reject on that field alone; the last case adds a trailing '$', giving a fifth field.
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
    // Streaming the stored text names the case that wrongly matched.
    for (const auto& stored : cases)
        EXPECT_FALSE(passwordMatches("x", stored)) << stored;
}

TEST(WebAccess, SessionsLastTwelveHoursAndEndAtLogoutOrANewPassword) {
    WebAccess access(hashPassword("секрет"));
    const auto start = WebAccess::Clock::now();
    // Each token is 64 characters long; a shorter or longer text can never be a live token.
    const std::string token = access.openSession(start);
    EXPECT_EQ(token.size(), 64u);
    // The twelve hours are a half-open span: the token is still valid at 11h59min and already
    // refused at exactly 12h.
    EXPECT_TRUE(access.sessionValid(token, start + 11h + 59min));
    EXPECT_FALSE(access.sessionValid(token, start + 12h));
    EXPECT_FALSE(access.sessionValid("", start));
    // A token with its first character cut off is refused, so the check compares the whole token.
    EXPECT_FALSE(access.sessionValid(token.substr(1), start));

    const std::string other = access.openSession(start);
    // Two sessions opened at the same instant get distinct tokens.
    EXPECT_NE(other, token);
    access.closeSession(other);
    EXPECT_FALSE(access.sessionValid(other, start));

    const std::string third = access.openSession(start);
    // Replacing the stored hash ends every session opened under the old password.
    access.setPasswordHash(hashPassword("новый"));
    EXPECT_FALSE(access.sessionValid(third, start));
}

TEST(WebAccess, TenWrongPasswordsRefuseTheAddressEvenItsRightPassword) {
    std::vector<std::string> logged;
    // The second argument is a log sink; the check below expects exactly one line for the whole
    // run of refusals.
    WebAccess access(hashPassword("секрет"), [&](const std::string& line) { logged.push_back(line); });
    const auto start = WebAccess::Clock::now();
    // An accepted password before the refusals neither blocks the address nor gives it extra
    // tries.
    EXPECT_EQ(access.checkPassword("192.0.2.1", "секрет", start), WebAccess::Check::Accepted);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(access.checkPassword("192.0.2.1", "guess" + std::to_string(i), start), WebAccess::Check::Refused);
    // A minute after ten refusals at the same instant, the address gets Blocked even for the right
    // password.
    EXPECT_EQ(access.checkPassword("192.0.2.1", "секрет", start + 1min), WebAccess::Check::Blocked);
    // The block is kept per address, so another address with the right password is still accepted.
    EXPECT_EQ(access.checkPassword("192.0.2.2", "секрет", start + 1min), WebAccess::Check::Accepted);
    // Eleven minutes on the block has lapsed, which places its end between one and eleven minutes
    // after the refusals.
    EXPECT_EQ(access.checkPassword("192.0.2.1", "секрет", start + 11min), WebAccess::Check::Accepted);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("web: ")) << logged[0];
    EXPECT_NE(logged[0].find("192.0.2.1"), std::string::npos) << logged[0];
}

// Past the server-wide count of refused passwords (any addresses), every check waits its turn, one per interval,
// the right password included; a turn later than the longest wait is not taken.
TEST(WebAccess, PastTheServerWideCountEveryCheckWaitsItsTurn) {
    using Clock = WebAccess::Clock;
    // From the 101st refusal server-wide, each check gets a turn slowInterval after the previous
    // one.
    LoginLimits limits;
    limits.maxServerWide = 100;
    limits.slowInterval = 1s;
    const std::string right = "секрет";
    const std::string hash = hashPassword(right);
    // The cases use the 5s longest wait given to the constructor below: with 101 refusals the
    // seventh check's turn would be 6s away, beyond that wait, so it is Busy.
    const struct {
        const char* name;
        int refusals;               // refused passwords before, each from its own address, all at t0
        Clock::duration askedAfter; // when the next checks are asked for, after t0
        int checks;                 // that many asked at once
        std::vector<std::optional<Clock::duration>> waits; // each one's wait (after its asking); none: Busy
    } cases[] = {
        {"a hundred refusals", 100, 0s, 2, {Clock::duration::zero(), Clock::duration::zero()}},
        {"a hundred and one", 101, 0s, 3, {Clock::duration::zero(), 1s, 2s}},
        {"turns beyond the longest wait", 101, 0s, 7, {0s, 1s, 2s, 3s, 4s, 5s, std::nullopt}},
        {"the refusals older than the window",
         101,
         10min,
         3,
         {Clock::duration::zero(), Clock::duration::zero(), Clock::duration::zero()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The waiter records each time it is asked to wait for and returns true without sleeping,
        // so the turn schedule advances on its own and the test takes no real time.
        std::vector<Clock::time_point> waitedUntil;
        // No password while the refusals are counted (so that no slow hash is computed for each), then the right one.
        WebAccess access("", {}, limits, 5s, [&](Clock::time_point until) {
            waitedUntil.push_back(until);
            return true;
        });
        // All refusals are stamped t0, so the last case, asked ten minutes later, sees them
        // outside the counting window and waits for nothing.
        const Clock::time_point t0 = Clock::now();
        // A distinct address for each refusal keeps the per-address block from ever firing; with
        // an empty hash every check refuses without computing the slow hash.
        for (int i = 0; i < c.refusals; ++i) // each from its own address, none of them blocked
            ASSERT_EQ(access.checkPassword("client " + std::to_string(i), "x", t0), WebAccess::Check::Refused);
        // The right hash is installed only after the counting, so only the checks below compute
        // it.
        access.setPasswordHash(hash);
        const Clock::time_point asked = t0 + c.askedAfter;
        for (int i = 0; i < c.checks; ++i) {
            // Cleared before each check, so only that check's wait is examined.
            waitedUntil.clear();
            const auto expected = c.waits[static_cast<std::size_t>(i)];
            const auto check = access.checkPassword("203.0.113.1", right, asked);
            if (!expected) {
                EXPECT_EQ(check, WebAccess::Check::Busy) << i;
                // A check whose turn falls past the longest wait returns Busy at once and never
                // calls the waiter.
                EXPECT_TRUE(waitedUntil.empty()) << "a turn too late is not waited for";
                continue;
            }
            EXPECT_EQ(check, WebAccess::Check::Accepted) << i;
            if (*expected == Clock::duration::zero()) {
                EXPECT_TRUE(waitedUntil.empty()) << i;
            } else {
                ASSERT_EQ(waitedUntil.size(), 1u) << i;
                // Each wait is measured from the asking time: with 101 refusals the second and
                // third checks wait 1s and 2s, one interval per turn already taken.
                EXPECT_EQ(waitedUntil[0] - asked, *expected) << i;
            }
        }
    }
    // A stopping server ends the wait: the check is not made.
    WebAccess stopping("", {}, limits);
    // Built without a waiter, so this server's waits are real; 101 refusals put its checks on the
    // slowed schedule.
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < 101; ++i)
        stopping.checkPassword("client " + std::to_string(i), "x", t0);
    stopping.setPasswordHash(hash);
    // The first turn is due now, so this check is accepted without any waiting.
    EXPECT_EQ(stopping.checkPassword("203.0.113.1", right, t0), WebAccess::Check::Accepted); // its turn is now
    stopping.setStopping(true);
    const auto began = Clock::now();
    // The next turn is a full interval away, yet once stopping is set the check returns Busy in
    // well under that 1s instead of waiting.
    EXPECT_EQ(stopping.checkPassword("203.0.113.1", right, t0), WebAccess::Check::Busy);
    EXPECT_LT(Clock::now() - began, 1s);
}

TEST(WebAccess, NoStoredHashAcceptsNoPassword) {
    WebAccess access("");
    // With no stored hash, every password is refused, the empty one included.
    EXPECT_EQ(access.checkPassword("192.0.2.1", ""), WebAccess::Check::Refused);
    EXPECT_EQ(access.checkPassword("192.0.2.1", "anything"), WebAccess::Check::Refused);
}

TEST(WebSettings, ReadsTheWebSectionWithItsDefaults) {
    test::TempDir home;
    // Without a system.ini the defaults are inactive, port 8080, an empty address and no HTTPS.
    WebSettings none = WebSettings::fromProgramFolder(home.path());
    EXPECT_FALSE(none.active);
    EXPECT_EQ(none.port, 8080);
    EXPECT_EQ(none.address, "");
    EXPECT_FALSE(none.https());

    // The file uses CRLF lines; "address=all" reads back as the empty address, the relative
    // certificate path is resolved against the program folder, and the absolute key path is kept
    // as written.
    home.write("system.ini", "[web]\r\nactive=true\r\nport=0\r\naddress=all\r\ncertificate=tls/cert.pem\r\n"
                             "key=/etc/key.pem\r\n");
    WebSettings s = WebSettings::fromProgramFolder(home.path());
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.port, 0);
    EXPECT_EQ(s.address, "");
    EXPECT_EQ(s.certificate, home / "tls/cert.pem");
    EXPECT_EQ(s.key, std::filesystem::path("/etc/key.pem"));
    // HTTPS is on once both a certificate and a key are set.
    EXPECT_TRUE(s.https());

    home.write("system.ini", "[web]\r\nactive=false\r\nport=8443\r\naddress=127.0.0.1\r\n");
    // Each call reads the file again, so rewritten settings take effect in full.
    s = WebSettings::fromProgramFolder(home.path());
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.port, 8443);
    EXPECT_EQ(s.address, "127.0.0.1");
}

TEST(WebSettings, ThePasswordIsStoredAsItsHashOnlyBesideTheOtherSettings) {
    test::TempDir home;
    home.write("system.ini", "[bd]\r\nadress_t=/srv/data\r\n[web]\r\nactive=true\r\n");
    // The expected match shows that passwordFromInput keeps only the first line without its "\r",
    // keeps the trailing space inside it and ignores the second line.
    std::istringstream input("Пароль с пробелом \r\nвторая строка\n");
    // storePassword writes the hash into system.ini and leaves the [bd] section's settings in
    // place.
    storePassword(home.path(), passwordFromInput(input));
    const std::string file = home.read("system.ini");
    EXPECT_EQ(file.find("Пароль"), std::string::npos);
    EXPECT_NE(file.find("adress_t=/srv/data"), std::string::npos);
    const WebSettings s = WebSettings::fromProgramFolder(home.path());
    EXPECT_TRUE(s.active);
    EXPECT_TRUE(passwordMatches("Пароль с пробелом ", s.passwordHash));

    try {
        // An empty password throws an Error carrying kEmptyPassword, and the check after the catch
        // shows the hash stored earlier is left as it was.
        storePassword(home.path(), "");
        FAIL() << "an empty password was stored";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), kEmptyPassword);
    }
    EXPECT_EQ(WebSettings::fromProgramFolder(home.path()).passwordHash, s.passwordHash);
}

} // namespace
} // namespace pt::web
