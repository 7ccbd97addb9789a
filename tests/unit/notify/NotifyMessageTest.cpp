// The texts of a message: subject, lines, e-mail, JSON.

#include "notify/NotifyMessage.h"
#include "notify/Notifier.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <regex>

namespace n = pt::notify;

namespace {

// subjectOf picks the noun form from the count. A last digit of 1 takes the singular form, except
// for 11. A last digit of 2 to 4 takes the second form, except for 12 to 14. All else takes the
// third form, including 0 and 111, whose last two digits are 11.
TEST(NotifyMessageTest, SubjectAgreesWithTheCount) {
    const std::pair<std::size_t, const char*> cases[] = {
        {1, "Учёт печати: 1 предупреждение"},     {2, "Учёт печати: 2 предупреждения"},
        {4, "Учёт печати: 4 предупреждения"},     {5, "Учёт печати: 5 предупреждений"},
        {11, "Учёт печати: 11 предупреждений"},   {12, "Учёт печати: 12 предупреждений"},
        {21, "Учёт печати: 21 предупреждение"},   {22, "Учёт печати: 22 предупреждения"},
        {111, "Учёт печати: 111 предупреждений"}, {0, "Учёт печати: 0 предупреждений"},
    };
    for (const auto& [count, subject] : cases)
        EXPECT_EQ(n::subjectOf(count), subject) << count;
}

// Each cause becomes one line, "computer\printer: text" ending in \n. Neither the kind nor the
// cause key appears.
TEST(NotifyMessageTest, BodyHasALinePerCause) {
    std::vector<n::NotifyCause> causes = {
        {"PC1", "HP", "counter_fell", "счётчик уменьшился: было 1250, стало 300", "fell:1250:300"},
        {"БУХ", "Canon", "silent", "нет данных 9 дн.", "silent:1"},
    };
    EXPECT_EQ(n::bodyOf(causes), "PC1\\HP: счётчик уменьшился: было 1250, стало 300\nБУХ\\Canon: нет данных 9 дн.\n");
}

// 300 causes cannot fit in kTelegramChars. boundedText keeps the subject and as many whole leading
// lines as fit, then ends with a count of the rest.
TEST(NotifyMessageTest, BoundedTextCountsWhatDoesNotFit) {
    std::vector<n::NotifyCause> causes;
    for (int i = 0; i < 300; ++i)
        causes.push_back({"ПК" + std::to_string(i), "HP", "silent", "нет данных 9 дн.", "s"});
    const std::string text = n::boundedText(n::subjectOf(300), causes, n::kTelegramChars);
    std::size_t chars = 0;
    // Counts characters rather than bytes by skipping UTF-8 continuation bytes (10xxxxxx), because
    // the limit is in characters and each Cyrillic letter takes two bytes.
    for (char c : text)
        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_LE(chars, n::kTelegramChars);
    EXPECT_EQ(text.rfind("Учёт печати: 300 предупреждений\nПК0\\HP: нет данных 9 дн.\n", 0), 0u);
    const auto more = text.rfind("... и ещё ");
    ASSERT_NE(more, std::string::npos);
    const int left = std::stoi(text.substr(more + std::string("... и ещё ").size()));
    // The lines shown are the newlines minus two, one for the subject and one for the closing
    // count line. Shown plus left must be exactly 300, so no cause is dropped or counted twice.
    const std::size_t shown = std::count(text.begin(), text.end(), '\n') - 2;
    EXPECT_EQ(shown + left, 300u);
    // When everything fits, no count line is added.
    EXPECT_EQ(n::boundedText("S", {causes[0]}, 100), "S\nПК0\\HP: нет данных 9 дн.\n");
}

// Inputs of length 0, 1, 2, 3 and 4 cover each padding case, and bytes above 0x7F check that high
// bytes encode correctly.
TEST(NotifyMessageTest, Base64OfEachTailLength) {
    EXPECT_EQ(n::base64(""), "");
    EXPECT_EQ(n::base64("f"), "Zg==");
    EXPECT_EQ(n::base64("fo"), "Zm8=");
    EXPECT_EQ(n::base64("foo"), "Zm9v");
    EXPECT_EQ(n::base64("foob"), "Zm9vYg==");
    EXPECT_EQ(n::base64("\xff\xfe"), "//4=");
}

TEST(NotifyMessageTest, WebhookJsonHasEveryField) {
    // With TZ at UTC the offset is +00:00, so the whole JSON string is fixed.
    setenv("TZ", "UTC", 1);
    tzset();
    const std::string json =
        n::webhookJson("Офис \"Север\"", {"PC1", "HP", "counter_fell", "счётчик уменьшился", "x"}, 1797163200);
    EXPECT_EQ(json, "{\"office\": \"Офис \\\"Север\\\"\", \"kind\": \"counter_fell\", \"computer\": \"PC1\", "
                    "\"printer\": \"HP\", \"text\": \"счётчик уменьшился\", \"time\": \"2026-12-13T12:00:00+00:00\"}");
    // In any zone, isoTime writes its offset as a sign followed by hh:mm.
    EXPECT_TRUE(std::regex_match(n::isoTime(0), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")));
}

TEST(NotifyMessageTest, MailHeadersCannotBeSplitBySettings) {
    setenv("TZ", "UTC", 1);
    tzset();
    const std::string m =
        n::mailMessage("a@x\r\nBcc: evil@y", {"b@x", "c@x"}, "Тема", "строка 1\nстрока 2", 1797163200);
    EXPECT_NE(m.find("Date: Sun, 13 Dec 2026 12:00:00 +0000\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("From: a@x  Bcc: evil@y\r\n"), std::string::npos) << m;
    EXPECT_EQ(m.find("\r\nBcc:"), std::string::npos);
    EXPECT_NE(m.find("To: b@x, c@x\r\n"), std::string::npos);
    // A display name with non-ASCII text is sent as a base64 UTF-8 encoded word while the address
    // in angle brackets stays plain; a bare address is left as written.
    const std::string named = n::mailMessage("\"Учёт печати\" <p@x>", {"Админ <a@x>", "b@x"}, "s", "b", 0);
    EXPECT_NE(named.find("From: =?UTF-8?B?" + n::base64("Учёт печати") + "?= <p@x>\r\n"), std::string::npos) << named;
    EXPECT_NE(named.find("To: =?UTF-8?B?" + n::base64("Админ") + "?= <a@x>, b@x\r\n"), std::string::npos) << named;
    // The Message-ID carries the message time, then two numbers, then a domain.
    EXPECT_TRUE(std::regex_search(m, std::regex("\r\nMessage-ID: <pagetally\\.1797163200\\.\\d+\\.\\d+@[^> ]+>\r\n")))
        << m;
    EXPECT_NE(m.find("Subject: =?UTF-8?B?" + n::base64("Тема") + "?=\r\n"), std::string::npos);
    // After the blank line that ends the headers, each body line ends in CR LF instead of \n.
    EXPECT_NE(m.find("\r\n\r\nстрока 1\r\nстрока 2\r\n"), std::string::npos) << m;
}

} // namespace

namespace {

// With a 7-day window, today + 7 is a cause (the bound is inclusive) and today + 8 is not. A
// missing forecast is skipped. An overdue one (today − 2) becomes a "replace now" cause.
TEST(NotifyCauseTest, ForecastsWithinTheDaysAreCausesOnePerCartridge) {
    const pt::history::Day today = 20000;
    auto figures = [](const char* name, int replacements, std::optional<pt::history::Day> next) {
        pt::history::CartridgeFigures f;
        f.name = name;
        f.replacements = replacements;
        f.nextReplacement = next;
        return f;
    };
    const std::vector<pt::history::CartridgeFigures> all = {
        figures("PC1\\HP", 3, today + 7),         figures("PC2\\Canon", 2, today + 8),
        figures("PC3\\Epson", 4, std::nullopt),   figures("PC4\\Kyocera", 5, today - 2),
        figures("PC5\\\\\\srv\\queue", 2, today), // a printer named by a share path
    };
    // Causes keep the input's order: PC1, PC4, PC5.
    auto causes = n::forecastCauses(all, today, 7);
    ASSERT_EQ(causes.size(), 3u);
    EXPECT_EQ(causes[0].line(), "PC1\\HP: картридж закончится через 7 дн., около " + pt::history::shortText(today + 7));
    // The key carries the replacements count, so after the next replacement the forecast is a new
    // cause.
    EXPECT_EQ(causes[0].cause, "forecast:3");
    EXPECT_EQ(causes[0].kind, "forecast");
    EXPECT_EQ(causes[1].line(),
              "PC4\\Kyocera: картридж пора заменить: прогноз замены " + pt::history::shortText(today - 2));
    // The name is split at its first backslash, so a printer named by a share path keeps its
    // leading two backslashes.
    EXPECT_EQ(causes[2].computer, "PC5");
    EXPECT_EQ(causes[2].printer, "\\\\srv\\queue");
    // Zero days turns forecasts off, overdue ones included.
    EXPECT_TRUE(n::forecastCauses(all, today, 0).empty());
}

TEST(NotifyCauseTest, DigestTimeIsTheNextSuchMinuteOfTheLocalDay) {
    setenv("TZ", "UTC", 1);
    tzset();
    const std::int64_t noon = 1797163200; // 2026-12-13 12:00 UTC
    // 13:00 is one hour on. 12:00 equals now, so it moves to tomorrow. 8:30 has already passed
    // today, so it is tomorrow at 8:30, which is 86400 − 3.5 h after noon.
    EXPECT_EQ(n::nextDigestAt(noon, 13 * 60), noon + 3600);
    EXPECT_EQ(n::nextDigestAt(noon, 12 * 60), noon + 86400); // now is not after now
    EXPECT_EQ(n::nextDigestAt(noon, 8 * 60 + 30), noon + 86400 - 3 * 3600 - 1800);
}

} // namespace
