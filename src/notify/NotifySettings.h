#pragma once
// The [notify] section of system.ini: where messages go (mail, Telegram, webhook) and what is sent.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pt::notify {

enum class NotifyKey {
    SmtpHost,
    SmtpPort,
    SmtpSecurity,
    SmtpUser,
    SmtpPassword,
    MailFrom,
    MailTo,
    TelegramToken,
    TelegramChat,
    TelegramApi,
    WebhookUrl,
    CaFile,
    Office,
    ForecastDays,
    DigestTime,
    Count
};
inline constexpr std::size_t kNotifyKeyCount = static_cast<std::size_t>(NotifyKey::Count);

/// One key of the section: its name in system.ini, its default, and whether it is a secret (never printed, kept
/// only in system.ini with mode 0600). Hidden keys have no field in the window.
struct NotifyKeyInfo {
    NotifyKey key;
    const char* name;
    const char* defaultValue;
    bool secret;
    bool hidden;
};

inline constexpr NotifyKeyInfo kNotifyKeys[kNotifyKeyCount] = {
    {NotifyKey::SmtpHost, "smtp_host", "", false, false},
    {NotifyKey::SmtpPort, "smtp_port", "587", false, false},
    {NotifyKey::SmtpSecurity, "smtp_security", "starttls", false, false},
    {NotifyKey::SmtpUser, "smtp_user", "", false, false},
    {NotifyKey::SmtpPassword, "smtp_password", "", true, false},
    {NotifyKey::MailFrom, "mail_from", "", false, false},
    {NotifyKey::MailTo, "mail_to", "", false, false},
    {NotifyKey::TelegramToken, "telegram_token", "", true, false},
    {NotifyKey::TelegramChat, "telegram_chat", "", false, false},
    {NotifyKey::TelegramApi, "telegram_api", "https://api.telegram.org", false, true},
    {NotifyKey::WebhookUrl, "webhook_url", "", false, false},
    {NotifyKey::CaFile, "ca_file", "", false, true},
    {NotifyKey::Office, "office", "", false, false},
    {NotifyKey::ForecastDays, "forecast_days", "7", false, false},
    {NotifyKey::DigestTime, "digest_time", "", false, false},
};

inline constexpr const char* kNotifySection = "notify";

enum class SmtpSecurity { StartTls, Tls, None };

/// The channels a message goes to.
enum class Channel { Mail, Telegram, Webhook };
inline constexpr std::array<Channel, 3> kChannels = {Channel::Mail, Channel::Telegram, Channel::Webhook};
/// "mail", "telegram", "webhook": as stored and as --notify-test names them.
const char* channelName(Channel channel);
std::optional<Channel> channelFromName(std::string_view name);
/// "почта", "Telegram", "webhook": as the status line and the window name them.
const char* channelTitle(Channel channel);

/// The section's values as text, with typed readings. Missing keys read as their defaults.
class NotifySettings {
public:
    NotifySettings();
    /// The section of the file; a missing or unreadable file gives the defaults.
    static NotifySettings fromSystemIni(const std::filesystem::path& systemIni);
    /// Writes every key into the file, keeping its other lines; the file is made readable by its owner only
    /// when a secret is set. Raises "Unable to write to %s" when refused.
    void save(const std::filesystem::path& systemIni) const;

    const std::string& value(NotifyKey key) const { return m_values[static_cast<std::size_t>(key)]; }
    void setValue(NotifyKey key, std::string value) { m_values[static_cast<std::size_t>(key)] = std::move(value); }

    /// smtp_port, or 587 when it is not a port number.
    int smtpPort() const;
    SmtpSecurity smtpSecurity() const;
    /// mail_to split at commas (and semicolons), blanks trimmed, empty items dropped.
    std::vector<std::string> mailTo() const;
    /// office, or this machine's host name when empty.
    std::string office() const;
    /// forecast_days, 7 when missing or unreadable; 0 turns the forecasts off.
    int forecastDays() const;
    /// digest_time as minutes after midnight; empty (a message per load) when not set or not HH:MM.
    std::optional<int> digestMinute() const;

    /// Whether a password or token is set.
    bool hasSecret() const;
    /// Whether the channel has what it needs to send.
    bool configured(Channel channel) const;
    bool anyConfigured() const;
    /// Why the channel cannot send (what to fill in), empty when it can.
    std::string missing(Channel channel) const;

private:
    std::array<std::string, kNotifyKeyCount> m_values;
};

/// Takes away the group's and others' access to the file (which holds a password or token).
void keepPrivate(const std::filesystem::path& systemIni);

/// The HH:MM of a digest time as minutes after midnight; empty when the text is not one.
std::optional<int> parseClockTime(std::string_view text);

} // namespace pt::notify
