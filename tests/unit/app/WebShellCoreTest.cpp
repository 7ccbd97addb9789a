// The update check, the banner list, the rotation's draw and a banner tick, against a real HTTP server on
// loopback.

#include "app/Banner.h"
#include "app/UpdateCheck.h"
#include "app/WebAddresses.h"
#include "net/Http.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;
using pt::test::LoopbackServer;

namespace {

TEST(BannerLines, SplitAtEveryLineEnd) {
    struct Case {
        std::string body;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"a\r\r\nb", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.body));
        EXPECT_EQ(pt::bannerLines(c.body), c.lines);
    }
}

TEST(BannerRotation, DrawsOnlyPictureLinesAndNeverThePictureShownLast) {
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 9u, 40u}) {
        SCOPED_TRACE(n);
        pt::BannerRotation rotation(n, 7);
        std::map<std::size_t, int> drawn;
        std::optional<std::size_t> last;
        for (int tick = 0; tick < 2000; ++tick) {
            auto index = rotation.draw();
            if (!index)
                continue;
            EXPECT_EQ(*index % 2, 0u);
            EXPECT_LE(*index + 2, std::max<std::size_t>(n, 2));
            EXPECT_NE(index, last);
            ++drawn[*index];
            rotation.shown(*index);
            last = index;
        }
        if (n == 0)
            EXPECT_TRUE(drawn.empty());
        else if (n <= 3)
            EXPECT_EQ(drawn, (std::map<std::size_t, int>{{0, 1}})) << "shown once, then never again in a row";
        else // every picture line but the last line of an odd list
            EXPECT_EQ(drawn.size(), (n - 1 + 1) / 2);
    }
}

TEST(WebAddresses, BannerListAddressAndEnvironmentOverrides) {
    EXPECT_EQ(pt::bannerListAddress(""), "");
    EXPECT_EQ(pt::bannerListAddress("http://b.example"), "http://b.example/banner/banner_print_server/banner.txt");
    EXPECT_EQ(pt::bannerListAddress("http://b.example/"), "http://b.example/banner/banner_print_server/banner.txt");
    EXPECT_EQ(pt::bannerListAddress("http://b.example/list.txt"), "http://b.example/list.txt");

    // This build names no address: without the environment, nothing is asked.
    ::unsetenv("PAGETALLY_VENDOR_URL");
    ::unsetenv("PAGETALLY_BANNER_URL");
    ::unsetenv("PAGETALLY_AD_URL");
    auto none = pt::WebAddresses::fromBuildAndEnvironment();
    EXPECT_EQ(none.vendor, "");
    EXPECT_EQ(none.bannerList, "");
    EXPECT_EQ(none.advert, "");
    EXPECT_EQ(none.versionFile(), "");
    EXPECT_EQ(none.helpPage(), "");

    ::setenv("PAGETALLY_VENDOR_URL", "http://v.example/", 1);
    ::setenv("PAGETALLY_BANNER_URL", "http://b.example", 1);
    ::setenv("PAGETALLY_AD_URL", "http://ad.example/x", 1);
    auto set = pt::WebAddresses::fromBuildAndEnvironment();
    ::unsetenv("PAGETALLY_VENDOR_URL");
    ::unsetenv("PAGETALLY_BANNER_URL");
    ::unsetenv("PAGETALLY_AD_URL");
    EXPECT_EQ(set.vendor, "http://v.example");
    EXPECT_EQ(set.versionFile(), "http://v.example/vuzerov_pagetally_server/1.11.txt");
    EXPECT_EQ(set.helpPage(), "http://v.example/pagetally-help.php");
    EXPECT_EQ(set.bannerList, "http://b.example/banner/banner_print_server/banner.txt");
    EXPECT_EQ(set.advert, "http://ad.example/x");
}

class WebShellCoreTest : public ::testing::Test {
protected:
    pt::test::TempDir root;
    LoopbackServer server = LoopbackServer::http(root.path().string());
    std::string base() const { return server.httpBase(); }
    std::string log() const { return pt::net::httpDownload(base() + "/log"); }
    static pt::net::TransferLimits limits() {
        pt::net::TransferLimits l;
        l.connect = 1s;
        l.total = 2s;
        return l;
    }
    static bool noPause(std::chrono::milliseconds) { return true; }
};

TEST_F(WebShellCoreTest, UpdateCheckAnnouncesOnlyWhenTheSiteDeniesThisVersion) {
    // The version file: missing (404), present (200).
    EXPECT_TRUE(pt::newerVersionAnnounced({base(), "", ""}, limits(), noPause));
    root.write("vuzerov_pagetally_server/1.11.txt", "1.11");
    EXPECT_FALSE(pt::newerVersionAnnounced({base(), "", ""}, limits(), noPause));
    EXPECT_NE(log().find("/vuzerov_pagetally_server/1.11.txt\tInetURL:/1.0\tno-cache"), std::string::npos);
}

TEST_F(WebShellCoreTest, NoAnswerIsNoNews) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(pt::test::closedLoopbackPort());
    root.write("site/index.html", "");
    root.write("site/vuzerov_pagetally_server/1.11.txt.hang", "");
    struct Case {
        const char* what;
        std::string vendor;
        bool pause;
    };
    const Case cases[] = {
        {"site down", closed, true},
        {"site answers 404", base() + "/status/404", true},
        {"version file never answers", base() + "/site", true},
        {"pause cut short", base(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(pt::newerVersionAnnounced({c.vendor, "", ""}, limits(),
                                               [&c](std::chrono::milliseconds) { return c.pause; }));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    }
}

TEST_F(WebShellCoreTest, WithoutAVendorAddressNothingIsAsked) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pt::newerVersionAnnounced({}, limits(), noPause));
    EXPECT_EQ(pt::fetchBannerList("", limits()), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_EQ(log(), "");
}

TEST_F(WebShellCoreTest, BannerListIsFetchedWhenItAnswersAndDroppedWhenTooLarge) {
    root.write("banner/banner_print_server/banner.txt", "http://p/1.jpg\r\nhttp://l/1\r\n");
    EXPECT_EQ(pt::fetchBannerList(pt::bannerListAddress(base()), limits()),
              (std::vector<std::string>{"http://p/1.jpg", "http://l/1"}));
    root.write("empty.txt", "");
    EXPECT_EQ(pt::fetchBannerList(base() + "/empty.txt", limits()), std::vector<std::string>{});
    EXPECT_EQ(pt::fetchBannerList(base() + "/missing.txt", limits()), std::nullopt);
    EXPECT_EQ(pt::fetchBannerList(base() + "/bytes/3000000", limits()), std::nullopt);
}

TEST_F(WebShellCoreTest, BannerTickSetsTheLinkOnceThePictureAnswers) {
    root.write("a.jpg", "picture bytes");
    const std::vector<std::string> lines = {base() + "/a.jpg",     "http://link/a",           base() + "/missing.jpg",
                                            "http://link/missing", base() + "/bytes/5242880", "http://link/big",
                                            base() + "/a.jpg"};
    struct Case {
        std::size_t index;
        std::optional<std::string> link, picture;
    };
    const Case cases[] = {
        {0, "http://link/a", "picture bytes"},
        {2, std::nullopt, std::nullopt},      // the probe says no: nothing changes
        {4, "http://link/big", std::nullopt}, // 5 MB: the link changes, the picture is dropped
        {6, std::nullopt, std::nullopt},      // no link line follows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        auto tick = pt::fetchBannerTick(lines, c.index, limits());
        EXPECT_EQ(tick.link, c.link);
        EXPECT_EQ(tick.picture, c.picture);
    }
}

} // namespace
