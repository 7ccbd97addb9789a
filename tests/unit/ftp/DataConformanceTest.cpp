// Conformance of the data side over the data folder's own file area: tables of lines sent, the exact replies and
// the exact bytes on the data connection, with fixed file times so that every listing line is known in advance.

#include "FtpServerFixture.h"
#include "ftp/FileArea.h"
#include "ftp/Socket.h"
#include "support/TempDir.h"

#include <ctime>
#include <optional>
#include <regex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Expected reply lines, each with its CR LF. The machine-listing opening uses code 125 but the
// same words as the 150 reply.
constexpr const char* kOpening = "150 File status okay; about to open data connection.\r\n";
constexpr const char* kClosing = "226 Closing data connection.\r\n";
constexpr const char* kNoData = "425 Can't open data connection.\r\n";
constexpr const char* kListOpening = "125 Opening ASCII mode data connection for /bin/ls.\r\n";
constexpr const char* kNamesOpening = "125 Opening ASCII mode data connection for file list.\r\n";
constexpr const char* kMachineOpening = "125 File status okay; about to open data connection.\r\n";

// Month abbreviations fixed in English, indexed by tm_mon (0 to 11), so the expected dates do not
// depend on the locale.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// sys_days counts in UTC, so the result is a fixed instant whatever the machine's time zone.
Clock::time_point utcTime(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute} + seconds{second};
}

// Breaks an instant down in the local time zone, which is what the expected long-listing dates
// use. The machine listings' modify facts are compared as UTC text instead.
std::tm localCalendar(Clock::time_point when) {
    const std::time_t seconds = Clock::to_time_t(when);
    std::tm out{};
    localtime_r(&seconds, &out);
    return out;
}

// The date column as a reader of the listing expects it: "Mar 12  2007", "Jan 05 14:30", "Jan 05 14:30:07 2026".
std::string dateColumn(Clock::time_point when, bool withYear, bool fullTime = false) {
    const std::tm t = localCalendar(when);
    char buffer[64];
    // fullTime is the seconds-and-year form expected for LIST -laT.
    if (fullTime) {
        std::snprintf(buffer, sizeof buffer, "%s %02d %02d:%02d:%02d %d", kMonths[t.tm_mon], t.tm_mday, t.tm_hour,
                      t.tm_min, t.tm_sec, t.tm_year + 1900);
    } else if (withYear) {
        // Two spaces before the year keep "Mar 12  2007" at 12 characters, the same width as "Jan
        // 05 14:30".
        std::snprintf(buffer, sizeof buffer, "%s %02d  %d", kMonths[t.tm_mon], t.tm_mday, t.tm_year + 1900);
    } else {
        std::snprintf(buffer, sizeof buffer, "%s %02d %02d:%02d", kMonths[t.tm_mon], t.tm_mday, t.tm_hour, t.tm_min);
    }
    return buffer;
}

void setTime(const fs::path& path, Clock::time_point when) {
    // file_clock::from_sys converts the system-clock instant so the file's stored time matches
    // what the expectations compute from it.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

// The data folder "ftp" of a temporary program folder, served by a real server, with a logged-in client.
class DataConformance : public ::testing::Test {
protected:
    // The settings name the data folder before it exists, then the folder is created. Port 0 lets
    // the system choose a free port, which boundPort then reports to the client. Connecting and
    // logging in here leaves every test with a ready control connection.
    void SetUp() override {
        m_area.replaceSettings({.root = root().string(), .login = "agent", .password = "Secret"});
        fs::create_directories(root());
        m_server.setPort(0);
        m_server.start();
        ASSERT_EQ(m_client.connect(m_server.boundPort()), "220 Indy FTP Server ready.\r\n");
        ASSERT_TRUE(m_client.login("agent", "Secret"));
    }

    fs::path root() const { return m_home / "ftp"; }
    std::string inRoot(const std::string& name) const { return (root() / name).string(); }

    // With these limits, a passive listener nobody connects to, or a stalled data connection,
    // gives up after two seconds. A failed password costs only 20 ms.
    static ftp::ServerLimits shortLimits() {
        ftp::ServerLimits limits;
        limits.failedPasswordDelay = 20ms;
        limits.passiveAcceptTimeout = 2s;
        limits.dataIdleTimeout = 2s;
        return limits;
    }

    struct Outcome {
        std::string replies; // every reply, in order, with its line ends
        std::string data;    // the bytes the server sent on the data connection
    };

    // Sends `line` over a fresh passive data connection; for an upload sends `upload` and closes. The replies are
    // the preliminary and the final one, or the single refusal when nothing was opened.
    Outcome transfer(const std::string& line, const std::optional<std::string>& upload = std::nullopt) {
        // EPSV prepares a fresh passive listener, and the client connects to its port before the
        // command is sent. A reply not starting with 1 means no transfer began, so the data socket
        // is left unused. For an upload, closing the socket marks the end of the bytes. For a
        // download, readAll collects until the server closes. Only then is the final reply read.
        Outcome out;
        const auto prepared = m_client.command("EPSV");
        DataSocket data;
        if (!prepared.starts_with("229 ") || !data.connectTo(passivePort(prepared))) {
            ADD_FAILURE() << "no passive data connection: " << prepared;
            return out;
        }
        out.replies = m_client.command(line);
        if (!out.replies.starts_with("1")) {
            return out;
        }
        if (upload) {
            data.send(*upload);
            data.close();
        } else {
            out.data = data.readAll();
        }
        out.replies += m_client.readReply();
        return out;
    }

    TempDir m_home;
    ftp::LocalFileArea m_area;
    ftp::FtpServer m_server{m_area, shortLimits()};
    FtpTestClient m_client;
};

// One command line and the single reply expected to it.
struct Exchange {
    std::string line;
    std::string reply; // without its final CR LF
};

// The rows run in order on one session, so their order matters. After "epsv all", PORT, PASV and
// P@SW are refused with 501, while EPRT is still accepted. The EPSV ALL reply has two spaces
// because its text begins with one. Fields 0,80 give port 80, and 4,0 give 1024.
TEST_F(DataConformance, PreparationRepliesAndRefusals) {
    const std::string foreign = "504 Data port can only be used by the same IP address used by the control connection.";
    const std::string reserved = "504 PORT/EPRT Command disabled for reserved port range (1-1024).";
    // The IPv6 rows depend on whether this machine offers IPv6, which decides between "mismatch"
    // and "not supported".
    const std::string v6 =
        ftp::ipv6Available() ? "522 Network protocol mismatch, use (1)" : "522 Network protocol not supported, use (1)";
    const std::vector<Exchange> exchanges = {
        {"PORT 127,0,0,1,0,80", reserved},
        {"PORT 127,0,0,1,4,0", reserved}, // 1024
        {"PORT 127,0,0,1,4,1", "200 PORT Command successful."},
        {"PORT 127,0,0,1,0,0", "200 PORT Command successful."}, // port 0 is not in the reserved range
        {"PORT 127,000,0,1,40,0", foreign},                     // the same address written differently
        {"PORT 10,0,0,1,40,0", foreign},
        {"PORT 127,0,0,1,x,0", "500 'x' is not a valid integer value"},
        {"PORT 127,0,0,1,40,y", "500 'y' is not a valid integer value"},
        {"EPRT", "501 Error in parameters to EPRT"},
        {"EPRT |3|127.0.0.1|5000|", "522 Network protocol mismatch, use (1)"},
        {"EPRT |2|::1|5000|", v6},
        {"EPRT |1|127.0.0.1|x|", "500 Invalid port number"},
        {"EPRT |1|127.0.0.1|70000|", "500 Invalid port number"},
        {"EPRT |1|127.0.0.1|1024|", reserved},
        {"EPRT |1||5000|", "500 Invalid IP Address"},
        {"EPRT |1|127.0.0.2|5000|", foreign},
        {"EPRT #1#127.0.0.1#5000#", "200 EPRT Command successful."}, // any first character delimits
        {"EPSV 3", "522 Protocol not supported, use (1)"},
        {"EPSV x", ftp::ipv6Available() ? "522 Network protocol not supported, use (1,2)"
                                        : "522 Network protocol not supported, use (1)"},
        {"EPSV 2", v6},
        {"epsv all", "200  EPSV ALL sent, now only accepting EPSV connections"},
        {"PORT 127,0,0,1,40,0", "501 PORT not allowed after EPSV ALL"},
        {"PASV", "501 PASV not allowed after EPSV ALL"},
        {"P@SW", "501 P@SW not allowed after EPSV ALL"},
        {"EPRT |1|127.0.0.1|5000|", "200 EPRT Command successful."},
    };
    for (const auto& exchange : exchanges) {
        EXPECT_EQ(m_client.command(exchange.line), exchange.reply + "\r\n") << exchange.line;
    }
}

TEST_F(DataConformance, PassiveRepliesNameTheControlAddressAndAListeningPort) {
    // For SPSV the reply is a bare port number in decimal. Each row prepares a new listener, and
    // one RETR proves it accepts a connection.
    const std::vector<std::pair<std::string, std::regex>> cases = {
        {"PASV", std::regex(R"(227 Entering Passive Mode \(127,0,0,1,\d+,\d+\)\.\r\n)")},
        {"P@SW", std::regex(R"(227 Entering Passive Mode \(127,0,0,1,\d+,\d+\)\.\r\n)")},
        {"SPSV", std::regex(R"(227 (\d+)\r\n)")},
        {"EPSV", std::regex(R"(229 Entering Extended Passive Mode \(\|\|\|\d+\|\)\r\n)")},
        {"EPSV 1", std::regex(R"(229 Entering Extended Passive Mode \(\|\|\|\d+\|\)\r\n)")},
    };
    m_home.write("ftp/a.txt", "abc");
    for (const auto& [line, pattern] : cases) {
        const auto reply = m_client.command(line);
        ASSERT_TRUE(std::regex_match(reply, pattern)) << reply;
        // The SPSV reply is not in the parenthesised form, so its port is read from the text after
        // the code instead.
        std::uint16_t announced = passivePort(reply);
        if (line == "SPSV") {
            announced = static_cast<std::uint16_t>(std::stoi(reply.substr(4)));
        }
        DataSocket data;
        ASSERT_TRUE(data.connectTo(announced)) << line;
        EXPECT_EQ(m_client.command("RETR a.txt"), kOpening) << line;
        EXPECT_EQ(data.readAll(), "abc") << line;
        EXPECT_EQ(m_client.readReply(), kClosing) << line;
    }
}

// Each of these seven commands answers 425 when nothing was prepared, and STOR creates no file in
// that case.
TEST_F(DataConformance, CommandsThatNeedADataConnectionWithoutOne) {
    m_home.write("ftp/a.txt", "abc");
    for (const std::string line : {"RETR a.txt", "STOR b.txt", "APPE a.txt", "STOU", "LIST", "NLST", "MLSD"}) {
        EXPECT_EQ(m_client.command(line), kNoData) << line;
    }
    EXPECT_FALSE(fs::exists(root() / "b.txt"));
    // Each operation uses its data connection up: the next one needs a new preparation.
    const auto first = transfer("RETR a.txt");
    EXPECT_EQ(first.replies, std::string(kOpening) + kClosing);
    EXPECT_EQ(m_client.command("RETR a.txt"), kNoData);
}

// A refused PORT or EPRT makes RETR, LIST and NLST refuse until one is accepted; the uploads and MLSD do not look at
// it, and a data connection prepared before the refusal stays prepared.
TEST_F(DataConformance, PortRefusedFlagBlocksOnlyDownloadsAndListings) {
    m_home.write("ftp/a.txt", "abc");
    const struct {
        std::string line;
        std::string firstReply;
    } cases[] = {
        {"RETR a.txt", kNoData},  {"LIST", kNoData},        {"NLST", kNoData},
        {"STOR b.txt", kOpening}, {"APPE a.txt", kOpening}, {"MLSD", kMachineOpening},
    };
    for (const auto& c : cases) {
        const auto prepared = m_client.command("EPSV");
        DataSocket data;
        ASSERT_TRUE(data.connectTo(passivePort(prepared)));
        // Fields 0,21 give port 21, inside the reserved range, so this PORT is refused and the
        // refusal is recorded.
        EXPECT_EQ(m_client.command("PORT 127,0,0,1,0,21"),
                  "504 PORT/EPRT Command disabled for reserved port range (1-1024).\r\n");
        EXPECT_EQ(m_client.command(c.line), c.firstReply) << c.line;
        // The upload commands and MLSD do start. Closing the client end lets the server finish
        // with 226, while the EPSV connection is still used.
        if (c.firstReply != kNoData) {
            data.close();
            EXPECT_EQ(m_client.readReply(), kClosing) << c.line;
        }
    }
    // EPSV does not clear the flag; an accepted EPRT does.
    EXPECT_TRUE(m_client.command("EPSV").starts_with("229 "));
    EXPECT_EQ(m_client.command("RETR a.txt"), kNoData);
    DataSocket active;
    // listen returns the port it bound, which is then sent as the EPRT port.
    const auto activePort = active.listen();
    EXPECT_EQ(m_client.command("EPRT |1|127.0.0.1|" + std::to_string(activePort) + "|"),
              "200 EPRT Command successful.\r\n");
    EXPECT_EQ(m_client.command("RETR a.txt"), kOpening);
    ASSERT_TRUE(active.accept());
    EXPECT_EQ(active.readAll(), "abc");
    EXPECT_EQ(m_client.readReply(), kClosing);
}

// The server reached on 127.0.0.3 connects back from 127.0.0.3, though the client's own address would route from
// 127.0.0.1.
TEST_F(DataConformance, ActiveConnectionsLeaveFromTheAddressTheClientReached) {
    // A second client reaches the server through another loopback address. An empty greeting means
    // that address could not be used, and the test is skipped.
    FtpTestClient client;
    if (client.connect(m_server.boundPort(), "127.0.0.3").empty()) {
        GTEST_SKIP() << "127.0.0.3 is not usable here";
    }
    ASSERT_TRUE(client.login("agent", "Secret"));
    m_home.write("ftp/a.txt", "abc");
    // Passive listeners are on that address too.
    const auto passive = client.command("PASV");
    EXPECT_TRUE(std::regex_match(passive, std::regex(R"(227 Entering Passive Mode \(127,0,0,3,\d+,\d+\)\.\r\n)")))
        << passive;
    // The client listens on the plain loopback address, not on the one it reached the server
    // through. The address the server's connection comes from can therefore differ from the one it
    // is sent to.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int dataPort = ntohs(address.sin_port);
    // The port is encoded as high byte, then low byte, as PORT requires.
    EXPECT_EQ(client.command("PORT 127,0,0,1," + std::to_string(dataPort / 256) + "," + std::to_string(dataPort % 256)),
              "200 PORT Command successful.\r\n");
    EXPECT_EQ(client.command("RETR a.txt"), kOpening);
    pollfd waiting{listener, POLLIN, 0};
    // Waits up to ten seconds for the server's connection before accepting.
    ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    const int data = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    ASSERT_GE(data, 0);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    EXPECT_STREQ(text, "127.0.0.3");
    char bytes[16];
    std::string received;
    // Reads until recv returns 0, which happens when the server closes the data connection after
    // the file.
    for (long n; (n = ::recv(data, bytes, sizeof bytes, 0)) > 0;) {
        received.append(bytes, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(received, "abc");
    EXPECT_EQ(client.readReply(), kClosing);
    ::close(data);
    ::close(listener);
}

// MKD and XMKD report the same failure with different codes, 550 and 551. Trailing slashes and
// absolute paths are accepted, and nested folders are created in one step.
TEST_F(DataConformance, FolderCreationRepliesWithTheIoErrorText) {
    m_home.write("ftp/report.txt", "1");
    fs::create_directories(root() / "locked");
    fs::permissions(root() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    std::vector<Exchange> exchanges = {
        {"MKD report.txt", "550 I/O error 183"}, // a file of that name is in the way
        {"XMKD report.txt", "551 I/O error 183"},
        {"MKD new/", "257 Requested file action okay, completed."},
        {"MKD /new/deeper", "257 Requested file action okay, completed."},
    };
    // A process running as root is not stopped by the read-only folder, so the denial is only
    // expected otherwise.
    if (!runningAsRoot()) {
        exchanges.push_back({"MKD locked/x", "550 File access denied"});
    }
    for (const auto& exchange : exchanges) {
        EXPECT_EQ(m_client.command(exchange.line), exchange.reply + "\r\n") << exchange.line;
    }
    EXPECT_TRUE(fs::is_directory(root() / "new/deeper"));
    EXPECT_EQ(m_home.read("ftp/report.txt"), "1");
    fs::permissions(root() / "locked", fs::perms::owner_all);
}

// During an upload: STAT answers at once, ABOR ends it (426, then 226 to ABOR), and the other lines, one that names
// no command included, are answered in order afterwards. The earlier file stays as it was.
TEST_F(DataConformance, LinesDuringAnUploadWaitExceptAbortAndStatus) {
    // The replies read later come in this order: 426 for the transfer, then 226 to ABOR, then the
    // two lines queued during the upload. "99" was sent, yet the file keeps its earlier content,
    // so an aborted upload does not replace it. A later ABOR with no transfer running gets its own
    // 226 text.
    m_home.write("ftp/report.txt", "1500\n");
    const auto prepared = m_client.command("EPSV");
    DataSocket data;
    ASSERT_TRUE(data.connectTo(passivePort(prepared)));
    EXPECT_EQ(m_client.command("STOR report.txt"), kOpening);
    data.send("99");
    m_client.sendLine("FROB x");
    m_client.sendLine("NOOP");
    EXPECT_EQ(m_client.command("STAT"), "211 End of Status\r\n");
    EXPECT_EQ(m_client.command("ABOR"), "426 Data connection closed abnormally.\r\n");
    EXPECT_EQ(m_client.readReply(), kClosing);
    EXPECT_EQ(m_client.readReply(), "500 'FROB x': command not understood.\r\n");
    EXPECT_EQ(m_client.readReply(), "200 NOOP Command successful.\r\n");
    EXPECT_EQ(m_home.read("ftp/report.txt"), "1500\n");
    EXPECT_EQ(m_client.command("ABOR"), "226 ABOR Command successful.\r\n");
}

// One row of the transfer table. An empty `before` sends nothing first, and an empty `files`
// checks nothing afterwards.
struct TransferCase {
    std::string name;
    std::vector<Exchange> before;      // lines sent first, with their replies
    std::string line;                  // the transfer command
    std::optional<std::string> upload; // bytes the client sends (nothing: a download)
    std::string replies;               // exact replies of the transfer command
    std::string data;                  // exact bytes received
    std::vector<std::pair<std::string, std::optional<std::string>>> files; // afterwards; nullopt: no such file
};

TEST_F(DataConformance, TransfersReplyAndMoveExactBytes) {
    const std::string fifty(50, 'f');
    // The path quoted in these refusals is the full local path under the data folder, not the name
    // the client sent.
    const auto notFound = [&](const std::string& what, const std::string& name) {
        return "550 " + what + " \"" + inRoot(name) + "\". No such file or directory\r\n";
    };
    const std::string done = std::string(kOpening) + kClosing;
    // A named pipe in the data folder, used to check that a pipe is refused for reading and for
    // appending.
    ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
    // REST applies only to the next transfer, and an offset past the end sends no bytes but still
    // ends with 226. Any name ending, in any case, in the settings file's name is answered with
    // the data folder's own settings file. A name that merely begins with it is looked up
    // normally. A REST 2 upload of "ZZ" over "abcdef" gives "abZZ": the bytes are written in place
    // and the file is cut after the last one written. ALLO does not change the stored size.
    const std::vector<TransferCase> cases = {
        {"download", {}, "RETR a.txt", {}, done, "abcdef", {}},
        {"download from an offset",
         {{"REST 2", "350 Requested file action pending further information."}},
         "RETR a.txt",
         {},
         done,
         "cdef",
         {}},
        {"offset used once", {}, "RETR a.txt", {}, done, "abcdef", {}},
        {"offset beyond the end",
         {{"REST 100", "350 Requested file action pending further information."}},
         "RETR fifty.txt",
         {},
         done,
         "",
         {}},
        {"bytes unchanged in ASCII type",
         {{"TYPE A", "200 Type set to A."}},
         "RETR crlf.txt",
         {},
         done,
         std::string("a\r\nb\n\0c\r", 8),
         {}},
        {"settings file from any folder", {}, "RETR any/folder/PAGETALLY.INI", {}, done, "[FTP]\n", {}},
        {"settings file by an absolute path", {}, "RETR /pagetally.ini", {}, done, "[FTP]\n", {}},
        {"any name that ends in the settings file's", {}, "RETR sub/OLDpagetally.ini", {}, done, "[FTP]\n", {}},
        {"a name that only begins with it",
         {},
         "RETR sub/pagetally.ini.bak",
         {},
         notFound("Cannot open file", "sub/pagetally.ini.bak"),
         "",
         {}},
        {"missing file", {}, "RETR gone.txt", {}, notFound("Cannot open file", "gone.txt"), "", {}},
        {"a pipe is no file",
         {},
         "RETR pipe",
         {},
         "550 Cannot open file \"" + inRoot("pipe") + "\". Permission denied\r\n",
         "",
         {}},
        {"nor for appending",
         {},
         "APPE pipe",
         "x",
         "550 Cannot open file \"" + inRoot("pipe") + "\". Permission denied\r\n",
         "",
         {}},
        {"a folder is no file",
         {},
         "RETR sub",
         {},
         "550 Cannot open file \"" + inRoot("sub") + "\". Is a directory\r\n",
         "",
         {}},
        {"new file", {}, "STOR new.txt", "hello", done, "", {{"new.txt", "hello"}}},
        {"replacing a longer file", {}, "STOR a.txt", "xy", done, "", {{"a.txt", "xy"}}},
        {"empty upload", {}, "STOR empty.txt", "", done, "", {{"empty.txt", ""}}},
        {"upload unchanged in ASCII type",
         {{"TYPE A", "200 Type set to A."}},
         "STOR crlf2.txt",
         std::string("a\r\nb\n\0c\r", 8),
         done,
         "",
         {{"crlf2.txt", std::string("a\r\nb\n\0c\r", 8)}}},
        {"into a sub-folder", {}, "STOR sub/n.txt", "n", done, "", {{"sub/n.txt", "n"}}},
        {"into a missing folder",
         {},
         "STOR nosub/n.txt",
         "n",
         notFound("Cannot create file", "nosub/n.txt"),
         "",
         {{"nosub/n.txt", std::nullopt}}},
        {"append", {}, "APPE a.txt", "gh", done, "", {{"a.txt", "abcdefgh"}}},
        {"append to a missing file",
         {},
         "APPE gone.txt",
         "gh",
         notFound("Cannot open file", "gone.txt"),
         "",
         {{"gone.txt", std::nullopt}}},
        {"restarted upload writes in place and ends at the last byte",
         {{"REST 2", "350 Requested file action pending further information."}},
         "STOR a.txt",
         "ZZ",
         done,
         "",
         {{"a.txt", "abZZ"}}},
        {"reserved size leaves no trace",
         {{"ALLO R 1000", "200 ALLO Command successful."}},
         "STOR r.txt",
         "12",
         done,
         "",
         {{"r.txt", "12"}}},
    };
    for (const auto& c : cases) {
        // The files are rewritten before every row, so uploads and appends in earlier rows do not
        // change what later rows read.
        m_home.write("ftp/a.txt", "abcdef");
        m_home.write("ftp/fifty.txt", fifty);
        m_home.write("ftp/crlf.txt", std::string("a\r\nb\n\0c\r", 8));
        m_home.write("ftp/pagetally.ini", "[FTP]\n");
        fs::create_directories(root() / "sub");
        for (const auto& exchange : c.before) {
            EXPECT_EQ(m_client.command(exchange.line), exchange.reply + "\r\n") << c.name;
        }
        const auto outcome = transfer(c.line, c.upload);
        EXPECT_EQ(outcome.replies, c.replies) << c.name;
        EXPECT_EQ(outcome.data, c.data) << c.name;
        for (const auto& [file, content] : c.files) {
            if (content) {
                EXPECT_EQ(m_home.read("ftp/" + file), *content) << c.name << ": " << file;
            } else {
                EXPECT_FALSE(fs::exists(root() / file)) << c.name << ": " << file;
            }
        }
        // A hook failure drops the prepared connection: nothing is left for the next command.
        if (!c.replies.starts_with("1")) {
            // The first four letters of the command line name the command, which is repeated on
            // a.txt. A 425 here shows that the failed command used up its prepared connection.
            EXPECT_EQ(m_client.command(c.line.substr(0, 4) + " a.txt"), kNoData) << c.name;
        }
    }
}

// Agents on Windows send names in Windows-1251 without doubling the byte 255 ("я").
TEST_F(DataConformance, WindowsNamesWithTheLetterYaArriveWhole) {
    fs::create_directories(root() / "Приёмная");
    // "Приёмная/Лазерный принтер.txt" and "я.txt" in Windows-1251.
    const std::string folder = "\xcf\xf0\xe8\xb8\xec\xed\xe0\xff";
    const std::string printer = "\xcb\xe0\xe7\xe5\xf0\xed\xfb\xe9 \xef\xf0\xe8\xed\xf2\xe5\xf0.txt";
    auto outcome = transfer("STOR " + folder + "/" + printer, std::string("1200\n"));
    EXPECT_EQ(outcome.replies, std::string(kOpening) + kClosing);
    EXPECT_EQ(m_home.read("ftp/Приёмная/Лазерный принтер.txt"), "1200\n");
    outcome = transfer("STOR \xff.txt", std::string("7\n"));
    EXPECT_EQ(outcome.replies, std::string(kOpening) + kClosing);
    EXPECT_EQ(m_home.read("ftp/я.txt"), "7\n");
    // No file may appear directly in the data folder under a name that joins the folder name,
    // missing its last letter, to the file name.
    EXPECT_FALSE(fs::exists(root() / "ПриёмнаЛазерный принтер.txt"));
}

// STOR and APPE of the settings file are refused whatever the case or path. The file keeps its
// content and can still be downloaded from any folder name.
TEST_F(DataConformance, AgentsSettingsAreDownloadedButNeverUploaded) {
    m_home.write("ftp/pagetally.ini", "[FTP]\nserver=192.0.2.2\n");
    for (const char* line : {"STOR pagetally.ini", "APPE PAGETALLY.INI", "STOR /pagetally.ini"}) {
        const auto outcome = transfer(line, std::string("[FTP]\nserver=203.0.113.9\n"));
        EXPECT_EQ(outcome.replies, "550 Permission denied.\r\n") << line;
    }
    EXPECT_EQ(m_home.read("ftp/pagetally.ini"), "[FTP]\nserver=192.0.2.2\n");
    EXPECT_EQ(transfer("RETR x/PageTally.ini").data, "[FTP]\nserver=192.0.2.2\n");
}

TEST_F(DataConformance, UniqueUploadsTakeANameNoFileHas) {
    // Unique names are "Temp" followed by eight uppercase hexadecimal digits. The name is sent in
    // the 150 reply instead of the usual opening text.
    const std::regex named(R"(150 FILE: (Temp[0-9A-F]{8})\r\n226 Closing data connection\.\r\n)");
    const auto first = transfer("STOU", std::string("one"));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(first.replies, match, named)) << first.replies;
    const std::string firstName = match[1];
    EXPECT_EQ(m_home.read("ftp/" + firstName), "one");
    // The files the next names would have: they are skipped and kept.
    const std::uint32_t number = static_cast<std::uint32_t>(std::stoul(firstName.substr(4), nullptr, 16));
    std::vector<std::string> taken;
    for (std::uint32_t i = 1; i <= 3; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Temp%08X", static_cast<unsigned>(number + i));
        taken.push_back(name);
        m_home.write("ftp/" + taken.back(), "keep");
    }
    const auto second = transfer("STOU", std::string("two"));
    ASSERT_TRUE(std::regex_match(second.replies, match, named)) << second.replies;
    EXPECT_EQ(m_home.read("ftp/" + std::string(match[1])), "two");
    for (const auto& name : taken) {
        EXPECT_NE(match[1], name);
        EXPECT_EQ(m_home.read("ftp/" + name), "keep") << name;
    }
}

// A folder with fixed times: an old file, a recent one, one in the future, a sub-folder, and entries that listings
// leave out: hidden ones, names with line breaks and a link out of the folder.
class DataListings : public DataConformance {
protected:
    void SetUp() override {
        DataConformance::SetUp();
        // Times are floored to the minute, so the minute-precision date columns match exactly. Two
        // days ago and forty days ahead are listed with a time of day. Seven months (214 days) ago
        // and the fixed past dates are listed with a year.
        const auto now = std::chrono::floor<std::chrono::minutes>(Clock::now());
        m_old = utcTime(2007, 3, 12, 11, 30, 0);
        m_recent = now - std::chrono::hours(48);
        m_sevenMonths = now - std::chrono::days(214);
        m_future = now + std::chrono::days(40);
        m_subTime = utcTime(2020, 1, 2, 3, 4, 5);
        m_home.write("ftp/Alpha.txt", std::string(123, 'a'));
        m_home.write("ftp/beta.txt", "12345");
        m_home.write("ftp/gamma.txt", "");
        m_home.write("ftp/zeta.txt", "z");
        m_home.write("ftp/.hidden", "h");
        // A local name with line breaks would end a reply on the control connection early.
        m_home.write("ftp/bad\n213 End of Status", "b");
        m_home.write("ftp/bad\rname", "b");
        ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
        m_home.write("ftp/sub/r.txt", "77\n");
        m_home.write("outside/secret.txt", "s");
        fs::create_directory_symlink(m_home / "outside", root() / "out");
        // The times are set after all writes, and the root's time last. Creating entries in a
        // folder changes that folder's time, so the fixed values would otherwise be overwritten.
        setTime(root() / "Alpha.txt", m_old);
        setTime(root() / "beta.txt", m_recent);
        setTime(root() / "gamma.txt", m_sevenMonths);
        setTime(root() / "zeta.txt", m_future);
        setTime(root() / "sub/r.txt", m_subTime);
        setTime(root() / "sub", m_subTime);
        setTime(root(), m_old);
    }

    // The long-format line expected for any entry: fixed permissions, link count and owner. The
    // size is right-aligned in eight columns, so "123" gets five leading spaces, and a size of
    // eight digits or more gets none.
    std::string line(char type, const std::string& size, const std::string& date, const std::string& name) const {
        std::string sizeColumn(size.size() < 8 ? 8 - size.size() : 0, ' ');
        return std::string(1, type) + "rw-rw-r--   1 root     root     " + sizeColumn + size + " " + date + " " + name +
               "\r\n";
    }

    // Only these five entries are expected. The hidden file, the names with line breaks, the pipe
    // and the link out of the folder are all left out. The sub-folder shows 512 as its size.
    std::string rootLines(bool fullTime) const {
        const auto date = [&](Clock::time_point when, bool year) { return dateColumn(when, year, fullTime); };
        return line('-', "123", date(m_old, true), "Alpha.txt") + line('-', "5", date(m_recent, false), "beta.txt") +
               line('-', "0", date(m_sevenMonths, true), "gamma.txt") + line('d', "512", date(m_subTime, true), "sub") +
               line('-', "1", date(m_future, false), "zeta.txt");
    }

    // "." and ".." each with its own time: the listed folder's and its parent's.
    std::string dotLines(Clock::time_point folderTime, Clock::time_point parentTime, bool fullTime = false) const {
        // The test's own times lie years away; the parent of the data folder was made just now.
        const bool parentRecent = std::chrono::abs(Clock::now() - parentTime) < std::chrono::hours(24);
        // The parent's date takes a time of day when it changed within the last 24 hours, and a
        // year otherwise.
        return line('d', "512", dateColumn(folderTime, true, fullTime), ".") +
               line('d', "512", dateColumn(parentTime, !parentRecent, fullTime), "..");
    }

    static Clock::time_point timeOf(const fs::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        // Keeps whole seconds only, as the listing's dates have no finer precision.
        return Clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec));
    }

    static std::string realSize(const fs::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return std::to_string(info.st_size);
    }

    Clock::time_point m_old, m_recent, m_sevenMonths, m_future, m_subTime;
};

TEST_F(DataListings, ListAndNameListLines) {
    // A missing path, a path naming a file, and -R all still open and close the data connection
    // with 125 and 226. They list either nothing after the total line or only the root, with no
    // recursion. NLST with a flag uses the /bin/ls opening text, and -l gives the long format.
    const std::string list = std::string(kListOpening) + kClosing;
    const std::string names = std::string(kNamesOpening) + kClosing;
    const struct {
        std::string line;
        std::string replies;
        std::string data;
    } cases[] = {
        {"LIST", list, "total 0\r\n" + rootLines(false)},
        {"LIST -R", list, "total 0\r\n" + rootLines(false)},
        {"LIST -a", list, "total 0\r\n" + dotLines(m_old, timeOf(m_home.path())) + rootLines(false)},
        {"LIST -laT", list, "total 0\r\n" + dotLines(m_old, timeOf(m_home.path()), true) + rootLines(true)},
        {"LIST /", list, "total 0\r\n" + rootLines(false)},
        {"LIST sub", list, "total 0\r\n" + line('-', "3", dateColumn(m_subTime, true), "r.txt")},
        {"LIST -a sub/", list,
         "total 0\r\n" + dotLines(m_subTime, m_old) + line('-', "3", dateColumn(m_subTime, true), "r.txt")},
        {"LIST nowhere", list, "total 0\r\n"},
        {"LIST beta.txt", list, "total 0\r\n"},
        {"LIST out", "450 Permission denied.\r\n", ""}, // a link out of the folder is not followed
        {"NLST", names, "Alpha.txt\r\nbeta.txt\r\ngamma.txt\r\nsub\r\nzeta.txt\r\n"},
        {"NLST -a", list, ".\r\n..\r\nAlpha.txt\r\nbeta.txt\r\ngamma.txt\r\nsub\r\nzeta.txt\r\n"},
        {"NLST -l", list, "total 0\r\n" + rootLines(false)},
        {"NLST sub", names, "r.txt\r\n"},
        {"NLST nowhere", names, ""},
    };
    for (const auto& c : cases) {
        const auto outcome = transfer(c.line);
        EXPECT_EQ(outcome.replies, c.replies) << c.line;
        EXPECT_EQ(outcome.data, c.data) << c.line;
    }
}

TEST_F(DataListings, StatusListsOnTheControlConnection) {
    const std::string head = "213-File status okay; about to open data connection.\r\ntotal 0\r\n";
    const std::string tail = "213 End of Status\r\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"STAT", "211 End of Status\r\n"},
        {"STAT .", head + rootLines(false) + tail},
        {"STAT -a sub",
         head + dotLines(m_subTime, m_old) + line('-', "3", dateColumn(m_subTime, true), "r.txt") + tail},
        {"STAT -l nowhere", head + tail},
    };
    for (const auto& [line, reply] : cases) {
        EXPECT_EQ(m_client.command(line), reply) << line;
    }
}

TEST_F(DataListings, MachineListingsGiveFactsInUtc) {
    // "." and ".." show their real sizes and times, as any folder does.
    const std::string dot = "size=" + realSize(root() / "sub") + ";type=cdir;modify=20200102030405; .\r\n";
    const std::string dotDot = "size=" + realSize(root()) + ";type=pdir;modify=20070312113000; ..\r\n";
    const std::string file = "size=3;type=file;modify=20200102030405; r.txt\r\n";
    const auto outcome = transfer("MLSD sub");
    EXPECT_EQ(outcome.replies, std::string(kMachineOpening) + kClosing);
    EXPECT_EQ(outcome.data, dot + dotDot + file);

    // The sub-folder shows its real size here, not the long format's 512.
    const auto whole = transfer("MLSD");
    // Searched for rather than matched whole, because the other entries' times depend on when the
    // test runs.
    EXPECT_NE(whole.data.find("size=" + realSize(root() / "sub") + ";type=dir;modify=20200102030405; sub\r\n"),
              std::string::npos)
        << whole.data;
    EXPECT_NE(whole.data.find("size=123;type=file;modify=20070312113000; Alpha.txt\r\n"), std::string::npos);
    EXPECT_EQ(whole.data.find("hidden"), std::string::npos);
    EXPECT_EQ(whole.data.find(" out\r\n"), std::string::npos);

    // MLST on a folder lists its entries on the control connection, each line starting with a
    // space. OPTS MLST takes the facts in any case and drops the unknown one. The reply names them
    // lowercase, in a fixed order, each followed by ';'. A space after ';' makes the request
    // invalid. With only unknown facts, no facts remain, and each line becomes two spaces and a
    // name. The final request chooses the facts that the last MLSD shows.
    const std::vector<Exchange> exchanges = {
        {"MLST sub", "250-Begin\r\n " + dot.substr(0, dot.size() - 2) + "\r\n " + dotDot.substr(0, dotDot.size() - 2) +
                         "\r\n " + file.substr(0, file.size() - 2) + "\r\n250 End"},
        {"MLST nowhere", "250-Begin\r\n250 End"},
        {"OPTS MLST Modify;TYPE;lang", "200 MLST OPTS type;modify;"},
        {"MLST sub", "250-Begin\r\n type=cdir;modify=20200102030405; .\r\n type=pdir;modify=20070312113000; ..\r\n"
                     " type=file;modify=20200102030405; r.txt\r\n250 End"},
        {"OPTS MLST size; type", "501 Invalid MLST options"},
        {"OPTS MLST lang", "200 MLST OPTS"},
        {"MLST sub", "250-Begin\r\n  .\r\n  ..\r\n  r.txt\r\n250 End"},
        {"OPTS MLST size;modify", "200 MLST OPTS size;modify;"},
    };
    for (const auto& exchange : exchanges) {
        EXPECT_EQ(m_client.command(exchange.line), exchange.reply + "\r\n") << exchange.line;
    }
    EXPECT_EQ(transfer("MLSD sub").data, "size=" + realSize(root() / "sub") +
                                             ";modify=20200102030405; .\r\nsize=" + realSize(root()) +
                                             ";modify=20070312113000; ..\r\n"
                                             "size=3;modify=20200102030405; r.txt\r\n");
}

} // namespace
} // namespace pt::test
