#include "notify/Notifier.h"

#include "common/LocaleFormat.h"
#include "notify/NotifyMessage.h"
#include "store/SqliteDatabase.h"

#include <algorithm>
#include <ctime>

namespace pt::notify {
namespace {

// The sending thread looks at the outbox at least this often, so that a changed setting or a clock set forward
// is seen without a wake-up.
constexpr std::chrono::seconds kLongestWait{60};
// How long a program that ends waits for a sending on its way before it stops it.
constexpr std::chrono::seconds kStopGrace{2};


SendResult sendOne(const NotifySettings& settings, const Delivery& d, const net::TransferLimits& limits,
                   std::int64_t now) {
    const std::string subject = subjectOf(d.causes.size());
    switch (d.channel) {
    case Channel::Mail:
        return sendMail(settings, subject, bodyOf(d.causes), now, limits);
    case Channel::Telegram:
        return sendTelegram(settings, boundedText(subject, d.causes, kTelegramChars), limits);
    case Channel::Webhook:
        break;
    }
    return sendWebhook(settings, webhookJson(settings.office(), d.causes.front(), d.createdAt), limits);
}

// Every cause there is now: the warnings given, then the cartridges due within the forecast days.
std::vector<NotifyCause> causesNow(history::HistoryStore& history, const std::vector<history::PrinterWarning>& warnings,
                                   const std::function<std::vector<history::ReplacementMark>()>& journal,
                                   int forecastDays) {
    std::vector<NotifyCause> causes = warningCauses(warnings);
    if (forecastDays <= 0)
        return causes;
    const auto figures = history::cartridgeFigures(
        history, journal ? journal() : std::vector<history::ReplacementMark>{}, history.today());
    for (NotifyCause& c : forecastCauses(figures, history.today(), forecastDays))
        causes.push_back(std::move(c));
    return causes;
}

ChannelState stateOf(Channel channel) {
    ChannelState state;
    state.channel = channel;
    return state;
}

} // namespace

UtcClock systemUtcClock() {
    return [] { return static_cast<std::int64_t>(std::time(nullptr)); };
}

std::int64_t nextDigestAt(std::int64_t now, int minuteOfDay) {
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm local{};
    ::localtime_r(&t, &local);
    for (int day = 0; day < 3; ++day) {
        std::tm at = local;
        at.tm_mday += day;
        at.tm_hour = minuteOfDay / 60;
        at.tm_min = minuteOfDay % 60;
        at.tm_sec = 0;
        at.tm_isdst = -1;
        const std::int64_t moment = static_cast<std::int64_t>(std::mktime(&at));
        if (moment > now)
            return moment;
    }
    return now + 24 * 60 * 60;
}

Notifier::Notifier(std::filesystem::path programFolder, UtcClock clock)
    : m_home(std::move(programFolder)), m_clock(std::move(clock)) {}

Notifier::~Notifier() {
    m_stopping = true; // no sending starts from now on
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_wake.notify_all();
        // A sending on its way gets a moment to hear its answer: stopped after the server took the message, it
        // would be sent again by the next program.
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, kStopGrace, [this] { return m_finished; });
        }
        m_cancel = true;
        m_thread.join();
    }
}

std::string Notifier::afterLoad(history::HistoryStore& history, const std::vector<history::PrinterWarning>& warnings,
                                const std::function<std::vector<history::ReplacementMark>()>& journal) {
    try {
        const NotifySettings settings = NotifySettings::fromSystemIni(m_home / "system.ini");
        std::vector<Channel> channels;
        for (Channel c : kChannels)
            if (settings.configured(c))
                channels.push_back(c);
        if (channels.empty())
            return {};
        const std::vector<NotifyCause> causes = causesNow(history, warnings, journal, settings.forecastDays());
        SqliteDatabase& db = *history.database(true);
        {
            SqliteWriteTransaction transaction(db);
            Outbox outbox(db);
            const std::int64_t now = m_clock();
            const auto digest = settings.digestMinute();
            outbox.queue(outbox.takeNew(causes), channels, now, digest ? nextDigestAt(now, *digest) : now);
            transaction.commit();
        }
        wake();
        return {};
    } catch (const std::exception& e) {
        return std::string("Уведомления не поставлены в очередь: ") + e.what();
    }
}

void Notifier::withdraw(history::HistoryStore& history, const history::PrinterWarning& warning) {
    try {
        SqliteDatabase* db = history.database(false);
        if (!db)
            return;
        SqliteWriteTransaction transaction(*db);
        Outbox(*db).withdraw(warning.computer, warning.printer, warning.cause);
        transaction.commit();
    } catch (const std::exception&) {
        // The message then goes out as queued; the dismissal itself stands.
    }
}

void Notifier::startSending() {
    if (m_thread.joinable())
        return;
    protectSecrets();
    // The outbox's tables are made here, before the program says it runs, so that its folder stays still from then
    // on until something happens.
    try {
        history::HistoryStore history(history::HistoryStore::fileIn(m_home));
        if (SqliteDatabase* db = history.database(false))
            Outbox outbox(*db);
    } catch (const std::exception&) {
        // An unreadable or busy history: the sending thread tries again.
    }
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

void Notifier::sendDue() {
    if (m_thread.joinable())
        return;
    protectSecrets();
    try {
        sendPass(true);
    } catch (const std::exception&) {
        // An unreadable history: the messages wait for the next program.
    }
}

void Notifier::protectSecrets() {
    // A password written into system.ini by hand: the file is made the owner's alone, as the window's save does.
    const std::filesystem::path systemIni = m_home / "system.ini";
    if (NotifySettings::fromSystemIni(systemIni).hasSecret())
        keepPrivate(systemIni);
}

void Notifier::wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

void Notifier::setListener(std::function<void()> listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

void Notifier::changed() {
    std::function<void()> listener;
    {
        std::lock_guard lock(m_mutex);
        listener = m_listener;
    }
    if (listener)
        listener();
}

void Notifier::run(std::stop_token stop) {
    bool first = true;
    while (!stop.stop_requested()) {
        std::chrono::seconds wait = kLongestWait;
        try {
            // A program that starts tries every waiting message at once, whatever pause the last one left.
            sendPass(first);
            history::HistoryStore history(history::HistoryStore::fileIn(m_home));
            if (SqliteDatabase* db = history.database(false))
                if (auto next = Outbox(*db).nextDue())
                    wait = std::clamp(std::chrono::seconds(*next - m_clock()), std::chrono::seconds(1), kLongestWait);
        } catch (const std::exception&) {
            // An unreadable or busy history: the next round tries again.
        }
        first = false;
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, stop, wait, [this] { return m_woken; });
        m_woken = false;
    }
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_wake.notify_all();
}

void Notifier::sendPass(bool ignoreRest) {
    const NotifySettings settings = NotifySettings::fromSystemIni(m_home / "system.ini");
    history::HistoryStore history(history::HistoryStore::fileIn(m_home));
    SqliteDatabase* db = history.database(false);
    if (!db)
        return;
    Outbox outbox(*db);
    for (Channel channel : kChannels) {
        std::vector<Delivery> due = outbox.due(channel, m_clock(), ignoreRest);
        if (due.empty())
            continue;
        if (!settings.configured(channel)) {
            // Switched off since they were queued: nobody is waiting for them there any more.
            SqliteWriteTransaction transaction(*db);
            outbox.drop(due);
            transaction.commit();
            changed();
            continue;
        }
        for (const Delivery& d : due) {
            if (m_stopping)
                return;
            // No transaction is open while the channel talks to its server.
            const SendResult result = sendOne(settings, d, channelLimits(&m_cancel), m_clock());
            if (m_cancel && !result.ok)
                return; // stopped by the program's exit, not by the channel
            SqliteWriteTransaction transaction(*db);
            if (result.ok)
                outbox.sent(d, result.answer, m_clock());
            else
                outbox.failed(channel, result.answer, m_clock());
            transaction.commit();
            changed(); // the status bar shows each sending as it ends, not after the slowest channel
            if (!result.ok)
                break;
        }
    }
}

std::vector<ChannelState> Notifier::states() {
    const NotifySettings settings = NotifySettings::fromSystemIni(m_home / "system.ini");
    std::vector<ChannelState> result;
    history::HistoryStore history(history::HistoryStore::fileIn(m_home));
    SqliteDatabase* db = history.database(false);
    std::vector<ChannelState> all;
    if (db)
        all = Outbox(*db).states();
    for (Channel c : kChannels) {
        if (!settings.configured(c))
            continue;
        auto it = std::find_if(all.begin(), all.end(), [c](const ChannelState& s) { return s.channel == c; });
        result.push_back(it != all.end() ? *it : stateOf(c));
    }
    return result;
}

std::string Notifier::statusLine() {
    std::vector<ChannelState> channels;
    try {
        channels = states();
    } catch (const std::exception& e) {
        return std::string("Уведомления: ") + e.what();
    }
    if (channels.empty())
        return {};
    for (const ChannelState& s : channels)
        if (s.failures > 0)
            return std::string("Уведомления: ") + channelTitle(s.channel) + " - не отправлено, повтор в " +
                   localTimeText(s.nextTry, "%H:%M") + ": " + s.lastAnswer;
    int waiting = 0;
    for (const ChannelState& s : channels)
        waiting += s.waiting;
    if (waiting > 0)
        return "Уведомления: ждут отправки: " + std::to_string(waiting);
    return "Уведомления: в порядке";
}

std::string stateText(const ChannelState& s) {
    std::string text;
    if (s.failures > 0)
        text = "ошибка: " + s.lastAnswer + "; неудачных попыток подряд: " + std::to_string(s.failures) +
               "; следующая попытка: " + localTimeText(s.nextTry, "%d.%m.%Y %H:%M:%S");
    else if (s.lastOk)
        text = "в порядке; последняя отправка: " + localTimeText(*s.lastOk, "%d.%m.%Y %H:%M:%S") +
               "; ответ сервера: " + s.lastAnswer;
    else
        text = "в порядке; ещё ничего не отправлялось";
    return text + "; ждут отправки: " + std::to_string(s.waiting);
}

std::string statusText(const NotifySettings& settings, const std::vector<ChannelState>& states) {
    std::string text;
    for (Channel c : kChannels) {
        text += std::string(channelTitle(c)) + ": ";
        if (!settings.configured(c)) {
            text += "не настроен (" + settings.missing(c) + ")\n";
            continue;
        }
        auto it = std::find_if(states.begin(), states.end(), [c](const ChannelState& s) { return s.channel == c; });
        text += stateText(it != states.end() ? *it : stateOf(c)) + "\n";
    }
    return text;
}

} // namespace pt::notify
