// Hostile names and files against the FTP service over a real folder: wildcard patterns, huge folders, deep
// trees, oversized uploads, a full disk, long names, a busy port, and a stop that never waits on a client.

#include "FtpTestClient.h"
#include "ftp/FileSession.h"
#include "ftp/FtpService.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

namespace fs = std::filesystem;

namespace pt::ftp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Fixture that runs an FtpService over a real temporary folder. The "ftp" folder under the
// temporary home is the root. Each test that calls start gets a service on a port the system
// picks, and TearDown stops it. The busy-port tests build their own services and leave m_service
// empty.
class FtpHostileFiles : public ::testing::Test {
protected:
    // The short password delay keeps refused logins cheap. The 2 s passive accept timeout bounds
    // how long a transfer waits for a data connection that never comes, which
    // ARefusedResumeLeavesNoNewEmptyFile relies on.
    void SetUp() override {
        fs::create_directories(root());
        limits.failedPasswordDelay = 20ms;
        limits.passiveAcceptTimeout = 2s;
    }
    void TearDown() override {
        // Only a test that called start has a service to stop here.
        if (m_service) {
            m_service->stop();
        }
    }

    fs::path root() const { return m_home / "ftp"; }

    // Whatever settings the test passes, root, account and port are overwritten, so a test names
    // only the field it checks, such as maxFileKb or minFreeMb. Port 0 lets the system choose, and
    // boundPort reads back the choice. ASSERT_NE only returns from this helper, so the calling
    // test goes on even after a failed bind.
    void start(FtpSettings saved = {}) {
        saved.root = root().string();
        saved.login = "agent";
        saved.password = "Secret";
        saved.port = 0;
        m_service = std::make_unique<FtpService>(limits);
        m_service->start(saved);
        m_port = m_service->boundPort();
        ASSERT_NE(m_port, 0);
    }

    // Uses the same account that start stores, and requires the exact greeting before logging in.
    void connectLoggedIn(test::FtpTestClient& client) {
        ASSERT_EQ(client.connect(m_port), "220 Indy FTP Server ready.\r\n");
        ASSERT_TRUE(client.login("agent", "Secret"));
    }

    // The server announces its data port in the EPSV reply, so this must run before the transfer
    // command that uses the connection.
    static void openPassive(test::FtpTestClient& client, test::DataSocket& data) {
        const auto reply = client.command("EPSV");
        ASSERT_TRUE(reply.starts_with("229 ")) << reply;
        ASSERT_TRUE(data.connectTo(test::passivePort(reply)));
    }

    // STOR of the bytes through a passive connection: the replies after the command, joined.
    std::string upload(test::FtpTestClient& client, const std::string& name, const std::string& bytes) {
        test::DataSocket data;
        openPassive(client, data);
        const std::string opening = client.command("STOR " + name);
        // A refusal that comes before the opening reply, such as 452 for a full disk or 552 for a
        // restart offset already past the limit, returns alone and no bytes are sent.
        if (!opening.starts_with("150 ")) {
            return opening;
        }
        data.send(bytes);
        // Closing the data socket marks the end of the file. Without it the server would not send
        // the final reply that readReply waits for.
        data.close();
        return opening + client.readReply();
    }

    // A folder of `count` empty files named by the pattern's number.
    void makeFiles(const fs::path& folder, int count, const std::string& prefix = "report-") const {
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) {
            // Numbers start at 100000 so every name has six digits and byte order matches numeric
            // order: report-100000.txt up to report-102999.txt for a count of 3000.
            const auto path = folder / (prefix + std::to_string(100000 + i) + ".txt");
            // A raw open with O_CREAT makes each empty file without writing any bytes. A failed
            // open ends only this helper through ASSERT_GE.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }

    // Polls the service's connection count every 10 ms. After the deadline it checks once more, so
    // a count reached right at the limit still counts.
    bool waitForConnections(std::size_t count, std::chrono::milliseconds limit = 5s) const {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (m_service->status().connections == count) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return m_service->status().connections == count;
    }

    // Walks the whole root recursively and keeps each path that LocalFileSession classifies as an
    // upload temporary. The upload tests expect none to be left behind.
    std::vector<fs::path> temporaries() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(root())) {
            if (LocalFileSession::isUploadTemporary(entry.path())) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    test::TempDir m_home;
    // Read when start builds the service, so SetUp and the tests change it before calling start.
    ServerLimits limits;
    std::unique_ptr<FtpService> m_service;
    std::uint16_t m_port = 0;
};

TEST_F(FtpHostileFiles, WildcardPatternsAnswerAtOnceWhateverTheirShape) {
    // A 60-byte name of 'a' holding 5 bytes, so a reply of "213 5" can only mean this file;
    // last.txt holds 3.
    const std::string longName(60, 'a');
    m_home.write("ftp/" + longName, "12345");
    m_home.write("ftp/last.txt", "123");
    start();
    test::FtpTestClient client;
    connectLoggedIn(client);
    std::string alternating;
    // Thirty pairs of "*a" give a 60-character pattern whose stars are split up by letters.
    for (int i = 0; i < 30; ++i) {
        alternating += "*a";
    }
    struct Case {
        std::string pattern;
        std::string reply;
    };
    const Case cases[] = {
        {std::string(8000, '*'), "213 0\r\n"},     // past the pattern cap: matches nothing
        {std::string(60, '*') + "b", "213 0\r\n"}, // backtracks for ever when each star recurses
        {alternating + "b", "213 0\r\n"},          // the same, spread out
        {std::string(60, '*') + "a", "213 5\r\n"}, // the long name matches
        {"*.txt", "213 3\r\n"},
        {"?ast.tx?", "213 3\r\n"},
    };
    // Each pattern is answered within 2 s. "*.txt" and "?ast.tx?" both match only last.txt, hence
    // "213 3". The trace keeps the first 40 characters so the 8000-star pattern does not flood the
    // output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.substr(0, 40));
        const auto began = Clock::now();
        EXPECT_EQ(client.command("SIZE " + c.pattern), c.reply);
        EXPECT_LT(Clock::now() - began, 2s);
    }
}

TEST_F(FtpHostileFiles, ListingsOfALargeFolderComeWholeSortedAndStreamed) {
    makeFiles(root() / "big", 3000);
    m_home.write("ftp/big/Zeta.txt", "z");
    m_home.write("ftp/big/zeta.TXT", "zz"); // folds like Zeta.txt: one of them is shown
    m_home.write("ftp/big/.hidden", "h");
    start();
    test::FtpTestClient client;
    connectLoggedIn(client);
    // Splits on CRLF. A trailing CRLF adds no empty entry, since the loop stops once start reaches
    // the end. A last piece without CRLF is kept whole, because find gives npos and substr takes
    // the rest.
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < text.size()) {
            const auto end = text.find("\r\n", start);
            out.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 2;
        }
        return out;
    };
    {
        test::DataSocket data;
        openPassive(client, data);
        ASSERT_EQ(client.command("NLST big"), "125 Opening ASCII mode data connection for file list.\r\n");
        const auto names = lines(data.readAll());
        EXPECT_EQ(client.readReply(), "226 Closing data connection.\r\n");
        // 3000 reports plus one of the two Zeta names, with .hidden left out. In byte order 'Z'
        // sorts before 'r', so a Zeta name coming last shows the order folds case. The other names
        // differ only in digits, so plain is_sorted holds for them.
        ASSERT_EQ(names.size(), 3001u);
        EXPECT_EQ(names.front(), "report-100000.txt");
        EXPECT_TRUE(names.back() == "Zeta.txt" || names.back() == "zeta.TXT") << names.back();
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end() - 1));
    }
    {
        test::DataSocket data;
        openPassive(client, data);
        ASSERT_EQ(client.command("LIST big"), "125 Opening ASCII mode data connection for /bin/ls.\r\n");
        const auto listed = lines(data.readAll());
        EXPECT_EQ(client.readReply(), "226 Closing data connection.\r\n");
        // One "total 0" line, then the same 3001 entries. The files are empty, so the size column
        // reads 0.
        ASSERT_EQ(listed.size(), 3002u);
        EXPECT_EQ(listed.front(), "total 0");
        EXPECT_TRUE(listed[1].starts_with("-rw-rw-r--   1 root     root            0 ")) << listed[1];
        EXPECT_TRUE(listed[1].ends_with(" report-100000.txt")) << listed[1];
    }
    {
        test::DataSocket data;
        openPassive(client, data);
        ASSERT_EQ(client.command("MLSD big"), "125 File status okay; about to open data connection.\r\n");
        const auto facts = lines(data.readAll());
        EXPECT_EQ(client.readReply(), "226 Closing data connection.\r\n");
        EXPECT_EQ(facts.size(), 3004u); // ".", "..", both Zetas: MLSD shows the folder as it is
    }
    // MLST and STAT of a folder answer on the control connection, line by line, with the same entries.
    client.sendLine("MLST big");
    // readReply gathers the whole multi-line reply up to its closing "250 End" line.
    std::string reply = client.readReply();
    const auto mlst = lines(reply);
    ASSERT_GE(mlst.size(), 2u);
    EXPECT_EQ(mlst.front(), "250-Begin");
    EXPECT_EQ(mlst.back(), "250 End");
    // The 3004 MLSD entries, plus the Begin and End lines around them.
    EXPECT_EQ(mlst.size(), 3004u + 2);
    EXPECT_TRUE(mlst[1].starts_with(" ")) << mlst[1];
    const auto status = lines(client.command("STAT -l big"));
    // 3001 entries as in the listing, plus the 213- header, the "total 0" line and the closing 213
    // line.
    ASSERT_EQ(status.size(), 3001u + 3);
    EXPECT_EQ(status[0], "213-File status okay; about to open data connection.");
    EXPECT_EQ(status[1], "total 0");
    EXPECT_EQ(status.back(), "213 End of Status");
}

TEST_F(FtpHostileFiles, AClientThatLeavesDuringAListingFreesItsPlaceAtOnce) {
    // 20000 long names make the listing far larger than the socket buffers, so the server is still
    // writing when the client leaves.
    makeFiles(root() / "huge", 20000, "a-rather-long-report-name-to-fill-the-buffers-");
    start();
    test::FtpTestClient client;
    connectLoggedIn(client);
    test::DataSocket data;
    openPassive(client, data);
    ASSERT_EQ(client.command("LIST huge"), "125 Opening ASCII mode data connection for /bin/ls.\r\n");
    // The client goes without reading: the server's listing meets closed sockets and ends.
    data.reset();
    client.close();
    // The connection count falls back to zero within 2 s, even though the listing never finished.
    EXPECT_TRUE(waitForConnections(0, 2s));
}

TEST_F(FtpHostileFiles, StopEndsEveryConnectionWithinTwoSecondsWhateverItsClientDoes) {
    // The same oversized folder keeps all three clients below inside their operations when stop is
    // called.
    makeFiles(root() / "huge", 20000, "a-rather-long-report-name-to-fill-the-buffers-");
    start();
    // A listing sent to a client that does not read it, a reply to a client that does not read it, and a
    // wildcard search through the large folder.
    test::FtpTestClient lister;
    connectLoggedIn(lister);
    test::DataSocket data;
    openPassive(lister, data);
    ASSERT_EQ(lister.command("LIST huge"), "125 Opening ASCII mode data connection for /bin/ls.\r\n");
    test::FtpTestClient mlst;
    connectLoggedIn(mlst);
    mlst.sendLine("MLST huge");
    test::FtpTestClient searcher;
    connectLoggedIn(searcher);
    // Two hundred stars followed by 'b' against 20000 names makes a search that is still running
    // when stop is called.
    searcher.sendLine("SIZE huge/" + std::string(200, '*') + "b");
    // Gives the server time to get each of the three connections into its operation before stop.
    std::this_thread::sleep_for(200ms);
    const auto began = Clock::now();
    m_service->stop();
    EXPECT_LT(Clock::now() - began, 2s);
    // No connection is left counted once stop returns.
    EXPECT_EQ(m_service->status().connections, 0u);
}

TEST_F(FtpHostileFiles, AborCutsAWildcardSearchShortAndTheNextTransferIsWhole) {
    makeFiles(root() / "huge", 20000, "a-rather-long-report-name-to-fill-the-buffers-");
    start();
    test::FtpTestClient client;
    connectLoggedIn(client);
    // The SIZE is sent without waiting, so the urgent ABOR arrives while the search is running.
    client.sendLine("SIZE huge/" + std::string(300, '*') + "b");
    client.sendUrgent("ABOR\r\n");
    // The search that was cut short answers as if nothing matched, and the ABOR reply follows it.
    EXPECT_EQ(client.readReply(), "213 0\r\n");
    EXPECT_EQ(client.readReply(), "226 ABOR Command successful.\r\n");
    // A full upload afterwards shows that the control and data paths are back in order.
    EXPECT_EQ(upload(client, "after.txt", "7\n"),
              "150 File status okay; about to open data connection.\r\n226 Closing data connection.\r\n");
    EXPECT_EQ(m_home.read("ftp/after.txt"), "7\n");
}

TEST_F(FtpHostileFiles, FoldersGoNoDeeperThanThirtyTwoLevelsBelowTheRoot) {
    start();
    test::FtpTestClient client;
    connectLoggedIn(client);
    std::string path;
    // Builds /d, /d/d and so on up to 32 levels, and each MKD is accepted.
    for (int level = 1; level <= 32; ++level) {
        path += "/d";
        ASSERT_EQ(client.command("MKD " + path), "257 Requested file action okay, completed.\r\n") << level;
    }
    const std::string tooDeep = "550 Folders go no deeper than 32 levels below the root.\r\n";
    // A 33rd level is refused by both the MKD and XMKD spellings.
    EXPECT_EQ(client.command("MKD " + path + "/d"), tooDeep);
    EXPECT_EQ(client.command("XMKD " + path + "/d"), tooDeep);
    EXPECT_FALSE(fs::exists(root() / fs::path(path.substr(1)) / "d"));
    // A file may lie in the deepest folder.
    EXPECT_EQ(upload(client, path + "/report.txt", "5\n"),
              "150 File status okay; about to open data connection.\r\n226 Closing data connection.\r\n");
    // A folder moved down brings its own levels: two levels under a place 31 deep is too deep.
    ASSERT_EQ(client.command("MKD /tree"), "257 Requested file action okay, completed.\r\n");
    ASSERT_EQ(client.command("MKD /tree/a"), "257 Requested file action okay, completed.\r\n");
    ASSERT_EQ(client.command("MKD /tree/a/b"), "257 Requested file action okay, completed.\r\n");
    // Dropping the last "/d" (two characters) leaves a path 31 levels deep. Moving /tree there
    // would put tree at 32, a at 33 and b at 34, so it is refused. The lone leaf b lands at 32 and
    // is allowed.
    const std::string at31 = path.substr(0, path.size() - 2);
    ASSERT_EQ(client.command("RNFR /tree"), "350 Requested file action pending further information.\r\n");
    EXPECT_EQ(client.command("RNTO " + at31 + "/tree"), tooDeep);
    ASSERT_EQ(client.command("RNFR /tree/a/b"), "350 Requested file action pending further information.\r\n");
    EXPECT_EQ(client.command("RNTO " + at31 + "/b"), "250 Ok\r\n");
    EXPECT_TRUE(fs::is_directory(root() / fs::path(at31.substr(1)) / "b"));
}

TEST_F(FtpHostileFiles, AnUploadPastTheSizeLimitIsRefusedAndRemoved) {
    m_home.write("ftp/kept.txt", std::string(1000, 'k'));
    // 4 KB is 4096 bytes, so a file of exactly 4096 bytes fits and 4097 does not.
    start({.maxFileKb = 4});
    test::FtpTestClient client;
    connectLoggedIn(client);
    const std::string done = "150 File status okay; about to open data connection.\r\n226 Closing data connection.\r\n";
    EXPECT_EQ(upload(client, "full.txt", std::string(4096, 'f')), done);
    EXPECT_EQ(fs::file_size(root() / "full.txt"), 4096u);

    const std::string refused = "552 Exceeded storage allocation.\r\n";
    // The refusal comes after the opening reply, once the bytes exceed the limit, and nothing is
    // left under the name.
    EXPECT_EQ(upload(client, "over.txt", std::string(4097, 'o')),
              "150 File status okay; about to open data connection.\r\n" + refused);
    EXPECT_FALSE(fs::exists(root() / "over.txt"));
    // Replacing a file: the refused upload leaves the earlier file as it was.
    EXPECT_EQ(upload(client, "kept.txt", std::string(5000, 'n')),
              "150 File status okay; about to open data connection.\r\n" + refused);
    EXPECT_EQ(m_home.read("ftp/kept.txt"), std::string(1000, 'k'));
    // A restart offset counts: past the limit before a byte is sent, no file is made at all.
    ASSERT_EQ(client.command("REST 5000"), "350 Requested file action pending further information.\r\n");
    // 5000 is already past 4096, so STOR is refused before any opening reply and upload returns
    // that one reply.
    EXPECT_EQ(upload(client, "resumed.txt", "x"), refused);
    EXPECT_FALSE(fs::exists(root() / "resumed.txt"));
    // Within the limit the offset plus the bytes still may not pass it; the file keeps its former length.
    ASSERT_EQ(client.command("REST 1000"), "350 Requested file action pending further information.\r\n");
    // 1000 + 3500 = 4500 is past 4096, so it is refused midway and kept.txt keeps its 1000 bytes.
    EXPECT_EQ(upload(client, "kept.txt", std::string(3500, 'r')),
              "150 File status okay; about to open data connection.\r\n" + refused);
    EXPECT_EQ(fs::file_size(root() / "kept.txt"), 1000u);
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(FtpHostileFiles, UploadsWaitForRoomOnTheDataDisk) {
    // 1 << 30 MB is 2^30 megabytes, about a petabyte.
    start({.minFreeMb = 1 << 30}); // a petabyte free: no disk has that
    test::FtpTestClient client;
    connectLoggedIn(client);
    // The free-space check refuses before the opening reply, so no file and no temporary is made.
    EXPECT_EQ(upload(client, "report.txt", "5\n"), "452 Insufficient storage space in system.\r\n");
    EXPECT_FALSE(fs::exists(root() / "report.txt"));
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(FtpHostileFiles, ANameOfTheLongestLengthUploads) {
    std::string name;
    // 125 two-byte letters (250 bytes) plus "a.txt" (5 bytes) make 255 bytes, the usual per-name
    // limit on Linux filesystems.
    for (int i = 0; i < 125; ++i) {
        name += "я"; // two bytes each
    }
    name += "a.txt";
    ASSERT_EQ(name.size(), 255u);
    start();
    test::FtpTestClient client;
    connectLoggedIn(client);
    EXPECT_EQ(upload(client, name, "1500\n"),
              "150 File status okay; about to open data connection.\r\n226 Closing data connection.\r\n");
    EXPECT_EQ(m_home.read("ftp/" + name), "1500\n");
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(FtpHostileFiles, ARefusedResumeLeavesNoNewEmptyFile) {
    start();
    test::FtpTestClient client;
    connectLoggedIn(client);
    // The data connection never comes: the resumed upload is refused after its opening reply.
    ASSERT_TRUE(client.command("EPSV").starts_with("229 "));
    ASSERT_EQ(client.command("REST 100"), "350 Requested file action pending further information.\r\n");
    EXPECT_EQ(client.command("STOR fresh.txt"), "150 File status okay; about to open data connection.\r\n");
    // The 425 arrives after the fixture's 2 s passive accept timeout.
    EXPECT_EQ(client.readReply(), "425 Can't open data connection.\r\n");
    EXPECT_FALSE(fs::exists(root() / "fresh.txt"));
    EXPECT_TRUE(temporaries().empty());
    // A resume that completes makes the file, the skipped part as zeros.
    test::DataSocket data;
    // The data connection is made before REST and STOR, so the server finds it waiting.
    openPassive(client, data);
    ASSERT_EQ(client.command("REST 3"), "350 Requested file action pending further information.\r\n");
    ASSERT_EQ(client.command("STOR fresh.txt"), "150 File status okay; about to open data connection.\r\n");
    data.send("end");
    data.close();
    EXPECT_EQ(client.readReply(), "226 Closing data connection.\r\n");
    // REST 3 skips three bytes, so the file is three zero bytes followed by "end", six bytes in
    // all.
    EXPECT_EQ(m_home.read("ftp/fresh.txt"), std::string("\0\0\0end", 6));
}

// A port that was free a moment ago.
std::uint16_t freePort() {
    return static_cast<std::uint16_t>(test::closedLoopbackPort());
}

TEST_F(FtpHostileFiles, ABusyPortIsTriedAgainUntilItIsFree) {
    const std::uint16_t port = freePort();
    FtpSettings saved{.root = root().string(), .login = "agent", .password = "Secret", .port = port};
    // Built with default limits, this service takes the port first so the next one finds it busy.
    FtpService holder;
    holder.start(saved);
    ASSERT_TRUE(holder.isRunning());

    FtpService service(limits, 200ms);
    std::mutex mutex;
    std::vector<std::string> told;
    // The log callback is called from another thread, as the test's own comment says, so every
    // access to told goes through the mutex.
    service.setLog([&](const std::string& line) {
        std::lock_guard lock(mutex);
        told.push_back(line);
    });
    // The start throws while the port is taken, yet the status keeps the bind error and the retry
    // message.
    EXPECT_THROW(service.start(saved), Error);
    EXPECT_EQ(service.status().text(),
              "FTP не запущен: Could not bind socket. Address and port are already in use. Порт " +
                  std::to_string(port) + " занят другой программой, новая попытка каждые 1 с.");
    std::this_thread::sleep_for(500ms); // tries that find the port still taken change nothing
    EXPECT_FALSE(service.isRunning());

    // Freeing the port lets a later retry bind. The loop waits up to 5 s for both running and a
    // log line.
    holder.stop();
    // The service counts as running once bound; its log line follows on the retry thread.
    const auto logged = [&] {
        std::lock_guard lock(mutex);
        return !told.empty();
    };
    const auto deadline = Clock::now() + 5s;
    while ((!service.isRunning() || !logged()) && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(service.isRunning());
    EXPECT_EQ(service.boundPort(), port);
    // The failure reason is cleared once the bind succeeds.
    EXPECT_EQ(service.status().reason, "");
    std::lock_guard lock(mutex);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), "ftp: listening on 0.0.0.0:" + std::to_string(port));
}

TEST_F(FtpHostileFiles, AStopOrANewStartEndsTheTriesOnABusyPort) {
    const std::uint16_t port = freePort();
    FtpSettings saved{.root = root().string(), .login = "agent", .password = "Secret", .port = port};
    FtpService holder;
    holder.start(saved);
    FtpService service(limits, 100ms);
    // A failed start like the one above.
    EXPECT_THROW(service.start(saved), Error);
    // Stopping after the failed start ends the retries.
    service.stop();
    holder.stop();
    // Long enough for several retries at a 100 ms interval to have bound the now-free port, had
    // any still been running.
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(service.isRunning()) << "a stopped service does not come back by itself";
}

} // namespace
} // namespace pt::ftp
