// The [notify] section of system.ini.

#include "notify/NotifySettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace n = pt::notify;
using pt::test::TempDir;

namespace {

// Only [notify] is read, and spaces around '=' are trimmed. A port that is not a number falls back
// to 587. "TLS" selects Tls. mail_to splits on commas and semicolons and drops blanks. A negative
// forecast_days falls back to 7. A one-digit hour is accepted.
TEST(NotifySettingsTest, DefaultsAndTypedReadings) {
    TempDir dir;
    dir.write("system.ini", "[bd]\r\nadress_t=x\r\n[notify]\r\nsmtp_host = mail.example\r\nsmtp_port=abc\r\n"
                            "smtp_security=TLS\r\nmail_to= a@x , ;b@x,, \r\nforecast_days=-3\r\ndigest_time=7:30\r\n");
    const auto s = n::NotifySettings::fromSystemIni(dir / "system.ini");
    EXPECT_EQ(s.value(n::NotifyKey::SmtpHost), "mail.example");
    EXPECT_EQ(s.smtpPort(), 587);
    EXPECT_EQ(s.smtpSecurity(), n::SmtpSecurity::Tls);
    EXPECT_EQ(s.mailTo(), (std::vector<std::string>{"a@x", "b@x"}));
    EXPECT_EQ(s.forecastDays(), 7);
    EXPECT_EQ(s.digestMinute(), 7 * 60 + 30);
    // Keys missing from the file give their defaults.
    EXPECT_EQ(s.value(n::NotifyKey::TelegramApi), "https://api.telegram.org");
    EXPECT_FALSE(s.office().empty()); // the host name
    // Mail stays unconfigured without mail_from, and missing() gives the text that names it.
    EXPECT_FALSE(s.configured(n::Channel::Mail));
    EXPECT_EQ(s.missing(n::Channel::Mail), "не задан адрес отправителя (mail_from)");
    EXPECT_FALSE(s.anyConfigured());

    // A file that does not exist gives all defaults: StartTls, 7 days and no digest time.
    const auto empty = n::NotifySettings::fromSystemIni(dir / "missing.ini");
    EXPECT_EQ(empty.smtpPort(), 587);
    EXPECT_EQ(empty.smtpSecurity(), n::SmtpSecurity::StartTls);
    EXPECT_EQ(empty.forecastDays(), 7);
    EXPECT_FALSE(empty.digestMinute());
}

TEST(NotifySettingsTest, ClockTimes) {
    // Accepted: an hour of one or two digits from 0 to 23, a colon, and exactly two minute digits
    // up to 59, with spaces around allowed. Anything else is nullopt.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"00:00", 0},
        {"9:05", 545},
        {"23:59", 1439},
        {" 08:00 ", 480},
        {"24:00", std::nullopt},
        {"12:60", std::nullopt},
        {"1200", std::nullopt},
        {"12:5", std::nullopt},
        {"", std::nullopt},
        {"a1:00", std::nullopt},
        {"123:00", std::nullopt},
    };
    for (const auto& [text, minute] : cases)
        EXPECT_EQ(n::parseClockTime(text), minute) << text;
}

TEST(NotifySettingsTest, SaveKeepsOtherLinesAndHidesSecretsFromOthers) {
    TempDir dir;
    dir.write("system.ini", "; comment\r\n[bd]\r\nadress_t=x\r\n");
    ::chmod((dir / "system.ini").c_str(), 0644);
    n::NotifySettings s;
    s.setValue(n::NotifyKey::WebhookUrl, "http://hook");
    s.save(dir / "system.ini");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "system.ini").c_str(), &st), 0);
    // With no secret in the settings, save leaves the file's mode as it was.
    EXPECT_EQ(st.st_mode & 0777, 0644u); // nothing secret yet

    s.setValue(n::NotifyKey::SmtpPassword, "s3cret");
    s.save(dir / "system.ini");
    ASSERT_EQ(::stat((dir / "system.ini").c_str(), &st), 0);
    // Once a password is set, save narrows the file to owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = dir.read("system.ini");
    // The lines outside [notify] stay first and unchanged.
    EXPECT_EQ(text.rfind("; comment\r\n[bd]\r\nadress_t=x\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("smtp_password=s3cret"), std::string::npos);
    EXPECT_EQ(text.find("telegram_api"), std::string::npos); // hidden keys only when set
    const auto back = n::NotifySettings::fromSystemIni(dir / "system.ini");
    EXPECT_EQ(back.value(n::NotifyKey::WebhookUrl), "http://hook");
    EXPECT_TRUE(back.configured(n::Channel::Webhook));
}

} // namespace
