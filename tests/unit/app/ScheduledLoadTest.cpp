// Loads that nobody starts: report files uploaded through the built-in FTP server reach the table on the schedule,
// and no scheduled load runs while a record operation holds the program. A minute lasts 50 ms here.

#include "app/LoadService.h"
#include "app/Startup.h"
#include "ftp/FtpService.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;
using pt::LoadReport;
using pt::test::TempDir;

namespace {

constexpr auto kMinute = 50ms;

// The reports of the scheduled loads, for a test to wait on.
class Reports {
public:
    void add(const LoadReport& report) {
        std::lock_guard lock(m_mutex);
        m_reports.push_back(report);
        m_added.notify_all();
    }
    /// Waits for a report whose figures hold the text; false at the limit.
    bool waitForFigures(const std::string& text, std::chrono::milliseconds limit = 20s) {
        std::unique_lock lock(m_mutex);
        return m_added.wait_for(
            lock, limit, [&] { return !m_reports.empty() && m_reports.back().out.find(text) != std::string::npos; });
    }
    std::size_t count() {
        std::lock_guard lock(m_mutex);
        return m_reports.size();
    }
    std::string last() {
        std::lock_guard lock(m_mutex);
        return m_reports.empty() ? "(none)" : m_reports.back().out + m_reports.back().err;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<LoadReport> m_reports;
};

void upload(int port, const std::string& remote, const std::filesystem::path& file) {
    auto r = pt::test::runProgram("/usr/bin/curl",
                                  {"-s", "--max-time", "10", "-T", file.string(),
                                   "ftp://agent:secret@127.0.0.1:" + std::to_string(port) + remote},
                                  20s);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

} // namespace

TEST(ScheduledLoad, UploadedReportFilesReachTheTableWithoutAButtonAndNeverDuringARecordOperation) {
    TempDir home;
    home.write("system.ini", "[ftp_server]\r\nactive=true\r\nport=0\r\n[load]\r\ninterval_minutes=1\r\n");
    home.write("pagetally.ini", "[FTP]\r\nlogin=agent\r\npassword=secret\r\n");
    // The agents' folders exist (this FTP server accepts CWD into a folder that does not).
    for (const char* computer : {"pc1", "pc2", "pc3"})
        std::filesystem::create_directories(home / "ftp" / computer);
    pt::ServerCore core(home.path());
    pt::StartupView view;
    core.runStartup(view);
    core.loadSettings();
    Reports reports;
    pt::LoadService loads(
        core, [&core](std::stop_token) { return core.loadWhenFree(); },
        [&reports](const LoadReport& r) { reports.add(r); }, kMinute);
    ASSERT_EQ(loads.configure(), "");
    ASSERT_EQ(loads.socketError(), "");
    ASSERT_NE(core.ftpService(), nullptr);
    const int port = core.ftpService()->boundPort();
    ASSERT_GT(port, 0);

    auto first = home.write("upload/HP.txt", "500\r\n");
    auto second = home.write("upload/Canon.txt", "250\r\n");
    upload(port, "/pc1/HP.txt", first);
    upload(port, "/pc2/Canon.txt", second);
    ASSERT_TRUE(reports.waitForFigures("Сколько принтеров в базе: 2\n")) << reports.last();
    EXPECT_TRUE(reports.waitForFigures("Сколько распечатано всего листов: 750\n")) << reports.last();

    // A record operation holds the program: the interval and a new upload both wait for it.
    {
        // It starts between two scheduled loads, as a window's command does (a load keeps the window's input).
        auto holdBetweenLoads = [&core]() -> std::optional<pt::BusyGuard::Hold> {
            for (int i = 0; i < 5000; ++i) {
                if (auto hold = core.busy().tryHold("cartridge replacement"))
                    return hold;
                std::this_thread::sleep_for(1ms);
            }
            return std::nullopt;
        };
        auto operation = holdBetweenLoads();
        ASSERT_TRUE(operation.has_value());
        std::this_thread::sleep_for(2 * kMinute); // the report of a load that ended just before is in by now
        const auto before = reports.count();
        upload(port, "/pc3/Xerox.txt", home.write("upload/Xerox.txt", "5\r\n"));
        std::this_thread::sleep_for(10 * kMinute);
        EXPECT_EQ(reports.count(), before);
    }
    EXPECT_TRUE(reports.waitForFigures("Сколько принтеров в базе: 3\n")) << reports.last();
}
