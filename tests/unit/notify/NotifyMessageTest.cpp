// The texts of a message: subject, lines, e-mail, JSON.

#include "notify/NotifyMessage.h"

#include <gtest/gtest.h>

#include <regex>

namespace n = pt::notify;

namespace {

TEST(NotifyMessageTest, SubjectAgreesWithTheCount) {
    const std::pair<std::size_t, const char*> cases[] = {
        {1, "Учёт печати: 1 предупреждение"},    {2, "Учёт печати: 2 предупреждения"},
        {4, "Учёт печати: 4 предупреждения"},    {5, "Учёт печати: 5 предупреждений"},
        {11, "Учёт печати: 11 предупреждений"},  {12, "Учёт печати: 12 предупреждений"},
        {21, "Учёт печати: 21 предупреждение"},  {22, "Учёт печати: 22 предупреждения"},
        {111, "Учёт печати: 111 предупреждений"}, {0, "Учёт печати: 0 предупреждений"},
    };
    for (const auto& [count, subject] : cases)
        EXPECT_EQ(n::subjectOf(count), subject) << count;
}

TEST(NotifyMessageTest, BodyHasALinePerCause) {
    std::vector<n::NotifyCause> causes = {
        {"PC1", "HP", "counter_fell", "счётчик уменьшился: было 1250, стало 300", "fell:1250:300"},
        {"БУХ", "Canon", "silent", "нет данных 9 дн.", "silent:1"},
    };
    EXPECT_EQ(n::bodyOf(causes), "PC1\\HP: счётчик уменьшился: было 1250, стало 300\nБУХ\\Canon: нет данных 9 дн.\n");
}

TEST(NotifyMessageTest, JsonStringsEscapeWhatJsonNeeds) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "\"plain\""},
        {"quote \" and \\", "\"quote \\\" and \\\\\""},
        {"line\nbreak\ttab\r", "\"line\\nbreak\\ttab\\r\""},
        {"\x01", "\"\\u0001\""},
        {"Кириллица", "\"Кириллица\""},
    };
    for (const auto& [text, json] : cases)
        EXPECT_EQ(n::jsonString(text), json) << text;
}

TEST(NotifyMessageTest, Base64OfEachTailLength) {
    EXPECT_EQ(n::base64(""), "");
    EXPECT_EQ(n::base64("f"), "Zg==");
    EXPECT_EQ(n::base64("fo"), "Zm8=");
    EXPECT_EQ(n::base64("foo"), "Zm9v");
    EXPECT_EQ(n::base64("foob"), "Zm9vYg==");
    EXPECT_EQ(n::base64("\xff\xfe"), "//4=");
}

TEST(NotifyMessageTest, WebhookJsonHasEveryField) {
    setenv("TZ", "UTC", 1);
    tzset();
    const std::string json =
        n::webhookJson("Офис \"Север\"", {"PC1", "HP", "counter_fell", "счётчик уменьшился", "x"}, 1797163200);
    EXPECT_EQ(json, "{\"office\": \"Офис \\\"Север\\\"\", \"kind\": \"counter_fell\", \"computer\": \"PC1\", "
                    "\"printer\": \"HP\", \"text\": \"счётчик уменьшился\", \"time\": \"2026-12-13T12:00:00+00:00\"}");
    EXPECT_TRUE(std::regex_match(n::isoTime(0), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")));
}

TEST(NotifyMessageTest, MailHeadersCannotBeSplitBySettings) {
    setenv("TZ", "UTC", 1);
    tzset();
    const std::string m = n::mailMessage("a@x\r\nBcc: evil@y", {"b@x", "c@x"}, "Тема", "строка 1\nстрока 2", 1797163200);
    EXPECT_NE(m.find("Date: Sun, 13 Dec 2026 12:00:00 +0000\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("From: a@x  Bcc: evil@y\r\n"), std::string::npos) << m;
    EXPECT_EQ(m.find("\r\nBcc:"), std::string::npos);
    EXPECT_NE(m.find("To: b@x, c@x\r\n"), std::string::npos);
    EXPECT_NE(m.find("Subject: =?UTF-8?B?" + n::base64("Тема") + "?=\r\n"), std::string::npos);
    EXPECT_NE(m.find("\r\n\r\nстрока 1\r\nстрока 2\r\n"), std::string::npos) << m;
}

} // namespace
