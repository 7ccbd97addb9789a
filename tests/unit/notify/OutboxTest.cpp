// The outbox in the history file: which causes are new, what is due, the pauses after failures, and what
// survives closing the file.

#include "notify/Outbox.h"
#include "store/SqliteDatabase.h"
#include "store/SqliteStatement.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace n = pt::notify;
using pt::test::TempDir;

namespace {

// A counter_fell cause on PC1 with the default key "fell:1:0"; a different key makes a different
// cause.
n::NotifyCause fell(const std::string& printer, const std::string& cause = "fell:1:0") {
    return {"PC1", printer, "counter_fell", "счётчик уменьшился", cause};
}

class OutboxTest : public ::testing::Test {
protected:
    // Each step writes in a transaction of its own, as the program does.
    template <typename F> auto write(F&& step) {
        pt::SqliteWriteTransaction transaction(*db);
        n::Outbox outbox(*db);
        auto result = step(outbox);
        // Committing after the step makes its writes visible to the later due() calls, which run
        // outside any transaction.
        transaction.commit();
        return result;
    }
    // Opening the file again shows that failures, pauses and waiting parts are stored in it.
    void reopen() {
        db.reset();
        db = std::make_unique<pt::SqliteDatabase>(dir / "history.db", true);
    }
    // With ignoreRest true, due lists parts even while the channel rests after a failure.
    std::vector<n::Delivery> due(n::Channel c, std::int64_t now, bool ignoreRest = false) {
        return n::Outbox(*db).due(c, now, ignoreRest);
    }

    TempDir dir;
    std::unique_ptr<pt::SqliteDatabase> db = std::make_unique<pt::SqliteDatabase>(dir / "history.db", true);
};

TEST_F(OutboxTest, ACauseIsNewOnceWhileItLastsAndAgainWhenItComesBack) {
    // takeNew returns the active causes it has not yet seen and forgets the ones no longer active,
    // so a cause that comes back is new again.
    auto take = [&](std::vector<n::NotifyCause> active) {
        return write([&](n::Outbox& o) { return o.takeNew(active); }).size();
    };
    EXPECT_EQ(take({fell("HP"), fell("Canon")}), 2u);
    EXPECT_EQ(take({fell("HP"), fell("Canon")}), 0u);
    EXPECT_EQ(take({fell("hp"), fell("Canon")}), 0u);             // names match as the history matches them
    EXPECT_EQ(take({fell("HP", "fell:5:1"), fell("Canon")}), 1u); // another fall is another cause
    EXPECT_EQ(take({fell("Canon")}), 0u);                         // HP's cause ended
    EXPECT_EQ(take({fell("HP", "fell:5:1"), fell("Canon")}), 1u); // and came back
}

TEST_F(OutboxTest, WholeMessagesForMailAndACausePerWebhookRequest) {
    write([&](n::Outbox& o) {
        // The two times are when the message was made and when it becomes due; the digest test
        // sets the second one later.
        o.queue({fell("HP"), fell("Canon")}, {n::Channel::Mail, n::Channel::Webhook}, 100, 100);
        return 0;
    });
    // Mail gets one delivery that carries every cause of the message.
    auto mail = due(n::Channel::Mail, 100);
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].causes.size(), 2u);
    EXPECT_EQ(mail[0].createdAt, 100);
    EXPECT_TRUE(due(n::Channel::Telegram, 100).empty());
    // The webhook gets one delivery per cause, in queue order. A channel not named in queue gets
    // none.
    auto hooks = due(n::Channel::Webhook, 100);
    ASSERT_EQ(hooks.size(), 2u);
    EXPECT_EQ(hooks[0].causes.at(0).printer, "HP");
    EXPECT_EQ(hooks[1].causes.at(0).printer, "Canon");

    // A sent part goes once; the message stays until every channel has it.
    write([&](n::Outbox& o) {
        o.sent(hooks[0], "HTTP 200", 101);
        o.sent(mail[0], "250 OK", 101);
        return 0;
    });
    EXPECT_TRUE(due(n::Channel::Mail, 200).empty());
    ASSERT_EQ(due(n::Channel::Webhook, 200).size(), 1u);
    write([&](n::Outbox& o) {
        o.sent(hooks[1], "HTTP 200", 102);
        return 0;
    });
    // After the last part is sent, nothing is due and both tables are empty: finished rows are
    // deleted, not marked.
    EXPECT_FALSE(n::Outbox(*db).nextDue());
    pt::SqliteStatement left(*db,
                             "SELECT (SELECT COUNT(*) FROM notify_messages) + (SELECT COUNT(*) FROM notify_causes)");
    ASSERT_TRUE(left.step());
    EXPECT_EQ(left.columnInt(0), 0);
}

TEST_F(OutboxTest, PausesGrowAfterFailuresUpToADay) {
    // No failures means no pause; after n failures the pause is 30·2^(n−1) s. For example, 10
    // gives 15360 and 12 gives 61440. 13 would be 122880, so the day cap of 86400 applies, and it
    // still applies at 1000.
    const std::pair<int, long long> cases[] = {{0, 0},      {1, 30},     {2, 60},      {3, 120},     {10, 15360},
                                               {12, 61440}, {13, 86400}, {100, 86400}, {1000, 86400}};
    for (const auto& [failures, seconds] : cases)
        EXPECT_EQ(n::retryPause(failures).count(), seconds) << failures;
}

TEST_F(OutboxTest, AFailedChannelRestsAndTheMessageWaitsAcrossAReopen) {
    write([&](n::Outbox& o) {
        o.queue({fell("HP")}, {n::Channel::Mail, n::Channel::Telegram}, 1000, 1000);
        return 0;
    });
    write([&](n::Outbox& o) {
        // Mail's failure at 1000 makes it rest until 1030, so it is not due at 1029.
        o.failed(n::Channel::Mail, "Connection refused", 1000);
        return 0;
    });
    EXPECT_TRUE(due(n::Channel::Mail, 1029).empty());
    EXPECT_EQ(due(n::Channel::Telegram, 1029).size(), 1u); // channels rest apart
    EXPECT_EQ(due(n::Channel::Mail, 1029, true).size(), 1u);
    // nextDue is the earliest time any channel has a part to send; here it is telegram's, due
    // since 1000.
    EXPECT_EQ(n::Outbox(*db).nextDue(), 1000); // telegram's part is due
    write([&](n::Outbox& o) {
        o.failed(n::Channel::Mail, "Connection refused", 1030);
        return 0;
    });
    reopen();
    auto states = n::Outbox(*db).states();
    // The second failure at 1030 adds retryPause(2) = 60, giving 1090. Entry 0 is mail.
    EXPECT_EQ(states[0].failures, 2);
    EXPECT_EQ(states[0].nextTry, 1090);
    EXPECT_EQ(states[0].waiting, 1);
    EXPECT_EQ(states[0].lastAnswer, "Connection refused");
    EXPECT_TRUE(due(n::Channel::Mail, 1089).empty());
    auto mail = due(n::Channel::Mail, 1090);
    ASSERT_EQ(mail.size(), 1u);
    write([&](n::Outbox& o) {
        o.sent(mail[0], "250 OK", 1090);
        return 0;
    });
    states = n::Outbox(*db).states();
    EXPECT_EQ(states[0].failures, 0);
    // A success clears the failures and records the time in lastOk.
    EXPECT_EQ(states[0].lastOk, 1090);
    EXPECT_EQ(states[0].waiting, 0);
    EXPECT_TRUE(due(n::Channel::Mail, 5000).empty());
}

// Both messages wait until 500. Mail then merges them into one delivery, while the webhook still
// gets one request per cause.
TEST_F(OutboxTest, ADigestGathersTheCausesUntilItsTime) {
    write([&](n::Outbox& o) {
        o.queue({fell("HP")}, {n::Channel::Mail, n::Channel::Webhook}, 100, 500);
        o.queue({fell("Canon")}, {n::Channel::Mail, n::Channel::Webhook}, 200, 500);
        return 0;
    });
    EXPECT_TRUE(due(n::Channel::Mail, 499).empty());
    EXPECT_EQ(n::Outbox(*db).nextDue(), 500);
    auto mail = due(n::Channel::Mail, 500);
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].causes.size(), 2u);
    EXPECT_EQ(due(n::Channel::Webhook, 500).size(), 2u);
}

TEST_F(OutboxTest, AWithdrawnCauseLeavesTheMessagesWaiting) {
    write([&](n::Outbox& o) {
        o.queue({fell("HP"), fell("Canon")}, {n::Channel::Mail, n::Channel::Webhook}, 100, 100);
        o.queue({fell("Epson")}, {n::Channel::Mail, n::Channel::Webhook}, 100, 100);
        // Computer and printer names match here without regard to letter case; the second call
        // removes the only cause of its message.
        o.withdraw("pc1", "hp", "fell:1:0");
        o.withdraw("PC1", "Epson", "fell:1:0");
        return 0;
    });
    auto mail = due(n::Channel::Mail, 100);
    ASSERT_EQ(mail.size(), 1u); // the Epson message had nothing left to say
    ASSERT_EQ(mail[0].causes.size(), 1u);
    EXPECT_EQ(mail[0].causes[0].printer, "Canon");
    auto hooks = due(n::Channel::Webhook, 100);
    ASSERT_EQ(hooks.size(), 1u);
    // Each withdrawn cause also loses its webhook request.
    EXPECT_EQ(hooks[0].causes.at(0).printer, "Canon");
}

} // namespace
