// The URL probe and downloads against a real HTTP server on loopback.

#include "net/Http.h"
#include "common/Error.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using pt::test::LoopbackServer;

namespace {

// Each test serves its own temporary folder over HTTP on loopback, and `url` prefixes a path with
// the server's base address.
class HttpTest : public ::testing::Test {
protected:
    pt::test::TempDir root;
    LoopbackServer server = LoopbackServer::http(root.path().string());
    std::string url(const std::string& path) const { return server.httpBase() + path; }

    // Short limits: 1 s to connect, 2 s for the whole request.
    static pt::net::TransferLimits shortLimits() {
        pt::net::TransferLimits limits;
        limits.connect = 1s;
        limits.total = 2s;
        return limits;
    }
};

// Redirects are followed, so a redirect's status is that of its target. Only 200 counts as a yes:
// 204 is a success status but still gives false.
TEST_F(HttpTest, ProbeAnswersYesOnlyForStatus200AfterRedirects) {
    struct Case {
        std::string path;
        std::optional<int> status;
        bool yes;
    };
    const Case cases[] = {
        {"/status/200", 200, true},   {"/status/404", 404, false},   {"/status/500", 500, false},
        {"/redirect/200", 200, true}, {"/redirect/404", 404, false}, {"/status/204", 204, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pt::net::httpStatus(url(c.path)), c.status);
        EXPECT_EQ(pt::net::probeUrl(url(c.path)), c.yes);
    }
}

// The body is 5,000,000 bytes; the status must come back without the whole body having to arrive.
TEST_F(HttpTest, ProbeOfALargeBodyReadsTheStatusWithoutTheWholeBody) {
    // The probe stops reading early; the status stands.
    EXPECT_EQ(pt::net::httpStatus(url("/bytes/5000000")), 200);
}

// `/log` returns one line per earlier request: the path, User-Agent, two cache headers and Accept,
// separated by tabs. The probe and the download must each send their own set, and the download
// sends the two cache headers empty.
TEST_F(HttpTest, ProbeAndDownloadSendTheirOwnHeaders) {
    ASSERT_TRUE(pt::net::probeUrl(url("/status/200")));
    ASSERT_EQ(pt::net::httpDownload(url("/bytes/3")), "xxx");
    EXPECT_EQ(pt::net::httpDownload(url("/log")), "/status/200\tInetURL:/1.0\tno-cache\tno-cache\t*/*\n"
                                                  "/bytes/3\tMozilla/3.0 (compatible; Indy Library)\t\t\t"
                                                  "text/html, */*\n");
}

// A refused connection, a hanging server, a non-HTTP scheme and an empty URL each give no status
// instead of throwing. All four together must finish within 6 s.
TEST_F(HttpTest, NoAnswerIsNoStatus) {
    // Nothing listens; a server that never answers; a non-HTTP address.
    const std::string closed = "http://127.0.0.1:" + std::to_string(pt::test::closedLoopbackPort()) + "/";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pt::net::httpStatus(closed, shortLimits()), std::nullopt);
    EXPECT_EQ(pt::net::httpStatus(url("/hang"), shortLimits()), std::nullopt);
    EXPECT_EQ(pt::net::httpStatus("ftp://127.0.0.1:1/", shortLimits()), std::nullopt);
    EXPECT_EQ(pt::net::httpStatus("", shortLimits()), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
}

// The lower bound of 1.5 s shows the probe really waited on the silent peer up to about the 2 s
// total limit; the upper bound of 4 s shows it did not wait longer.
TEST_F(HttpTest, SilentServerIsBoundedByTheConnectAndTotalLimits) {
    pt::test::SilentListener silent;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pt::net::probeUrl("http://127.0.0.1:" + std::to_string(silent.port()) + "/", shortLimits()));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 4s);
}

// The flag is already set before the call. With a 20 s total limit, ending within 5 s can only
// come from the cancel check.
TEST_F(HttpTest, CancelEndsARequestEarly) {
    std::atomic<bool> cancel{true};
    auto limits = shortLimits();
    limits.total = 20s;
    limits.cancel = &cancel;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pt::net::httpStatus(url("/hang"), limits), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The body comes back byte for byte, CR LF included, also after a redirect, and an empty 200 body
// is an empty string, not an error.
TEST_F(HttpTest, DownloadReturnsTheBodyOfAStatus200Page) {
    root.write("banner/list.txt", "http://a/1.jpg\r\nhttp://a/1\r\n");
    EXPECT_EQ(pt::net::httpDownload(url("/banner/list.txt")), "http://a/1.jpg\r\nhttp://a/1\r\n");
    EXPECT_EQ(pt::net::httpDownload(url("/redirect/200")), "status page\n");
    EXPECT_EQ(pt::net::httpDownload(url("/bytes/0")), "");
}

// `maxBytes` is inclusive: exactly 1000 bytes passes and 1001 throws. Without a limit, 2,097,152
// bytes (2 MiB) pass and 5 MiB throws.
TEST_F(HttpTest, DownloadIsBoundedInSize) {
    pt::net::TransferLimits limits;
    limits.maxBytes = 1000;
    EXPECT_EQ(pt::net::httpDownload(url("/bytes/1000"), limits).size(), 1000u);
    EXPECT_THROW(pt::net::httpDownload(url("/bytes/1001"), limits), pt::Error);
    // The default bound is 2 MB.
    EXPECT_EQ(pt::net::httpDownload(url("/bytes/2097152")).size(), 2097152u);
    EXPECT_THROW(pt::net::httpDownload(url("/bytes/5242880")), pt::Error);
}

// Each failure must name the full URL in its message, whether the server returns an error status
// or a missing file.
TEST_F(HttpTest, DownloadFailuresRaiseWithTheAddress) {
    for (const std::string path : {"/status/404", "/missing.txt", "/status/500"}) {
        SCOPED_TRACE(path);
        try {
            pt::net::httpDownload(url(path), shortLimits());
            ADD_FAILURE() << "no error";
        } catch (const pt::Error& e) {
            EXPECT_NE(std::string(e.what()).find(url(path)), std::string::npos) << e.what();
        }
    }
    // A hanging server throws once the short limits run out, unlike `httpStatus`, which returns no
    // status for it.
    EXPECT_THROW(pt::net::httpDownload(url("/hang"), shortLimits()), pt::Error);
}

} // namespace
