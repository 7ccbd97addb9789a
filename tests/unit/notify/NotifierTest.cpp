// The sending thread: a channel that fails rests for growing pauses, and delivers once when its server is back.

#include "notify/Notifier.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <sys/stat.h>

using namespace std::chrono_literals;
namespace n = pt::notify;
namespace h = pt::history;
using pt::test::LoopbackServer;
using pt::test::TempDir;

namespace {

class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "posts");
        // Nothing listens on this port until the test opens postReceiver on it, so the first
        // webhook sends fail and drive the failure counts.
        port = pt::test::closedLoopbackPort();
        // forecast_days=0 turns forecast causes off (forecastCauses with 0 days is empty), so only
        // the warnings passed to queue() make messages.
        dir.write("system.ini",
                  "[notify]\r\nwebhook_url=http://127.0.0.1:" + std::to_string(port) + "/hook\r\nforecast_days=0\r\n");
        // The clock lambda reads `now`, so the test moves time by storing into it; `now` is atomic
        // because the sending thread reads it.
        notifier = std::make_unique<n::Notifier>(dir.path(), [this] { return now.load(); });
        // The listener counts each round under the mutex and wakes hearUpTo, which is how the test
        // waits for the sending thread.
        notifier->setListener([this] {
            std::lock_guard lock(mutex);
            ++heard;
            changed.notify_all();
        });
    }
    // Drops the notifier while the mutex, condition and clock its callbacks use still exist.
    void TearDown() override { notifier.reset(); }

    // Waits until the listener has been called `count` times in all.
    bool hearUpTo(int count) {
        std::unique_lock lock(mutex);
        // Gives up after 30 s and returns false, so the ASSERT fails instead of hanging.
        return changed.wait_for(lock, 30s, [&] { return heard >= count; });
    }
    // The notifier's states() lists only configured channels (it is empty when none is), so with
    // only the webhook set, entry 0 is the webhook.
    n::ChannelState webhook() { return notifier->states().at(0); }
    void queue(const std::string& cause) {
        // A fresh HistoryStore on the same directory. The cause string is the warning's identity:
        // a different one is a new message, and the same one is not sent again.
        h::HistoryStore history(h::HistoryStore::fileIn(dir.path()));
        const std::vector<h::PrinterWarning> warnings{
            {"PC1", "HP", h::WarningKind::CounterFell, "счётчик уменьшился: было 5, стало 1", cause}};
        ASSERT_EQ(notifier->afterLoad(history, warnings, {}), "");
    }

    TempDir dir;
    int port = 0;
    // Every retry time below is an absolute value on this clock.
    std::atomic<std::int64_t> now{1'000'000};
    std::mutex mutex;
    std::condition_variable changed;
    int heard = 0;
    std::unique_ptr<n::Notifier> notifier;
};

TEST_F(NotifierTest, AFailingChannelRestsThenDeliversOnceWhenItsServerIsBack) {
    queue("fell:5:1");
    notifier->startSending();
    ASSERT_TRUE(hearUpTo(1));
    // The first attempt fails at once: failures becomes 1, and retryPause(1) = 30 s gives
    // 1,000,030.
    EXPECT_EQ(webhook().failures, 1);
    EXPECT_EQ(webhook().nextTry, 1'000'030);
    EXPECT_NE(notifier->statusLine().find("Уведомления: webhook - не отправлено, повтор в "), std::string::npos)
        << notifier->statusLine();

    // At 1,000,029 the channel still rests, so this wake sends nothing and the listener count
    // stays at 1.
    now = 1'000'029;
    notifier->wake(); // still resting
    now = 1'000'030;
    notifier->wake();
    ASSERT_TRUE(hearUpTo(2));
    EXPECT_EQ(webhook().failures, 2);
    EXPECT_EQ(webhook().nextTry, 1'000'090); // tried at 30 s, not before: the pause doubled from there

    // From here posts to the port succeed and land as records under posts.
    auto receiver = LoopbackServer::postReceiver((dir / "posts").string(), port);
    now = 1'000'090;
    notifier->wake();
    ASSERT_TRUE(hearUpTo(3));
    // A success clears the failure count and empties the channel's queue.
    EXPECT_EQ(webhook().failures, 0);
    EXPECT_EQ(webhook().waiting, 0);
    EXPECT_EQ(notifier->statusLine(), "Уведомления: в порядке");

    // A later cause goes at once; the one sent is not sent again.
    queue("fell:9:2");
    // No pause is pending now, so the new cause goes out without a wake.
    ASSERT_TRUE(hearUpTo(4));
    auto got = pt::test::receivedRecords((dir / "posts").string());
    // One record comes from the retried message and one from the new cause; the first cause was
    // not posted twice.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["json.text"], "счётчик уменьшился: было 5, стало 1");
    EXPECT_EQ(got[1]["json.printer"], "HP");
}

// Writing a token by hand and then calling sendDue narrows system.ini from 0664 to owner-only
// 0600, as save does once a secret is set.
TEST_F(NotifierTest, ATokenWrittenByHandMakesTheSettingsTheOwnersAlone) {
    dir.write("system.ini", "[notify]\r\ntelegram_token=1:x\r\n");
    ::chmod((dir / "system.ini").c_str(), 0664);
    notifier->sendDue();
    struct stat st {};
    ASSERT_EQ(::stat((dir / "system.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The message is queued while the webhook is configured; then the settings lose it, and sendDue
// drops its waiting part instead of keeping it.
TEST_F(NotifierTest, MessagesForAChannelSwitchedOffAreDropped) {
    queue("fell:5:1");
    dir.write("system.ini", "[notify]\r\nforecast_days=0\r\n");
    notifier->sendDue();
    h::HistoryStore history(h::HistoryStore::fileIn(dir.path()));
    pt::SqliteDatabase* db = history.database(false);
    ASSERT_NE(db, nullptr);
    // The outbox's own per-channel states still exist after the notifier's list empties; entry 2
    // is the channel this message was queued for, and it holds nothing.
    EXPECT_EQ(n::Outbox(*db).states().at(2).waiting, 0);
    EXPECT_TRUE(notifier->states().empty());
    EXPECT_EQ(notifier->statusLine(), "");
}

} // namespace
