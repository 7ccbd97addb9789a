/*
 * Drives a running FTP server through a test client and checks the exact reply text for each
 * command line, before and after login. Each test connects an FtpTestClient to the fixture's port,
 * sends lines in order and compares whole replies including the trailing CR LF. State such as the
 * working directory, the chosen MLST facts or EPSV ALL carries from one line to the next, so the
 * order of each list matters. The fixture's area records the calls that reach the file hooks and
 * can be armed to fail the next one. This lets the tests check both which hooks ran and how hook
 * errors turn into replies.
 */
#include "FtpServerFixture.h"

#include <ctime>

namespace pt::test {
namespace {

// One command line and its expected reply. Multi-line replies keep their inner CR LF, as in the
// SITE HELP entry, and run appends the final one.
struct Exchange {
    std::string line;
    std::string reply; // the whole reply without its final CR LF
};

class FtpCommands : public FtpServerFixture {
protected:
    // Starts the server after the base set-up, so every test here begins with it listening on port
    // under the fixture's default limits.
    void SetUp() override {
        FtpServerFixture::SetUp();
        startServer();
    }

    // Uses EXPECT rather than ASSERT, so a wrong reply is reported with its line and the rest of
    // the sequence still runs. All lines go over one connection in order, so an early mismatch can
    // change what later lines see.
    void run(FtpTestClient& client, const std::vector<Exchange>& exchanges) {
        for (const auto& exchange : exchanges) {
            EXPECT_EQ(client.command(exchange.line), exchange.reply + "\r\n") << "after " << exchange.line;
        }
    }
};

// Only a few commands act before login. Verbs match without regard to case, and a tab does not
// separate the argument. Unknown verbs are echoed upper-cased with their argument, and most file
// commands answer 530 without touching the area.
TEST_F(FtpCommands, BeforeLoginOnlyTheOpenCommandsAct) {
    FtpTestClient client;
    ASSERT_EQ(client.connect(port), "220 Indy FTP Server ready.\r\n");
    run(client, {
                    {"noop", "200 NOOP Command successful."},
                    {"Noop", "200 NOOP Command successful."},
                    {"NOOP\tx", "500 'NOOP\tx': command not understood."},
                    {"xyz abc", "500 'XYZ abc': command not understood."},
                    {"PWD", "530 Not logged in."},
                    {"CWD /", "530 Not logged in."},
                    {"RETR a.txt", "530 Not logged in."},
                    {"STOR a.txt", "530 Not logged in."},
                    {"LIST", "530 Not logged in."},
                    {"MKD x", "530 Not logged in."},
                    {"SIZE a.txt", "530 Not logged in."},
                    {"MFMT 20200101000000 a", "530 Not logged in."},
                    {"SITE HELP", "530 Not logged in."},
                    {"SITE UTIME a", "530 Not logged in."},
                    {"DELE a.txt", "550 Requested file action not taken."},
                    {"XCRC a.txt", "550 \"XCRC\" Command not implemented."},
                    {"PASS secret", "503 Login with USER first."},
                    {"ACCT x", "502 \"ACCT\" Command not implemented."},
                    {"mrcp x", "502 \"MRCP\" Command not implemented."},
                    {"PROT P", "550 \"PROT\" Command not implemented."},
                    {"AUTH TLS", "500 'AUTH TLS': command not understood."},
                    {"mdtm a.txt", "500 'MDTM a.txt': command not understood."},
                    {"CLNT lftp", "200 Noted."},
                    {"SITE DIRSTYLE", "500 Invalid SITE command."},
                    {"SITE FOO bar", "500 'SITE FOO bar': command not understood."},
                    {"HELP foo", "502 Unknown command FOO."},
                    {"HELP p@sw", "502 Unknown command P@SW."},
                    {"HELP user", "214 Syntax: USER <sp> username"},
                    {"HELP CWD", "214 Syntax: CWD [ <sp> directory-name ]"},
                    {"HELP XPWD", "214 Syntax: PWD (return current directory)"},
                    {"HELP ACCT", "214 ACCT        (specify account); unimplemented."},
                    {"OPTS UTF8 ON", "501 Option not recognized."},
                    {"OPTS MODE Z LEVEL 5", "200 Ok"},
                    {"USER", "332 Need account for login."},
                });
    // Nothing before the login reached the file area.
    EXPECT_TRUE(area.calls().empty());

    // tm_gmtoff is seconds east of UTC, so the offset is in minutes. At UTC+3 it is 10800 / 60 =
    // 180, giving 210 UTC+180. At UTC-5 it is -300 and to_string supplies the minus sign, giving
    // 210 UTC-300. At zero the plus form, 210 UTC+0, is expected.
    const long offset = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return local.tm_gmtoff / 60;
    }();
    EXPECT_EQ(client.command("SITE ZONE"), (offset < 0 ? "210 UTC" : "210 UTC+") + std::to_string(offset) + "\r\n");
}

// The file is put before connecting, and the calls are cleared after login, so only the hooks
// reached by the table's commands are checked at the end.
TEST_F(FtpCommands, LoggedInRepliesOfTheCommandTable) {
    area.putFile("/ftp/a.txt", "hello");
    FtpTestClient client;
    connectLoggedIn(client);
    area.clearCalls();
    // The PORT entries derive the data port as high * 256 + low. So 0,80 is 80, inside the
    // reserved 1-1024 range, while 40,0 is 10240, the same port the later EPRT names. The written
    // form 001 is refused like a foreign address. EPSV ALL makes PORT, PASV and P@SW answer 501
    // until REIN, after which the same PORT line succeeds.
    run(client, {
                    {"SYST", "215 UNIX Type: L8"},
                    {"TYPE I", "200 Type set to I."},
                    {"TYPE e", "200 Type set to E."},
                    {"TYPE L 8", "200 Ok"},
                    {"STRU f", "200 Structure set to F."},
                    {"MODE s", "200 Mode set to S."},
                    {"MODE Z", "504 Unimplemented mode."},
                    {"MODE", "200 Ok"},
                    {"PWD", "257 \"/ftp\" is working directory."},
                    {"CWD sub/", "250 CWD Command successful."},
                    {"XPWD", "257 \"/ftp/sub\" is working directory."},
                    {"XCWD ..", "250 XCWD Command successful."},
                    {"PWD", "257 \"/ftp/\" is working directory."},
                    {"CDUP", "250 \"/\" is working directory."},
                    {"CWD /ftp", "250 CWD Command successful."},
                    {"REST 100", "350 Requested file action pending further information."},
                    {"ALLO 1000", "504 Command not implemented for that parameter."},
                    {"ALLO", "504 Command not implemented for that parameter."},
                    {"ALLO R 1000", "200 ALLO Command successful."},
                    {"ALLO 5", "200 ALLO Command successful."},
                    {"SIZE a.txt", "213 5"},
                    {"SIZE none.txt", "550 Requested action aborted: local error in processing."},
                    {"DELE a.txt", "250 Requested file action okay, completed."},
                    {"RNFR a.txt", "350 Requested file action pending further information."},
                    {"RNTO b.txt", "250 Ok"},
                    {"MKD new", "257 Requested file action okay, completed."},
                    {"XRMD new", "250 Requested file action okay, completed."},
                    {"ABOR", "226 ABOR Command successful."},
                    {"STAT", "211 End of Status"},
                    {"XCRC a.txt", "200 Ok"},
                    {"MD5 a.txt", "500 'MD5 a.txt': command not understood."},
                    {"SITE UTIME 20200101 a.txt", "200 Date/time changed okay."},
                    {"SITE CHMOD 777 a.txt", "500 Invalid SITE command."},
                    {"SITE UMASK 022", "550 \"UMASK\" Command not implemented."},
                    {"SITE CHOWN root a.txt", "200 Ok"},
                    {"SITE HELP", "214-The following SITE commands are supported:\r\n214     ZONE      "},
                    {"OPTS MLST size;type;", "200 MLST OPTS size;type;"},
                    {"OPTS MLST size; type", "501 Invalid MLST options"},
                    {"RETR a.txt", "425 Can't open data connection."},
                    {"LIST", "425 Can't open data connection."},
                    {"NLST", "425 Can't open data connection."},
                    {"MLSD", "425 Can't open data connection."},
                    {"STOR a.txt", "425 Can't open data connection."},
                    {"PORT 127,0,0,1,0,80", "504 PORT/EPRT Command disabled for reserved port range (1-1024)."},
                    {"PORT 127,0,0,001,40,0",
                     "504 Data port can only be used by the same IP address used by the control connection."},
                    {"PORT 10,0,0,1,40,0",
                     "504 Data port can only be used by the same IP address used by the control connection."},
                    {"PORT 127,0,0,1,x,1", "500 'x' is not a valid integer value"},
                    {"EPRT |1|127.0.0.1|80|", "504 PORT/EPRT Command disabled for reserved port range (1-1024)."},
                    {"EPRT |3|127.0.0.1|5000|", "522 Network protocol mismatch, use (1)"},
                    {"EPRT", "501 Error in parameters to EPRT"},
                    {"EPSV 7", "522 Protocol not supported, use (1)"},
                    {"EPSV ALL", "200  EPSV ALL sent, now only accepting EPSV connections"},
                    {"PORT 127,0,0,1,40,0", "501 PORT not allowed after EPSV ALL"},
                    {"PASV", "501 PASV not allowed after EPSV ALL"},
                    {"P@SW", "501 P@SW not allowed after EPSV ALL"},
                    {"EPRT |1|127.0.0.1|10240|", "200 EPRT Command successful."},
                    {"REIN", "220 Service ready for new user."},
                    {"PORT 127,0,0,1,40,0", "200 PORT Command successful."},
                });
    // The hook calls appear in the order the commands made them. The failed SIZE still reaches its
    // hook. RNFR alone makes no call, and RNTO makes one rename carrying both paths. XCRC, SITE
    // UTIME and the transfers without a data connection leave no entry.
    EXPECT_EQ(area.calls(),
              (std::vector<std::string>{"cd /ftp/sub", "cd /ftp/", "cd /", "cd /ftp", "size /ftp/a.txt",
                                        "size /ftp/none.txt", "delete /ftp/a.txt", "rename /ftp/a.txt /ftp/b.txt",
                                        "mkdir /ftp/new", "rmdir /ftp/new"}));
    // QUIT answers 221 and the server then closes the control connection itself, which waitClosed
    // checks within five seconds.
    EXPECT_EQ(client.command("QUIT"), "221 Goodbye.\r\n");
    EXPECT_TRUE(client.waitClosed(std::chrono::seconds(5)));
}

// FEAT works before login, and its MLST line stars the facts currently chosen. After OPTS MLST
// modify only Modify keeps its star, and OPTS MLST with no facts answers with an empty list.
TEST_F(FtpCommands, FeatureListInIndentedFormFollowsTheChosenFacts) {
    FtpTestClient client;
    ASSERT_FALSE(client.connect(port).empty());
    const std::string expected = "211-Extensions supported:\r\n EPRT\r\n EPSV\r\n LIST -laT\r\n MLSD\r\n"
                                 " MLST size*;Type*;Modify*;\r\n REST STREAM\r\n SITE ZONE\r\n SIZE\r\n SPSV\r\n"
                                 " STAT -laT\r\n TVFS\r\n Compliance Level: 20020901 (IETF mlst-16)\r\n"
                                 "211 End of extentions.\r\n";
    EXPECT_EQ(client.command("FEAT"), expected);
    EXPECT_EQ(client.command("OPTS MLST modify"), "200 MLST OPTS modify;\r\n");
    EXPECT_NE(client.command("FEAT").find(" MLST size;Type;Modify*;\r\n"), std::string::npos);
    EXPECT_EQ(client.command("OPTS MLST"), "200 MLST OPTS\r\n");
}

// HELP works before login and must be a single reply. Its continuation lines start with 214- and
// its one final line starts with 214 and a space.
TEST_F(FtpCommands, HelpListsTheCommandsInRowsAsOneMultiLineReply) {
    FtpTestClient client;
    ASSERT_FALSE(client.connect(port).empty());
    const auto reply = client.command("HELP");
    ASSERT_TRUE(reply.starts_with(
        "214-The following commands are recognized (* => unimplemented, + => extension).\r\n214-    ABOR      "))
        << reply;
    // rfind picks the last line starting with 214 and a space. Searching for CR LF from two bytes
    // on skips the one before that line. Finding the next CR LF at size - 2 proves that line ends
    // the reply with nothing after it.
    const auto lastLine = reply.rfind("\r\n214 ");
    ASSERT_NE(lastLine, std::string::npos);
    EXPECT_EQ(reply.find("\r\n", lastLine + 2), reply.size() - 2);
    // P@SW is answered as a command after EPSV ALL in the other test, yet it must not be listed.
    EXPECT_EQ(reply.find("P@SW"), std::string::npos);
    // The connection goes on after it.
    EXPECT_EQ(client.command("NOOP"), "200 NOOP Command successful.\r\n");
}

// One armed hook failure: error is the text handed to failNextWith, and reply is the expected
// reply without its final CR LF.
struct FailureCase {
    std::string line;
    std::string error; // the text the hook raises
    std::string reply;
};

// The reply code comes from the command, not from the error. XMKD, XRMD and XCUP answer 551 where
// MKD and RMD answer 550, and STAT answers 450. An error text with a newline becomes a multi-line
// reply, with the code on each line.
TEST_F(FtpCommands, HookErrorsBecomeTheCommandsFailureReply) {
    FtpTestClient client;
    connectLoggedIn(client);
    const std::vector<FailureCase> cases = {
        {"RNTO b.txt", "Could not rename file", "550 Could not rename file"},
        {"XMKD a/b", "Invalid filename", "551 Invalid filename"},
        {"MKD a/b", "Invalid filename", "550 Invalid filename"},
        {"RMD gone", "Could not remove directory", "550 Could not remove directory"},
        {"XRMD gone", "Could not remove directory", "551 Could not remove directory"},
        {"CWD x", "Permission denied.", "550 Permission denied."},
        {"XCUP", "Permission denied.", "551 Permission denied."},
        {"SIZE x", "Permission denied.", "550 Permission denied."},
        {"DELE x", "File not found.", "550 File not found."},
        {"MLST x", "Permission denied.", "550 Permission denied."},
        {"STAT -l x", "Permission denied.", "450 Permission denied."},
        {"MKD y", "Two\nlines", "550-Two\r\n550 lines"},
    };
    for (const auto& c : cases) {
        // The hook is armed again for each case, so each command meets its own failure. The failed
        // CWD and XCUP must leave the working directory untouched, as the PWD afterwards checks.
        area.failNextWith(c.error);
        EXPECT_EQ(client.command(c.line), c.reply + "\r\n") << c.line;
    }
    // The directory stays where it was after a refused change.
    EXPECT_EQ(client.command("PWD"), "257 \"/ftp\" is working directory.\r\n");
}

// After a PORT has prepared a data connection, a transfer whose hook fails must drop it. The NLST
// that follows then finds no data connection and answers 425.
TEST_F(FtpCommands, RefusedTransferDropsThePreparedDataConnection) {
    FtpTestClient client;
    connectLoggedIn(client);
    for (const std::string command : {"RETR x", "STOR x", "LIST x"}) {
        ASSERT_EQ(client.command("PORT 127,0,0,1,40,0"), "200 PORT Command successful.\r\n");
        area.failNextWith("Cannot open file");
        // substr(4) drops the three-digit code and its separator, so any reply code passes as long
        // as the hook's text follows.
        EXPECT_EQ(client.command(command).substr(4), "Cannot open file\r\n") << command;
        EXPECT_EQ(client.command("NLST"), "425 Can't open data connection.\r\n") << command;
    }
}

// Clearing the calls first leaves exactly the two mkdir calls to compare. Both must carry the same
// UTF-8 name, whether the line arrived in the single-byte code page or already in UTF-8.
TEST_F(FtpCommands, CommandLinesInWindows1251ReachTheHooksAsUtf8) {
    FtpTestClient client;
    connectLoggedIn(client);
    area.clearCalls();
    client.sendRaw("MKD \xcf\xf0\xe8\xed\xf2\xe5\xf0\r\n"); // "Принтер" in Windows-1251
    EXPECT_EQ(client.readReply(), "257 Requested file action okay, completed.\r\n");
    EXPECT_EQ(client.command("MKD Принтер"), "257 Requested file action okay, completed.\r\n");
    EXPECT_EQ(area.calls(), (std::vector<std::string>{"mkdir /ftp/Принтер", "mkdir /ftp/Принтер"}));
}

// Telnet option bytes mixed into a command line are removed before the line is parsed, so it still
// reads as NOOP. The server's answer to the negotiation arrives ahead of the command's reply on
// the same connection.
TEST_F(FtpCommands, TelnetNegotiationIsAnsweredOnTheControlConnection) {
    FtpTestClient client;
    ASSERT_FALSE(client.connect(port).empty());
    client.sendRaw("\xff\xfb\x18NO\xff\xff\xff\xf7OP\r\n");
    EXPECT_EQ(client.readReply(), "\xff\xfe\x18"
                                  "200 NOOP Command successful.\r\n");
}

} // namespace
} // namespace pt::test
