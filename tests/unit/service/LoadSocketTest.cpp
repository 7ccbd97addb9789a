// The load socket in the program folder: a second program's request, the report it gets, and the cases where no
// program answers.

#include "service/LoadSocket.h"
#include "common/Error.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
using pt::LoadReport;
using pt::LoadSocketServer;
using pt::requestLoad;
using pt::test::TempDir;

namespace {

// Builds the report of a load that started and finished with the given results.
LoadReport finished(int exitCode, std::string out, std::string err) {
    LoadReport report;
    report.started = true;
    report.exitCode = exitCode;
    report.out = std::move(out);
    report.err = std::move(err);
    return report;
}

// Sends raw bytes to the folder's socket and reads what comes back until the server closes.
std::string rawExchange(const std::filesystem::path& folder, const std::string& bytes) {
    // The write side is shut down after sending, so that the server sees the whole request. A
    // ten-second receive limit keeps the read loop from blocking forever.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (folder / pt::kLoadSocketName).string();
    // The copy includes the terminating NUL, so the path must fit in `sun_path`.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::shutdown(fd, SHUT_WR);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reply;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
}

} // namespace

// Each case gets a new folder and server. The 100000-byte output checks that long replies arrive
// whole. The runner must be called exactly once per request.
TEST(LoadSocket, AnswersWithTheReportOfTheLoadItRan) {
    const std::vector<LoadReport> cases = {
        finished(0, "Сколько распечатано всего листов: 750\nСколько пачек бумаги: 1,5\n", ""),
        finished(0, "figures\n", "Broken.txt: '12a' is not a valid integer value\n"),
        finished(1, "", "Не обнаружена папка с данными\n"),
        finished(0, std::string(100'000, 'x'), ""),
    };
    for (const LoadReport& expected : cases) {
        TempDir home;
        std::atomic<int> runs = 0;
        LoadSocketServer server(home.path(), [&](std::stop_token) {
            ++runs;
            return expected;
        });
        auto report = requestLoad(home.path(), 10s);
        ASSERT_TRUE(report.has_value());
        EXPECT_TRUE(report->started);
        EXPECT_EQ(report->exitCode, expected.exitCode);
        EXPECT_EQ(report->out, expected.out);
        EXPECT_EQ(report->err, expected.err);
        EXPECT_EQ(runs.load(), 1);
    }
}

// A folder with no socket file, or no folder at all, gives no report rather than an error. The
// server's socket is owner-only (0600) and is removed when the server is destroyed.
TEST(LoadSocket, NoProgramListeningAnswersNothing) {
    TempDir home;
    EXPECT_FALSE(requestLoad(home.path(), 2s).has_value()) << "no socket file";
    EXPECT_FALSE(requestLoad(home / "missing", 2s).has_value()) << "no folder";
    {
        LoadSocketServer server(home.path(), [](std::stop_token) { return finished(0, "", ""); });
        struct stat st {};
        ASSERT_EQ(::stat((home / pt::kLoadSocketName).c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(std::filesystem::exists(home / pt::kLoadSocketName)) << "removed when the program ends";
}

// A file that was bound but never listened on refuses connections, so `requestLoad` returns
// nothing. A new server replaces the file.
TEST(LoadSocket, ASocketFileLeftBehindIsNoProgramAndIsReplaced) {
    TempDir home;
    // A socket file whose program is gone: bound once, never listened on, closed.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (home / pt::kLoadSocketName).string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_FALSE(requestLoad(home.path(), 2s).has_value());

    LoadSocketServer server(home.path(), [](std::stop_token) { return finished(0, "new\n", ""); });
    auto report = requestLoad(home.path(), 10s);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->out, "new\n");
}

// A default `LoadReport`, which has not started, means busy. `requestLoad` keeps asking until a
// load starts, which here is the fourth call.
TEST(LoadSocket, WaitsWhileTheProgramIsBusyThenLoads) {
    TempDir home;
    std::atomic<int> calls = 0;
    LoadSocketServer server(home.path(), [&](std::stop_token) {
        // Busy for the first three tries.
        return ++calls <= 3 ? LoadReport{} : finished(0, "done\n", "");
    });
    auto report = requestLoad(home.path(), 20s);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->out, "done\n");
    EXPECT_EQ(calls.load(), 4);
}

// An exception from the runner becomes exit code 1, with its message and a newline in err.
TEST(LoadSocket, AFailingRunnerIsReportedAsAFailedLoad) {
    TempDir home;
    LoadSocketServer server(home.path(),
                            [](std::stop_token) -> LoadReport { throw pt::Error("Unable to write to x"); });
    auto report = requestLoad(home.path(), 10s);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->exitCode, 1);
    EXPECT_EQ(report->err, "Unable to write to x\n");
}

// Only exactly "load\n" runs a load. Any other request gets an empty reply, and the server keeps
// serving. A real reply begins with "PTLOAD".
TEST(LoadSocket, OtherRequestsGetNoLoadAndTheServerGoesOn) {
    TempDir home;
    std::atomic<int> runs = 0;
    LoadSocketServer server(home.path(), [&](std::stop_token) {
        ++runs;
        return finished(0, "ok\n", "");
    });
    for (const std::string& request :
         std::vector<std::string>{"LOAD\n", "load", "loadload\n", std::string(10'000, 'l')})
        EXPECT_EQ(rawExchange(home.path(), request), "") << request.substr(0, 20);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(rawExchange(home.path(), "load\n").substr(0, 6), "PTLOAD");
    EXPECT_EQ(runs.load(), 1);
}

// Two 60-character folder names push the socket path past the size of `sun_path`, yet the server
// still creates the socket and a request still reaches it.
TEST(LoadSocket, AProgramFolderLongerThanASocketAddressWorks) {
    TempDir base;
    auto home = base / std::string(60, 'a') / std::string(60, 'b');
    std::filesystem::create_directories(home);
    ASSERT_GT((home / pt::kLoadSocketName).string().size(), sizeof(sockaddr_un::sun_path));
    LoadSocketServer server(home, [](std::stop_token) { return finished(0, "far\n", ""); });
    EXPECT_TRUE(std::filesystem::exists(home / pt::kLoadSocketName));
    auto report = requestLoad(home, 10s);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->out, "far\n");
}

// The runner holds until it is released or stopped. The 300 ms limit makes `requestLoad` throw
// first. Releasing afterwards, or the stop token when the server is destroyed, ends the runner.
TEST(LoadSocket, AProgramThatNeverAnswersRunsIntoTheLimit) {
    TempDir home;
    std::atomic<bool> release = false;
    LoadSocketServer server(home.path(), [&](std::stop_token stop) {
        while (!release && !stop.stop_requested())
            std::this_thread::sleep_for(10ms);
        return finished(0, "", "");
    });
    EXPECT_THROW(requestLoad(home.path(), 300ms), pt::Error);
    release = true;
}
