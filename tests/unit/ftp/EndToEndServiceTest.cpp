// Switching the FTP service on and off from the program folder's settings, on loopback.

#include "FtpTestClient.h"
#include "common/Error.h"
#include "ftp/FtpService.h"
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
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

std::string errorOfStart(FtpService& service) {
    try {
        service.startFromSettings();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

bool waitForConnections(const FtpService& service, std::size_t count) {
    for (int i = 0; i < 200; ++i) {
        if (service.status().connections == count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { m_settings.setDataFolder((m_home / "ftp").string()); }
    test::TempDir m_home;
    LiveSettings m_settings;
};

TEST_F(ServiceTest, PortComesFromSystemIni) {
    const std::uint16_t chosen = freePort();
    struct Case {
        std::string ini; // "" for no file
        std::string error;
        std::uint16_t port; // 0: any
    };
    const Case cases[] = {
        {"", "", 0},
        {"[ftp_server]\nactive=true\n", "", 0},
        {"[ftp_server]\nport=abc\n", "", 0},
        {"[FTP_SERVER]\nPort=" + std::to_string(chosen) + "\n", "", chosen},
        {"[ftp_server]\nport=70000\n", "Invalid port number", 0},
        {"[ftp_server]\nport=-1\n", "Invalid port number", 0},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(m_home / "system.ini");
        if (!c.ini.empty()) {
            m_home.write("system.ini", c.ini);
        }
        FtpService service(m_home.path(), m_settings);
        EXPECT_EQ(errorOfStart(service), c.error) << c.ini;
        EXPECT_EQ(service.isRunning(), c.error.empty()) << c.ini;
        if (c.error.empty()) {
            EXPECT_NE(service.boundPort(), 0) << c.ini;
            if (c.port != 0) {
                EXPECT_EQ(service.boundPort(), c.port) << c.ini;
            }
        } else {
            EXPECT_EQ(service.status().text(), "FTP: stopped (" + c.error + ")");
        }
    }
}

TEST_F(ServiceTest, BusyPortIsReportedAndTheNextStartClearsIt) {
    FtpService first(m_home.path(), m_settings);
    first.startFromSettings();
    const std::uint16_t port = first.boundPort();
    test::TempDir otherHome;
    otherHome.write("system.ini", "[ftp_server]\nport=" + std::to_string(port) + "\n");
    FtpService second(otherHome.path(), m_settings);
    const std::string busy = "Could not bind socket. Address and port are already in use.";
    EXPECT_EQ(errorOfStart(second), busy);
    EXPECT_FALSE(second.isRunning());
    EXPECT_EQ(second.status().lastError, busy);
    EXPECT_EQ(second.status().text(), "FTP: stopped (" + busy + ")");
    EXPECT_TRUE(first.isRunning());

    first.stop();
    EXPECT_EQ(errorOfStart(second), "");
    EXPECT_TRUE(second.isRunning());
    EXPECT_EQ(second.boundPort(), port);
    EXPECT_EQ(second.status().lastError, "");
}

TEST_F(ServiceTest, StatusShowsAddressesAndConnections) {
    FtpService service(m_home.path(), m_settings);
    EXPECT_EQ(service.status().text(), "FTP: stopped");
    service.startFromSettings();
    const std::string port = std::to_string(service.boundPort());
    // A second start while running changes nothing, even with another port in system.ini.
    m_home.write("system.ini", "[ftp_server]\nport=" + std::to_string(freePort()) + "\n");
    service.startFromSettings();
    EXPECT_EQ(std::to_string(service.boundPort()), port);

    const FtpStatus idle = service.status();
    ASSERT_FALSE(idle.addresses.empty());
    EXPECT_EQ(idle.addresses.front(), "0.0.0.0:" + port);
    test::FtpTestClient client;
    EXPECT_EQ(client.connect(service.boundPort()), "220 Indy FTP Server ready.\r\n");
    ASSERT_TRUE(waitForConnections(service, 1));
    const std::string text = service.status().text();
    EXPECT_EQ(text.rfind("FTP: 0.0.0.0:" + port, 0), 0u) << text;
    EXPECT_NE(text.find("; connections: 1"), std::string::npos) << text;

    service.stop(); // ends the open connection too
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(client.waitClosed(std::chrono::seconds(5)));
    service.stop();
    EXPECT_EQ(service.status().text(), "FTP: stopped");
    EXPECT_EQ(service.boundPort(), 0);
}

} // namespace
} // namespace pt::ftp
