// The FTP service driven by real clients (curl, lftp, Python's ftplib) over loopback.

#include "EndToEndProcess.h"
#include "ftp/FileSession.h"
#include "ftp/FtpService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace pt::ftp {
namespace {

using test::ProcessResult;

// The fixture gives each test a temporary home with a settings file, an "ftp" data folder holding
// pagetally.ini and report.txt, and secret.txt beside that folder rather than inside it. It starts
// the service on that folder and reads back the port it bound, so clients can reach it.
class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home.write("system.ini", "[ftp_server]\nactive=true\nport=0\n");
        m_home.write("ftp/pagetally.ini", "[FTP]\nlogin=agent\n");
        m_home.write("ftp/report.txt", "1500\n");
        // secret.txt lies outside the data folder, so tests can check that its content never
        // reaches a client and that it is never changed.
        m_home.write("secret.txt", "outside");
        // Port 0 asks for any free port, and boundPort then reports the one actually chosen. The
        // login and password here are what url() and probe() send by default.
        m_saved = {.root = root().string(), .login = "agent", .password = "Secret", .port = 0};
        m_service = std::make_unique<FtpService>();
        m_service->start(m_saved);
        m_port = m_service->boundPort();
        // A zero port means nothing is listening, so the test stops here instead of every client
        // failing on its own.
        ASSERT_NE(m_port, 0);
    }

    void TearDown() override { m_service->stop(); }

    fs::path root() const { return m_home / "ftp"; }

    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "ftp://agent:Secret@" + host + ":" + std::to_string(m_port) + "/" + path;
    }

    // -sS hides the progress output but still prints errors to stderr. --max-time 20 makes a
    // stalled transfer fail the test instead of hanging it.
    ProcessResult curl(std::vector<std::string> args) const {
        args.insert(args.begin(), {"curl", "-sS", "--max-time", "20"});
        return test::runProcess(args);
    }

    // The probe script gets the host, port, login and password, followed by one argument per step.
    // Tests then search its stdout for "step => reply" lines. The password parameter lets a test
    // log in with a new password after the settings change.
    ProcessResult probe(const std::vector<std::string>& steps, const std::string& password = "Secret",
                        const std::string& host = "127.0.0.1") const {
        std::vector<std::string> args = {test::python(), test::ftpProbeScript(), host, std::to_string(m_port), "agent",
                                         password};
        args.insert(args.end(), steps.begin(), steps.end());
        return test::runProcess(args);
    }

    // Connections end on the server's threads after the client has gone; wait for them, bounded.
    bool waitForNoConnections() const {
        // 200 tries at 25 ms each bound the wait to about five seconds.
        for (int i = 0; i < 200; ++i) {
            if (m_service->status().connections == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // The search is recursive, because uploads also land in sub-folders such as "PC-epsv".
    std::vector<fs::path> uploadTemporaries() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(root())) {
            if (LocalFileSession::isUploadTemporary(entry.path())) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    test::TempDir m_home;
    FtpSettings m_saved;
    std::unique_ptr<FtpService> m_service;
    std::uint16_t m_port = 0;
};

TEST_F(EndToEndTest, CurlUploadsReportsInEveryDataMode) {
    struct Mode {
        std::string name;
        std::string host;
        std::vector<std::string> flags;
        bool ipv6;
    };
    // Modes flagged ipv6 run only when loopback IPv6 works. "-g" turns off curl's URL globbing, so
    // the brackets in "[::1]" are not read as a range.
    const std::vector<Mode> modes = {
        {"epsv", "127.0.0.1", {"--ftp-pasv"}, false},
        {"pasv", "127.0.0.1", {"--ftp-pasv", "--disable-epsv"}, false},
        // "-": the address of the control connection.
        {"port", "127.0.0.1", {"--ftp-port", "-", "--disable-eprt"}, false},
        {"eprt", "127.0.0.1", {"--ftp-port", "-"}, false},
        {"epsv6", "[::1]", {"-g", "--ftp-pasv"}, true},
        {"eprt6", "[::1]", {"-g", "--ftp-port", "-"}, true},
    };
    const bool ipv6 = test::ipv6LoopbackWorks();
    int number = 0;
    for (const auto& mode : modes) {
        if (mode.ipv6 && !ipv6) {
            continue;
        }
        // number counts only the modes that run, so each mode uploads distinct content. For the
        // first mode the two uploads are "100\n" (4 bytes) and "107" (3 bytes). Because the second
        // upload is shorter, an upload that overwrote in place without truncating would leave
        // "107\n", and the replace check would catch it.
        ++number;
        // An agent's upload: a folder named after the computer, the report named after the printer.
        const std::string remote = "PC-" + mode.name + "/HP_LaserJet.txt";
        for (const std::string& content : {std::to_string(number * 100) + "\n", std::to_string(number * 100 + 7)}) {
            const fs::path local = m_home.write("upload.txt", content);
            std::vector<std::string> args = mode.flags;
            // The agent makes its computer's folder first (an existing folder is no error).
            args.insert(args.end(), {"-Q", "MKD PC-" + mode.name, "-T", local.string(), url(remote, mode.host)});
            const ProcessResult r = curl(args);
            EXPECT_EQ(r.exitCode, 0) << mode.name << ": " << r.err;
            // A second upload replaces the first.
            EXPECT_EQ(m_home.read("ftp/" + remote), content) << mode.name;
        }
    }
    // Checked once after all modes, so no upload in any data mode may leave a temporary behind.
    EXPECT_TRUE(uploadTemporaries().empty());
}

TEST_F(EndToEndTest, AgentsFetchTheSettingsFileFromAnyFolderInAnyCase) {
    // "%2F" is an encoded slash, so curl asks for the absolute "/pagetally.ini". The other entries
    // vary the letter case and the folder.
    for (const char* path : {"pagetally.ini", "PAGETALLY.INI", "any/folder/Pagetally.Ini", "%2Fpagetally.ini"}) {
        const ProcessResult r = curl({url(path)});
        EXPECT_EQ(r.exitCode, 0) << path << ": " << r.err;
        EXPECT_EQ(r.out, "[FTP]\nlogin=agent\n") << path;
    }
    // Each probe output line has the form "step => reply|content", which is what the finds below
    // match.
    const ProcessResult r = probe({"retr:/x/y/PageTally.INI", "retr:/report.txt", "retr:report.txt"});
    EXPECT_NE(r.out.find("retr:/x/y/PageTally.INI => 226 Closing data connection.|[FTP]\nlogin=agent\n"),
              std::string::npos)
        << r.out << r.err;
    // Report files resolve like uploads do, absolute or relative.
    EXPECT_NE(r.out.find("retr:/report.txt => 226 Closing data connection.|1500\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("retr:report.txt => 226 Closing data connection.|1500\n"), std::string::npos) << r.out;
}

TEST_F(EndToEndTest, DownloadsResumeAndRangesComeWhole) {
    std::string big;
    // A repeating alphabet makes a transfer that starts at the wrong offset produce different
    // text.
    for (int i = 0; i < 300000; ++i)
        big += static_cast<char>('a' + i % 26);
    m_home.write("ftp/big.bin", big);
    const ProcessResult whole = curl({url("big.bin")});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(whole.out, big);
    // curl -C sends REST before RETR; the download goes on from that byte.
    const ProcessResult resumed = curl({"-C", "250000", url("big.bin")});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_EQ(resumed.out, big.substr(250000));
    // empty.txt was never written, so this requests a file that does not exist.
    const ProcessResult empty = curl({url("empty.txt")});
    EXPECT_NE(empty.exitCode, 0) << "a missing file is refused";
}

TEST_F(EndToEndTest, LftpListsRenamesAndDeletes) {
    m_home.write("ftp/a.txt", "a");
    m_home.write("ftp/c.txt", "c");
    fs::create_directory(root() / "sub");
    // cmd:fail-exit makes lftp stop at the first failing command with a nonzero exit. The retry
    // and timeout settings keep a failing run short.
    const std::string open = "set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 10; set cmd:fail-exit yes; "
                             "open -u agent,Secret -p " +
                             std::to_string(m_port) + " 127.0.0.1; ";
    const ProcessResult r = test::runProcess({"lftp", "-c", open + "ls; mv a.txt b.txt; rm c.txt; ls"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Each listing starts with "total 0". Searching from offset 1 skips the first listing and
    // finds the second, which splits the output into the listings before and after mv/rm.
    const std::size_t second = r.out.find("total 0", 1);
    ASSERT_NE(second, std::string::npos) << r.out;
    const std::string before = r.out.substr(0, second);
    const std::string after = r.out.substr(second);
    for (const std::string name : {" a.txt", " c.txt", " report.txt", " pagetally.ini"}) {
        EXPECT_NE(before.find(name), std::string::npos) << name << " in\n" << before;
    }
    // The exact line expected for the folder "sub", which also fixes the owner, mode and size
    // columns of the listing format.
    EXPECT_NE(before.find("drw-rw-r--   1 root     root          512 "), std::string::npos) << before;
    EXPECT_NE(after.find(" b.txt"), std::string::npos) << after;
    EXPECT_EQ(after.find(" a.txt"), std::string::npos) << after;
    EXPECT_EQ(after.find(" c.txt"), std::string::npos) << after;
    EXPECT_EQ(m_home.read("ftp/b.txt"), "a");
    EXPECT_FALSE(fs::exists(root() / "c.txt"));

    // Each lftp run is its own session, so a failure here cannot stop the commands of the other
    // runs.
    const ProcessResult missing = test::runProcess({"lftp", "-c", open + "rm gone.txt"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("File not found."), std::string::npos) << missing.err;
    const ProcessResult taken = test::runProcess({"lftp", "-c", open + "mv b.txt report.txt"});
    EXPECT_NE(taken.exitCode, 0);
    EXPECT_NE(taken.err.find("Could not rename file"), std::string::npos) << taken.err;
    // The refused rename must leave the existing target's content as it was.
    EXPECT_EQ(m_home.read("ftp/report.txt"), "1500\n");
}

TEST_F(EndToEndTest, EscapeAttemptsStayInsideTheRoot) {
    fs::create_directory_symlink(m_home.path(), root() / "out");
    // Whatever a CWD attempts, PWD must then report the root itself.
    const std::string rootPwd = "257 \"" + root().string() + "\" is working directory.";
    struct Step {
        std::string step;
        std::string expected; // the start of the reply
    };
    const std::vector<Step> steps = {
        {"retr:/../secret.txt", "550 Permission denied."},
        {"retr:out/secret.txt", "550 Permission denied."},
        {"retr:../secret.txt", "550 Cannot open file"}, // ".." above the root lands inside it
        {"retr:..\\secret.txt", "550 Cannot open file"},
        {"stor:/../planted.txt=x", "550 Permission denied."},
        {"stor:out/planted.txt=x", "550 Permission denied."},
        {"cmd:SIZE /../secret.txt", "550 Permission denied."},
        {"cmd:DELE /../secret.txt", "550 Permission denied."},
        {"cmd:RNFR /../secret.txt", "350 "},
        {"cmd:RNTO stolen.txt", "550 Permission denied."},
        {"cmd:MKD /../made", "550 Permission denied."},
        {"list:/..", "450 Permission denied."},
        {"cmd:CWD ../..", "250 CWD Command successful."},
        {"cmd:PWD", rootPwd},
        {"cmd:CWD \\..\\..", "250 CWD Command successful."},
        {"cmd:PWD", rootPwd},
        {"cmd:CWD out", "250 CWD Command successful."},
        {"cmd:PWD", rootPwd},
    };
    std::vector<std::string> args;
    // All steps run in one session, so RNFR is followed by its RNTO and each CWD's result carries
    // over to the PWD after it.
    for (const auto& s : steps) {
        args.push_back(s.step);
    }
    const ProcessResult r = probe(args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Each search starts after the previous match, so replies must appear in step order. A step
    // that is not found leaves `at` in place, so the later steps are still checked.
    std::size_t at = 0;
    for (const auto& s : steps) {
        const std::string line = s.step + " => " + s.expected;
        const std::size_t found = r.out.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\nin\n" << r.out;
        if (found != std::string::npos) {
            at = found + line.size();
        }
    }
    // "outside" is secret.txt's whole content, so its absence from the output shows that no reply
    // carried it.
    EXPECT_EQ(r.out.find("outside"), std::string::npos) << r.out;
    EXPECT_EQ(m_home.read("secret.txt"), "outside");
    EXPECT_FALSE(fs::exists(m_home / "planted.txt"));
    // The home's parent is checked too, in case "/.." had been applied twice.
    EXPECT_FALSE(fs::exists(m_home.path().parent_path() / "planted.txt"));
    EXPECT_FALSE(fs::exists(m_home / "made"));
    EXPECT_FALSE(fs::exists(m_home / "stolen.txt"));
}

TEST_F(EndToEndTest, UploadRefusalsReply550) {
    fs::create_directory_symlink(m_home.path(), root() / "out");
    // Only the first step's reply is checked here. The second step's effects are covered by
    // EscapeAttemptsStayInsideTheRoot.
    const ProcessResult r = probe({"stor:/../planted.txt=x", "stor:out/planted.txt=x"});
    EXPECT_NE(r.out.find("stor:/../planted.txt=x => 550 Permission denied."), std::string::npos) << r.out;
}

// A client that crashes in mid-upload: its data connection is reset.
TEST_F(EndToEndTest, ResetUploadKeepsTheEarlierReport) {
    const ProcessResult r = probe({"reset-stor:report.txt:300000"});
    // The "dying" marker shows the probe reached its abort step, rather than failing earlier.
    EXPECT_NE(r.out.find("dying"), std::string::npos) << r.out << r.err;
    // The server may still be handling the broken upload after the client exits, so reading the
    // report before its connections end could race with it.
    ASSERT_TRUE(waitForNoConnections());
    const std::string report = m_home.read("ftp/report.txt");
    // Comparing with == and printing only the size keeps a 300000-byte mismatch out of the failure
    // message.
    EXPECT_TRUE(report == "1500\n") << "the report now holds " << report.size() << " bytes";
    EXPECT_TRUE(uploadTemporaries().empty());
}

// A client killed in mid-upload: the system closes both its connections in the normal way, so the data
// connection alone looks like a finished upload; only the control connection tells.
TEST_F(EndToEndTest, KilledUploadKeepsTheEarlierReport) {
    const ProcessResult r = probe({"kill-stor:report.txt:300000"});
    EXPECT_NE(r.out.find("dying"), std::string::npos) << r.out << r.err;
    ASSERT_TRUE(waitForNoConnections());
    const std::string report = m_home.read("ftp/report.txt");
    EXPECT_TRUE(report == "1500\n") << "the report now holds " << report.size() << " bytes";
    EXPECT_TRUE(uploadTemporaries().empty());
}

TEST_F(EndToEndTest, AccountAndDataFolderCountFromTheNextLogin) {
    ProcessResult r = probe({"stor:first.txt=1"});
    EXPECT_NE(r.out.find("stor:first.txt=1 => 226"), std::string::npos) << r.out << r.err;
    const fs::path other = m_home / "other";
    fs::create_directory(other);
    m_saved.password = "Changed";
    m_saved.root = other.string();
    // Calling start again on the running service applies new settings. The test expects the old
    // password to stop working and new logins to land in the new root.
    m_service->start(m_saved); // a save: same port, new account and root
    r = probe({"cmd:NOOP"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("530 Not logged in."), std::string::npos) << r.err;
    r = probe({"stor:second.txt=2", "cmd:PWD"}, "Changed");
    EXPECT_NE(r.out.find("stor:second.txt=2 => 226"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("cmd:PWD => 257 \"" + other.string() + "\""), std::string::npos) << r.out;
    EXPECT_EQ(m_home.read("other/second.txt"), "2");
    // The file uploaded before the change stays in the old root.
    EXPECT_EQ(m_home.read("ftp/first.txt"), "1");
}

} // namespace
} // namespace pt::ftp
