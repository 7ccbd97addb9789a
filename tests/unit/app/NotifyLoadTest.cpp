// Notifications of the program's loads, end to end: loads of a data folder, a real SMTP server with STARTTLS and
// AUTH and a webhook receiver on loopback, restarts of the program, and the command-line modes.

#include "app/Startup.h"
#include "common/LocaleFormat.h"
#include "support/ChildProcess.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>

using namespace std::chrono_literals;
using pt::test::LoopbackServer;
using pt::test::TempDir;
namespace fs = std::filesystem;
namespace h = pt::history;

namespace {

constexpr const char* kPassword = "pa55-w0rd";
constexpr const char* kFell = "PC1\\HP: счётчик уменьшился: было 1000, стало 300\n";

class NotifyLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        pt::LocaleFormat f;
        pt::LocaleFormat::setCurrent(f);
        fs::create_directories(mailFolder());
        fs::create_directories(postFolder());
        pt::test::makeSelfSignedCertificate((home / "tls").string());
        smtp = std::make_unique<LoopbackServer>(startSmtp(0));
        hook = std::make_unique<LoopbackServer>(LoopbackServer::postReceiver(postFolder()));
        writeSettings(smtp->port(), hook->httpBase() + "/hook");
        home.write("data/PC1/HP.txt", "1000\r\n");
        home.write("data/PC2/Canon.txt", "500\r\n");
    }
    void TearDown() override { core.reset(); }

    std::string mailFolder() const { return (home / "received-mail").string(); }
    std::string postFolder() const { return (home / "received-posts").string(); }
    LoopbackServer startSmtp(int port) {
        return LoopbackServer::smtp(mailFolder(), (home / "tls/cert.pem").string(), (home / "tls/key.pem").string(),
                                    "printer-bot", kPassword, port);
    }
    void writeSettings(int smtpPort, const std::string& webhook, const std::string& more = {}) {
        home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() +
                                     "\r\n[notify]\r\nsmtp_host=127.0.0.1\r\nsmtp_port=" + std::to_string(smtpPort) +
                                     "\r\nsmtp_user=printer-bot\r\nsmtp_password=" + kPassword +
                                     "\r\nmail_from=pagetally@office.example\r\nmail_to=admin@office.example\r\n"
                                     "ca_file=" +
                                     (home / "tls/cert.pem").string() + "\r\nwebhook_url=" + webhook +
                                     "\r\noffice=Север\r\n" + more);
    }
    // The program as it starts: a fresh core over the folder.
    void start() {
        core.reset();
        core = std::make_unique<pt::ServerCore>(home.path(), pt::ServerCore::Ftp::Off,
                                                h::HistoryClock{[this] { return clock; }});
        pt::StartupView view;
        core->runStartup(view);
        core->loadSettings();
    }
    // A load at the hour (counted from 2026-12-01 00:00), then what it queued sent as --load sends it.
    void loadAt(int hour, bool send = true) {
        clock = *h::parseIsoDay("2026-12-01") * h::kSecondsPerDay + hour * 3600;
        const pt::LoadReport report = core->loadWhenFree();
        ASSERT_EQ(report.exitCode, 0);
        EXPECT_EQ(report.err.find("Уведомления"), std::string::npos) << report.err;
        if (send)
            core->notifier().sendDue();
    }
    std::vector<std::map<std::string, std::string>> mails() { return pt::test::receivedRecords(mailFolder()); }
    std::vector<std::map<std::string, std::string>> posts() { return pt::test::receivedRecords(postFolder()); }
    pt::notify::ChannelState mailState() {
        for (const auto& s : core->notifier().states())
            if (s.channel == pt::notify::Channel::Mail)
                return s;
        return {};
    }

    TempDir home;
    std::unique_ptr<LoopbackServer> smtp, hook;
    h::LocalSeconds clock = 0;
    std::unique_ptr<pt::ServerCore> core;
};

TEST_F(NotifyLoadTest, AFallenCounterIsToldOnceByMailAndWebhookOverElevenLoads) {
    start();
    loadAt(0);
    EXPECT_TRUE(mails().empty()); // nothing to tell yet
    home.write("data/PC1/HP.txt", "300\r\n");
    loadAt(1);
    auto got = mails();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["envelope_from"], "pagetally@office.example");
    EXPECT_EQ(got[0]["envelope_to"], "admin@office.example");
    EXPECT_EQ(got[0]["subject"], "Учёт печати: 1 предупреждение");
    EXPECT_EQ(got[0]["body"], kFell);
    auto hooks = posts();
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0]["json.office"], "Север");
    EXPECT_EQ(hooks[0]["json.kind"], "counter_fell");
    EXPECT_EQ(hooks[0]["json.computer"], "PC1");
    EXPECT_EQ(hooks[0]["json.printer"], "HP");
    EXPECT_EQ(hooks[0]["json.text"], "счётчик уменьшился: было 1000, стало 300");

    // Ten more loads an hour apart in the same state, the other printer counting on: nothing more.
    for (int hour = 2; hour < 12; ++hour) {
        home.write("data/PC2/Canon.txt", std::to_string(500 + hour * 10) + "\r\n");
        loadAt(hour);
    }
    EXPECT_EQ(mails().size(), 1u);
    EXPECT_EQ(posts().size(), 1u);
    ASSERT_EQ(core->warnings().size(), 1u); // the fall is still shown
    EXPECT_EQ(mailState().waiting, 0);
    EXPECT_EQ(mailState().lastAnswer, "250 Message accepted for delivery");

    // Dismissed, then the counter falls again: a new cause, told again.
    core->dismissWarning(core->warnings().at(0));
    loadAt(12);
    EXPECT_EQ(mails().size(), 1u);
    home.write("data/PC1/HP.txt", "100\r\n");
    loadAt(13);
    got = mails();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1]["body"], "PC1\\HP: счётчик уменьшился: было 300, стало 100\n");

    // Eight days later the other printer has fallen silent; the fall not dismissed is not told again.
    loadAt(11 + 8 * 24);
    got = mails();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2]["body"], "PC2\\Canon: нет данных 8 дн.\n");
    EXPECT_EQ(posts().size(), 3u);
    EXPECT_EQ(posts().at(2)["json.kind"], "silent");
}

TEST_F(NotifyLoadTest, AWarningDismissedBeforeItWentOutIsNotSent) {
    const int port = smtp->port();
    smtp.reset(); // the mail server is down
    hook.reset();
    start();
    loadAt(0);
    home.write("data/PC1/HP.txt", "300\r\n");
    loadAt(1);
    EXPECT_EQ(mailState().failures, 1);
    EXPECT_EQ(mailState().waiting, 1);
    core->dismissWarning(core->warnings().at(0));
    EXPECT_EQ(mailState().waiting, 0);
    smtp = std::make_unique<LoopbackServer>(startSmtp(port));
    start();
    loadAt(2);
    EXPECT_TRUE(mails().empty());
}

TEST_F(NotifyLoadTest, AStoppedMailServerDelaysTheMessageWhichArrivesOnceAfterARestart) {
    const int port = smtp->port();
    smtp.reset();
    start();
    loadAt(0);
    home.write("data/PC1/HP.txt", "300\r\n");
    loadAt(1);
    EXPECT_TRUE(mails().empty());
    EXPECT_EQ(posts().size(), 1u); // the webhook does not wait for the mail
    const auto failed = mailState();
    EXPECT_EQ(failed.failures, 1);
    EXPECT_EQ(failed.waiting, 1);
    EXPECT_NE(core->notifier().statusLine().find("Уведомления: почта - не отправлено, повтор в "), std::string::npos)
        << core->notifier().statusLine();
    core.reset();

    auto status = pt::test::runProgram(PT_PROGRAM, {"--home", home.path().string(), "--notify-status"}, 30s);
    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_NE(status.out.find("почта: ошибка: "), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("неудачных попыток подряд: 1; следующая попытка: "), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("ждут отправки: 1\n"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("Telegram: не настроен (не задан ключ бота (telegram_token))\n"), std::string::npos);
    EXPECT_EQ(status.out.find(kPassword), std::string::npos);

    // The server is back; the program starts again and sends what waited, once.
    smtp = std::make_unique<LoopbackServer>(startSmtp(port));
    start();
    core->notifier().sendDue();
    auto got = mails();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["body"], kFell);
    EXPECT_EQ(mailState().failures, 0);
    start();
    core->notifier().sendDue();
    loadAt(2);
    EXPECT_EQ(mails().size(), 1u);
    EXPECT_EQ(posts().size(), 1u);
}

TEST_F(NotifyLoadTest, TheSendingThreadNeverHoldsUpALoad) {
    pt::test::SilentListener silent; // a webhook that takes the request and never answers
    writeSettings(smtp->port(), "http://127.0.0.1:" + std::to_string(silent.port()) + "/hook");
    start();
    std::mutex mutex;
    std::condition_variable heard;
    int changes = 0;
    core->notifier().setListener([&] {
        std::lock_guard lock(mutex);
        ++changes;
        heard.notify_all();
    });
    core->notifier().startSending();
    loadAt(0, false);
    home.write("data/PC1/HP.txt", "300\r\n");
    const auto began = std::chrono::steady_clock::now();
    loadAt(1, false);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s); // the webhook's 15 s are not the load's
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(heard.wait_for(lock, 30s, [&] { return !mails().empty(); }));
    }
    EXPECT_EQ(mails().at(0)["body"], kFell);
    // Leaving while the webhook still waits stops it at once.
    const auto leaving = std::chrono::steady_clock::now();
    core.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - leaving, 5s);
}

TEST_F(NotifyLoadTest, LoadCommandSendsBeforeItExitsAndTheTestSaysWhatTheServersAnswered) {
    auto load = [&] {
        auto r = pt::test::runProgram(PT_PROGRAM, {"--home", home.path().string(), "--load"}, 60s, {"LC_ALL=C"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    };
    load();
    home.write("data/PC1/HP.txt", "300\r\n");
    load();
    auto got = mails();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["body"], kFell);
    EXPECT_EQ(posts().size(), 1u);
    load();
    EXPECT_EQ(mails().size(), 1u);

    auto test = pt::test::runProgram(PT_PROGRAM, {"--home", home.path().string(), "--notify-test"}, 60s);
    ASSERT_EQ(test.exitCode, 0) << test.err;
    EXPECT_EQ(test.out,
              "почта: отправлено; ответ сервера: 250 Message accepted for delivery\n"
              "webhook: отправлено; ответ сервера: HTTP 200: {\"ok\": true, \"result\": {\"message_id\": 2}}\n");
    got = mails();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1]["subject"], "Учёт печати: пробное сообщение");
    EXPECT_EQ(posts().at(1)["json.kind"], "test");

    // A channel that fails says why, and the exit code says so.
    auto bad = pt::test::runProgram(PT_PROGRAM, {"--home", home.path().string(), "--notify-test", "telegram"}, 60s);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "Telegram: не отправлено: канал не настроен: не задан ключ бота (telegram_token)\n");
    auto unknown = pt::test::runProgram(PT_PROGRAM, {"--home", home.path().string(), "--notify-test", "pigeon"}, 60s);
    EXPECT_EQ(unknown.exitCode, 2);
}

TEST_F(NotifyLoadTest, ACartridgeDueWithinTheForecastDaysIsTold) {
    writeSettings(smtp->port(), hook->httpBase() + "/hook", "forecast_days=5\r\n");
    start();
    // 20 pages a day; cartridges put in on day 0 (after its load) and at the start of day 20, as the program
    // records a replacement: at the moment it is made.
    auto loadDay = [&](int day) {
        home.write("data/PC1/HP.txt", std::to_string(1000 + 20 * day) + "\r\n");
        home.write("data/PC2/Canon.txt", std::to_string(500 + 5 * day) + "\r\n");
        loadAt(day * 24 + 9, false);
    };
    const h::Day first = *h::parseIsoDay("2026-12-01");
    auto replaceAt = [&](int hour) {
        clock = first * h::kSecondsPerDay + hour * 3600;
        EXPECT_EQ(core->records().replaceCartridge({"PC1", "HP"}).warning, "");
        // The journal dates its record by the same clock as the history: the day the history holds.
        const auto rows = core->store().journal().rows();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back()[8], h::shortText(first + hour / 24));
    };
    for (int day = 0; day <= 30; ++day) {
        if (day == 20)
            replaceAt(day * 24);
        loadDay(day);
        if (day == 0)
            replaceAt(10);
    }
    ASSERT_EQ(core->store().journal().rows().size(), 2u);
    core->notifier().sendDue();
    // 220 pages on the new cartridge by day 30: due in 8 days, not within 5.
    EXPECT_TRUE(mails().empty()) << (mails().empty() ? "" : mails()[0]["body"]);

    // The cartridge of days 1..19 printed 380 pages (day 0 counts none); the one since day 20 has printed 260 by
    // day 32 at 20 a day: due on day 38, not yet within 5 days.
    loadDay(32);
    core->notifier().sendDue();
    EXPECT_TRUE(mails().empty());
    loadDay(33);
    core->notifier().sendDue();
    auto got = mails();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["body"], "PC1\\HP: картридж закончится через 5 дн., около " + h::shortText(first + 38) + "\n");
    EXPECT_EQ(posts().at(0)["json.kind"], "forecast");
    loadDay(34);
    core->notifier().sendDue();
    EXPECT_EQ(mails().size(), 1u); // the same cartridge, told once
}

TEST_F(NotifyLoadTest, TheHeadlessServerSendsItsLoadsAndWhatWaitedAcrossARestart) {
    const int port = smtp->port();
    smtp.reset(); // the mail server is down
    auto load = [&] {
        auto r = pt::test::runProgram(PT_DAEMON, {"--home", home.path().string(), "--load"}, 60s, {"LC_ALL=C"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    };
    {
        pt::test::ChildProcess server(PT_DAEMON, {"--home", home.path().string(), "--headless"});
        ASSERT_TRUE(server.waitForOutput("работает в папке", 20s)) << server.errors();
        load(); // through the running server's socket
        home.write("data/PC1/HP.txt", "300\r\n");
        load();
        ASSERT_TRUE(server.waitForOutput("Уведомления: почта - не отправлено", 30s)) << server.output();
        server.signal(SIGTERM); // the webhook may be on its way: then it goes with the next start, once
        ASSERT_EQ(server.wait(20s), 0);
    }
    EXPECT_TRUE(mails().empty());

    smtp = std::make_unique<LoopbackServer>(startSmtp(port));
    pt::test::ChildProcess server(PT_DAEMON, {"--home", home.path().string(), "--headless"});
    ASSERT_TRUE(server.waitForOutput("Уведомления: в порядке", 30s)) << server.output() << server.errors();
    auto got = mails();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["body"], kFell);
    EXPECT_EQ(posts().size(), 1u); // "в порядке": nothing waits on any channel
    EXPECT_EQ(server.output().find(kPassword), std::string::npos);
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(20s), 0);
}

TEST_F(NotifyLoadTest, ADailyDigestWaitsForItsTime) {
    // A digest time half a day away.
    const std::time_t later = std::time(nullptr) + 12 * 3600;
    std::tm local{};
    ::localtime_r(&later, &local);
    char digest[8];
    std::snprintf(digest, sizeof digest, "%02d:%02d", local.tm_hour, local.tm_min);
    writeSettings(smtp->port(), hook->httpBase() + "/hook", std::string("digest_time=") + digest + "\r\n");
    start();
    loadAt(0);
    home.write("data/PC1/HP.txt", "300\r\n");
    loadAt(1);
    home.write("data/PC2/Canon.txt", "400\r\n");
    loadAt(2);
    EXPECT_TRUE(mails().empty());
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(mailState().waiting, 1); // one digest, both causes in it
    EXPECT_EQ(core->notifier().statusLine(), "Уведомления: ждут отправки: 3");
}

} // namespace
