/*
 * Exercises the FTP engine's data transfers end to end through FtpTestClient and DataSocket. It
 * covers passive and active retrieval, uploads with their hooks, restart offsets, aborts, broken,
 * stalled or refused data connections, and the listing commands. Each test gets a server started
 * by the fixture with one-second passive-accept and data-idle limits, plus a logged-in control
 * client. Files are planted and inspected through the fixture's area, which also counts finished
 * and dropped uploads and records hook calls. Most tests follow one order: prepare a data
 * connection, send the transfer command and expect 150, move the data, then read the final 226 or
 * error reply.
 */
#include "FtpServerFixture.h"

#include <ostream>

#include <regex>

namespace pt::test {
namespace {

using namespace std::chrono_literals;

// Replies shared by the tests include their CRLF, because readReply returns lines with their ends.
constexpr const char* kOpening = "150 File status okay; about to open data connection.\r\n";
constexpr const char* kClosing = "226 Closing data connection.\r\n";
constexpr const char* kAborted = "426 Data connection closed abnormally.\r\n";
// Final reply when no data connection could be prepared or taken, for example when nobody
// connected to the passive port.
constexpr const char* kNoData = "425 Can't open data connection.\r\n";

// Bytes that any conversion would change: line ends, NUL, 255, and enough of them to need several pieces.
std::string binaryContent(std::size_t size) {
    std::string bytes;
    // The explicit length of 20 keeps the embedded NUL, at which a plain C-string constructor
    // would stop. The last copy of the pattern is cut to reach exactly size bytes.
    const std::string pattern("line\r\nbare\nnul\0ff\xff\r", 20);
    while (bytes.size() < size) {
        bytes += pattern;
    }
    bytes.resize(size);
    return bytes;
}

class FtpTransfers : public FtpServerFixture {
protected:
    // The limits have to be set after the base SetUp and before startServer, which takes them. One
    // second keeps the time-out tests short.
    void SetUp() override {
        FtpServerFixture::SetUp();
        limits.passiveAcceptTimeout = 1s;
        limits.dataIdleTimeout = 1s;
        startServer();
        connectLoggedIn(client);
    }

    // The logged-in session most tests use; tests that need more sessions create their own.
    FtpTestClient client;
};

struct PassiveCase {
    const char* command;
    const char* replyStart;
};

// Lets the test runner name each parameter by its command instead of dumping the struct's bytes.
void PrintTo(const PassiveCase& c, std::ostream* os) {
    *os << c.command;
}

class PassiveRetrieval : public FtpTransfers, public ::testing::WithParamInterface<PassiveCase> {};

// TYPE A is set before a 350000-byte transfer that spans many receive chunks. Byte-for-byte
// equality then shows that no line-end conversion happens in either type.
TEST_P(PassiveRetrieval, SendsTheFileUnchangedWhateverTheType) {
    const auto content = binaryContent(350000);
    area.putFile("/ftp/report.txt", content);
    EXPECT_EQ(client.command("TYPE A"), "200 Type set to A.\r\n");
    const auto reply = client.command(GetParam().command);
    ASSERT_TRUE(reply.starts_with(GetParam().replyStart)) << reply;
    std::uint16_t dataPort = passivePort(reply);
    // Zero means neither the PASV nor the EPSV form matched, which is the case for the SPSV reply.
    if (dataPort == 0) {
        dataPort = static_cast<std::uint16_t>(std::stoi(reply.substr(4))); // SPSV: the bare port
    }
    DataSocket data;
    ASSERT_TRUE(data.connectTo(dataPort));
    EXPECT_EQ(client.command("RETR report.txt"), kOpening);
    EXPECT_EQ(data.readAll(), content);
    // The final reply follows the server's close of the data connection, the same close that ended
    // readAll.
    EXPECT_EQ(client.readReply(), kClosing);
}

// P@SW expects the same 227 reply as PASV. SPSV checks only the code, since its reply carries a
// bare port.
INSTANTIATE_TEST_SUITE_P(Commands, PassiveRetrieval,
                         ::testing::Values(PassiveCase{"PASV", "227 Entering Passive Mode (127,0,0,1,"},
                                           PassiveCase{"P@SW", "227 Entering Passive Mode (127,0,0,1,"},
                                           PassiveCase{"EPSV", "229 Entering Extended Passive Mode (|||"},
                                           PassiveCase{"EPSV 1", "229 Entering Extended Passive Mode (|||"},
                                           PassiveCase{"SPSV", "227 "}));

TEST_F(FtpTransfers, ActiveRetrievalConnectsToTheClientsPort) {
    area.putFile("/ftp/a.txt", "active bytes");
    // Each form gets a fresh listener. PORT splits the port into high and low bytes, so 40000
    // becomes 156,64, while EPRT writes it whole with protocol 1 for IPv4.
    for (const std::string form : {"PORT", "EPRT"}) {
        DataSocket data;
        const auto dataPort = data.listen();
        const auto line =
            form == "PORT" ? "PORT 127,0,0,1," + std::to_string(dataPort / 256) + "," + std::to_string(dataPort % 256)
                           : "EPRT |1|127.0.0.1|" + std::to_string(dataPort) + "|";
        EXPECT_EQ(client.command(line), "200 " + form + " Command successful.\r\n");
        EXPECT_EQ(client.command("RETR /ftp/a.txt"), kOpening);
        // The server connects only after RETR, so accept comes after the 150 reply.
        ASSERT_TRUE(data.accept());
        EXPECT_EQ(data.readAll(), "active bytes");
        EXPECT_EQ(client.readReply(), kClosing);
        // The data connection served one operation only.
        EXPECT_EQ(client.command("RETR /ftp/a.txt"), kNoData);
    }
}

TEST_F(FtpTransfers, RestartOffsetAppliesToTheNextRetrievalOnly) {
    area.putFile("/ftp/a.txt", std::string(50, 'x') + "tail");
    struct Case {
        std::string rest;
        std::string expected;
    };
    // The cases run in order on one session. REST 50 skips the 50 'x' bytes, and REST 100, past
    // the 54-byte file, yields nothing. The case without REST proves the previous offset was used
    // up, and REST abc is still answered 350 but leaves the offset at zero.
    for (const Case& c : {Case{"REST 50", "tail"}, Case{"REST 100", ""}, Case{"", std::string(50, 'x') + "tail"},
                          Case{"REST abc", std::string(50, 'x') + "tail"}}) {
        if (!c.rest.empty()) {
            EXPECT_EQ(client.command(c.rest), "350 Requested file action pending further information.\r\n");
        }
        DataSocket data;
        openPassive(client, data);
        EXPECT_EQ(client.command("RETR a.txt"), kOpening);
        EXPECT_EQ(data.readAll(), c.expected) << c.rest;
        EXPECT_EQ(client.readReply(), kClosing);
    }
}

// Four uploads run on one session: STOR creates a file, APPE extends it, STOR with no bytes
// creates an empty file, and STOU picks the name. Closing the data socket marks the end of the
// file, so 226 only comes after data.close().
TEST_F(FtpTransfers, UploadsStoreAppendAndStoreUnique) {
    const auto content = binaryContent(250000);
    {
        DataSocket data;
        openPassive(client, data);
        EXPECT_EQ(client.command("STOR report.txt"), kOpening);
        data.send(content);
        data.close();
        EXPECT_EQ(client.readReply(), kClosing);
        EXPECT_EQ(area.file("/ftp/report.txt"), content);
    }
    {
        DataSocket data;
        openPassive(client, data);
        EXPECT_EQ(client.command("APPE report.txt"), kOpening);
        data.send("more");
        data.close();
        EXPECT_EQ(client.readReply(), kClosing);
        EXPECT_EQ(area.file("/ftp/report.txt"), content + "more");
    }
    {
        DataSocket data;
        openPassive(client, data);
        EXPECT_EQ(client.command("STOR empty.txt"), kOpening);
        data.close();
        EXPECT_EQ(client.readReply(), kClosing);
        EXPECT_EQ(area.file("/ftp/empty.txt"), "");
    }
    {
        DataSocket data;
        openPassive(client, data);
        const auto reply = client.command("STOU");
        std::smatch match;
        // The captured Temp name with eight uppercase hex digits locates the stored file.
        ASSERT_TRUE(std::regex_match(reply, match, std::regex("150 FILE: (Temp[0-9A-F]{8})\r\n"))) << reply;
        data.send("unique");
        data.close();
        EXPECT_EQ(client.readReply(), kClosing);
        EXPECT_EQ(area.file("/ftp/" + match[1].str()), "unique");
    }
    // Each of the four uploads reached the finish hook and none was dropped.
    EXPECT_EQ(area.finishedUploads, 4);
    EXPECT_EQ(area.droppedUploads, 0);
}

// REST 4 then STOR writes at offset 4 and keeps only the four leading old bytes: "0123" plus "ab"
// gives "0123ab", so nothing of the old tail survives. The last hook call records the path and the
// offset.
TEST_F(FtpTransfers, RestartOffsetReachesTheStoreHook) {
    area.putFile("/ftp/a.txt", "0123456789");
    EXPECT_EQ(client.command("REST 4"), "350 Requested file action pending further information.\r\n");
    DataSocket data;
    openPassive(client, data);
    EXPECT_EQ(client.command("STOR a.txt"), kOpening);
    data.send("ab");
    data.close();
    EXPECT_EQ(client.readReply(), kClosing);
    EXPECT_EQ(area.file("/ftp/a.txt"), "0123ab");
    EXPECT_EQ(area.calls().back(), "store /ftp/a.txt 4");
}

TEST_F(FtpTransfers, BrokenUploadIsDroppedWithoutFinishAndAnswered426) {
    area.putFile("/ftp/report.txt", "12345\r\n");
    // Active, so that the connection is surely established before the client breaks it.
    DataSocket data;
    const auto dataPort = data.listen();
    EXPECT_EQ(client.command("EPRT |1|127.0.0.1|" + std::to_string(dataPort) + "|"),
              "200 EPRT Command successful.\r\n");
    EXPECT_EQ(client.command("STOR report.txt"), kOpening);
    ASSERT_TRUE(data.accept());
    data.send("99");
    // The reset right after the data makes the server's read fail instead of ending in order. The
    // upload then counts as broken: the old content stays, the drop hook runs once and the control
    // session remains usable.
    data.reset();
    EXPECT_EQ(client.readReply(), kAborted);
    EXPECT_EQ(area.file("/ftp/report.txt"), "12345\r\n");
    EXPECT_EQ(area.finishedUploads, 0);
    EXPECT_EQ(area.droppedUploads, 1);
    EXPECT_EQ(client.command("NOOP"), "200 NOOP Command successful.\r\n");
}

TEST_F(FtpTransfers, UploadOfAClientThatDiedIsDroppedThoughItsDataEndedInOrder) {
    // A killed client's system closes both its sockets in order; only the closed control connection tells.
    for (const bool controlFirst : {true, false}) {
        area.putFile("/ftp/report.txt", "12345\r\n");
        FtpTestClient dying;
        connectLoggedIn(dying);
        DataSocket data;
        openPassive(dying, data);
        ASSERT_EQ(dying.command("STOR report.txt"), kOpening);
        data.send(std::string(300000, 'x'));
        // Both closing orders are tried, and in each the upload must be dropped though the data
        // stream ended in order.
        if (controlFirst) {
            dying.close();
            data.close();
        } else {
            data.close();
            dying.close();
        }
        // One connection left means the dying session is gone and only the fixture's client
        // remains, so the file check does not race the server.
        ASSERT_TRUE(eventually([&] { return server->connectionCount() == 1; })) << controlFirst;
        EXPECT_EQ(area.file("/ftp/report.txt"), "12345\r\n") << controlFirst;
    }
    EXPECT_EQ(area.finishedUploads, 0);
    EXPECT_EQ(area.droppedUploads, 2);
}

// The data connection is reset while it still waits on the passive listener, before STOR makes the
// server take it.
TEST_F(FtpTransfers, PassiveConnectionResetBeforeTheServerTakesItEndsTheUpload) {
    area.putFile("/ftp/report.txt", "12345\r\n");
    const auto reply = client.command("EPSV");
    {
        DataSocket data;
        ASSERT_TRUE(data.connectTo(passivePort(reply)));
        data.reset();
    }
    EXPECT_EQ(client.command("STOR report.txt"), kOpening);
    const auto final = client.readReply();
    // Either the reset is seen at once or the upload ends at its first read; both are broken uploads.
    EXPECT_EQ(final, kAborted);
    EXPECT_EQ(area.file("/ftp/report.txt"), "12345\r\n");
    EXPECT_EQ(area.finishedUploads, 0);
    EXPECT_EQ(client.command("NOOP"), "200 NOOP Command successful.\r\n");
}

TEST_F(FtpTransfers, FileThatFailsUnderAnUploadAnswersWithItsFailureAndKeepsTheConnection) {
    area.putFile("/ftp/report.txt", "12345\r\n");
    // Every stream write fails with "Disk full". STOR answers 551 and APPE 550 with that text, and
    // the file keeps its old content.
    area.failStreamWritesWith("Disk full");
    for (const std::string command : {"STOR", "APPE"}) {
        DataSocket data;
        openPassive(client, data);
        EXPECT_EQ(client.command(command + " report.txt"), kOpening);
        data.send("99");
        data.close();
        EXPECT_EQ(client.readReply(), (command == "STOR" ? "551" : "550") + std::string(" Disk full\r\n"));
    }
    EXPECT_EQ(area.file("/ftp/report.txt"), "12345\r\n");
    EXPECT_EQ(area.finishedUploads, 0);
    EXPECT_EQ(client.command("NOOP"), "200 NOOP Command successful.\r\n");
}

// A few bytes followed by silence leave the upload idle. The 426 must not come before roughly the
// one-second idle limit, with 100 ms of slack. The file did not exist before and the dropped
// upload does not create it.
TEST_F(FtpTransfers, StalledUploadEndsAfterTheDataIdleTime) {
    DataSocket data;
    openPassive(client, data);
    EXPECT_EQ(client.command("STOR report.txt"), kOpening);
    data.send("partial");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.readReply(), kAborted);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(area.droppedUploads, 1);
    EXPECT_FALSE(area.file("/ftp/report.txt").has_value());
}

TEST_F(FtpTransfers, DownloadNobodyReadsEndsAfterTheDataIdleTime) {
    // 32 MiB is far more than the socket buffers hold, so with nobody reading, the server's writes
    // stall until the idle limit ends the download.
    area.putFile("/ftp/big.bin", std::string(32 * 1024 * 1024, 'b'));
    DataSocket data;
    openPassive(client, data);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.command("RETR big.bin"), kOpening);
    EXPECT_EQ(client.readReply(), kAborted);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(client.command("NOOP"), "200 NOOP Command successful.\r\n");
}

TEST_F(FtpTransfers, DataConnectionThatCannotBeOpenedFailsTheOperationOnly) {
    area.putFile("/ftp/a.txt", "x");
    // Passive: nobody connects.
    ASSERT_TRUE(client.command("EPSV").starts_with("229 "));
    EXPECT_EQ(client.command("RETR a.txt"), kOpening);
    // After the one-second passive-accept limit only this operation fails with 425.
    EXPECT_EQ(client.readReply(), kNoData);
    // Active: nothing listens at the client's port.
    std::uint16_t closedPort = 0;
    {
        // The probe's listener closes at the end of the block, leaving a port with nothing
        // listening.
        DataSocket probe;
        closedPort = probe.listen();
    }
    EXPECT_EQ(client.command("EPRT |1|127.0.0.1|" + std::to_string(closedPort) + "|"),
              "200 EPRT Command successful.\r\n");
    EXPECT_EQ(client.command("RETR a.txt"), kOpening);
    // A refused active connect ends with 426, not 425.
    EXPECT_EQ(client.readReply(), kAborted);
    EXPECT_EQ(client.command("NOOP"), "200 NOOP Command successful.\r\n");
}

TEST_F(FtpTransfers, AbortAndStatusAreSeenDuringADownloadAndOtherLinesWait) {
    area.putFile("/ftp/big.bin", std::string(32 * 1024 * 1024, 'b'));
    DataSocket data;
    openPassive(client, data);
    EXPECT_EQ(client.command("RETR big.bin"), kOpening);
    // Nothing is read from the data connection, so the server is still sending.
    EXPECT_EQ(client.command("STAT"), "211 End of Status\r\n");
    // NOOP sent during the transfer must wait until the transfer's replies are out.
    client.sendLine("NOOP");
    // As Python's ftplib sends it: the whole line as urgent data.
    client.sendRaw("\xff\xf4\xff\xf2");
    client.sendUrgent("ABOR\r\n");
    // Replies come in this order: 426 for the cut transfer, then 226, and only then the queued
    // NOOP.
    EXPECT_EQ(client.readReply(), kAborted);
    EXPECT_EQ(client.readReply(), kClosing);
    EXPECT_EQ(client.readReply(), "200 NOOP Command successful.\r\n");
}

TEST_F(FtpTransfers, QuitDuringAnUploadIsAnsweredAfterItsFinalReply) {
    DataSocket data;
    openPassive(client, data);
    EXPECT_EQ(client.command("STOR last.txt"), kOpening);
    data.send("12");
    // QUIT arrives while bytes are still coming. The server finishes the upload with the later
    // "34", answers 226, then 221, and then closes the control connection.
    client.sendLine("QUIT");
    data.send("34");
    data.close();
    EXPECT_EQ(client.readReply(), kClosing);
    EXPECT_EQ(client.readReply(), "221 Goodbye.\r\n");
    EXPECT_TRUE(client.waitClosed(5s));
    EXPECT_EQ(area.file("/ftp/last.txt"), "1234");
}

TEST_F(FtpTransfers, PassivePeerFromAnotherAddressIsRefused) {
    area.putFile("/ftp/a.txt", "secret");
    const auto reply = client.command("EPSV");
    DataSocket data;
    if (!data.connectTo(passivePort(reply), "127.0.0.1", "127.0.0.2")) {
        GTEST_SKIP() << "127.0.0.2 is not usable here";
    }
    EXPECT_EQ(client.command("RETR a.txt"), kOpening);
    // The foreign peer gets 504, then 426, and no bytes over its connection.
    EXPECT_EQ(client.readReply(),
              "504 Data port can only be used by the same IP address used by the control connection.\r\n");
    EXPECT_EQ(client.readReply(), kAborted);
    EXPECT_EQ(data.readAll(2s), "");
    // The refusal stays until a PORT or EPRT is accepted.
    ASSERT_TRUE(client.command("PASV").starts_with("227 "));
    EXPECT_EQ(client.command("LIST"), kNoData);
}

TEST_F(FtpTransfers, RefusedPortBlocksListingsUntilAnAcceptedPort) {
    // Port 0,80 is 80, inside the reserved range. After this refusal, even a new PASV cannot serve
    // data until an EPRT is accepted.
    EXPECT_EQ(client.command("PORT 127,0,0,1,0,80"),
              "504 PORT/EPRT Command disabled for reserved port range (1-1024).\r\n");
    ASSERT_TRUE(client.command("PASV").starts_with("227 "));
    EXPECT_EQ(client.command("LIST"), kNoData);
    EXPECT_EQ(client.command("RETR a.txt"), kNoData);
    DataSocket data;
    const auto dataPort = data.listen();
    EXPECT_EQ(client.command("EPRT |1|127.0.0.1|" + std::to_string(dataPort) + "|"),
              "200 EPRT Command successful.\r\n");
    // LIST answers 125 rather than 150, and the listing of the unplanted folder is only its total
    // line.
    EXPECT_EQ(client.command("LIST"), "125 Opening ASCII mode data connection for /bin/ls.\r\n");
    ASSERT_TRUE(data.accept());
    EXPECT_EQ(data.readAll(), "total 0\r\n");
    EXPECT_EQ(client.readReply(), kClosing);
}

TEST_F(FtpTransfers, NewPreparationClosesThePassiveListenerBeforeIt) {
    area.putFile("/ftp/a.txt", "second");
    const auto first = passivePort(client.command("PASV"));
    const auto second = passivePort(client.command("EPSV"));
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    DataSocket stale;
    // The EPSV above closed the first passive listener, so connecting to its port fails.
    EXPECT_FALSE(stale.connectTo(first));
    DataSocket data;
    ASSERT_TRUE(data.connectTo(second));
    EXPECT_EQ(client.command("RETR a.txt"), kOpening);
    EXPECT_EQ(data.readAll(), "second");
    EXPECT_EQ(client.readReply(), kClosing);
}

TEST_F(FtpTransfers, SeveralPassiveTransfersRunAtOnce) {
    // Both sessions download 3 MiB at once. Reading the second first shows that neither transfer
    // waits for the other.
    area.putFile("/ftp/a.txt", binaryContent(3 * 1024 * 1024));
    FtpTestClient second;
    connectLoggedIn(second);
    const auto firstReply = client.command("EPSV");
    const auto secondReply = second.command("EPSV");
    ASSERT_NE(passivePort(firstReply), passivePort(secondReply));
    DataSocket firstData;
    DataSocket secondData;
    ASSERT_TRUE(firstData.connectTo(passivePort(firstReply)));
    ASSERT_TRUE(secondData.connectTo(passivePort(secondReply)));
    // Both transfers are under way before either is read.
    EXPECT_EQ(client.command("RETR a.txt"), kOpening);
    EXPECT_EQ(second.command("RETR a.txt"), kOpening);
    EXPECT_EQ(secondData.readAll().size(), 3u * 1024 * 1024);
    EXPECT_EQ(firstData.readAll().size(), 3u * 1024 * 1024);
    EXPECT_EQ(client.readReply(), kClosing);
    EXPECT_EQ(second.readReply(), kClosing);
}

class FtpListings : public FtpTransfers {
protected:
    void SetUp() override {
        FtpTransfers::SetUp();
        const auto when = std::chrono::system_clock::now() - std::chrono::hours(24);
        using Type = ftp::ListingItem::Type;
        // The entries are neither sorted nor with the dot entries last, so the tests can tell
        // sorted output from the hook's order.
        area.setListing("/ftp/", {{".", 0, when, Type::Directory},
                                  {"..", 0, when, Type::Directory},
                                  {"b.txt", 5, when, Type::File},
                                  {"sub", 4096, when, Type::Directory},
                                  {"a.txt", 123, when, Type::File}});
    }

    /// Runs a data command over a passive connection: the preliminary reply, the data and the final reply.
    std::string dataCommand(const std::string& line, std::string& preliminary) {
        // Returns the data bytes and stores the preliminary reply in preliminary. The final 226 is
        // checked here, so callers see only the bytes.
        DataSocket data;
        openPassive(client, data);
        preliminary = client.command(line);
        auto bytes = data.readAll();
        EXPECT_EQ(client.readReply(), kClosing) << line;
        return bytes;
    }
};

TEST_F(FtpListings, ListAndNameListWithTheirSwitches) {
    std::string preliminary;
    // LIST sorts by name, hides . and .., and shows 512 for any directory. -la adds the dot
    // entries, -R matches plain LIST, NLST gives bare names, and NLST with -a or -l uses the
    // /bin/ls reply.
    const auto list = dataCommand("LIST", preliminary);
    EXPECT_EQ(preliminary, "125 Opening ASCII mode data connection for /bin/ls.\r\n");
    EXPECT_TRUE(std::regex_match(list, std::regex("total 0\r\n"
                                                  "-rw-rw-r--   1 root     root          123 [^\r]* a\\.txt\r\n"
                                                  "-rw-rw-r--   1 root     root            5 [^\r]* b\\.txt\r\n"
                                                  "drw-rw-r--   1 root     root          512 [^\r]* sub\r\n")))
        << list;

    const auto all = dataCommand("LIST -la", preliminary);
    EXPECT_NE(all.find(" .\r\n"), std::string::npos);
    EXPECT_NE(all.find(" ..\r\n"), std::string::npos);
    EXPECT_EQ(dataCommand("LIST -R", preliminary), list);

    EXPECT_EQ(dataCommand("NLST", preliminary), "a.txt\r\nb.txt\r\nsub\r\n");
    EXPECT_EQ(preliminary, "125 Opening ASCII mode data connection for file list.\r\n");
    EXPECT_EQ(dataCommand("NLST -a", preliminary), ".\r\n..\r\na.txt\r\nb.txt\r\nsub\r\n");
    EXPECT_EQ(preliminary, "125 Opening ASCII mode data connection for /bin/ls.\r\n");
    EXPECT_EQ(dataCommand("NLST -l", preliminary), list);

    // A folder the hook leaves empty.
    EXPECT_EQ(dataCommand("LIST empty", preliminary), "total 0\r\n");
    EXPECT_EQ(dataCommand("NLST -x empty/", preliminary), "");
    // The argument "empty/" resolves against /ftp/, and the -x switch changes nothing in the
    // output.
    EXPECT_EQ(area.calls().back(), "list /ftp/empty/");
}

TEST_F(FtpListings, MachineListingsKeepTheHooksOrderAndRealSizes) {
    std::string preliminary;
    // MLSD keeps the hook's order, maps . and .. to cdir and pdir, and reports real sizes such as
    // 4096. The modify fact is 14 digits with optional milliseconds.
    const auto lines = dataCommand("MLSD", preliminary);
    EXPECT_EQ(preliminary, "125 File status okay; about to open data connection.\r\n");
    EXPECT_TRUE(std::regex_match(lines, std::regex("size=0;type=cdir;modify=\\d{14}(\\.\\d{3})?; \\.\r\n"
                                                   "size=0;type=pdir;modify=\\d{14}(\\.\\d{3})?; \\.\\.\r\n"
                                                   "size=5;type=file;modify=\\d{14}(\\.\\d{3})?; b\\.txt\r\n"
                                                   "size=4096;type=dir;modify=\\d{14}(\\.\\d{3})?; sub\r\n"
                                                   "size=123;type=file;modify=\\d{14}(\\.\\d{3})?; a\\.txt\r\n")))
        << lines;

    // After OPTS MLST size; only the size fact is listed. MLST without an argument answers on the
    // control connection as a 250 multiline reply.
    EXPECT_EQ(client.command("OPTS MLST size;"), "200 MLST OPTS size;\r\n");
    EXPECT_EQ(client.command("MLST"), "250-Begin\r\n size=0; .\r\n size=0; ..\r\n size=5; b.txt\r\n"
                                      " size=4096; sub\r\n size=123; a.txt\r\n250 End\r\n");
}

TEST_F(FtpListings, StatusWithAnArgumentListsOnTheControlConnection) {
    // STAT with a path sends the listing inside a 213 multiline reply, which readReply collects up
    // to "213 End of Status".
    const auto reply = client.command("STAT -a /ftp");
    EXPECT_TRUE(std::regex_match(reply, std::regex("213-File status okay; about to open data connection.\r\n"
                                                   "total 0\r\n"
                                                   "d[^\r]* \\.\r\n"
                                                   "d[^\r]* \\.\\.\r\n"
                                                   "-[^\r]* a\\.txt\r\n"
                                                   "-[^\r]* b\\.txt\r\n"
                                                   "d[^\r]* sub\r\n"
                                                   "213 End of Status\r\n")))
        << reply;
}

TEST_F(FtpTransfers, Ipv6ClientsUseExtendedCommands) {
    FtpTestClient v6;
    // The test is skipped when ::1 cannot be reached. Over IPv6, PASV and EPSV 1 are refused with
    // the hints shown, plain EPSV works, EPRT needs protocol 2, and PORT is refused as a different
    // address.
    if (v6.connect(port, "::1").empty()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ASSERT_TRUE(v6.login(area.login, area.password));
    area.putFile("/ftp/a.txt", "over six");
    EXPECT_EQ(v6.command("PASV"), "500 PASV is for IPv4 only; use EPSV.\r\n");
    EXPECT_EQ(v6.command("EPSV 1"), "522 Network protocol mismatch, use (2)\r\n");
    const auto reply = v6.command("EPSV");
    DataSocket data;
    ASSERT_TRUE(data.connectTo(passivePort(reply), "::1")) << reply;
    EXPECT_EQ(v6.command("RETR a.txt"), kOpening);
    EXPECT_EQ(data.readAll(), "over six");
    EXPECT_EQ(v6.readReply(), kClosing);

    // The active forms over IPv6: only EPRT with the client's IPv6 address.
    EXPECT_EQ(v6.command("EPRT |2|::1|5000|"), "200 EPRT Command successful.\r\n");
    EXPECT_EQ(v6.command("EPRT |1|127.0.0.1|5000|"), "522 Network protocol mismatch, use (2)\r\n");
    EXPECT_EQ(v6.command("PORT 127,0,0,1,40,0"),
              "504 Data port can only be used by the same IP address used by the control connection.\r\n");
}

} // namespace
} // namespace pt::test
