// The program as the service runs it on a server: pagetally-serverd --home DIR --headless.

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using pt::test::ChildProcess;
using pt::test::TempDir;

namespace {
std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir))
        names.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(HeadlessProgram, FirstStartCreatesTheTablesAndASecondStartReusesThem) {
    TempDir home;
    for (int run = 0; run < 2; ++run) {
        ChildProcess program(PT_DAEMON, {"--home", home.path().string(), "--headless"});
        ASSERT_TRUE(program.waitForOutput("работает в папке", 20s)) << program.errors();
        EXPECT_TRUE(std::filesystem::is_regular_file(home / "bdd" / "basa.db"));
        EXPECT_TRUE(std::filesystem::is_regular_file(home / "bdd_stat" / "bdd_stat.db"));
        EXPECT_EQ(program.errors(), "");
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(20s), 0);
    }
}

TEST(HeadlessProgram, ASecondProgramOnTheSameFolderLeavesIt) {
    TempDir home;
    ChildProcess first(PT_DAEMON, {"--home", home.path().string(), "--headless"});
    ASSERT_TRUE(first.waitForOutput("работает в папке", 20s)) << first.errors();
    auto before = entries(home.path());
    auto second = pt::test::runProgram(PT_DAEMON, {"--home", home.path().string(), "--headless"}, 20s);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("pagetally server уже запущен в папке " + home.path().string()), std::string::npos)
        << second.err;
    EXPECT_EQ(entries(home.path()), before);
    first.signal(SIGINT);
    EXPECT_EQ(first.wait(20s), 0);
}

TEST(HeadlessProgram, ServesFtpWhenSystemIniSaysSo) {
    TempDir home;
    home.write("system.ini", "[ftp_server]\r\nactive=true\r\nport=0\r\n");
    home.write("pagetally.ini", "[FTP]\r\nlogin=agent\r\npassword=secret\r\n");
    ChildProcess program(PT_DAEMON, {"--home", home.path().string(), "--headless"});
    ASSERT_TRUE(program.waitForOutput("работает в папке", 20s)) << program.errors();
    auto at = program.output().find("ftp: listening on 0.0.0.0:");
    ASSERT_NE(at, std::string::npos) << program.output();
    int port = std::stoi(program.output().substr(at + 26));
    ASSERT_GT(port, 0);
    // An agent logs in with the account of pagetally.ini and fetches the agents' copy of its settings.
    home.write("ftp/pagetally.ini", "[FTP]\r\ntime=5\r\n");
    auto fetched = pt::test::runProgram(
        "/usr/bin/curl",
        {"-s", "--max-time", "10", "ftp://agent:secret@127.0.0.1:" + std::to_string(port) + "/x/PAGETALLY.INI"}, 20s);
    EXPECT_EQ(fetched.exitCode, 0) << fetched.err;
    EXPECT_EQ(fetched.out, "[FTP]\r\ntime=5\r\n");
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(20s), 0);
}

TEST(HeadlessProgram, AnEmptyAgentsAccountServesNothingAndSaysWhy) {
    for (const char* account : {"", "[FTP]\r\nlogin=agent\r\n", "[FTP]\r\npassword=secret\r\n"}) {
        SCOPED_TRACE(account);
        TempDir home;
        home.write("system.ini", "[ftp_server]\r\nactive=true\r\nport=0\r\n");
        home.write("pagetally.ini", account);
        ChildProcess program(PT_DAEMON, {"--home", home.path().string(), "--headless"});
        ASSERT_TRUE(program.waitForOutput("работает в папке", 20s)) << program.errors();
        EXPECT_EQ(program.output().find("ftp: listening"), std::string::npos) << program.output();
        EXPECT_NE(program.output().find("FTP не запущен: не задан логин или пароль агентов"), std::string::npos)
            << program.output();
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(20s), 0);
    }
}

TEST(HeadlessProgram, HelpAndVersion) {
    auto help = pt::test::runProgram(PT_DAEMON, {"--help"}, 10s);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--headless"), std::string::npos);
    auto version = pt::test::runProgram(PT_DAEMON, {"--version"}, 10s);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "pagetally server 1.11\n");
    auto bad = pt::test::runProgram(PT_DAEMON, {"--frobnicate"}, 10s);
    EXPECT_EQ(bad.exitCode, 2);
}

// Without --home the program folder is the folder that really holds the executable, however it was started.
TEST(HeadlessProgram, TheProgramFolderIsTheExecutablesRealFolder) {
    TempDir place;
    const auto bin = place / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(place / "elsewhere");
    std::error_code ec;
    std::filesystem::create_hard_link(PT_DAEMON, bin / "pagetally-serverd", ec);
    if (ec)
        std::filesystem::copy_file(PT_DAEMON, bin / "pagetally-serverd");
    std::filesystem::create_symlink(bin / "pagetally-serverd", place / "elsewhere/pagetally-serverd");
    const std::string real = std::filesystem::canonical(bin).string();
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    const std::string elsewhere = (place / "elsewhere").string();
    const std::vector<Case> cases = {
        {"from PATH", "/bin/sh", {"-c", "cd / && exec pagetally-serverd --headless"}, {"PATH=" + bin.string()}},
        {"a relative path", "/bin/sh", {"-c", "cd " + elsewhere + " && exec ../bin/pagetally-serverd --headless"}, {}},
        {"a symbolic link", "/bin/sh", {"-c", "cd / && exec pagetally-serverd --headless"}, {"PATH=" + elsewhere}},
    };
    // Root never writes beside the executable: its program folder is its own data folder instead.
    const bool root = ::geteuid() == 0;
    const std::string home = (place / "home").string();
    const std::string expected = root ? home + "/.local/share/pagetally-server" : real;
    for (auto c : cases) {
        c.env.push_back("HOME=" + home);
        ChildProcess program(c.program, c.args, c.env);
        ASSERT_TRUE(program.waitForOutput("работает в папке", 20s)) << c.name << ": " << program.errors();
        EXPECT_NE(program.output().find("работает в папке " + expected + "\n"), std::string::npos)
            << c.name << ": " << program.output();
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(20s), 0) << c.name;
    }
    EXPECT_EQ(std::filesystem::is_directory(bin / "bdd"), !root);
    EXPECT_FALSE(std::filesystem::exists(place / "elsewhere/bdd"));
}

namespace {
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}
} // namespace

// Files that hold passwords or data, and the folders the program makes, are the program's user's alone, even
// under a umask that takes nothing away.
TEST(HeadlessProgram, AFreshProgramFolderIsPrivateWhateverTheUmask) {
    TempDir place;
    const auto home = place / "home";
    place.write("data/pc1/HP.txt", "1500\n");
    place.write("home/system.ini", "[bd]\r\nadress_t=" + (place / "data").string() + "\r\n");
    namespace fs = std::filesystem;
    fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(home / "system.ini", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    auto run = pt::test::runProgram(
        "/bin/sh", {"-c", std::string("umask 000 && exec '") + PT_PROGRAM + "' --home '" + home.string() + "' --load"},
        60s);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* file :
         {"bdd/basa.db", "bdd/bd.ini", "bdd/history.db", "bdd_stat/bdd_stat.db", "pagetally-server.lock"}) {
        ASSERT_TRUE(std::filesystem::exists(home / file)) << file;
        EXPECT_EQ(modeOf(home / file), 0600u) << file;
    }
    for (const char* folder : {"bdd", "bdd_stat"})
        EXPECT_EQ(modeOf(home / folder), 0700u) << folder;
    for (auto& entry : std::filesystem::recursive_directory_iterator(home))
        EXPECT_EQ(modeOf(entry.path()) & 077, 0u) << entry.path();
}

// SIGTERM ends the service at once whatever its clients do: one lists a folder of 30,000 files and reads nothing,
// one has the listing sent on its control connection and reads nothing, one searches it with a wildcard pattern.
TEST(HeadlessProgram, SigtermEndsTheProgramWithinTwoSecondsWhateverItsClientsDo) {
    TempDir home;
    home.write("system.ini", "[ftp_server]\r\nactive=true\r\nport=0\r\n");
    home.write("pagetally.ini", "[FTP]\r\nlogin=agent\r\npassword=secret\r\n");
    const auto huge = home / "ftp" / "huge";
    std::filesystem::create_directories(huge);
    for (int i = 0; i < 30000; ++i)
        std::ofstream(huge / ("a-rather-long-report-name-to-fill-buffers-" + std::to_string(i) + ".txt"));
    ChildProcess program(PT_DAEMON, {"--home", home.path().string(), "--headless"});
    ASSERT_TRUE(program.waitForOutput("работает в папке", 20s)) << program.errors();
    const auto at = program.output().find("ftp: listening on 0.0.0.0:");
    ASSERT_NE(at, std::string::npos) << program.output();
    const std::string port = std::to_string(std::stoi(program.output().substr(at + 26)));
    const std::string script = R"(
import ftplib, socket, sys, time
port = int(sys.argv[1])
held = []
lister = ftplib.FTP(); lister.connect("127.0.0.1", port, timeout=30); lister.login("agent", "secret")
data = lister.transfercmd("LIST huge"); held += [lister, data]
reader = ftplib.FTP(); reader.connect("127.0.0.1", port, timeout=30); reader.login("agent", "secret")
reader.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
reader.sock.sendall(b"MLST huge\r\n"); held.append(reader)
searcher = ftplib.FTP(); searcher.connect("127.0.0.1", port, timeout=30); searcher.login("agent", "secret")
searcher.sock.sendall(b"SIZE huge/" + b"*" * 400 + b"b\r\n"); held.append(searcher)
print("busy", flush=True)
time.sleep(60)
)";
    ChildProcess clients("/usr/bin/python3", {"-c", script, port});
    ASSERT_TRUE(clients.waitForOutput("busy", 20s)) << clients.errors();
    std::this_thread::sleep_for(300ms);
    const auto began = std::chrono::steady_clock::now();
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(10s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
}
