// Conformance of the control connection, reply by reply: tables of lines sent and the exact replies expected, over
// a loopback socket, for the replies that need no data transfer. FtpCommandsTest and FtpLoginTest hold the rows
// that are not repeated here.

#include "FtpServerFixture.h"
#include "ftp/FileArea.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <ctime>
#include <optional>

namespace pt::test {
namespace {

namespace fs = std::filesystem;

// run adds the final CR LF itself. A multi-line reply therefore holds only its inner CR LF pairs
// here.
struct Exchange {
    std::string line;
    std::string reply; // the whole reply without its final CR LF
};

// All exchanges go over one connection in order, so earlier ones set the state that later ones
// meet. context is put before the failure message to tell which pass failed.
void run(FtpTestClient& client, const std::vector<Exchange>& exchanges, const std::string& context = "") {
    for (const auto& exchange : exchanges) {
        EXPECT_EQ(client.command(exchange.line), exchange.reply + "\r\n") << context << "after " << exchange.line;
    }
}

class Conformance : public FtpServerFixture {
protected:
    // Every Conformance test starts from a running server, so each test only connects.
    void SetUp() override {
        FtpServerFixture::SetUp();
        startServer();
    }
};

// Every command that needs a login, as a new connection and as one that has named its user but not logged in.
const std::vector<Exchange> kNeedLogin = {
    {"SYST", "530 Not logged in."},
    {"TYPE I", "530 Not logged in."},
    {"STRU F", "530 Not logged in."},
    {"MODE S", "530 Not logged in."},
    {"XPWD", "530 Not logged in."},
    {"XCWD /", "530 Not logged in."},
    {"CDUP", "530 Not logged in."},
    {"XCUP", "530 Not logged in."},
    {"PORT 127,0,0,1,40,0", "530 Not logged in."},
    {"EPRT |1|127.0.0.1|10240|", "530 Not logged in."},
    {"PASV", "530 Not logged in."},
    {"p@sw", "530 Not logged in."},
    {"EPSV", "530 Not logged in."},
    {"EPSV ALL", "530 Not logged in."},
    {"SPSV", "530 Not logged in."},
    {"NLST", "530 Not logged in."},
    {"MLSD", "530 Not logged in."},
    {"MLST a.txt", "530 Not logged in."},
    {"STAT", "530 Not logged in."},
    {"STAT -l /", "530 Not logged in."},
    {"APPE a.txt", "530 Not logged in."},
    {"STOU", "530 Not logged in."},
    {"ABOR", "530 Not logged in."},
    {"REST 5", "530 Not logged in."},
    {"ALLO R 10", "530 Not logged in."},
    {"RNFR a.txt", "530 Not logged in."},
    {"RNTO b.txt", "530 Not logged in."},
    {"XMKD x", "530 Not logged in."},
    {"RMD x", "530 Not logged in."},
    {"XRMD x", "530 Not logged in."},
    {"REIN", "530 Not logged in."},
    {"MFCT 20200101000000 a", "530 Not logged in."},
    {"MD5 a.txt", "530 Not logged in."},
    {"MMD5 a.txt", "530 Not logged in."},
    {"SITE ATTRIB +R a.txt", "530 Not logged in."},
    {"SITE CHMOD 777 a.txt", "530 Not logged in."},
    {"SITE UMASK 022", "530 Not logged in."},
    {"SITE CHOWN root a.txt", "530 Not logged in."},
    {"site chgrp root a.txt", "530 Not logged in."},
};

// The list runs twice: on a fresh connection, and after USER without PASS. Both must answer 530
// every time without the file area being called. After logging in, PORT still succeeds and RNTO
// still runs. The recorded rename has an empty source between its two spaces, so the refused RNFR
// a.txt stored nothing.
TEST_F(Conformance, CommandsThatNeedALoginAnswer530AndChangeNothing) {
    FtpTestClient fresh;
    ASSERT_EQ(fresh.connect(port), "220 Indy FTP Server ready.\r\n");
    run(fresh, kNeedLogin, "no user: ");

    FtpTestClient named;
    ASSERT_FALSE(named.connect(port).empty());
    ASSERT_EQ(named.command("USER agent"), "331 User name okay, need password.\r\n");
    run(named, kNeedLogin, "user named: ");
    // Nothing reached the file area but the login check of the PASS below.
    EXPECT_TRUE(area.calls().empty());

    // What was refused left no trace: EPSV ALL did not take, RNFR kept no source.
    ASSERT_EQ(named.command("PASS secret"), "230 User logged in, proceed.\r\n");
    // Drops the calls made by the login so that only the rename is compared.
    area.clearCalls();
    EXPECT_EQ(named.command("PORT 127,0,0,1,40,0"), "200 PORT Command successful.\r\n");
    EXPECT_EQ(named.command("RNTO b.txt"), "250 Ok\r\n");
    EXPECT_EQ(area.calls(), std::vector<std::string>{"rename  /ftp/b.txt"});
}

// Refused commands answer the same before and after the login.
const std::vector<Exchange> kRefused = {
    {"ACCT", "502 \"ACCT\" Command not implemented."},
    {"smnt /mnt", "502 \"SMNT\" Command not implemented."},
    {"MLFL x", "502 \"MLFL\" Command not implemented."},
    {"Mail user", "502 \"MAIL\" Command not implemented."},
    {"MSND user", "502 \"MSND\" Command not implemented."},
    {"MSOM user", "502 \"MSOM\" Command not implemented."},
    {"MSAM user", "502 \"MSAM\" Command not implemented."},
    {"MRSQ", "502 \"MRSQ\" Command not implemented."},
    {"MRCP user", "502 \"MRCP\" Command not implemented."},
    {"PROT", "550 \"PROT\" Command not implemented."},
    {"Sscn on", "550 \"SSCN\" Command not implemented."},
    {"COMB a b c", "550 \"COMB\" Command not implemented."},
    {"auth ssl", "500 'AUTH ssl': command not understood."},
    {"ccc", "500 'CCC': command not understood."},
    {"PBSZ 0", "500 'PBSZ 0': command not understood."},
    {"MIC abc", "500 'MIC abc': command not understood."},
    {"conf Abc", "500 'CONF Abc': command not understood."},
    {"ENC abc", "500 'ENC abc': command not understood."},
    {"cpsv", "500 'CPSV': command not understood."},
    {"MDTM  a.txt", "500 'MDTM  a.txt': command not understood."},
    {"mff modify=20200101000000; a.txt", "500 'MFF modify=20200101000000; a.txt': command not understood."},
    {"xmd5 a.txt 0 10", "500 'XMD5 a.txt 0 10': command not understood."},
};

// Each refusal gives 502 or 550 with the quoted upper-case name, or 500 with the line echoed and
// its first word upper-cased. The list runs before and after login with the same answers. The file
// area records only the login, so none of these reached it. The last three run only after login;
// before it, MFCT and MMD5 answer 530, as kNeedLogin shows.
TEST_F(Conformance, RefusedCommandsAnswerTheSameWhateverTheLoginState) {
    FtpTestClient client;
    ASSERT_FALSE(client.connect(port).empty());
    run(client, kRefused, "before login: ");
    ASSERT_TRUE(client.login(area.login, area.password));
    run(client, kRefused, "logged in: ");
    run(client, {
                    {"MFMT 20200101000000 a.txt", "500 'MFMT 20200101000000 a.txt': command not understood."},
                    {"mfct 20200101000000 a.txt", "500 'MFCT 20200101000000 a.txt': command not understood."},
                    {"Mmd5 a.txt, b.txt", "500 'MMD5 a.txt, b.txt': command not understood."},
                });
    EXPECT_EQ(area.calls(), (std::vector<std::string>{"login agent secret", "afterLogin"}));
}

TEST_F(Conformance, LinesThatNameNoCommand) {
    FtpTestClient client;
    ASSERT_FALSE(client.connect(port).empty());
    // Unknown lines get 500 with their text echoed. A bare "SITE" is echoed with a trailing space,
    // and SITE subcommands must match exactly. FEAT ignores its argument and answers the full
    // multi-line list.
    run(client, {
                    {"foo bar", "500 'FOO bar': command not understood."},
                    {"NOOPX", "500 'NOOPX': command not understood."},
                    {"noopx y", "500 'NOOPX y': command not understood."},
                    {" NOOP", "500 ' NOOP': command not understood."},
                    {"noop\tx y", "500 'NOOP\tx y': command not understood."},
                    {"user\tagent", "500 'USER\tagent': command not understood."},
                    {"SITE", "500 'SITE ': command not understood."},
                    {"site zonex", "500 'SITE zonex': command not understood."},
                    {"SITE  ZONE", "500 'SITE  ZONE': command not understood."},
                    // A name followed by a space matches whatever follows; the argument is ignored here.
                    {"NOOP  ", "200 NOOP Command successful."},
                    {"feat x", "211-Extensions supported:\r\n EPRT\r\n EPSV\r\n LIST -laT\r\n MLSD\r\n"
                               " MLST size*;Type*;Modify*;\r\n REST STREAM\r\n SITE ZONE\r\n SIZE\r\n SPSV\r\n"
                               " STAT -laT\r\n TVFS\r\n Compliance Level: 20020901 (IETF mlst-16)\r\n"
                               "211 End of extentions."},
                });
    // A CR that is not followed by LF stays in the line, and the reply text is cut into lines there.
    EXPECT_EQ(client.command("no\rop x"), "500-'NO\r\n500 OP x': command not understood.\r\n");
    // A CR followed by NUL ends the line; empty lines get no reply at all.
    client.sendRaw(std::string("\r\n\n\r\nNOOP\r\0", 11));
    client.sendLine("");
    client.sendLine("HELP foo");
    EXPECT_EQ(client.readReply(), "200 NOOP Command successful.\r\n");
    EXPECT_EQ(client.readReply(), "502 Unknown command FOO.\r\n");
    // Telnet: IAC DO is refused with IAC WONT, IAC AO is answered with IAC IP IAC DM, IAC EL empties the line.
    client.sendRaw("\xff\xfd\x01JUNK\xff\xf8NO\xff\xf5OP\r\n");
    EXPECT_EQ(client.readReply(), "\xff\xfc\x01\xff\xf4\xff\xf2"
                                  "200 NOOP Command successful.\r\n");
}

TEST_F(Conformance, OpenCommandsBeforeLogin) {
    FtpTestClient client;
    ASSERT_FALSE(client.connect(port).empty());
    // DELE without an argument answers 550 rather than 530. OPTS MLST lower-cases the known facts,
    // ends each with ";", and drops unknown ones; two spaces before the list give 501. None of
    // these commands touch the file area. QUIT answers 221 and the server closes the connection.
    run(client, {
                    {"NOOP anything", "200 NOOP Command successful."},
                    {"CLNT", "200 Noted."},
                    {"clnt FileZilla 3.0", "200 Noted."},
                    {"XCRC", "550 \"XCRC\" Command not implemented."},
                    {"dele", "550 Requested file action not taken."},
                    {"OPTS", "501 Option not recognized."},
                    {"OPTS MODE", "501 Option not recognized."},
                    {"OPTS MODE S", "501 Option not recognized."},
                    {"opts mode z", "200 Ok"},
                    {"OPTS mlst SIZE;Modify", "200 MLST OPTS size;modify;"},
                    {"OPTS MLST type;unknown;", "200 MLST OPTS type;"},
                    {"OPTS MLST ;", "200 MLST OPTS"},
                    {"OPTS MLST  size;", "501 Invalid MLST options"},
                    {"SITE DIRSTYLE", "500 Invalid SITE command."},
                    {"HELP ZONE", "502 Unknown command ZONE."},
                    {"help Xyz", "502 Unknown command XYZ."},
                });
    EXPECT_TRUE(area.calls().empty());
    EXPECT_EQ(client.command("QUIT"), "221 Goodbye.\r\n");
    EXPECT_TRUE(client.waitClosed(std::chrono::seconds(5)));
}

TEST_F(Conformance, SettingCommandsOnceLoggedIn) {
    FtpTestClient client;
    connectLoggedIn(client);
    area.clearCalls();
    // TYPE and STRU echo a single-letter argument upper-cased, and answer "200 Ok" to an empty or
    // longer argument. MODE B and MODE C are refused with 504, and SITE HELP lists only ZONE. The
    // empty calls afterwards show that none of these setting commands reach the file area.
    run(client, {
                    {"TYPE a", "200 Type set to A."},
                    {"type x", "200 Type set to X."},
                    {"TYPE", "200 Ok"},
                    {"TYPE AN", "200 Ok"},
                    {"STRU r", "200 Structure set to R."},
                    {"STRU", "200 Ok"},
                    {"STRU FR", "200 Ok"},
                    {"MODE b", "504 Unimplemented mode."},
                    {"MODE c", "504 Unimplemented mode."},
                    {"MODE SS", "200 Ok"},
                    {"ALLO r 1000", "200 ALLO Command successful."},
                    {"ALLO R", "200 ALLO Command successful."},
                    {"ALLO x", "200 ALLO Command successful."},
                    {"ALLO R abc", "200 ALLO Command successful."},
                    {"ALLO 12", "504 Command not implemented for that parameter."},
                    {"ALLO RR 5", "504 Command not implemented for that parameter."},
                    {"ALLO я", "200 ALLO Command successful."}, // one character, two bytes
                    {"REST", "350 Requested file action pending further information."},
                    {"REST abc", "350 Requested file action pending further information."},
                    {"CLNT agent", "200 Noted."},
                    {"NOOP", "200 NOOP Command successful."},
                    {"SITE ATTRIB +R a.txt", "500 Invalid SITE command."},
                    {"SITE DIRSTYLE", "500 Invalid SITE command."},
                    {"SITE CHGRP", "200 Ok"},
                    {"SITE UTIME", "200 Date/time changed okay."},
                    {"site help", "214-The following SITE commands are supported:\r\n214     ZONE      "},
                    {"SITE FOO", "500 'SITE FOO': command not understood."},
                });
    EXPECT_TRUE(area.calls().empty());
}

// REIN keeps the login, the working directory and the passive connection opened before it. NLST
// after REIN therefore needs neither PASV nor PASS and sends the sub folder's listing over the old
// connection.
TEST_F(Conformance, ReinitialisingKeepsLoginDirectoryAndPreparedDataConnection) {
    area.setListing("/ftp/sub/", {ftp::ListingItem{"a.txt", 5, {}, ftp::ListingItem::Type::File}});
    FtpTestClient client;
    connectLoggedIn(client);
    ASSERT_EQ(client.command("CWD sub"), "250 CWD Command successful.\r\n");
    DataSocket data;
    openPassive(client, data);
    // The two spaces after 200 are part of the exact reply.
    EXPECT_EQ(client.command("EPSV ALL"), "200  EPSV ALL sent, now only accepting EPSV connections\r\n");
    EXPECT_EQ(client.command("rein"), "220 Service ready for new user.\r\n");
    EXPECT_EQ(client.command("PWD"), "257 \"/ftp/sub\" is working directory.\r\n");
    // The passive connection made before REIN still carries the listing.
    EXPECT_EQ(client.command("NLST"), "125 Opening ASCII mode data connection for file list.\r\n");
    EXPECT_EQ(data.readAll(), "a.txt\r\n");
    EXPECT_EQ(client.readReply(), "226 Closing data connection.\r\n");
}

// PWD quotes the login directory as the file area gives it, backslashes and all, and an embedded
// quote is not doubled. The recorded calls show each working-directory change. XCUP, CWD without
// an argument and XCWD with a backslash each give "cd /".
TEST_F(Conformance, WorkingDirectoryRepliesAndTheArgumentKeptExactly) {
    area.loginDirectory = "C:\\data\\ftp";
    FtpTestClient client;
    connectLoggedIn(client);
    area.clearCalls();
    run(client, {
                    {"PWD", "257 \"C:\\data\\ftp\" is working directory."},
                    {"XCUP", "250 \"/\" is working directory."},
                    {"CWD a\"b", "250 CWD Command successful."},
                    {"XPWD", "257 \"/a\"b\" is working directory."},
                    {"CWD", "250 CWD Command successful."},
                    {"PWD", "257 \"/\" is working directory."},
                    {"XCWD \\", "250 XCWD Command successful."},
                    {"PWD", "257 \"/\" is working directory."},
                    {"SIZE  a.txt", "550 Requested action aborted: local error in processing."},
                });
    EXPECT_EQ(area.calls(), (std::vector<std::string>{"cd /", "cd /a\"b", "cd /", "cd /", "size / a.txt"}));
}

// Refused passwords are counted per connection, and USER does not reset the count. The third
// refusal answers 421 instead of 530 and closes the connection.
TEST_F(Conformance, RefusedPasswordsCountAcrossUserCommands) {
    FtpTestClient client;
    ASSERT_FALSE(client.connect(port).empty());
    run(client, {
                    {"USER agent", "331 User name okay, need password."},
                    {"PASS", "530 Not logged in."},
                    {"USER other", "331 User name okay, need password."},
                    {"PASS secret", "530 Not logged in."},
                    {"USER agent", "331 User name okay, need password."},
                    {"PASS wrong", "421 Service not available, closing control connection."},
                });
    EXPECT_TRUE(client.waitClosed(std::chrono::seconds(5)));
}

// error is the text the next file-area call raises, set through failNextWith. reply is the whole
// expected reply.
struct HookFailure {
    std::string line;
    std::string error; // the text the hook raises
    std::string reply;
};

// Each transfer is prepared with PORT and then made to fail. File transfers answer 550 with the
// hook's text, LIST and NLST answer 450, and MLSD answers 550. For the other commands, an empty
// error gives a fixed text per command: XMKD gives 551 and STAT gives 450. A multi-line error
// becomes "550-" continuation lines, with its trailing CR LF dropped. A failing login hook answers
// 503.
TEST_F(Conformance, HookFailuresOfEveryKindOfCommand) {
    FtpTestClient client;
    connectLoggedIn(client);
    // Each transfer command has a prepared data connection that its refusal drops.
    const std::vector<HookFailure> transfers = {
        {"RETR a.txt", "Cannot open file", "550 Cannot open file"},
        {"STOR a.txt", "Cannot create file", "550 Cannot create file"},
        {"APPE a.txt", "Cannot open file", "550 Cannot open file"},
        {"STOU", "Cannot create file", "550 Cannot create file"},
        {"LIST", "No folder", "450 No folder"},
        {"NLST", "No folder", "450 No folder"},
        {"NLST -l", "No folder", "450 No folder"},
        {"MLSD", "No folder", "550 No folder"},
    };
    for (const auto& c : transfers) {
        ASSERT_EQ(client.command("PORT 127,0,0,1,40,0"), "200 PORT Command successful.\r\n");
        area.failNextWith(c.error);
        EXPECT_EQ(client.command(c.line), c.reply + "\r\n") << c.line;
    }
    const std::vector<HookFailure> others = {
        {"XCWD x", "Permission denied.", "550 Permission denied."},
        {"CDUP", "Permission denied.", "550 Permission denied."},
        {"XMKD x", "", "551 Unknown Internal Error"},
        {"STAT -la x", "", "450 Permanent Error"},
        {"RMD x", "Could not\r\nremove\r\n", "550-Could not\r\n550 remove"},
        {"PASS secret", "No data folder", "503 No data folder"},
    };
    for (const auto& c : others) {
        area.failNextWith(c.error);
        EXPECT_EQ(client.command(c.line), c.reply + "\r\n") << c.line;
    }
}

// The help texts: "Syntax: ..." for the commands that work, "NAME        (what); unimplemented." for the refused.
TEST_F(Conformance, HelpTextsOfBothForms) {
    FtpTestClient client;
    ASSERT_FALSE(client.connect(port).empty());
    run(client, {
                    {"HELP PORT", "214 Syntax: PORT <sp> b0, b1, b2, b3, b4"},
                    {"HELP type", "214 Syntax: TYPE <sp> [ A | E | I | L ]"},
                    {"HELP ALLO", "214 Syntax: ALLO allocate storage (vacuously)"},
                    {"HELP EPSV", "214 Syntax: EPSV (returns port |||port|)"},
                    {"HELP XCRC", "214 Syntax: XCRC \"[file-name]\" [start] [finish]"},
                    {"HELP PWD", "214 Syntax: PWD (return current directory)"},
                    {"HELP MRCP", "214 MRCP        (mail recipient); unimplemented."},
                });
    // Each working command has a one-line "Syntax:" help. The only CR LF in the reply must be the
    // final one, at size − 2.
    for (const std::string name :
         {"USER", "PASS", "CWD",  "CDUP", "QUIT", "REIN", "PORT", "PASV", "TYPE", "STRU", "MODE", "RETR",
          "STOR", "STOU", "APPE", "ALLO", "REST", "RNFR", "RNTO", "ABOR", "DELE", "RMD",  "MKD",  "PWD",
          "XPWD", "LIST", "NLST", "SYST", "NOOP", "XMKD", "XCWD", "XRMD", "XCUP", "FEAT", "OPTS", "SIZE",
          "EPSV", "EPRT", "MDTM", "AUTH", "PBSZ", "PROT", "CCC",  "MLSD", "MLST", "MFMT", "MFCT", "MFF",
          "MD5",  "MMD5", "XCRC", "COMB", "SSCN", "CPSV", "XMD5", "CLNT", "SPSV", "HELP"}) {
        const auto reply = client.command("HELP " + name);
        EXPECT_TRUE(reply.starts_with("214 Syntax: ")) << reply;
        EXPECT_EQ(reply.find("\r\n"), reply.size() - 2) << reply;
    }
    for (const std::string name :
         {"ACCT", "SMNT", "MIC", "CONF", "ENC", "MLFL", "MAIL", "MSND", "MSOM", "MSAM", "MRSQ", "MRCP"}) {
        const auto reply = client.command("HELP " + name);
        // The name is padded to twelve columns. For example, "ACCT" is followed by eight spaces
        // and then "(".
        const std::string start = "214 " + name + std::string(12 - name.size(), ' ') + "(";
        EXPECT_TRUE(reply.starts_with(start)) << reply;
        EXPECT_TRUE(reply.ends_with("); unimplemented.\r\n")) << reply;
    }
}

// Runs the test body with the process's local time zone set to a fixed one, then puts the old one back.
class TimeZone {
public:
    // tzset makes the C library's local-time functions read the new TZ. The destructor puts back
    // the saved value, or removes TZ if there was none. Because TZ belongs to the whole process,
    // the change lasts only for the scope of one TimeZone object.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (m_old) {
            ::setenv("TZ", m_old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> m_old;
};

// SITE ZONE answers the local offset from UTC in signed minutes. Three hours ahead gives +180,
// five hours behind gives −300, and a zone 5 h 30 min ahead gives +330. The test is skipped where
// the time-zone files are missing.
TEST_F(Conformance, SiteZoneGivesTheLocalOffsetInMinutesWithItsSign) {
    if (!fs::exists("/usr/share/zoneinfo/Etc/GMT-3")) {
        GTEST_SKIP() << "no time zone data here";
    }
    struct ZoneCase {
        const char* zone;
        const char* reply;
    };
    // The Etc zones count the other way round: Etc/GMT-3 is three hours ahead of UTC.
    const ZoneCase cases[] = {
        {"Etc/GMT-3", "210 UTC+180"},
        {"Etc/GMT+5", "210 UTC-300"},
        {"Etc/UTC", "210 UTC+0"},
        {"Asia/Kolkata", "210 UTC+330"},
    };
    FtpTestClient client;
    ASSERT_FALSE(client.connect(port).empty());
    for (const auto& c : cases) {
        TimeZone zone(c.zone);
        EXPECT_EQ(client.command("site zone"), std::string(c.reply) + "\r\n") << c.zone;
    }
}

// SPSV answers 227 before EPSV ALL and 501 after it, while EPSV keeps answering 229.
TEST_F(Conformance, SinglePortPassiveIsRefusedAfterEpsvAllLikeTheOtherPassiveCommands) {
    FtpTestClient client;
    connectLoggedIn(client);
    const auto before = client.command("SPSV");
    EXPECT_TRUE(before.starts_with("227 ")) << before;
    EXPECT_EQ(client.command("EPSV ALL"), "200  EPSV ALL sent, now only accepting EPSV connections\r\n");
    EXPECT_EQ(client.command("SPSV"), "501 SPSV not allowed after EPSV ALL\r\n");
    const auto after = client.command("EPSV");
    EXPECT_TRUE(after.starts_with("229 Entering Extended Passive Mode (|||")) << after;
}

// The replies of the file operations through the data folder's own file area.
class FileAreaConformance : public ::testing::Test {
protected:
    // Builds a real ftp folder with files and a non-empty subfolder full. Points a LocalFileArea
    // at it with the case-sensitive password "Secret". Starts the server on a port the system
    // picks, then connects a client.
    void SetUp() override {
        m_home.write("ftp/report.txt", "1500\n");
        m_home.write("ftp/one.txt", "1");
        m_home.write("ftp/b.txt", "b");
        fs::create_directory(m_home / "ftp/full");
        m_home.write("ftp/full/x.txt", "x");
        m_area.replaceSettings({.root = root().string(), .login = "agent", .password = "Secret"});
        m_server.setPort(0);
        m_server.start();
        ASSERT_EQ(m_client.connect(m_server.boundPort()), "220 Indy FTP Server ready.\r\n");
    }

    fs::path root() const { return m_home / "ftp"; }

    // The delay after a refused password is cut to 20 ms, so the wrong-password step stays quick.
    static ftp::ServerLimits shortLimits() {
        ftp::ServerLimits limits;
        limits.failedPasswordDelay = std::chrono::milliseconds(20);
        return limits;
    }

    TempDir m_home;
    ftp::LocalFileArea m_area;
    // m_server takes m_area in its initializer, so m_area must stay declared before it.
    ftp::FtpServer m_server{m_area, shortLimits()};
    FtpTestClient m_client;
};

// MKD of an existing folder still answers 257. A path with a slash is refused: 550 for MKD and 551
// for XMKD. RMD of a missing or non-empty folder gives 550, and XRMD gives 551. RNTO onto an
// existing file is refused. SIZE of a missing file answers 213 0, and CWD to a missing folder
// answers 250. The checks that follow confirm what changed on disk.
TEST_F(FileAreaConformance, FileOperationsReplyThroughTheFileArea) {
    run(m_client, {
                      {"USER agent", "331 User name okay, need password."},
                      {"PASS secret", "530 Not logged in."}, // the password compares letter case too
                      {"USER agent", "331 User name okay, need password."},
                      {"PASS Secret", "230 User logged in, proceed."},
                      {"PWD", "257 \"" + root().string() + "\" is working directory."},
                      {"MKD new", "257 Requested file action okay, completed."},
                      {"MKD new", "257 Requested file action okay, completed."},
                      {"XMKD a/b", "551 Invalid filename"},
                      {"MKD a/b", "550 Invalid filename"},
                      {"RMD new", "250 Requested file action okay, completed."},
                      {"RMD new", "550 Could not remove directory"},
                      {"XRMD gone", "551 Could not remove directory"},
                      {"RMD full", "550 Could not remove directory"},
                      {"RNFR report.txt", "350 Requested file action pending further information."},
                      {"RNTO b.txt", "550 Could not rename file"},
                      {"RNFR b.txt", "350 Requested file action pending further information."},
                      {"RNTO c.txt", "250 Ok"},
                      {"DELE c.txt", "250 Requested file action okay, completed."},
                      {"DELE gone.txt", "550 File not found."},
                      {"SIZE report.txt", "213 5"},
                      {"SIZE /one.txt", "213 1"},
                      {"SIZE gone.txt", "213 0"},
                      {"CWD nowhere", "250 CWD Command successful."},
                  });
    EXPECT_FALSE(fs::exists(root() / "new"));
    EXPECT_TRUE(fs::exists(root() / "full/x.txt"));
    EXPECT_EQ(m_home.read("ftp/report.txt"), "1500\n");
    EXPECT_FALSE(fs::exists(root() / "b.txt"));
    EXPECT_FALSE(fs::exists(root() / "c.txt"));
}

// After CDUP or "CWD .." from full, the root is quoted with a trailing slash, and PWD keeps that
// slash. XCUP from the root itself stays at the root and gives it without the slash.
TEST_F(FileAreaConformance, ParentDirectoryRepliesKeepWhatPathResolutionGives) {
    const std::string top = root().string();
    run(m_client, {
                      {"USER agent", "331 User name okay, need password."},
                      {"PASS Secret", "230 User logged in, proceed."},
                      {"CWD full", "250 CWD Command successful."},
                      {"CDUP", "250 \"" + top + "/\" is working directory."},
                      {"PWD", "257 \"" + top + "/\" is working directory."},
                      {"CWD full", "250 CWD Command successful."},
                      {"CWD ..", "250 CWD Command successful."},
                      {"PWD", "257 \"" + top + "/\" is working directory."},
                      {"XCUP", "250 \"" + top + "\" is working directory."}, // above the root: the root
                      {"PWD", "257 \"" + top + "\" is working directory."},
                  });
}

// The settings file at the root cannot be deleted, renamed away or renamed onto, whatever the
// letter case. SIZE still reads it: 23 bytes. Both files keep their contents.
TEST_F(FileAreaConformance, TheAgentsSettingsCannotBeChangedOverFtp) {
    m_home.write("ftp/pagetally.ini", "[FTP]\nserver=192.0.2.2\n");
    run(m_client, {
                      {"USER agent", "331 User name okay, need password."},
                      {"PASS Secret", "230 User logged in, proceed."},
                      {"DELE pagetally.ini", "550 Permission denied."},
                      {"DELE /PAGETALLY.INI", "550 Permission denied."},
                      {"RNFR pagetally.ini", "350 Requested file action pending further information."},
                      {"RNTO moved.ini", "550 Permission denied."},
                      {"RNFR report.txt", "350 Requested file action pending further information."},
                      {"RNTO pagetally.ini", "550 Permission denied."},
                      {"SIZE pagetally.ini", "213 23"},
                  });
    EXPECT_EQ(m_home.read("ftp/pagetally.ini"), "[FTP]\nserver=192.0.2.2\n");
    EXPECT_EQ(m_home.read("ftp/report.txt"), "1500\n");
}

// Before the first save the folder holds no settings file yet; a folder made in its place would keep every
// later save from handing the settings to the agents.
TEST_F(FileAreaConformance, NoFolderCanTakeTheAgentsSettingsName) {
    // The settings name is refused as a folder at the root in any letter case: 550 for MKD and 551
    // for XMKD. The same name inside a subfolder is allowed.
    run(m_client, {
                      {"USER agent", "331 User name okay, need password."},
                      {"PASS Secret", "230 User logged in, proceed."},
                      {"MKD pagetally.ini", "550 Permission denied."},
                      {"XMKD /PAGETALLY.INI", "551 Permission denied."},
                      {"MKD sub", "257 Requested file action okay, completed."},
                      {"MKD sub/pagetally.ini", "257 Requested file action okay, completed."},
                  });
    EXPECT_FALSE(fs::exists(root() / "pagetally.ini"));
    EXPECT_FALSE(fs::exists(root() / "PAGETALLY.INI"));
    EXPECT_TRUE(fs::is_directory(root() / "sub/pagetally.ini"));
}

} // namespace
} // namespace pt::test
