// Switching the FTP service on and off with the saved settings, on loopback.

#include "FtpTestClient.h"
#include "common/Error.h"
#include "ftp/FtpService.h"
#include "settings/SettingsModel.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace pt::ftp {
namespace {

// A port that was free a moment ago.
std::uint16_t freePort() {
    return static_cast<std::uint16_t>(test::closedLoopbackPort());
}

// Turns a thrown Error into its message and success into an empty string; other exception types
// propagate.
std::string errorOfStart(FtpService& service, const FtpSettings& saved) {
    try {
        service.start(saved);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// Polls the count up to 200 times, 25 ms apart, so about 5 seconds, because the count may not yet
// include a connection whose greeting already arrived.
bool waitForConnections(const FtpService& service, std::size_t count) {
    for (int i = 0; i < 200; ++i) {
        if (service.status().connections == count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// The PWD reply's directory.
std::string workingDirectory(test::FtpTestClient& client) {
    const std::string reply = client.command("PWD");
    const auto open = reply.find('"');
    const auto close = reply.rfind('"');
    // For a reply such as 257 "/tmp/x/ftp" this yields /tmp/x/ftp; without two quotes the whole
    // reply comes back, so the comparison fails showing it.
    return open == std::string::npos || close <= open ? reply : reply.substr(open + 1, close - open - 1);
}

class ServiceTest : public ::testing::Test {
protected:
    // Two roots let the tests see which root a session uses and where a created directory lands.
    void SetUp() override {
        std::filesystem::create_directories(m_home / "ftp");
        std::filesystem::create_directories(m_home / "other");
    }
    // Port 0 lets the service pick any free port, which boundPort then reports.
    FtpSettings saved(std::int32_t port = 0) const {
        return {.root = (m_home / "ftp").string(), .login = "agent", .password = "Secret", .port = port};
    }
    test::TempDir m_home;
};

TEST_F(ServiceTest, StartRunsOnTheSavedPortWithAnAccountOnly) {
    const std::uint16_t chosen = freePort();
    const std::string emptyAccount = "FTP не запущен: не задан логин или пароль агентов";
    struct Case {
        std::int32_t port;
        std::string login, password;
        std::string error;  // raised by the start
        std::string status; // "" while running
    };
    // Ports 70000 and -1 fall outside 0 to 65535 and make start throw; an empty login or password
    // throws nothing but leaves the service stopped with the empty-account status.
    const Case cases[] = {
        {0, "agent", "Secret", "", ""},
        {chosen, "agent", "Secret", "", ""},
        {70000, "agent", "Secret", "Invalid port number", "FTP не запущен: Invalid port number"},
        {-1, "agent", "Secret", "Invalid port number", "FTP не запущен: Invalid port number"},
        {0, "", "Secret", "", emptyAccount},
        {0, "agent", "", "", emptyAccount},
        {0, "", "", "", emptyAccount},
    };
    for (const auto& c : cases) {
        FtpService service;
        FtpSettings settings = saved(c.port);
        settings.login = c.login;
        settings.password = c.password;
        EXPECT_EQ(errorOfStart(service, settings), c.error) << c.port << " " << c.login << "/" << c.password;
        EXPECT_EQ(service.isRunning(), c.status.empty()) << c.port << " " << c.login << "/" << c.password;
        // Port 0 must yield some nonzero port; an explicit port must be bound exactly.
        if (c.status.empty()) {
            EXPECT_NE(service.boundPort(), 0);
            if (c.port != 0) {
                EXPECT_EQ(service.boundPort(), c.port);
            }
        } else {
            EXPECT_EQ(service.status().text(), c.status);
        }
    }
}

TEST_F(ServiceTest, AnEmptyAccountStopsARunningServer) {
    FtpService service;
    service.start(saved());
    const std::uint16_t port = service.boundPort();
    test::FtpTestClient client;
    ASSERT_EQ(client.connect(port), "220 Indy FTP Server ready.\r\n");
    FtpSettings empty = saved();
    empty.password.clear();
    // Starting with an empty password on a running service stops it, closes the open connection,
    // and leaves the port refusing new clients.
    service.start(empty);
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(client.waitClosed(std::chrono::seconds(5)));
    test::FtpTestClient late;
    EXPECT_EQ(late.connect(port), "");
    EXPECT_EQ(service.status().text(), "FTP не запущен: не задан логин или пароль агентов");
}

TEST_F(ServiceTest, ASavedPortChangeMovesTheRunningServer) {
    FtpService service;
    service.start(saved());
    const std::uint16_t first = service.boundPort();
    // The same port again changes nothing: the open connection stays.
    test::FtpTestClient staying;
    ASSERT_EQ(staying.connect(first), "220 Indy FTP Server ready.\r\n");
    // Port 0 again counts as the same port: the existing listener and its connection stay although
    // the agents address changed.
    FtpSettings same = saved(0);
    same.agentsAddress = "192.0.2.2";
    service.start(same);
    EXPECT_EQ(service.boundPort(), first);
    EXPECT_EQ(staying.command("NOOP"), "200 NOOP Command successful.\r\n");

    const std::uint16_t next = freePort();
    service.start(saved(next));
    EXPECT_TRUE(service.isRunning());
    EXPECT_EQ(service.boundPort(), next);
    test::FtpTestClient moved;
    EXPECT_EQ(moved.connect(next), "220 Indy FTP Server ready.\r\n");
    test::FtpTestClient old;
    // After the move the old port no longer accepts, so connect returns an empty greeting.
    EXPECT_EQ(old.connect(first), "");
}

TEST_F(ServiceTest, BusyPortIsReportedAndTheNextStartClearsIt) {
    FtpService first;
    first.start(saved());
    const std::uint16_t port = first.boundPort();
    FtpService second;
    const std::string busy = "Could not bind socket. Address and port are already in use.";
    // The thrown error holds only the bind message, while the status reason adds the retry note
    // naming the port.
    EXPECT_EQ(errorOfStart(second, saved(port)), busy);
    EXPECT_FALSE(second.isRunning());
    const std::string retried =
        busy + " Порт " + std::to_string(port) + " занят другой программой, новая попытка каждые 30 с.";
    EXPECT_EQ(second.status().reason, retried);
    EXPECT_EQ(second.status().text(), "FTP не запущен: " + retried);
    EXPECT_TRUE(first.isRunning());

    first.stop();
    // A later start on the freed port succeeds and clears the stored reason.
    EXPECT_EQ(errorOfStart(second, saved(port)), "");
    EXPECT_TRUE(second.isRunning());
    EXPECT_EQ(second.boundPort(), port);
    EXPECT_EQ(second.status().reason, "");
}

TEST_F(ServiceTest, StatusShowsTheAgentsAddressAndConnections) {
    FtpService service;
    EXPECT_EQ(service.status().text(), "FTP не запущен");
    FtpSettings settings = saved();
    settings.agentsAddress = "192.0.2.2";
    service.start(settings);
    const std::string port = std::to_string(service.boundPort());
    EXPECT_EQ(service.status().text(), "FTP: 192.0.2.2:" + port + ", подключений: 0");

    test::FtpTestClient client;
    EXPECT_EQ(client.connect(service.boundPort()), "220 Indy FTP Server ready.\r\n");
    // The status text is checked only after the count has caught up with the new client.
    ASSERT_TRUE(waitForConnections(service, 1));
    EXPECT_EQ(service.status().text(), "FTP: 192.0.2.2:" + port + ", подключений: 1");

    // Without an address for the agents the listening addresses stand in.
    service.start(saved());
    const FtpStatus bare = service.status();
    ASSERT_FALSE(bare.addresses.empty());
    EXPECT_EQ(bare.addresses.front(), "0.0.0.0:" + port);
    // rfind with position 0 checks only that the text starts with this prefix.
    EXPECT_EQ(bare.text().rfind("FTP: 0.0.0.0:" + port, 0), 0u) << bare.text();

    service.stop(); // ends the open connection too
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(client.waitClosed(std::chrono::seconds(5)));
    // A second stop on a stopped service is accepted and leaves the bound port at 0.
    service.stop();
    EXPECT_EQ(service.status().text(), "FTP не запущен");
    EXPECT_EQ(service.boundPort(), 0);
}

TEST_F(ServiceTest, EachSessionKeepsTheSettingsOfItsLogin) {
    FtpService service;
    service.start(saved());
    test::FtpTestClient first;
    ASSERT_EQ(first.connect(service.boundPort()), "220 Indy FTP Server ready.\r\n");
    ASSERT_TRUE(first.login("agent", "Secret"));

    // A save between the two logins: another root and password.
    FtpSettings changed = saved();
    changed.root = (m_home / "other").string();
    changed.password = "Changed";
    // The restart keeps the port, so the already logged-in session survives the change.
    service.start(changed);

    test::FtpTestClient second;
    ASSERT_EQ(second.connect(service.boundPort()), "220 Indy FTP Server ready.\r\n");
    // The new password applies to logins after the save; the old one is refused.
    EXPECT_FALSE(second.login("agent", "Secret"));
    ASSERT_TRUE(second.login("agent", "Changed"));
    EXPECT_EQ(workingDirectory(second), (m_home / "other").string());
    // The first session still works in its own root, also after the second one's login.
    EXPECT_EQ(workingDirectory(first), (m_home / "ftp").string());
    EXPECT_EQ(first.command("MKD mine"), "257 Requested file action okay, completed.\r\n");
    EXPECT_TRUE(std::filesystem::is_directory(m_home / "ftp/mine"));
    EXPECT_FALSE(std::filesystem::exists(m_home / "other/mine"));
    // Until it logs out: its next login takes the saved settings of that moment.
    EXPECT_FALSE(first.login("agent", "Secret"));
    EXPECT_EQ(first.command("PWD"), "530 Not logged in.\r\n");
}

// The settings window's fields reach the server only through a save.
TEST_F(ServiceTest, TypedFieldsCountOnlyFromTheSave) {
    // The ini files enable the server on port 0 with the agent account before load, so load alone
    // starts the service.
    m_home.write("system.ini", "[ftp_server]\nactive=true\nport=0\n");
    m_home.write("pagetally.ini", "[FTP]\nlogin=agent\npassword=Secret\n");
    m_home.write("ftp/report.txt", "1\n");
    FtpService service;
    LiveSettings live;
    // The lambda supplies the agents address the model passes on.
    SettingsModel model(m_home.path(), live, service, [] { return std::string("192.0.2.2"); });
    model.load();
    ASSERT_TRUE(service.isRunning());
    const std::uint16_t port = service.boundPort();

    // Only setters are called here and no save, so the server keeps the login, password, enabled
    // state and root from load.
    model.setText(SettingsField::FtpLogin, "");
    model.setText(SettingsField::FtpPassword, "");
    model.setChecked(SettingsField::BuiltInFtp, false);
    model.setText(SettingsField::DataFolder, "/");
    test::FtpTestClient typed;
    ASSERT_EQ(typed.connect(port), "220 Indy FTP Server ready.\r\n");
    EXPECT_FALSE(typed.login("", ""));
    test::FtpTestClient saved;
    ASSERT_EQ(saved.connect(port), "220 Indy FTP Server ready.\r\n");
    ASSERT_TRUE(saved.login("agent", "Secret"));
    EXPECT_EQ(workingDirectory(saved), (m_home / "ftp").string());
    // The path is not served from the system root, showing that the typed folder "/" was not
    // applied.
    EXPECT_EQ(saved.command("SIZE /etc/passwd"), "213 0\r\n");

    model.setText(SettingsField::FtpLogin, "agent2");
    model.setText(SettingsField::FtpPassword, "pw2");
    model.setText(SettingsField::DataFolder, (m_home / "other").string());
    // Checking the box rewrites that field, so the folder is set again afterwards to keep the
    // intended value.
    model.setChecked(SettingsField::BuiltInFtp, true); // puts the FTP folder back into Edit6
    model.setText(SettingsField::DataFolder, (m_home / "other").string());
    const std::uint16_t next = freePort();
    model.setText(SettingsField::FtpPort, std::to_string(next));
    // One save applies the login, password, folder and port together.
    model.save();
    EXPECT_EQ(service.boundPort(), next); // the saved port change moved the server
    test::FtpTestClient after;
    ASSERT_EQ(after.connect(service.boundPort()), "220 Indy FTP Server ready.\r\n");
    // The account from load no longer works once the typed one is saved.
    EXPECT_FALSE(after.login("agent", "Secret"));
    ASSERT_TRUE(after.login("agent2", "pw2"));
    EXPECT_EQ(workingDirectory(after), (m_home / "other").string());
}

} // namespace
} // namespace pt::ftp
