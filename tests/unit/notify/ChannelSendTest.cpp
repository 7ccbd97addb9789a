// Each channel against a real server on loopback: aiosmtpd with STARTTLS and AUTH, a stand-in for the Bot API,
// a webhook receiver.

#include "notify/ChannelSend.h"
#include "notify/NotifyCommand.h"
#include "notify/NotifyMessage.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace n = pt::notify;
using pt::test::LoopbackServer;
using pt::test::TempDir;

namespace {

// Also used to check that no failure answer ever contains the password.
constexpr const char* kPassword = "pa55-w0rd";
// The token must appear in the Bot API request path, and a wrong token must never be echoed back
// in the answer.
constexpr const char* kToken = "123456:AAbbCC";

class ChannelSendTest : public ::testing::Test {
protected:
    // The mail and posts folders are where the loopback servers record each message they receive.
    // The self-signed `cert.pem`/`key.pem` pair goes into `dir`, both for the SMTP server and as
    // the CA file the client trusts.
    void SetUp() override {
        std::filesystem::create_directories(dir / "mail");
        std::filesystem::create_directories(dir / "posts");
        pt::test::makeSelfSignedCertificate(dir.path().string());
    }
    // With `implicitTls` the server speaks TLS from the first byte; otherwise the client must
    // upgrade the connection with STARTTLS.
    LoopbackServer smtpServer(bool implicitTls = false) {
        return LoopbackServer::smtp((dir / "mail").string(), (dir / "cert.pem").string(), (dir / "key.pem").string(),
                                    "printer-bot", kPassword, 0, implicitTls);
    }
    // Settings that succeed against `smtpServer()`: the account matches, and the CA file is the
    // server's own certificate, so verification passes.
    n::NotifySettings mailSettings(int port) {
        n::NotifySettings s;
        s.setValue(n::NotifyKey::SmtpHost, "127.0.0.1");
        s.setValue(n::NotifyKey::SmtpPort, std::to_string(port));
        s.setValue(n::NotifyKey::SmtpUser, "printer-bot");
        s.setValue(n::NotifyKey::SmtpPassword, kPassword);
        s.setValue(n::NotifyKey::MailFrom, "Учёт печати <pagetally@office.example>");
        s.setValue(n::NotifyKey::MailTo, "admin@office.example, boss@office.example");
        s.setValue(n::NotifyKey::CaFile, (dir / "cert.pem").string());
        return s;
    }
    // Each record the server wrote comes back as a map of field names to values.
    std::vector<std::map<std::string, std::string>> mails() {
        return pt::test::receivedRecords((dir / "mail").string());
    }
    std::vector<std::map<std::string, std::string>> posts() {
        return pt::test::receivedRecords((dir / "posts").string());
    }
    // Starts from the channels' usual limits and cuts both to 2 s, so the failure cases end
    // quickly.
    static pt::net::TransferLimits shortLimits() {
        auto limits = n::channelLimits();
        limits.total = std::chrono::seconds(2);
        limits.connect = std::chrono::seconds(2);
        return limits;
    }

    TempDir dir;
};

// The envelope carries bare addresses: the sender is taken from the display form, and the
// recipients are joined by a comma without a space. The From and To headers keep the text as set,
// and the body arrives unchanged.
TEST_F(ChannelSendTest, MailGoesThroughStartTlsAndLoginAsAReaderSeesIt) {
    auto server = smtpServer();
    auto s = mailSettings(server.port());
    const std::string subject = n::subjectOf(1), body = "PC1\\HP: счётчик уменьшился: было 1250, стало 300\n";
    const n::SendResult r = n::sendMail(s, subject, body, 1797163200, n::channelLimits());
    ASSERT_TRUE(r.ok) << r.answer;
    EXPECT_EQ(r.answer, "250 Message accepted for delivery");
    auto got = mails();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["envelope_from"], "pagetally@office.example");
    EXPECT_EQ(got[0]["envelope_to"], "admin@office.example,boss@office.example");
    EXPECT_EQ(got[0]["from"], "Учёт печати <pagetally@office.example>");
    EXPECT_EQ(got[0]["to"], "admin@office.example, boss@office.example");
    EXPECT_EQ(got[0]["subject"], "Учёт печати: 1 предупреждение");
    EXPECT_EQ(got[0]["content_type"], "text/plain");
    EXPECT_EQ(got[0]["body"], body);
}

// Each case changes one setting from a working configuration. The answer must be non-empty,
// contain the expected marker and never contain the password. 535 is the SMTP code for failed
// authentication and 530 for authentication or TLS being required; "onnect" matches "Connect" and
// "connect" alike.
TEST_F(ChannelSendTest, MailFailuresSayWhyAndNeverShowThePassword) {
    auto server = smtpServer();
    struct Case {
        const char* what;
        std::function<void(n::NotifySettings&)> change;
        const char* answerHas;
    } cases[] = {
        {"wrong password", [](n::NotifySettings& s) { s.setValue(n::NotifyKey::SmtpPassword, "wrong-pa55-w0rd"); },
         "535"},
        {"certificate not trusted", [](n::NotifySettings& s) { s.setValue(n::NotifyKey::CaFile, ""); }, "certificate"},
        {"no TLS asked", [](n::NotifySettings& s) { s.setValue(n::NotifyKey::SmtpSecurity, "none"); }, "530"},
        {"nobody listens",
         [](n::NotifySettings& s) {
             // A port where nothing listens, so the failure happens before any SMTP dialogue.
             s.setValue(n::NotifyKey::SmtpPort, std::to_string(pt::test::closedLoopbackPort()));
         },
         "onnect"},
    };
    for (const Case& c : cases) {
        auto s = mailSettings(server.port());
        c.change(s);
        const n::SendResult r = n::sendMail(s, "s", "b", 0, shortLimits());
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.answer.find(c.answerHas), std::string::npos) << c.what << ": " << r.answer;
        EXPECT_FALSE(r.answer.empty()) << c.what;
        EXPECT_EQ(r.answer.find("pa55-w0rd"), std::string::npos) << c.what << ": " << r.answer;
    }
    // No failing case may have delivered a message.
    EXPECT_TRUE(mails().empty());
}

// Security "tls" must match the implicit-TLS server; the test message body carries the office name
// in parentheses.
TEST_F(ChannelSendTest, MailOverTlsFromTheStart) {
    auto server = smtpServer(true);
    auto s = mailSettings(server.port());
    s.setValue(n::NotifyKey::SmtpSecurity, "tls");
    const n::SendResult r = n::sendMail(s, n::kTestSubject, n::testBody("Север"), 0, n::channelLimits());
    ASSERT_TRUE(r.ok) << r.answer;
    auto got = mails();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["subject"], n::kTestSubject);
    EXPECT_NE(got[0]["body"].find("(Север)"), std::string::npos);
}

// The message goes as a POST to `/bot<token>/sendMessage` under the configured API base, as UTF-8
// JSON with `chat_id` and `text`. The answer is "HTTP <status>: " followed by the server's reply.
TEST_F(ChannelSendTest, TelegramAsksTheBotApiForItsChat) {
    auto api = LoopbackServer::postReceiver((dir / "posts").string(), 0, 200, kToken);
    n::NotifySettings s;
    s.setValue(n::NotifyKey::TelegramApi, api.httpBase() + "/");
    s.setValue(n::NotifyKey::TelegramToken, kToken);
    s.setValue(n::NotifyKey::TelegramChat, "-100500");
    n::SendResult r =
        n::sendTelegram(s, "Учёт печати: 1 предупреждение\nPC1\\HP: нет данных 9 дн.\n", n::channelLimits());
    ASSERT_TRUE(r.ok) << r.answer;
    EXPECT_EQ(r.answer.rfind("HTTP 200: {\"ok\": true", 0), 0u) << r.answer;
    auto got = posts();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["path"], std::string("/bot") + kToken + "/sendMessage");
    EXPECT_EQ(got[0]["content_type"], "application/json; charset=utf-8");
    EXPECT_EQ(got[0]["json.chat_id"], "-100500");
    EXPECT_EQ(got[0]["json.text"], "Учёт печати: 1 предупреждение\nPC1\\HP: нет данных 9 дн.\n");

    // With a wrong token the answer carries the 401 status and the server's reason but not the
    // token itself. The post count stays at 1, so the refused request added no record.
    s.setValue(n::NotifyKey::TelegramToken, "999:wrong");
    r = n::sendTelegram(s, "x", n::channelLimits());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.answer.find("HTTP 401"), std::string::npos) << r.answer;
    EXPECT_NE(r.answer.find("Unauthorized"), std::string::npos) << r.answer;
    EXPECT_EQ(r.answer.find("999:wrong"), std::string::npos) << r.answer;
    EXPECT_EQ(posts().size(), 1u);
}

// The query string of the hook URL is kept as given, and quotes in the office name survive JSON
// escaping.
TEST_F(ChannelSendTest, WebhookPostsTheCauseAsJson) {
    auto hook = LoopbackServer::postReceiver((dir / "posts").string());
    n::NotifySettings s;
    s.setValue(n::NotifyKey::WebhookUrl, hook.httpBase() + "/hook?x=1");
    s.setValue(n::NotifyKey::Office, "Офис \"Север\"");
    const n::NotifyCause cause{"PC1", "HP LaserJet", "counter_fell", "счётчик уменьшился: было 1250, стало 300", "c"};
    // The JSON body is built from the office, the cause and the time, and its time field must
    // equal `isoTime` of the same seconds.
    n::SendResult r = n::sendWebhook(s, n::webhookJson(s.office(), cause, 1797163200), n::channelLimits());
    ASSERT_TRUE(r.ok) << r.answer;
    auto got = posts();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["path"], "/hook?x=1");
    EXPECT_EQ(got[0]["json.office"], "Офис \"Север\"");
    EXPECT_EQ(got[0]["json.kind"], "counter_fell");
    EXPECT_EQ(got[0]["json.computer"], "PC1");
    EXPECT_EQ(got[0]["json.printer"], "HP LaserJet");
    EXPECT_EQ(got[0]["json.text"], "счётчик уменьшился: было 1250, стало 300");
    EXPECT_EQ(got[0]["json.time"], n::isoTime(1797163200));
}

// A 500 reply makes the answer begin with "HTTP 500". A silent listener must end within the short
// limits with an answer that mentions a time-out; "imed out" matches either letter case.
TEST_F(ChannelSendTest, WebhookFailuresAreStatusesAndTimeOuts) {
    auto refusing = LoopbackServer::postReceiver((dir / "posts").string(), 0, 500);
    n::NotifySettings s;
    s.setValue(n::NotifyKey::WebhookUrl, refusing.httpBase() + "/hook");
    n::SendResult r = n::sendWebhook(s, "{}", n::channelLimits());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.answer.rfind("HTTP 500", 0), 0u) << r.answer;

    pt::test::SilentListener silent;
    s.setValue(n::NotifyKey::WebhookUrl, "http://127.0.0.1:" + std::to_string(silent.port()) + "/hook");
    const auto began = std::chrono::steady_clock::now();
    r = n::sendWebhook(s, "{}", shortLimits());
    EXPECT_FALSE(r.ok);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    EXPECT_NE(r.answer.find("imed out"), std::string::npos) << r.answer;
}

// With empty settings nothing is sent. `testResultText` puts the channel name and "not sent"
// first, then names the missing key.
TEST_F(ChannelSendTest, TestMessageOfAChannelNotSetUpSaysWhatIsMissing) {
    n::NotifySettings s;
    const n::SendResult r = n::sendTestMessage(s, n::Channel::Telegram);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(n::testResultText(n::Channel::Telegram, r),
              "Telegram: не отправлено: канал не настроен: не задан ключ бота (telegram_token)");
}

} // namespace
