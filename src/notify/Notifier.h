#pragma once
// Tells people about new warnings and cartridges running out: queues a message after each load and sends it on
// a thread of its own, so a channel never holds up or fails a load.

#include "history/HistoryStore.h"
#include "history/Statistics.h"
#include "history/Warnings.h"
#include "notify/ChannelSend.h"
#include "notify/NotifySettings.h"
#include "notify/Outbox.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pt::notify {

/// UTC seconds now; tests put in a clock of their own.
using UtcClock = std::function<std::int64_t()>;
UtcClock systemUtcClock();

/// The notifications of one program folder. The settings are read from system.ini [notify] at each use, so a
/// save takes effect at the next load or sending.
class Notifier {
public:
    explicit Notifier(std::filesystem::path programFolder, UtcClock clock = systemUtcClock());
    ~Notifier(); // ends the sending thread; a sending still on its way after 2 s is stopped
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    /// After a load's stores are written, on the load's thread with its history connection: queues the causes
    /// not told yet (the warnings given, the cartridges due within forecast_days) in one transaction and wakes
    /// the sending thread. Does nothing when no channel is set up. Returns why the queue could not be written
    /// (empty when it was); never raises.
    std::string afterLoad(history::HistoryStore& history, const std::vector<history::PrinterWarning>& warnings,
                          const std::function<std::vector<history::ReplacementMark>()>& journal);
    /// The warning was dismissed: it leaves the messages not sent yet. Never raises.
    void withdraw(history::HistoryStore& history, const history::PrinterWarning& warning);

    /// Starts the sending thread (the window and the headless program); at its start it tries every message
    /// waiting, then keeps each channel's pauses after failures.
    void startSending();
    /// Sends what is due now on the calling thread, each waiting message tried once and each channel given up
    /// for now at its first failure, so this takes at most the channels' time-outs (--load, before its exit).
    /// Only without the sending thread.
    void sendDue();
    /// Wakes the sending thread to look at the outbox again (after a change of the clock in tests).
    void wake();

    /// The channels' states; the channels not set up are left out.
    std::vector<ChannelState> states();
    /// A line for the status bar: "Уведомления: отправлены", "Уведомления: почта не отправлена (повтор в
    /// 12:30): ..."; empty when no channel is set up.
    std::string statusLine();
    /// Hears each change of the channels' states: each sending that ended, each message dropped (on the thread
    /// that sent).
    void setListener(std::function<void()> listener);

private:
    void run(std::stop_token stop);
    /// One pass over the channels, each given up for now at its first failure; the listener hears of each
    /// sending as it ends.
    void sendPass(bool ignoreRest);
    void changed();
    void protectSecrets();

    std::filesystem::path m_home;
    UtcClock m_clock;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_woken = false;
    std::function<void()> m_listener;
    bool m_finished = false;             // the sending thread has left its loop
    std::atomic<bool> m_stopping{false}; // no new sending
    std::atomic<bool> m_cancel{false};   // stops the sending on its way
    std::jthread m_thread;               // last: ends before the members it uses
};

/// The first moment at the local clock time minuteOfDay (minutes after midnight) after `now` (UTC seconds).
std::int64_t nextDigestAt(std::int64_t now, int minuteOfDay);

/// The status of the channels as --notify-status prints it, one line per channel.
std::string statusText(const NotifySettings& settings, const std::vector<ChannelState>& states);
/// Words a channel's state: "отправлено 13.12.2026 10:15", "не отправлено: ...; следующая попытка ...".
std::string stateText(const ChannelState& state);

} // namespace pt::notify
