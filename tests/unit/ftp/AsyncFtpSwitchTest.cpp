// Starting and stopping the FTP server from a window without the window waiting.

#include "ftp/AsyncFtpSwitch.h"
#include "FtpTestClient.h"
#include "ftp/FtpService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace pt::ftp {
namespace {

using namespace std::chrono_literals;

// A switch whose starts wait until the test lets them go, and record what they were given.
class GatedSwitch : public FtpSwitch {
public:
    // The start blocks on m_open until letGo sets m_letGo, so starts pile up behind the gate in
    // the background. The call is recorded under the same lock before the "fail" check. A failed
    // start therefore still shows in calls.
    void start(const FtpSettings& saved) override {
        std::unique_lock lock(m_mutex);
        m_open.wait(lock, [this] { return m_letGo; });
        calls.push_back("start " + saved.login);
        if (saved.login == "fail") {
            throw std::runtime_error("Could not bind socket. Address and port are already in use.");
        }
    }
    void stop() override {
        std::lock_guard lock(m_mutex);
        calls.push_back("stop");
    }
    // Always false; these tests look only at calls.
    bool isRunning() const override { return false; }
    // The flag is set inside the lock before notifying, so a waiting start cannot miss the
    // wake-up. The flag is never reset, so every later start passes straight through.
    void letGo() {
        {
            std::lock_guard lock(m_mutex);
            m_letGo = true;
        }
        m_open.notify_all();
    }
    // Written under m_mutex by start and stop. The test reads it only after waitIdle.
    std::vector<std::string> calls;

private:
    std::mutex m_mutex;
    std::condition_variable m_open;
    bool m_letGo = false;
};

// The caller thread makes four requests while the first start is still held at the gate. All four
// must return within ten seconds. After letGo, the recorded calls must appear in the order given,
// and the failing start must not stop the last one from running.
TEST(AsyncFtpSwitch, RequestsReturnAtOnceAndRunInOrder) {
    GatedSwitch target;
    AsyncFtpSwitch async(target);
    // The first start waits on the gate; the caller does not.
    auto caller = std::async(std::launch::async, [&] {
        async.start({.login = "first"});
        async.stop();
        async.start({.login = "fail"}); // its failure does not reach the caller
        async.start({.login = "last"});
    });
    ASSERT_EQ(caller.wait_for(10s), std::future_status::ready);
    EXPECT_NO_THROW(caller.get());
    target.letGo();
    // Without waitIdle the worker could still be appending to calls while the test reads it.
    async.waitIdle();
    EXPECT_EQ(target.calls, (std::vector<std::string>{"start first", "stop", "start fail", "start last"}));
}

// busy holds a port, so the second service's bind on that same port fails in the background.
TEST(AsyncFtpSwitch, TheStatusLineTellsHowABackgroundStartEnded) {
    FtpService busy;
    busy.start({.root = "/", .login = "agent", .password = "pw"});
    FtpService service;
    AsyncFtpSwitch async(service);
    // The bind failure must end up in the status line, not in this thread as an exception.
    async.start({.root = "/", .login = "agent", .password = "pw", .port = busy.boundPort()});
    async.waitIdle();
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(service.status().text(),
              "FTP не запущен: Could not bind socket. Address and port are already in use. Порт " +
                  std::to_string(busy.boundPort()) + " занят другой программой, новая попытка каждые 30 с.");
    // Port 0 lets the system choose a free port, and boundPort then reads the one chosen.
    async.start({.root = "/", .login = "agent", .password = "pw", .port = 0, .agentsAddress = "192.0.2.2"});
    async.waitIdle();
    ASSERT_TRUE(async.isRunning());
    EXPECT_EQ(service.status().text(), "FTP: 192.0.2.2:" + std::to_string(service.boundPort()) + ", подключений: 0");
    async.stop();
    async.waitIdle();
    EXPECT_EQ(service.status().text(), "FTP не запущен");
}

} // namespace
} // namespace pt::ftp
