// Publishing a page against a real FTP server (pyftpdlib) on loopback, and where its settings come from.

#include "reports/Publisher.h"
#include "reports/PageBuilder.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>

using namespace std::chrono_literals;
using pt::reports::PublishSettings;
using pt::test::LoopbackServer;

namespace {

// Each test gets a fresh home folder holding the page and a fresh FTP area served on loopback.
// Members are built in declaration order, so `area` must stay above `server`, which roots the
// server in `area.path()`, and `home` must stay above `page`.
class PublisherTest : public ::testing::Test {
protected:
    pt::test::TempDir home;
    pt::test::TempDir area;
    LoopbackServer server = LoopbackServer::ftp(area.path().string(), "vendor", "Pass-word-12");
    std::filesystem::path page = home / "bd2.html";

    // The single row carries "pc<1>", so the markup characters must reach the uploaded copy byte
    // for byte.
    void SetUp() override { pt::reports::writePage(page, {{"1", "pc<1>", "HP", "d", "5", "1", "2", "0", ""}}); }

    // The default password is the one the server accepts; any other value gives the refused-login
    // case.
    PublishSettings settings(const std::string& password = "Pass-word-12") const {
        return {"127.0.0.1", server.port(), "vendor", password, "http://intranet.example/"};
    }
    // Names are sorted so that comparisons against expected lists do not depend on the order the
    // directory is read in.
    std::vector<std::string> areaFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(area.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(PublisherTest, UploadsThePageUnderAFreshNameAndOpensItsAddress) {
    // The area is seeded with a file first, because the failure cases show that an empty listing
    // on the server is treated as a failure.
    area.write("index.php", "x");
    auto result = pt::reports::publishPage(page, settings());
    ASSERT_TRUE(result.uploaded) << result.reason;
    const std::string host = pt::reports::computerName();
    ASSERT_FALSE(host.empty());
    // The number is 0 or one to eight digits with no leading zero, which fits
    // `drawPublishingNumber`'s bound of 99999998 checked below.
    EXPECT_TRUE(std::regex_match(result.name, std::regex("report-" + host + "-(0|[1-9][0-9]{0,7})\\.php")))
        << result.name;
    // The address to open is the web base, then "temp/", then the uploaded name.
    EXPECT_EQ(result.open, "http://intranet.example/temp/" + result.name);
    EXPECT_EQ(area.read(result.name), home.read("bd2.html"));

    // A second publishing adds another file; nothing is overwritten.
    auto second = pt::reports::publishPage(page, settings());
    ASSERT_TRUE(second.uploaded) << second.reason;
    EXPECT_NE(second.name, result.name);
    // Three files: the seeded index.php and the two uploads.
    EXPECT_EQ(areaFiles().size(), 3u);
}

// Every case must fail within five seconds, open the local page path, give a reason, and leave the
// area holding only what was seeded.
TEST_F(PublisherTest, EveryFailureOpensTheLocalPageAndUploadsNothing) {
    pt::test::SilentListener silent;
    struct Case {
        const char* what;
        PublishSettings settings;
        std::filesystem::path page;
        bool seedListing;
    };
    const std::string missingPage = (home / "bd.html").string();
    const Case cases[] = {
        {"empty listing", settings(), page, false},
        {"refused login", settings("wrong"), page, true},
        {"nothing listens",
         {"127.0.0.1", pt::test::closedLoopbackPort(), "vendor", "Pass-word-12", "http://w"},
         page,
         true},
        {"silent host", {"127.0.0.1", silent.port(), "vendor", "Pass-word-12", "http://w"}, page, true},
        {"no host set", {"", server.port(), "vendor", "Pass-word-12", "http://w"}, page, true},
        {"port out of range", {"127.0.0.1", 70000, "vendor", "Pass-word-12", "http://w"}, page, true},
        {"missing page file", settings(), missingPage, true},
    };
    // Short limits let the silent-host case fail inside the five-second bound checked below.
    pt::net::TransferLimits limits;
    limits.connect = 1s;
    limits.total = 3s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The area is emptied and remade so that each case starts from a known listing.
        std::filesystem::remove_all(area.path());
        std::filesystem::create_directories(area.path());
        if (c.seedListing)
            area.write("index.php", "x");
        auto start = std::chrono::steady_clock::now();
        auto result = pt::reports::publishPage(c.page, c.settings, limits);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_FALSE(result.uploaded);
        EXPECT_EQ(result.open, c.page.string());
        EXPECT_FALSE(result.reason.empty());
        EXPECT_EQ(areaFiles(), c.seedListing ? std::vector<std::string>{"index.php"} : std::vector<std::string>{});
    }
}

// With no web base, the upload still happens, but the result opens the local file rather than an
// address.
TEST_F(PublisherTest, WithoutAWebAddressTheUploadIsMadeAndTheLocalPageOpens) {
    area.write("index.php", "x");
    auto s = settings();
    s.web.clear();
    auto result = pt::reports::publishPage(page, s);
    EXPECT_TRUE(result.uploaded);
    EXPECT_EQ(result.open, page.string());
}

// With no file, the build defaults come back: empty host, login and web, and port 21. Keys outside
// [publish] are ignored, the password keeps its ';' and '=', and a key that is absent keeps its
// default.
TEST(PublishSettingsTest, BuildDefaultsAreEmptyAndSystemIniOverridesKeyByKey) {
    auto defaults = pt::reports::buildPublishSettings();
    EXPECT_EQ(defaults.host, "");
    EXPECT_EQ(defaults.login, "");
    EXPECT_EQ(defaults.web, "");
    EXPECT_EQ(defaults.port, 21);

    pt::test::TempDir home;
    EXPECT_EQ(pt::reports::readPublishSettings(home / "system.ini").host, "");
    auto ini = home.write("system.ini", "[bd]\r\nadress_t=C:\\data\r\n[publish]\r\nhost=files.office\r\nport=2121\r\n"
                                        "login=reports\r\npassword=p;w=d\r\n");
    auto s = pt::reports::readPublishSettings(ini);
    EXPECT_EQ(s.host, "files.office");
    EXPECT_EQ(s.port, 2121);
    EXPECT_EQ(s.login, "reports");
    EXPECT_EQ(s.password, "p;w=d");
    EXPECT_EQ(s.web, "");
}

// The name joins "report-", the host, "-" and the number, so an empty host gives a double dash.
// Among 200 draws, more than 195 must be distinct.
TEST(PublishNameTest, NameAndNumber) {
    EXPECT_EQ(pt::reports::publishedName("BUH-01", 4711), "report-BUH-01-4711.php");
    EXPECT_EQ(pt::reports::publishedName("", 0), "report--0.php");
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 200; ++i) {
        auto n = pt::reports::drawPublishingNumber();
        EXPECT_LE(n, 99999998u);
        seen.insert(n);
    }
    EXPECT_GT(seen.size(), 195u);
}

} // namespace
