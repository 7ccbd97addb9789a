/*
 * Reads and writes the [notify] section through the key table kNotifyKeys and gives typed readings
 * of its text values, each falling back to a default when the text does not parse. A channel
 * counts as set up when missing() names nothing for it, and configured() and anyConfigured() both
 * build on that. Saving keeps the file to its owner whenever a password or token is set.
 */
#include "notify/NotifySettings.h"

#include "common/IntText.h"
#include "common/Text.h"
#include "common/UniqueFd.h"
#include "settings/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pt::notify {

// Webhook leaves the switch by break, so every path ends in a return.
const char* channelName(Channel channel) {
    switch (channel) {
    case Channel::Mail:
        return "mail";
    case Channel::Telegram:
        return "telegram";
    case Channel::Webhook:
        break;
    }
    return "webhook";
}

std::optional<Channel> channelFromName(std::string_view name) {
    // The match is exact, case included: "Mail" gives no channel.
    for (Channel c : kChannels)
        if (name == channelName(c))
            return c;
    return std::nullopt;
}

const char* channelTitle(Channel channel) {
    switch (channel) {
    case Channel::Mail:
        return "почта";
    case Channel::Telegram:
        return "Telegram";
    case Channel::Webhook:
        break;
    }
    return "webhook";
}

NotifySettings::NotifySettings() {
    // Every key starts at its table default, so an object built here reads the same as a missing
    // file.
    for (const NotifyKeyInfo& info : kNotifyKeys)
        m_values[static_cast<std::size_t>(info.key)] = info.defaultValue;
}

NotifySettings NotifySettings::fromSystemIni(const std::filesystem::path& systemIni) {
    NotifySettings settings;
    const IniDocument doc = IniDocument::load(systemIni);
    for (const NotifyKeyInfo& info : kNotifyKeys)
        settings.setValue(info.key, std::string(text::trim(doc.read(kNotifySection, info.name, info.defaultValue))));
    return settings;
}

void NotifySettings::save(const std::filesystem::path& systemIni) const {
    const IniFile file(systemIni);
    IniDocument doc = file.loadForWrite();
    for (const NotifyKeyInfo& info : kNotifyKeys) {
        const std::string& v = value(info.key);
        // Hidden keys are written only when they differ from their defaults, so the file shows what was set.
        if (info.hidden && v == info.defaultValue && doc.read(kNotifySection, info.name).empty())
            continue;
        doc.write(kNotifySection, info.name, v);
    }
    // The replacement keeps the file's mode, so the secret is never readable by others, not even briefly.
    if (hasSecret()) {
        // A missing file is made for its owner alone; the descriptor closes at once.
        const UniqueFd made(::open(systemIni.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        // An existing file loses its group and other bits before the new contents are saved.
        keepPrivate(systemIni);
    }
    file.save(doc);
}

bool NotifySettings::hasSecret() const {
    for (const NotifyKeyInfo& info : kNotifyKeys)
        if (info.secret && !value(info.key).empty())
            return true;
    return false;
}

void keepPrivate(const std::filesystem::path& systemIni) {
    struct stat st {};
    // Only a mode with some group or other bit set is changed: 0644 becomes 0600, and the owner's
    // bits stay as they are.
    if (::stat(systemIni.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(systemIni.c_str(), st.st_mode & 0700); // a file owned by another user stays as it is
}

int NotifySettings::smtpPort() const {
    auto port = tryParseInt32(value(NotifyKey::SmtpPort));
    // "0", "70000", "" and "abc" all give 587.
    return port && *port > 0 && *port < 65536 ? *port : 587;
}

SmtpSecurity NotifySettings::smtpSecurity() const {
    // Compared after folding case: "TLS" and "ssl" give Tls, "none" gives None, and anything else,
    // empty included, gives StartTls.
    const std::string v = text::foldCase(value(NotifyKey::SmtpSecurity));
    if (v == "tls" || v == "ssl")
        return SmtpSecurity::Tls;
    if (v == "none")
        return SmtpSecurity::None;
    return SmtpSecurity::StartTls;
}

std::vector<std::string> NotifySettings::mailTo() const {
    std::vector<std::string> list;
    const std::string& all = value(NotifyKey::MailTo);
    std::size_t start = 0;
    // The test is <=, so the text after the last separator is read too; "x ; y,," yields "x" and
    // "y".
    while (start <= all.size()) {
        std::size_t end = all.find_first_of(",;", start);
        if (end == std::string::npos)
            end = all.size();
        std::string_view item = text::trim(std::string_view(all).substr(start, end - start));
        if (!item.empty())
            list.emplace_back(item);
        start = end + 1;
    }
    return list;
}

std::string NotifySettings::office() const {
    if (!value(NotifyKey::Office).empty())
        return value(NotifyKey::Office);
    char name[256] = {};
    // One byte less than the zeroed buffer is passed, so a truncated name still ends with a zero
    // byte.
    if (::gethostname(name, sizeof name - 1) != 0)
        return "pagetally-server";
    return name;
}

int NotifySettings::forecastDays() const {
    auto days = tryParseInt32(value(NotifyKey::ForecastDays));
    // A negative or unreadable value gives 7; 0 is kept and turns the forecasts off.
    return days && *days >= 0 ? *days : 7;
}

std::optional<int> NotifySettings::digestMinute() const {
    return parseClockTime(value(NotifyKey::DigestTime));
}

std::optional<int> parseClockTime(std::string_view text) {
    text = text::trim(text);
    const auto colon = text.find(':');
    // The text needs one or two hour digits and exactly two minute digits: "7:05" and "07:05"
    // pass, while "7:5", ":05" and "123:00" do not.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() - colon != 3)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != colon && (text[i] < '0' || text[i] > '9'))
            return std::nullopt;
    // By here only digits remain, at most two on each side, so stoi gets a small number; "07:05"
    // gives 425.
    const int hours = std::stoi(std::string(text.substr(0, colon)));
    const int minutes = std::stoi(std::string(text.substr(colon + 1)));
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    return hours * 60 + minutes;
}

bool NotifySettings::configured(Channel channel) const {
    return missing(channel).empty();
}

bool NotifySettings::anyConfigured() const {
    for (Channel c : kChannels)
        if (configured(c))
            return true;
    return false;
}

std::string NotifySettings::missing(Channel channel) const {
    // Keys are checked in order and only the first one lacking is named; a channel counts as set
    // up exactly when this returns empty.
    switch (channel) {
    case Channel::Mail:
        if (value(NotifyKey::SmtpHost).empty())
            return "не задан сервер почты (smtp_host)";
        if (value(NotifyKey::MailFrom).empty())
            return "не задан адрес отправителя (mail_from)";
        if (mailTo().empty())
            return "не заданы адреса получателей (mail_to)";
        return {};
    case Channel::Telegram:
        if (value(NotifyKey::TelegramToken).empty())
            return "не задан ключ бота (telegram_token)";
        if (value(NotifyKey::TelegramChat).empty())
            return "не задан чат (telegram_chat)";
        return {};
    case Channel::Webhook:
        if (value(NotifyKey::WebhookUrl).empty())
            return "не задан адрес (webhook_url)";
        return {};
    }
    return {};
}

} // namespace pt::notify
